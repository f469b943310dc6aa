#include "record/CRecordSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"
#include "support/FaultPlatform.h"
#include "support/NTestClock.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using picrec_test::LimitedStream;
using picrec_test::MakeBytes;
using picrec_test::NTestClock;
using picrec_test::OpenForWrite;
using picrec_test::ReadFile;
using picrec_test::RecordingListener;
using picrec_test::TempDir;
using picrec_test::WaitUntil;
using Pass = CRecordSession::Pass;

// The fault platform, which also makes a call once, just before the next
// gather write: a producer's call that comes while the writer writes.
class WriteHookPlatform : public picrec_test::FaultPlatform {
public:
    void BeforeNextWrite(std::function<void()> fnHook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fnHook = std::move(fnHook);
    }
    int64_t WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) override {
        std::function<void()> fnHook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fnHook.swap(m_fnHook);
        }
        if (fnHook) fnHook();
        return FaultPlatform::WriteGather(pFile, pSlices, nCount);
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_fnHook;  // guarded by m_mutex
};

class CRecordSessionTest : public ::testing::Test {
protected:
    CRecordSessionTest() {
        session.SetListener(&listener);
        session.SetClock(&clock);  // the writer's bound moves only when the test says
    }

    // Binds a new file at `path` and records into it; no thread yet.
    void BeginIn(const std::string& path) {
        FILE* pFile = OpenForWrite(path);
        ASSERT_NE(pFile, nullptr);
        session.Init(1, 1, pFile, 0);
        session.BeginRecord(0);
    }
    // Moves the writer's clock to the bound of what it has seen: the next
    // pass writes whatever is queued.
    void PassTheBound() { clock.Advance(CRecordSession::kMaxDelayMs); }
    // For tests of what a write does, not when: the pass that sees the queue,
    // then the one at its bound.
    Pass WriteQueued() {
        const Pass ePass = session.WritePass();
        if (ePass != Pass::kGather) return ePass;
        PassTheBound();
        return session.WritePass();
    }
    // Queues `n` bytes of test data in pieces of `nPiece` and adds them to `pFed`.
    void Feed(size_t n, size_t nPiece, std::string* pFed) {
        for (size_t nDone = 0; nDone < n; nDone += nPiece) {
            const std::string chunk = MakeBytes(nPiece, static_cast<uint32_t>(pFed->size()));
            ASSERT_TRUE(session.AcceptData(1, reinterpret_cast<const uint8_t*>(chunk.data()),
                                           static_cast<uint32_t>(chunk.size())));
            *pFed += chunk;
        }
    }

    // Routes the LimitedStream files; the real file system for the others.
    WriteHookPlatform platform;
    picrec_test::ScopedPlatform installed{&platform};
    TempDir dir;
    NTestClock clock;
    RecordingListener listener;
    std::unique_ptr<LimitedStream> stream;  // outlives the session that closes it
    CRecordSession session;
};

