/*
 * Drives the session manager the way a host would: create a session on an open file, start it,
 * feed bytes by stream number, stop it, then compare the file and the collected reports. Time
 * moves when a test advances the clock, and the timer's ticks then send status reports and end
 * sessions that reached the limit. Bytes take another path: they are routed by stream to one
 * session and written on another thread, so a test stops the session or waits before it checks a
 * size or a file.
 */
#include "record/CRecordSessionMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NRefPtr.h"
#include "support/NTestClock.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using nox::NTimerMgr;
using picrec_test::MakeBytes;
using picrec_test::OpenForWrite;
using picrec_test::ReadFile;
using picrec_test::RecordEvent;
using picrec_test::RecordingListener;
using picrec_test::TempDir;
using picrec_test::WaitUntil;

const uint32_t kTimeLimit = RECORD_RESULT_TIME_LIMIT;

// The manager is the last member because it uses the ones above it: it must be made after the test
// clock is installed and go before the listener it reports to. Its argument 5 is the number of
// stopped sessions it keeps for reuse.
class CRecordSessionMgrTest : public ::testing::Test {
protected:
    CRecordSessionMgrTest() : scopedClock(&clock), mgr(new CRecordSessionMgr(5)) {
        mgr->SetListener(&listener);
    }
    // Releasing here, before any member is destroyed, keeps the listener, folder and clock alive
    // while running sessions are shut down.
    ~CRecordSessionMgrTest() override { mgr.reset(); }

    // A session of `nStreamID` recording into the file `name` of the folder.
    uint32_t Create(uint32_t nStreamID, const std::string& name, uint64_t nUserData = 0) {
        FILE* pFile = OpenForWrite(dir.Join(name));
        EXPECT_NE(pFile, nullptr);
        // The session takes over the file: no test closes it, since stopping the session or
        // releasing the manager does that.
        return mgr->CreateSession(nStreamID, pFile, nUserData);
    }
    // InputData returns 0 even when no session takes the bytes, as for an unknown stream or an
    // ended recording. A test therefore learns where data went from the files, not from this call.
    void Feed(uint32_t nStreamID, const std::string& data) {
        EXPECT_EQ(mgr->InputData(nStreamID, reinterpret_cast<const uint8_t*>(data.data()),
                                 static_cast<uint32_t>(data.size())),
                  0);
    }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;  // before the manager's timer thread starts
    TempDir dir;
    RecordingListener listener;
    nox::NRefPtr<CRecordSessionMgr> mgr;
};

TEST_F(CRecordSessionMgrTest, KeepsFiveStoppedSessionsAndNeverReusesAnId) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(Create(1, "s" + std::to_string(i)));
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    const size_t expectedIdle[] = {1, 2, 3, 4, 5, 5};  // the sixth is deleted
    for (int i = 0; i < 6; ++i) {
        // These sessions were never started; stopping them still succeeds and makes them idle.
        EXPECT_EQ(mgr->StopSession(ids[i]), 0);
        EXPECT_EQ(mgr->GetIdleCount(), expectedIdle[i]);
    }
    EXPECT_EQ(Create(1, "again"), 7u);  // an idle session, under a new id
    EXPECT_EQ(mgr->GetIdleCount(), 4u);
    // The id went with its stop, so it is unknown from then on, even if the object behind it is in
    // use again.
    EXPECT_EQ(mgr->StopSession(ids[0]), -1);
}

TEST_F(CRecordSessionMgrTest, TimerRunsOnlyWhileSessionsExist) {
    const uint32_t a = Create(1, "a");
    EXPECT_EQ(mgr->GetTimerID(), NTimerMgr::kInvalidTimer);  // made by the first start
    ASSERT_EQ(mgr->StartSession(a, true), 0);
    const uint32_t nTimer = mgr->GetTimerID();
    EXPECT_NE(nTimer, NTimerMgr::kInvalidTimer);
    const uint32_t b = Create(2, "b");
    ASSERT_EQ(mgr->StartSession(b, true), 0);
    // The second start joins the running timer instead of making another.
    EXPECT_EQ(mgr->GetTimerID(), nTimer);
    ASSERT_EQ(mgr->StopSession(a), 0);
    EXPECT_EQ(mgr->GetTimerID(), nTimer);
    ASSERT_EQ(mgr->StopSession(b), 0);
    EXPECT_EQ(mgr->GetTimerID(), NTimerMgr::kInvalidTimer);

    // A destroyed timer ticks no more; the next start makes a new one.
    mgr->SetStatusReport(b, true);
    clock.Advance(2000);
    EXPECT_EQ(listener.Count(), 0u);
    const uint32_t c = Create(3, "c");
    ASSERT_EQ(mgr->StartSession(c, true), 0);
    EXPECT_NE(mgr->GetTimerID(), NTimerMgr::kInvalidTimer);
    mgr->SetStatusReport(c, true);
    // Session c is exempt from the limit, so the single tick at 1000 ms brings its status report
    // and no time-limit result: one event.
    clock.Advance(1000);
    EXPECT_EQ(listener.Count(), 1u);
}

