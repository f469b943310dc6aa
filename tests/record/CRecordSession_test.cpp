#include "record/CRecordSession.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using picrec_test::LimitedStream;
using picrec_test::MakeBytes;
using picrec_test::OpenForWrite;
using picrec_test::ReadFile;
using picrec_test::RecordingListener;
using picrec_test::TempDir;
using picrec_test::WaitUntil;

class CRecordSessionTest : public ::testing::Test {
protected:
    CRecordSessionTest() { session.SetListener(&listener); }

    // Routes the LimitedStream files; the real file system for the others.
    picrec_test::FaultPlatform platform;
    picrec_test::ScopedPlatform installed{&platform};
    TempDir dir;
    RecordingListener listener;
    std::unique_ptr<LimitedStream> stream;  // outlives the session that closes it
    CRecordSession session;
};

TEST_F(CRecordSessionTest, EveryByteQueuedBeforeTheStopIsInTheFile) {
    const std::string path = dir.Join("a.kvr");
    FILE* pFile = OpenForWrite(path);
    ASSERT_NE(pFile, nullptr);
    session.Init(7, 70, pFile, 700, 1);
    session.BeginRecord(true, 0);

    std::mt19937 rng(42);
    std::string fed;
    picrec_test::Backlog backlog([&] { return session.GetRecordSize(); });
    while (fed.size() < (6u << 20)) {
        const size_t n = (rng() % 2) ? 1 + rng() % 100 : 1 + rng() % (1u << 20);
        const std::string chunk = MakeBytes(n, static_cast<uint32_t>(fed.size()));
        ASSERT_TRUE(backlog.WaitForRoom(n));  // so nothing is dropped
        ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>(chunk.data()),
                                      static_cast<uint32_t>(n)));
        fed += chunk;
    }
    ASSERT_EQ(session.StopThread(true), 0);
    EXPECT_EQ(session.GetRecordSize(), fed.size());
    EXPECT_EQ(session.GetSessionID(), 7u);  // no reset for deletion
    session.StopThread(false);              // closes the file
    EXPECT_TRUE(ReadFile(path) == fed);
    EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(CRecordSessionTest, QueuedDataIsWrittenWhileTheSessionRuns) {
    const std::string path = dir.Join("b.kvr");
    FILE* pFile = OpenForWrite(path);
    ASSERT_NE(pFile, nullptr);
    session.Init(1, 1, pFile, 0, 1);
    session.BeginRecord(true, 0);
    for (int i = 0; i < 3; ++i) {
        // The writer waits while idle and must wake for each new chunk.
        const uint64_t nBefore = session.GetRecordSize();
        ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>("hello"), 5));
        EXPECT_TRUE(WaitUntil([&] { return session.GetRecordSize() == nBefore + 5; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    session.StopThread(false);
    EXPECT_EQ(ReadFile(path), "hellohellohello");
}

TEST_F(CRecordSessionTest, AShortWriteReportsOnceEndsTheFileAndKeepsWhatWasWritten) {
    stream.reset(new LimitedStream(10000));
    ASSERT_NE(stream->file(), nullptr);
    session.Init(3, 30, stream->file(), 300, 1);
    const std::string data = MakeBytes(3 * 8192, 9);
    // Queued before the start, so the first pass writes all three blocks.
    ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>(data.data()),
                                  static_cast<uint32_t>(data.size())));
    session.BeginRecord(true, 0);
    ASSERT_TRUE(listener.WaitForCount(1));
    ASSERT_EQ(session.StopThread(true), 0);

    EXPECT_FALSE(session.IsRecording());
    EXPECT_EQ(session.GetRecordSize(), 10000u);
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
        session.Init(4, 40, stream->file(), 400, 1);
        std::string fed;
        for (size_t i = 0; i < c.nBlocks; ++i) {  // all in the first pass
            const std::string chunk = MakeBytes(c.nBlockLen, nSeed++);
            ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>(chunk.data()),
                                          static_cast<uint32_t>(chunk.size())));
            fed += chunk;
        }
        session.BeginRecord(true, 0);
        ASSERT_EQ(session.StopThread(true), 0);  // writes the whole queue first

        const size_t nTaken = std::min(c.nLimit, fed.size());
        EXPECT_EQ(session.GetRecordSize(), nTaken);
        EXPECT_EQ(listener.Count() - nReportsBefore, c.nReports);
        EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), listener.Count());
        EXPECT_EQ(session.IsRecording(), c.nReports == 0);
        session.StopThread(false);
        EXPECT_TRUE(stream->closed());
        EXPECT_TRUE(stream->data() == fed.substr(0, nTaken));
        EXPECT_EQ(stream->writesAfterShort(), 0u);
    }
}