TEST_F(CRecordSessionTest, EveryByteQueuedBeforeTheStopIsInTheFile) {
    const std::string path = dir.Join("a.kvr");
    FILE* pFile = OpenForWrite(path);
    ASSERT_NE(pFile, nullptr);
    session.Init(7, 70, pFile, 700);
    session.BeginRecord(0);
    ASSERT_EQ(session.Start(), 0);  // the writer thread, racing with this one

    std::mt19937 rng(42);
    std::string fed;
    picrec_test::Backlog backlog([&] { return session.Snapshot().nRecordSize; });
    while (fed.size() < (6u << 20)) {
        const size_t n = (rng() % 2) ? 1 + rng() % 100 : 1 + rng() % (1u << 20);
        const std::string chunk = MakeBytes(n, static_cast<uint32_t>(fed.size()));
        ASSERT_TRUE(backlog.WaitForRoom(n));  // so nothing is dropped
        ASSERT_TRUE(session.AcceptData(7, reinterpret_cast<const uint8_t*>(chunk.data()),
                                       static_cast<uint32_t>(n)));
        fed += chunk;
    }
    ASSERT_EQ(session.StopThread(true), 0);
    EXPECT_EQ(session.Snapshot().nRecordSize, fed.size());
    EXPECT_EQ(session.Snapshot().nSessionID, 7u);  // no reset for deletion
    session.StopThread(false);              // closes the file
    EXPECT_TRUE(ReadFile(path) == fed);
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(CRecordSessionTest, APassWritesOnceABatchIsQueuedOrTheBoundIsDue) {
    // No thread: this test is the writer, one pass at a time, on its clock.
    const std::string path = dir.Join("b.kvr");
    ASSERT_NO_FATAL_FAILURE(BeginIn(path));
    const size_t kBatch = static_cast<size_t>(CRecordSession::kBatchBytes);
    std::string fed;
    EXPECT_EQ(session.WritePass(), Pass::kWait);  // nothing seen yet: waits to be woken

    // Camera-sized pieces gather until the bound from the first one seen...
    Feed(3 * 1316, 1316, &fed);
    EXPECT_EQ(session.WritePass(), Pass::kGather);
    clock.Advance(CRecordSession::kMaxDelayMs - 1);
    Feed(1316, 1316, &fed);
    EXPECT_EQ(session.WritePass(), Pass::kGather);
    EXPECT_EQ(session.Snapshot().nRecordSize, 0u);
    clock.Advance(1);
    EXPECT_EQ(session.WritePass(), Pass::kWrote);  // ... and go out together
    EXPECT_EQ(session.Snapshot().nRecordSize, fed.size());

    // After a write the bound runs from the write: a gap shorter than it
    // keeps the writer gathering, with or without data.
    EXPECT_EQ(session.WritePass(), Pass::kGather);
    struct Case {
        size_t nBytes;   // fed after the last write
        int64_t nMs;     // clock moved before the pass
        Pass ePass;
    } cases[] = {
        {kBatch - 1, 0, Pass::kGather},          // one byte short of a batch
        {kBatch, 0, Pass::kWrote},               // a batch: at once
        {kBatch + 5000, 0, Pass::kWrote},        // more: all of it
        {1, CRecordSession::kMaxDelayMs, Pass::kWrote},  // a byte, at the bound
        {40 * DataBlock::kSize, 0, Pass::kWrote},        // two gather writes' worth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nBytes);
        const uint64_t nBefore = session.Snapshot().nRecordSize;
        Feed(c.nBytes, c.nBytes, &fed);
        clock.Advance(c.nMs);
        EXPECT_EQ(session.WritePass(), c.ePass);
        EXPECT_EQ(session.Snapshot().nRecordSize, c.ePass == Pass::kGather ? nBefore : fed.size());
        if (c.ePass == Pass::kGather) {
            PassTheBound();
            EXPECT_EQ(session.WritePass(), Pass::kWrote);
            EXPECT_EQ(session.Snapshot().nRecordSize, fed.size());
        }
    }
    // A bound that passes with nothing queued makes the writer wait to be
    // woken, and gives back the stock those blocks left once quiet.
    EXPECT_EQ(session.WritePass(), Pass::kGather);
    PassTheBound();
    EXPECT_EQ(session.WritePass(), Pass::kWaitQuiet);
    ASSERT_EQ(session.StopThread(false), 0);
    EXPECT_TRUE(ReadFile(path) == fed);
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(CRecordSessionTest, AGatheringWriterIsWokenByTheByteThatCompletesABatchOrAStop) {
    // The test clock never moves here, so the writer's wait can end only by a
    // wake-up: a missing one fails the test through WaitUntil's limit, and a
    // writer that wrote before a batch was complete shows in the size.
    ASSERT_NO_FATAL_FAILURE(BeginIn(dir.Join("g.kvr")));
    const size_t kBatch = static_cast<size_t>(CRecordSession::kBatchBytes);
    for (const bool bByData : {true, false}) {
        SCOPED_TRACE(bByData ? "data" : "stop");
        std::string fed;
        const uint64_t nBefore = session.Snapshot().nRecordSize;
        Feed(1316, 1316, &fed);
        ASSERT_EQ(session.WritePass(), Pass::kGather);
        std::atomic<bool> bDone{false}, bStopAsked{false};
        std::thread writer([&] {
            // As the writer thread's loop does, until a pass wrote or a stop
            // was asked; an early return of the wait only loops.
            Pass ePass = Pass::kGather;
            while (ePass == Pass::kGather && !bStopAsked) {
                session.WaitAfter(ePass);
                if (bByData) ePass = session.WritePass();
            }
            bDone = true;
        });
        if (bByData) {
            Feed(kBatch - 1316 - 1, kBatch - 1316 - 1, &fed);
            EXPECT_FALSE(bDone.load());
            EXPECT_EQ(session.Snapshot().nRecordSize, nBefore);
            Feed(1, 1, &fed);  // completes the batch
        } else {
            bStopAsked = true;
            session.SignalStop();
        }
        EXPECT_TRUE(WaitUntil([&] { return bDone.load(); }));
        if (!bDone) {
            bStopAsked = true;  // frees the writer
            session.SignalStop();
        }
        writer.join();
        if (bByData) {
            EXPECT_EQ(session.Snapshot().nRecordSize, nBefore + fed.size());
        }
    }
}

TEST_F(CRecordSessionTest, DataIntoAnIdleWriterOrAStopWakesIt) {
    // A writer that was not woken would leave the data unwritten until the
    // stop. The wait runs on a thread of its own here, so that a missing
    // wake-up fails the test instead of hanging it.
    ASSERT_NO_FATAL_FAILURE(BeginIn(dir.Join("k.kvr")));
    for (const bool bByData : {true, false}) {
        SCOPED_TRACE(bByData ? "data" : "stop");
        ASSERT_EQ(session.WritePass(), Pass::kWait);
        std::atomic<bool> bWoken{false};
        std::thread writer([&] {
            session.WaitAfter(Pass::kWait);
            bWoken = true;
        });
        if (bByData) {
            EXPECT_TRUE(session.AcceptData(1, reinterpret_cast<const uint8_t*>("x"), 1));
        } else {
            session.SignalStop();
        }
        EXPECT_TRUE(WaitUntil([&] { return bWoken.load(); }));
        if (!bWoken) session.SignalStop();  // frees the writer
        writer.join();
        if (bByData) {
            // The bound starts with the first byte seen: written once it is due.
            EXPECT_EQ(session.WritePass(), Pass::kGather);
            PassTheBound();
            EXPECT_EQ(session.WritePass(), Pass::kWrote);
            EXPECT_EQ(session.Snapshot().nRecordSize, 1u);
            PassTheBound();
            EXPECT_EQ(session.WritePass(), Pass::kWait);  // idle again
        }
    }
}

TEST_F(CRecordSessionTest, TheWriterThreadWritesEachBatchAndTheStopWritesTheRest) {
    const std::string path = dir.Join("w.kvr");
    ASSERT_NO_FATAL_FAILURE(BeginIn(path));
    ASSERT_EQ(session.Start(), 0);
    std::string fed;
    const size_t kBatch = static_cast<size_t>(CRecordSession::kBatchBytes);
    for (int i = 0; i < 3; ++i) {
        Feed(kBatch, kBatch / 4, &fed);
        EXPECT_TRUE(WaitUntil([&] { return session.Snapshot().nRecordSize == fed.size(); }));
    }
    Feed(5, 5, &fed);  // less than a batch, the clock standing: the stop writes it
    ASSERT_EQ(session.StopThread(true), 0);
    EXPECT_EQ(session.Snapshot().nRecordSize, fed.size());
    session.StopThread(false);
    EXPECT_TRUE(ReadFile(path) == fed);
}

TEST_F(CRecordSessionTest, StockGrownByAStallIsGivenBackWhileDataFlows) {
    // A file that stalled let the queue take many blocks; once it writes
    // again, the stock left over shrinks to what the flow's passes need
    // within two windows, though the stream never pauses.
    ASSERT_NO_FATAL_FAILURE(BeginIn(dir.Join("s.kvr")));
    std::string fed;
    Feed(1500 * DataBlock::kSize, DataBlock::kSize, &fed);  // the backlog of a stall
    ASSERT_EQ(session.WritePass(), Pass::kWrote);
    ASSERT_EQ(session.Snapshot().nRecordSize, fed.size());
    ASSERT_GE(session.StockBlocksForTest(), 1500u);
    size_t nStockAfter = 0;
    // 1 MB/s in 1316-byte pieces, a pass at each bound.
    const size_t nPerBound = 1000 * CRecordSession::kMaxDelayMs / 1316;
    for (int64_t nMs = 0; nMs <= 2 * CRecordSession::kStockWindowMs + CRecordSession::kMaxDelayMs;
         nMs += CRecordSession::kMaxDelayMs) {
        Feed(nPerBound * 1316, 1316, &fed);
        PassTheBound();
        ASSERT_EQ(session.WritePass(), Pass::kWrote);
        nStockAfter = session.StockBlocksForTest();
    }
    EXPECT_EQ(session.Snapshot().nRecordSize, fed.size());
    // A pass writes about 25 blocks here; the stock keeps twice that.
    EXPECT_LE(nStockAfter, 2 * (nPerBound * 1316 / DataBlock::kSize + 1));
    EXPECT_GE(nStockAfter, nPerBound * 1316 / DataBlock::kSize);
    session.StopThread(false);
}

TEST_F(CRecordSessionTest, AShortWriteReportsOnceEndsTheFileAndKeepsWhatWasWritten) {
    stream.reset(new LimitedStream(10000));
    ASSERT_NE(stream->file(), nullptr);
    session.Init(3, 30, stream->file(), 300);
    session.BeginRecord(0);
    const std::string data = MakeBytes(3 * 8192, 9);
    // Queued at once, so the first pass writes all three blocks.
    ASSERT_TRUE(session.AcceptData(3, reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<uint32_t>(data.size())));
    // Bytes that come while that pass writes stay queued for a later one.
    bool bTakenInWrite = false;
    platform.BeforeNextWrite([&] {
        bTakenInWrite = session.AcceptData(3, reinterpret_cast<const uint8_t*>(data.data()), 100);
    });
    EXPECT_EQ(WriteQueued(), Pass::kWrote);
    ASSERT_EQ(listener.Count(), 1u);  // from the pass, on the writer's thread
    EXPECT_EQ(listener.Events()[0].thread, std::this_thread::get_id());
    // The file takes nothing more, also from a later pass.
    ASSERT_TRUE(bTakenInWrite);
    EXPECT_EQ(WriteQueued(), Pass::kWrote);
    ASSERT_EQ(session.StopThread(true), 0);

    EXPECT_FALSE(session.Snapshot().bRecording);
    EXPECT_EQ(session.Snapshot().nRecordSize, 10000u);
    const std::vector<picrec_test::RecordEvent> events = listener.Events();
    ASSERT_EQ(events.size(), 1u);  // block 2 came up short; block 3 was never written
    for (const auto& e : events) {
        EXPECT_FALSE(e.bStatus);
        EXPECT_EQ(e.nSessionID, 3u);
        EXPECT_EQ(e.result.nSessionID, 3u);
        EXPECT_EQ(e.result.nStreamID, 30u);
        EXPECT_EQ(e.result.nUserData, 300u);
        EXPECT_EQ(e.result.nResultType, static_cast<uint32_t>(RECORD_RESULT_WRITE_FAILED));
    }
    session.StopThread(false);
    EXPECT_TRUE(stream->closed());
    EXPECT_TRUE(stream->data() == data.substr(0, 10000));
    EXPECT_EQ(stream->writesAfterShort(), 0u);
}

TEST_F(CRecordSessionTest, AShortWriteInsideABatchCountsExactlyTheBytesTakenAndWritesNoMore) {
    // The writer hands consecutive blocks to the file together (256 KiB at
    // most); where the file stops, exactly the bytes taken are counted, one
    // failure is reported and nothing more is asked of the file.
    struct Case {
        size_t nBlockLen;  // of each piece fed
        size_t nBlocks;    // pieces fed
        size_t nLimit;
        size_t nReports;
    } cases[] = {
        {8192, 10, 100000, 0},     // everything fits
        {8192, 10, 28672, 1},      // stops inside the fourth block
        {8192, 10, 24576, 1},      // stops where the fourth block begins
        {8192, 40, 300000, 1},     // stops inside the second batch
        {8192, 40, 32 * 8192, 1},  // the first batch fits exactly
        {1000, 10, 3500, 1},       // small pieces share blocks: 8192 and 1808 bytes
    };
    uint32_t nSeed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBlockLen << " x " << c.nBlocks << ", limit "
                                        << c.nLimit);
        const size_t nReportsBefore = listener.Count();
        stream.reset(new LimitedStream(c.nLimit));
        ASSERT_NE(stream->file(), nullptr);
        session.Init(4, 40, stream->file(), 400);
        session.BeginRecord(0);
        std::string fed;
        for (size_t i = 0; i < c.nBlocks; ++i) {
            const std::string chunk = MakeBytes(c.nBlockLen, nSeed++);
            ASSERT_TRUE(session.AcceptData(4, reinterpret_cast<const uint8_t*>(chunk.data()),
                                           static_cast<uint32_t>(chunk.size())));
            fed += chunk;
        }
        WriteQueued();  // takes the whole queue
        ASSERT_EQ(session.StopThread(true), 0);

        const size_t nTaken = std::min(c.nLimit, fed.size());
        EXPECT_EQ(session.Snapshot().nRecordSize, nTaken);
        EXPECT_EQ(listener.Count() - nReportsBefore, c.nReports);
        EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), listener.Count());
        EXPECT_EQ(session.Snapshot().bRecording, c.nReports == 0);
        session.StopThread(false);
        EXPECT_TRUE(stream->closed());
        EXPECT_TRUE(stream->data() == fed.substr(0, nTaken));
        EXPECT_EQ(stream->writesAfterShort(), 0u);
    }
}