TEST_F(CRecordSessionMgrTest, UnknownIdsAndNullRecord) {
    const uint32_t a = Create(1, "a");
    RecordStatus status{};
    EXPECT_EQ(mgr->StartSession(99, false), -1);
    EXPECT_EQ(mgr->StopSession(99), -1);
    EXPECT_EQ(mgr->SetStatusReport(99, true), -1);
    EXPECT_EQ(mgr->GetSessionStatus(99, &status), -1);
    EXPECT_EQ(mgr->GetSessionStatus(a, nullptr), -1);
    Feed(42, "nobody records stream 42");
}

TEST_F(CRecordSessionMgrTest, StreamDataGoesToTheLowestRecordingIdOnly) {
    // Both rounds open the same two names, so the empty file expected in the second round also
    // relies on opening for write to discard the first round's "payload".
    struct Case {
        bool bStartFirst;
        std::string firstFile;
    } cases[] = {{true, "payload"}, {false, ""}};  // not recording: the data goes nowhere
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bStartFirst ? "first started" : "first not started");
        const uint32_t first = Create(5, "first");
        const uint32_t second = Create(5, "second");
        ASSERT_LT(first, second);
        if (c.bStartFirst) {
            ASSERT_EQ(mgr->StartSession(first, true), 0);
        }
        // In the second round only this session records, yet it gets nothing: the lower id owns
        // the stream from its creation, started or not.
        ASSERT_EQ(mgr->StartSession(second, true), 0);
        Feed(5, "payload");
        Feed(5, "");  // nothing
        ASSERT_EQ(mgr->StopSession(first), 0);
        ASSERT_EQ(mgr->StopSession(second), 0);
        EXPECT_EQ(ReadFile(dir.Join("first")), c.firstFile);
        EXPECT_EQ(ReadFile(dir.Join("second")), "");
    }
}

TEST_F(CRecordSessionMgrTest, RoutingFollowsSessionsAsTheyAreStoppedAndReused) {
    const uint32_t a = Create(7, "a");
    const uint32_t b = Create(7, "b");
    ASSERT_EQ(mgr->StartSession(a, true), 0);
    ASSERT_EQ(mgr->StartSession(b, true), 0);
    Feed(7, "1");
    ASSERT_EQ(mgr->StopSession(a), 0);  // to the idle list
    Feed(7, "2");                        // now b is the stream's first
    const uint32_t c = Create(8, "c");   // a's object again, on another stream
    ASSERT_EQ(mgr->StartSession(c, true), 0);
    Feed(8, "3");
    // The object that was a now records stream 8. Had its old route survived, this byte would end
    // up in file c instead of b.
    Feed(7, "4");
    ASSERT_EQ(mgr->StopSession(b), 0);
    Feed(7, "5");  // no session of stream 7 is left
    ASSERT_EQ(mgr->StopSession(c), 0);
    EXPECT_EQ(ReadFile(dir.Join("a")), "1");
    EXPECT_EQ(ReadFile(dir.Join("b")), "24");
    EXPECT_EQ(ReadFile(dir.Join("c")), "3");
}

TEST_F(CRecordSessionMgrTest, DefaultLimitEndsASessionAtTheFirstTickAfterItsStatus) {
    const uint32_t a = Create(1, "a", 77);
    ASSERT_EQ(mgr->SetStatusReport(a, true), 0);
    ASSERT_EQ(mgr->StartSession(a, false), 0);
    RecordStatus status{};
    ASSERT_EQ(mgr->GetSessionStatus(a, &status), 0);
    EXPECT_EQ(status.nRecordSeconds, 0u);
    Feed(1, "before");
    // The size counts bytes already written, and another thread writes them. Without this wait the
    // tick could report fewer than the 6 bytes of "before".
    ASSERT_TRUE(WaitUntil([&] {
        return mgr->GetSessionStatus(a, &status) == 0 && status.nRecordSize == 6;
    }));

    clock.Advance(1000);
    std::vector<RecordEvent> events = listener.Events();
    // Nothing waits here, so the test relies on Advance returning only after the timer's thread
    // has delivered the tick's reports.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].bStatus);
    EXPECT_EQ(events[0].status.nSessionID, a);
    EXPECT_EQ(events[0].status.nStreamID, 1u);
    EXPECT_EQ(events[0].status.nRecordSeconds, 1u);
    EXPECT_EQ(events[0].status.nRecordSize, 6u);
    EXPECT_EQ(events[0].status.nUserData, 77u);
    EXPECT_FALSE(events[1].bStatus);
    EXPECT_EQ(events[1].result.nResultType, kTimeLimit);
    EXPECT_EQ(events[1].result.nUserData, 77u);
    EXPECT_NE(events[1].thread, std::this_thread::get_id());  // the timer's thread

    // Ended: no more data, no more reports; the file stays open until the stop.
    Feed(1, "after");
    clock.Advance(2000);
    EXPECT_EQ(listener.Count(), 2u);
    ASSERT_EQ(mgr->StopSession(a), 0);
    EXPECT_EQ(ReadFile(dir.Join("a")), "before");
}

