#include "record/CBlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"

namespace ZNT {

// Reaches a state the public operations never make: a stocked block beside
// a queue already at its limit.
class CBlockPoolPeer {
public:
    static void StockOneBlock(CBlockPool& pool) {
        nox::NLockGuard guard(&pool.m_mutex);
        pool.m_lstFree.push_back(new DataBlock);
    }
};

namespace {

using picrec_test::MakeBytes;

std::string BlockText(CBlockPool& pool, size_t i) {
    return std::string(reinterpret_cast<const char*>(pool.GetBlockData(i)),
                       static_cast<size_t>(pool.GetBlockLen(i)));
}

TEST(CBlockPoolTest, ChunksEachCallIntoBlocksOfAtMost8192Bytes) {
    CBlockPool pool(20, 2000);
    const std::string data = MakeBytes(2 * 8192 + 10, 1);
    ASSERT_TRUE(pool.PushData(data.data(), data.size()));
    ASSERT_TRUE(pool.PushData("ab", 2));  // never tops up the last block
    ASSERT_EQ(pool.GetBlockCount(), 4u);
    EXPECT_EQ(BlockText(pool, 0), data.substr(0, 8192));
    EXPECT_EQ(BlockText(pool, 1), data.substr(8192, 8192));
    EXPECT_EQ(BlockText(pool, 2), data.substr(16384));
    EXPECT_EQ(BlockText(pool, 3), "ab");
    EXPECT_EQ(pool.GetBlockData(4), nullptr);
    EXPECT_EQ(pool.GetBlockLen(4), 0u);
}

TEST(CBlockPoolTest, EmptyAndNullInput) {
    CBlockPool pool(20, 2000);
    EXPECT_TRUE(pool.PushData("x", 0));
    EXPECT_TRUE(pool.PushData(nullptr, 0));
    EXPECT_FALSE(pool.PushData(nullptr, 5));
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetBlockData(0), nullptr);
}

TEST(CBlockPoolTest, FullQueueRefusesNewBlocksUnlessOneIsStocked) {
    struct Case {
        bool bStocked;
        bool bPushed;
        size_t nCountAfter;
    } cases[] = {{false, false, 2000}, {true, true, 2001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bStocked ? "stocked" : "no stock");
        CBlockPool pool(20, 2000);
        for (int i = 0; i < 2000; ++i) ASSERT_TRUE(pool.PushData("z", 1));
        if (c.bStocked) CBlockPoolPeer::StockOneBlock(pool);
        EXPECT_EQ(pool.PushData("0123456789", 10), c.bPushed);
        EXPECT_EQ(pool.GetBlockCount(), c.nCountAfter);
        EXPECT_EQ(BlockText(pool, 1999), "z");
    }
}

TEST(CBlockPoolTest, CallRunningOutPartWayKeepsTheChunksBefore) {
    CBlockPool pool(20, 3);
    const std::string data = MakeBytes(5 * 8192, 2);
    EXPECT_FALSE(pool.PushData(data.data(), data.size()));
    ASSERT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(BlockText(pool, 2), data.substr(2 * 8192, 8192));
}

TEST(CBlockPoolTest, ReleaseDropsTheOldestOrNothing) {
    CBlockPool pool(20, 2000);
    for (const char* s : {"a", "b", "c", "d"}) ASSERT_TRUE(pool.PushData(s, 1));
    pool.ReleaseBlocks(5);  // more than queued: nothing
    ASSERT_EQ(pool.GetBlockCount(), 4u);
    pool.ReleaseBlocks(3);
    ASSERT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(BlockText(pool, 0), "d");
    EXPECT_EQ(pool.GetFreeCount(), 3u);
    // Stocked blocks are reused before anything is allocated.
    ASSERT_TRUE(pool.PushData("e", 1));
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    EXPECT_EQ(BlockText(pool, 1), "e");
}

TEST(CBlockPoolTest, StockNeverExceedsItsLimit) {
    // Releasing and recycling alike keep at most 20 emptied blocks.
    for (bool bRecycle : {false, true}) {
        SCOPED_TRACE(bRecycle ? "Recycle" : "ReleaseBlocks");
        CBlockPool pool(20, 2000);
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(pool.PushData("q", 1));
        if (bRecycle) {
            pool.Recycle();
        } else {
            pool.ReleaseBlocks(30);
        }
        EXPECT_EQ(pool.GetBlockCount(), 0u);
        EXPECT_EQ(pool.GetFreeCount(), 20u);
        EXPECT_EQ(pool.GetBlockData(0), nullptr);
        EXPECT_EQ(pool.GetBlockLen(0), 0u);
    }
}

TEST(CBlockPoolTest, RecycleKeepsTheStockAndEmptiesTheQueue) {
    CBlockPool pool(20, 2000);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.PushData("abc", 3));
    pool.ReleaseBlocks(1);
    pool.Recycle();
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 3u);
    // A recycled pool works as a new one.
    ASSERT_TRUE(pool.PushData("xy", 2));
    EXPECT_EQ(BlockText(pool, 0), "xy");
    pool.Clear();
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
}