// The disk fills, space is given back and the host starts the recording
// again: the file takes the new data after what it held, counts it, and a
// second failure is reported once more.
TEST_F(CRecordSessionTest, ARestartAfterAWriteFailureWritesOnAtTheEndOfTheFile) {
    stream.reset(new LimitedStream(10));
    ASSERT_NE(stream->file(), nullptr);
    session.Init(6, 60, stream->file(), 600);
    session.BeginRecord(0);
    const auto feed = [this](const std::string& bytes) {
        return session.AcceptData(6, reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()));
    };
    const std::string first = MakeBytes(16, 1);
    ASSERT_TRUE(feed(first));
    WriteQueued();
    ASSERT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 1u);
    EXPECT_FALSE(feed("refused"));

    stream->AddRoom(10);
    session.BeginRecord(0);  // the host's StartRecord
    const std::string second = MakeBytes(6, 2);
    ASSERT_TRUE(feed(second));
    WriteQueued();
    EXPECT_EQ(session.Snapshot().nRecordSize, 16u);
    EXPECT_TRUE(stream->data() == first.substr(0, 10) + second);
    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 1u);

    ASSERT_TRUE(feed(MakeBytes(8, 3)));  // 4 fit
    WriteQueued();
    EXPECT_EQ(session.Snapshot().nRecordSize, 20u);
    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 2u);
    EXPECT_FALSE(session.Snapshot().bRecording);
    ASSERT_EQ(session.StopThread(false), 0);
    EXPECT_TRUE(stream->closed());
}