TEST_F(CRecordSessionMgrTest, LimitAppliesFromTheNextTickToSessionsWithoutExemption) {
    const uint32_t limited = Create(1, "limited");
    const uint32_t exempt = Create(2, "exempt");
    ASSERT_EQ(mgr->StartSession(limited, false), 0);
    ASSERT_EQ(mgr->StartSession(exempt, true), 0);
    // If this start took the exemption away, the tick at 3000 ms would end both sessions and the
    // count below would be 2.
    ASSERT_EQ(mgr->StartSession(exempt, false), 0);  // already recording: keeps its exemption
    mgr->SetMaxDuration(3);
    clock.Advance(2000);
    EXPECT_EQ(listener.Count(), 0u);
    clock.Advance(1000);
    ASSERT_EQ(listener.Count(), 1u);
    EXPECT_EQ(listener.Events()[0].result.nSessionID, limited);
    clock.Advance(5000);
    EXPECT_EQ(listener.Count(), 1u);

    // Started again, it records and its time counts from the new start.
    clock.Advance(500);
    // A session ended by the limit keeps its id and file until it is stopped, so it can be started
    // again without a new Create.
    ASSERT_EQ(mgr->StartSession(limited, false), 0);
    ASSERT_EQ(mgr->SetStatusReport(limited, true), 0);
    clock.Advance(2900);  // ticks 500, 1500 and 2500 ms after the start
    RecordStatus status{};
    ASSERT_EQ(mgr->GetSessionStatus(limited, &status), 0);
    EXPECT_EQ(status.nRecordSeconds, 2u);  // whole seconds, as of the last tick
    clock.Advance(600);                    // the tick 3500 ms after the start
    std::vector<RecordEvent> events = listener.Events();
    ASSERT_EQ(events.size(), 6u);
    // The first event is the earlier time-limit result. The ticks 500, 1500, 2500 and 3500 ms
    // after the restart then report 0, 1, 2 and 3 seconds, and the last one also reaches the limit
    // of 3, which makes six events.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(events[1 + i].bStatus);
        EXPECT_EQ(events[1 + i].status.nRecordSeconds, static_cast<uint32_t>(i));
    }
    EXPECT_FALSE(events[5].bStatus);
    EXPECT_EQ(events[5].result.nSessionID, limited);
}

TEST_F(CRecordSessionMgrTest, FullDiskReportsAndRefusesFurtherData) {
    picrec_test::FaultPlatform full;
    // The platform is local to the test and goes before the fixture releases the manager, so the
    // session has to be stopped in this body, while its file's platform is still installed.
    picrec_test::ScopedPlatform installed(&full);
    full.FullDisk();
    FILE* pFile = OpenForWrite("full.kvr");
    ASSERT_NE(pFile, nullptr);
    const uint32_t a = mgr->CreateSession(1, pFile, 5);
    ASSERT_EQ(mgr->StartSession(a, true), 0);
    Feed(1, MakeBytes(2 * 8192, 3));
    // The first write comes up short: one report for the file.
    ASSERT_TRUE(listener.WaitForCount(1));
    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 1u);

    Feed(1, MakeBytes(4 * 8192, 4));  // refused
    ASSERT_EQ(mgr->StopSession(a), 0);  // the failed sync and close report nothing more
    EXPECT_EQ(listener.Count(), 1u);
    EXPECT_EQ(listener.Events()[0].result.nUserData, 5u);
}

TEST_F(CRecordSessionMgrTest, ReleasingTheManagerWritesOutAndClosesRunningSessions) {
    const uint32_t a = Create(1, "a");
    const uint32_t b = Create(2, "b");
    ASSERT_EQ(mgr->StartSession(a, true), 0);
    ASSERT_EQ(mgr->StartSession(b, true), 0);
    const std::string data = MakeBytes(100000, 8);
    Feed(1, data);
    Feed(2, "tail");
    // No session was stopped, so the release itself must write out what is queued and close the
    // files before it returns; they are read right after.
    mgr.reset();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 100000 bytes.
    EXPECT_TRUE(ReadFile(dir.Join("a")) == data);
    EXPECT_EQ(ReadFile(dir.Join("b")), "tail");
}

}  // namespace
}  // namespace ZNT