TEST(CBlockPoolTest, BlocksMadeTogetherStayWithinTheQueueLimitAndGoBackWhole) {
    // Blocks are made four at a time, never past the 10-block limit; each
    // keeps its own bytes through release, recycling and trimming (the
    // memory checks of the sanitizer builds see every piece freed once).
    CBlockPool pool(100, 10, 4);
    ASSERT_TRUE(pool.PushData("a", 1));
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetFreeCount(), 3u);  // made with it
    for (int i = 1; i < 10; ++i) ASSERT_TRUE(pool.PushData(std::string(1, 'a' + i).c_str(), 1));
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_FALSE(pool.PushData("k", 1));  // 4 + 4 + 2: the limit holds
    EXPECT_EQ(pool.GetBlockCount(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(BlockText(pool, i), std::string(1, 'a' + i));

    pool.ReleaseBlocks(6);
    EXPECT_EQ(pool.GetFreeCount(), 6u);
    pool.TrimStock(2);
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    ASSERT_TRUE(pool.PushData("xy", 2));  // a stocked block again
    EXPECT_EQ(BlockText(pool, 4), "xy");
    pool.Recycle();
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 6u);  // 1 stocked + 5 queued
    ASSERT_TRUE(pool.PushData("z", 1));
    EXPECT_EQ(BlockText(pool, 0), "z");
    pool.TrimStock(0);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_EQ(BlockText(pool, 0), "z");
}

TEST(CBlockPoolTest, SmallPiecesTopUpTheNewestBlockUntilTheConsumerLooks) {
    CBlockPool pool(20, 3, 1, true);
    ASSERT_TRUE(pool.PushData("ab", 2));
    ASSERT_TRUE(pool.PushData("cd", 2));
    EXPECT_EQ(pool.GetBlockCount(), 1u);  // the read closes the block
    ASSERT_TRUE(pool.PushData("ef", 2));
    ASSERT_TRUE(pool.PushData("gh", 2));
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(BlockText(pool, 0), "abcd");
    EXPECT_EQ(BlockText(pool, 1), "efgh");

    // What does not fit the room left goes on in a new block, here refused
    // by the 3-block limit: the part that fitted stays.
    const std::string big(8190, 'x');
    ASSERT_TRUE(pool.PushData(big.data(), big.size()));
    EXPECT_FALSE(pool.PushData("123", 3));
    EXPECT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_TRUE(BlockText(pool, 2) == big + "12");
    EXPECT_FALSE(pool.PushData("4", 1));  // closed by the read, and the queue is full

    // Blocks the consumer took stay as it saw them.
    pool.ReleaseBlocks(3);
    ASSERT_TRUE(pool.PushData("56", 2));
    const DataBlock* arrBlocks[3];
    ASSERT_EQ(pool.GetBlocks(arrBlocks, 3), 1u);
    ASSERT_TRUE(pool.PushData("78", 2));
    EXPECT_EQ(arrBlocks[0]->nLen, 2u);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(BlockText(pool, 1), "78");
}