TEST_F(CRecordSessionTest, StartWithoutFileReportsOnTheStartingThread) {
    session.Init(5, 50, nullptr, 500);  // no file: nothing is bound
    EXPECT_EQ(session.Snapshot().nSessionID, 0u);
    session.BeginRecord(0);
    ASSERT_EQ(listener.Count(), 1u);  // synchronously, before BeginRecord returned
    const picrec_test::RecordEvent e = listener.Events()[0];
    EXPECT_EQ(e.result.nResultType, static_cast<uint32_t>(RECORD_RESULT_NO_FILE));
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_TRUE(session.Snapshot().bRecording);
    // Data is kept queued; the writer waits without writing, and the stop
    // of its thread neither writes nor hangs.
    // Without a file the session keeps the id 0.
    EXPECT_TRUE(session.AcceptData(0, reinterpret_cast<const uint8_t*>("xyz"), 3));
    EXPECT_EQ(session.WritePass(), Pass::kWait);
    ASSERT_EQ(session.Start(), 0);
    EXPECT_EQ(session.StopThread(false), 0);
    EXPECT_EQ(session.Snapshot().nRecordSize, 0u);
}

TEST_F(CRecordSessionTest, RecordSecondsSurviveATickWrap) {
    struct Case {
        uint32_t nStart;
        uint32_t nTick;
        uint32_t nSeconds;
    } cases[] = {
        {0, 2900, 2},
        {1000, 1999, 0},
        {0xFFFFFC18u, 2000, 3},  // 1000 ms before the wrap, 2000 ms after
        {0xFFFFFFFFu, 0, 0},
    };
    ASSERT_NO_FATAL_FAILURE(BeginIn(dir.Join("r.kvr")));
    session.SetNoTimeLimit(true);  // no limit ends the recording between the cases
    for (const Case& c : cases) {
        session.BeginRecord(c.nStart);
        RecordTick tick{};
        ASSERT_TRUE(session.Tick(c.nTick, 0, &tick));
        EXPECT_EQ(session.Snapshot().nRecordSeconds, c.nSeconds) << c.nStart << " -> " << c.nTick;
        EXPECT_EQ(tick.nRecordSeconds, c.nSeconds);
    }
}