TEST_F(CRecordSessionTest, StartWithoutFileReportsOnTheStartingThread) {
    session.Init(5, 50, nullptr, 500, 1);  // no file: nothing is bound
    EXPECT_EQ(session.GetSessionID(), 0u);
    session.BeginRecord(true, 0);
    ASSERT_EQ(listener.Count(), 1u);  // synchronously, before BeginRecord returned
    const picrec_test::RecordEvent e = listener.Events()[0];
    EXPECT_EQ(e.result.nResultType, static_cast<uint32_t>(RECORD_RESULT_NO_FILE));
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_TRUE(session.IsRecording());
    // Data is kept queued; the stop neither writes nor hangs.
    EXPECT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>("xyz"), 3));
    EXPECT_EQ(session.StopThread(false), 0);
    EXPECT_EQ(session.GetRecordSize(), 0u);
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
    for (const Case& c : cases) {
        session.SetStartTick(c.nStart);
        session.UpdateTick(c.nTick);
        EXPECT_EQ(session.GetRecordSeconds(), c.nSeconds) << c.nStart << " -> " << c.nTick;
    }
}

TEST_F(CRecordSessionTest, ReusedSessionStartsFromZero) {
    FILE* pFile = OpenForWrite(dir.Join("c.kvr"));
    ASSERT_NE(pFile, nullptr);
    session.Init(9, 90, pFile, 900, 2);
    session.SetStatusReport(true);
    session.SetNoTimeLimit(true);
    session.BeginRecord(true, 0);
    ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>("abc"), 3));
    session.UpdateTick(5000);
    ASSERT_EQ(session.StopThread(false), 0);

    EXPECT_EQ(session.GetSessionID(), 0u);
    EXPECT_EQ(session.GetStreamID(), 0u);
    EXPECT_EQ(session.GetRecordSeconds(), 0u);
    EXPECT_EQ(session.GetRecordSize(), 0u);
    EXPECT_EQ(session.GetUserData(), 0u);
    EXPECT_FALSE(session.GetStatusReport());
    EXPECT_FALSE(session.IsNoTimeLimit());
    EXPECT_FALSE(session.IsRecording());
    EXPECT_EQ(ReadFile(dir.Join("c.kvr")), "abc");

    // Bound again, it records into its new file only.
    FILE* pSecond = OpenForWrite(dir.Join("d.kvr"));
    ASSERT_NE(pSecond, nullptr);
    session.Init(10, 100, pSecond, 0, 1);
    session.BeginRecord(true, 0);
    ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>("de"), 2));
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
    session.Init(21, 5, pFile, 0, 1);
    const uint8_t* pData = reinterpret_cast<const uint8_t*>("abcdef");
    EXPECT_FALSE(session.AcceptData(21, pData, 1));  // not started yet
    session.BeginRecord(true, 0);
    EXPECT_TRUE(session.AcceptData(21, pData, 2));
    EXPECT_FALSE(session.AcceptData(20, pData + 2, 1));  // another id
    session.EndIntake();
    EXPECT_FALSE(session.AcceptData(21, pData + 2, 1));  // being stopped
    ASSERT_EQ(session.StopThread(false), 0);

    pFile = OpenForWrite(second);
    ASSERT_NE(pFile, nullptr);
    session.Init(22, 5, pFile, 0, 1);
    session.BeginRecord(true, 0);
    EXPECT_FALSE(session.AcceptData(21, pData + 3, 1));  // the stopped recording's id
    EXPECT_TRUE(session.AcceptData(22, pData + 4, 2));
    ASSERT_EQ(session.StopThread(false), 0);
    EXPECT_EQ(ReadFile(first), "ab");
    EXPECT_EQ(ReadFile(second), "ef");
}

TEST_F(CRecordSessionTest, TickReadsAllCountersAndEndsAtTheLimitInOneStep) {
    FILE* pFile = OpenForWrite(dir.Join("t.kvr"));
    ASSERT_NE(pFile, nullptr);
    session.Init(8, 80, pFile, 800, 1);
    session.SetStatusReport(true);
    session.BeginRecord(true, 1000);
    ASSERT_TRUE(session.InputData(reinterpret_cast<const uint8_t*>("xyz"), 3));
    ASSERT_TRUE(WaitUntil([&] { return session.GetRecordSize() == 3; }));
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
        EXPECT_EQ(session.IsRecording(), !c.bLimit);
    }
    EXPECT_EQ(session.GetRecordSeconds(), 3u);
    session.StopThread(false);
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(CRecordSessionIdleTest, IdleWritersTakeNoProcessorTime) {
    TempDir dir;
    std::vector<std::unique_ptr<CRecordSession>> sessions;
    for (int i = 0; i < 128; ++i) {
        sessions.emplace_back(new CRecordSession);
        FILE* pFile = OpenForWrite(dir.Join("idle" + std::to_string(i)));
        ASSERT_NE(pFile, nullptr);
        sessions.back()->Init(i + 1, i + 1, pFile, 0, 1);
        sessions.back()->BeginRecord(true, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double nStart = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double nUsed = ProcessCpuMs() - nStart;
    // Writers that polled every millisecond (0.4% to 1% of a core each)
    // would take some 150 to 380 ms here.
    EXPECT_LT(nUsed, 40.0);
    for (auto& p : sessions) EXPECT_EQ(p->StopThread(false), 0);
}

}  // namespace
}  // namespace ZNT