TEST(CBlockPoolTest, GetBlocksTakesTheOldestAsPositionsDo) {
    CBlockPool pool(20, 2000);
    const DataBlock* blocks[8] = {};
    EXPECT_EQ(pool.GetBlocks(blocks, 8), 0u);

    const std::string data = MakeBytes(3 * 8192 + 7, 3);
    ASSERT_TRUE(pool.PushData(data.data(), data.size()));
    ASSERT_TRUE(pool.PushData("tail", 4));
    pool.ReleaseBlocks(1);
    ASSERT_EQ(pool.GetBlocks(blocks, 8), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i]->buf, pool.GetBlockData(i));
        EXPECT_EQ(blocks[i]->nLen, pool.GetBlockLen(i));
    }
    EXPECT_EQ(BlockText(pool, 3), "tail");

    // At most nMax, from the front; the rest of the array is not touched.
    const DataBlock* few[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(pool.GetBlocks(few, 2), 2u);
    EXPECT_EQ(few[0], blocks[0]);
    EXPECT_EQ(few[1], blocks[1]);
    EXPECT_EQ(few[2], nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 4u);  // taking leaves them queued
}

TEST(CBlockPoolTest, WriterPassesKeepEachProducersBytesInOrder) {
    // The writer's pattern against producers appending meanwhile: take the
    // queue, read it, release exactly what was taken.
    const int kProducers = 4;
    const int kCalls = 3000;
    CBlockPool pool(20, 2000);
    std::vector<std::string> vecFed(kProducers);
    std::vector<std::thread> vecThreads;
    for (int p = 0; p < kProducers; ++p) {
        vecThreads.emplace_back([&pool, &vecFed, p] {
            const std::string bytes = MakeBytes(kCalls * 64, static_cast<uint32_t>(p) + 10);
            size_t nAt = 0;
            for (int k = 0; k < kCalls; ++k) {
                // One block per call: the producer id, then a slice of its stream.
                const size_t nLen = 1 + (static_cast<size_t>(k) * 37) % 100;
                std::string chunk(1, static_cast<char>(p));
                chunk += bytes.substr(nAt % (bytes.size() - 100), nLen);
                while (!pool.PushData(chunk.data(), chunk.size())) std::this_thread::yield();
                vecFed[static_cast<size_t>(p)] += chunk.substr(1);
                nAt += nLen;
            }
        });
    }
    std::vector<std::string> vecWritten(kProducers);
    // Fewer than the queue may hold: passes also take part of the queue.
    const size_t kPassMax = 500;
    const DataBlock* blocks[kPassMax];
    size_t nBlocks = 0;
    bool bForeignBlock = false;  // no assertion in here: the producers must be joined
    while (nBlocks < static_cast<size_t>(kProducers * kCalls)) {
        const size_t nTaken = pool.GetBlocks(blocks, kPassMax);
        for (size_t i = 0; i < nTaken; ++i) {
            const DataBlock* pBlock = blocks[i];
            const int p = pBlock->buf[0];
            if (pBlock->nLen < 2 || p >= kProducers) {
                bForeignBlock = true;
                continue;
            }
            vecWritten[static_cast<size_t>(p)].append(
                reinterpret_cast<const char*>(pBlock->buf) + 1,
                static_cast<size_t>(pBlock->nLen) - 1);
        }
        pool.ReleaseBlocks(nTaken);
        nBlocks += nTaken;
        if (nTaken == 0) std::this_thread::yield();
    }
    for (std::thread& t : vecThreads) t.join();
    EXPECT_FALSE(bForeignBlock);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    for (int p = 0; p < kProducers; ++p) {
        EXPECT_EQ(vecWritten[static_cast<size_t>(p)], vecFed[static_cast<size_t>(p)]) << p;
    }
}

}  // namespace
}  // namespace ZNT