TEST_F(CRecordSessionTest, ReusedSessionStartsFromZero) {
    FILE* pFile = OpenForWrite(dir.Join("c.kvr"));
    ASSERT_NE(pFile, nullptr);
    session.Init(9, 90, pFile, 900);
    session.SetStatusReport(true);
    session.SetNoTimeLimit(true);
    session.BeginRecord(0);
    ASSERT_EQ(session.Start(), 0);
    ASSERT_TRUE(session.AcceptData(9, reinterpret_cast<const uint8_t*>("abc"), 3));
    RecordTick tick{};
    ASSERT_TRUE(session.Tick(5000, 0, &tick));  // counts 5 s
    ASSERT_EQ(session.StopThread(false), 0);

    const RecordSnapshot reset = session.Snapshot();
    EXPECT_EQ(reset.nSessionID, 0u);
    EXPECT_EQ(reset.nStreamID, 0u);
    EXPECT_EQ(reset.nRecordSeconds, 0u);
    EXPECT_EQ(reset.nRecordSize, 0u);
    EXPECT_EQ(reset.nUserData, 0u);
    EXPECT_FALSE(reset.bStatusReport);
    EXPECT_FALSE(reset.bNoTimeLimit);
    EXPECT_FALSE(reset.bRecording);
    EXPECT_EQ(ReadFile(dir.Join("c.kvr")), "abc");

    // Bound again, it records into its new file only.
    FILE* pSecond = OpenForWrite(dir.Join("d.kvr"));
    ASSERT_NE(pSecond, nullptr);
    session.Init(10, 100, pSecond, 0);
    session.BeginRecord(0);
    ASSERT_EQ(session.Start(), 0);  // a stopped writer thread starts again
    ASSERT_TRUE(session.AcceptData(10, reinterpret_cast<const uint8_t*>("de"), 2));
    session.StopThread(false);
    EXPECT_EQ(ReadFile(dir.Join("d.kvr")), "de");
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(CRecordSessionTest, StreamDataIsTakenOnlyWhileRecordingUnderItsOwnId) {
    // A stream-data call may hold the session across a stop and a reuse: it
    // names the id it found, and only that recording takes its bytes.
    const std::string first = dir.Join("first.kvr"), second = dir.Join("second.kvr");
    FILE* pFile = OpenForWrite(first);
    ASSERT_NE(pFile, nullptr);
    session.Init(21, 5, pFile, 0);
    const uint8_t* pData = reinterpret_cast<const uint8_t*>("abcdef");
    EXPECT_FALSE(session.AcceptData(21, pData, 1));  // not started yet
    session.BeginRecord(0);
    ASSERT_EQ(session.Start(), 0);
    EXPECT_TRUE(session.AcceptData(21, pData, 2));
    EXPECT_FALSE(session.AcceptData(20, pData + 2, 1));  // another id
    session.EndIntake();
    EXPECT_FALSE(session.AcceptData(21, pData + 2, 1));  // being stopped
    ASSERT_EQ(session.StopThread(false), 0);

    pFile = OpenForWrite(second);
    ASSERT_NE(pFile, nullptr);
    session.Init(22, 5, pFile, 0);
    session.BeginRecord(0);
    ASSERT_EQ(session.Start(), 0);
    EXPECT_FALSE(session.AcceptData(21, pData + 3, 1));  // the stopped recording's id
    EXPECT_TRUE(session.AcceptData(22, pData + 4, 2));
    ASSERT_EQ(session.StopThread(false), 0);
    EXPECT_EQ(ReadFile(first), "ab");
    EXPECT_EQ(ReadFile(second), "ef");
}

TEST_F(CRecordSessionTest, TickReadsAllCountersAndEndsAtTheLimitInOneStep) {
    FILE* pFile = OpenForWrite(dir.Join("t.kvr"));
    ASSERT_NE(pFile, nullptr);
    session.Init(8, 80, pFile, 800);
    session.SetStatusReport(true);
    session.BeginRecord(1000);
    ASSERT_TRUE(session.AcceptData(8, reinterpret_cast<const uint8_t*>("xyz"), 3));
    ASSERT_EQ(WriteQueued(), Pass::kWrote);
    ASSERT_EQ(session.Snapshot().nRecordSize, 3u);
    struct Case {
        uint32_t nTick, nMax;
        bool bNoLimit;
        bool bTicked;  // still recording before this tick
        uint32_t nSeconds;
        bool bLimit;
    } cases[] = {
        {2500, 3, false, true, 1, false},
        {3999, 3, true, true, 2, false},   // exempt
        {4000, 3, false, true, 3, true},   // ends here
        {9000, 3, false, false, 0, false}, // no longer recording: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nTick);
        session.SetNoTimeLimit(c.bNoLimit);
        RecordTick tick{};
        ASSERT_EQ(session.Tick(c.nTick, c.nMax, &tick), c.bTicked);
        if (!c.bTicked) continue;
        EXPECT_EQ(tick.nSessionID, 8u);
        EXPECT_EQ(tick.nStreamID, 80u);
        EXPECT_EQ(tick.nUserData, 800u);
        EXPECT_EQ(tick.nRecordSize, 3u);
        EXPECT_TRUE(tick.bStatusReport);
        EXPECT_EQ(tick.nRecordSeconds, c.nSeconds);
        EXPECT_EQ(tick.bLimitReached, c.bLimit);
        EXPECT_EQ(session.Snapshot().bRecording, !c.bLimit);
    }
    EXPECT_EQ(session.Snapshot().nRecordSeconds, 3u);
    session.StopThread(false);
}

// The production platform, with the length of each file at each of its syncs.
class SyncCountingPlatform : public nox::NPlatform {
public:
    int FlushFile(FILE* pFile) override {
        const int nResult = nox::NPlatform::FlushFile(pFile);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecSynced.push_back(static_cast<uint64_t>(std::ftell(pFile)));
        return nResult;
    }
    std::vector<uint64_t> Synced() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecSynced;
    }

private:
    std::mutex m_mutex;
    std::vector<uint64_t> m_vecSynced;  // guarded by m_mutex
};

// A running recording's file is synced once kSyncEveryMs passed (on the
// process clock) or kSyncEveryBytes were written since the last sync, and
// when the writer goes idle with bytes not synced; the durable length is
// what the last sync covered, never more, and a pass with nothing new
// syncs nothing.
TEST(CRecordSessionSyncTest, TheFileIsSyncedAtASteadyPaceAndTheDurableLengthIsWhatWasSynced) {
    SyncCountingPlatform platform;
    picrec_test::ScopedPlatform installed(&platform);
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock(&clock);
    TempDir dir;
    RecordingListener listener;
    CRecordSession session;
    session.SetClock(&clock);
    session.SetListener(&listener);
    FILE* pFile = OpenForWrite(dir.Join("s.kvr"));
    ASSERT_NE(pFile, nullptr);
    session.Init(1, 1, pFile, 0);
    session.BeginRecord(0);

    const std::string piece = MakeBytes(DataBlock::kSize, 3);
    auto feed = [&](size_t nBytes) {
        for (size_t n = 0; n < nBytes; n += piece.size())
            ASSERT_TRUE(session.AcceptData(1, reinterpret_cast<const uint8_t*>(piece.data()),
                                           static_cast<uint32_t>(piece.size())));
    };
    // Passes until what was fed is written (a batch's worth makes a pass write).
    auto writeAll = [&] {
        Pass ePass;
        while ((ePass = session.WritePass()) == Pass::kBusy) {
        }
        return ePass;
    };
    const size_t kBatch = static_cast<size_t>(CRecordSession::kBatchBytes);
    struct Step {
        const char* szWhat;
        int64_t nAdvanceMs;
        size_t nFeed;
        size_t nSyncs;     // syncs so far
        uint64_t nDurable;  // durable length after the pass
    } steps[] = {
        {"little data, little time", 0, kBatch, 0, 0},
        {"just before the time bound", CRecordFile::kSyncEveryMs - 1, kBatch, 0, 0},
        {"the time bound reached", 1, kBatch, 1, 3 * kBatch},
        {"the byte bound reached without time",
         0, static_cast<size_t>(CRecordFile::kSyncEveryBytes), 2,
         3 * kBatch + CRecordFile::kSyncEveryBytes},
        {"again little", 100, kBatch, 2, 3 * kBatch + CRecordFile::kSyncEveryBytes},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szWhat);
        clock.Advance(step.nAdvanceMs);
        feed(step.nFeed);
        ASSERT_EQ(writeAll(), Pass::kWrote);
        EXPECT_EQ(platform.Synced().size(), step.nSyncs);
        EXPECT_EQ(session.Snapshot().nDurableSize, step.nDurable);
        if (!platform.Synced().empty()) {
            EXPECT_EQ(platform.Synced().back(), step.nDurable);
        }
    }
    const uint64_t nAll = 4 * kBatch + CRecordFile::kSyncEveryBytes;
    // A gap in the stream is no pause yet; going idle, the rest is made
    // durable before the writer waits, once.
    ASSERT_EQ(session.WritePass(), Pass::kGather);
    EXPECT_EQ(session.Snapshot().nDurableSize, nAll - kBatch);
    clock.Advance(CRecordSession::kMaxDelayMs);
    const Pass eIdle = session.WritePass();
    EXPECT_TRUE(eIdle == Pass::kWait || eIdle == Pass::kWaitQuiet);
    EXPECT_EQ(session.Snapshot().nDurableSize, nAll);
    ASSERT_EQ(platform.Synced().size(), 3u);
    EXPECT_EQ(platform.Synced().back(), nAll);
    clock.Advance(10 * CRecordFile::kSyncEveryMs);
    session.WritePass();
    EXPECT_EQ(platform.Synced().size(), 3u);
    RecordTick tick{};
    ASSERT_TRUE(session.Tick(5000, 0, &tick));
    EXPECT_EQ(tick.nDurableSize, nAll);
    EXPECT_EQ(tick.nRecordSize, nAll);
}

}  // namespace
}  // namespace ZNT
