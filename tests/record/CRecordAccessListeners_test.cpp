/*
 * Checks how status and result notices travel from a record access component to its listeners. A
 * report is only queued by the call that makes it, and the queue's own thread delivers it to the
 * listeners whose user value fits, so the tests call WaitIdle before they count events. Time moves
 * only through the test clock, whose ticks produce the status notices and end recordings at their
 * limit. The later tests hold the queue's thread inside a callback with gates, to fix the order in
 * which stops, removals and Uninit meet a delivery.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RecordAccessFixture.h"

namespace ZNT {
namespace {

using picrec_test::Gate;
using picrec_test::RecordEvent;
using picrec_test::RecordingListener;
using picrec_test::WaitUntil;

class CRecordAccessListenersTest : public picrec_test::RecordAccessFixture {
protected:
    // A result notice as a session would report it.
    int Report(uint32_t nSessionID, uint64_t nUserData, uint32_t nType = RECORD_RESULT_NO_FILE) {
        // The stream number is the session number plus 10, so a mix-up of the two fields shows:
        // session 1 must arrive with stream 11.
        RecordResult result{nSessionID, 10 + nSessionID, nUserData, nType};
        return access->OnRecordResult(nSessionID, &result);
    }
};

TEST_F(CRecordAccessListenersTest, NoticesReachListenersOfTheirUserValueAndThoseOfZero) {
    RecordingListener all, seven;
    ASSERT_EQ(access->AddListener(&all, 0), 0);
    ASSERT_EQ(access->AddListener(&seven, 7), 0);
    ASSERT_EQ(Report(1, 7), 0);
    ASSERT_EQ(Report(2, 8), 0);
    // Zero matches everything only on the listener's side: a notice with user value 0 reaches the
    // listener added with 0, not the one added with 7.
    ASSERT_EQ(Report(3, 0), 0);
    ASSERT_TRUE(access->WaitIdle());
    ASSERT_EQ(all.Count(), 3u);
    ASSERT_EQ(seven.Count(), 1u);
    const RecordEvent e = seven.Events()[0];
    EXPECT_EQ(e.nSessionID, 1u);
    EXPECT_EQ(e.result.nSessionID, 1u);
    EXPECT_EQ(e.result.nStreamID, 11u);
    EXPECT_EQ(e.result.nUserData, 7u);
    EXPECT_EQ(e.result.nResultType, static_cast<uint32_t>(RECORD_RESULT_NO_FILE));
    EXPECT_NE(e.thread, std::this_thread::get_id());  // the queue's thread
}

TEST_F(CRecordAccessListenersTest, RegistrationRules) {
    RecordingListener l;
    EXPECT_EQ(access->AddListener(nullptr, 0), -1);
    EXPECT_EQ(access->RemoveListener(&l), 0);  // never added
    EXPECT_EQ(access->RemoveListener(nullptr), 0);
    ASSERT_EQ(access->AddListener(&l, 7), 0);
    // If this made a second entry, both reports below would arrive; as the value is replaced, only
    // the one for 9 does.
    ASSERT_EQ(access->AddListener(&l, 9), 0);  // one entry, the new value
    Report(1, 7);
    Report(2, 9);
    ASSERT_TRUE(access->WaitIdle());
    ASSERT_EQ(l.Count(), 1u);
    EXPECT_EQ(l.Events()[0].nSessionID, 2u);
    ASSERT_EQ(access->RemoveListener(&l), 0);
    Report(3, 9);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(l.Count(), 1u);
}

TEST_F(CRecordAccessListenersTest, ReportsThatCannotBeNoticesAreRefused) {
    access->AddListener(&listener, 0);
    EXPECT_EQ(access->OnRecordStatus(1, nullptr), -1);
    EXPECT_EQ(access->OnRecordResult(1, nullptr), -1);
    // An unknown result type is refused by the call itself and never queued, so the single event
    // counted below is the time limit report.
    EXPECT_EQ(Report(1, 0, 3), -1);
    EXPECT_EQ(Report(1, 0, 0xFFFFFFFFu), -1);
    EXPECT_EQ(Report(1, 0, RECORD_RESULT_TIME_LIMIT), 0);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(listener.Count(), 1u);
}

TEST_F(CRecordAccessListenersTest, TheTickThatReachesTheLimitSendsStatusThenResult) {
    access->AddListener(&listener, 4);
    const int id = Create(1, 4);
    ASSERT_GE(id, 1);
    EXPECT_EQ(access->EnableStatusReport(id), 0);
    ASSERT_EQ(access->StartRecord(id), 0);  // limit 0: ends at the first tick
    ASSERT_EQ(Feed(1, "abc"), 0);
    // The data is written on another thread; without this wait the tick could report fewer than
    // the 3 bytes checked below.
    ASSERT_TRUE(WaitUntil([&] { return Written(id) == 3; }));
    clock.Advance(1000);
    ASSERT_TRUE(access->WaitIdle());
    std::vector<RecordEvent> events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].bStatus);
    EXPECT_EQ(events[0].status.nSessionID, static_cast<uint32_t>(id));
    EXPECT_EQ(events[0].status.nStreamID, 1u);
    EXPECT_EQ(events[0].status.nRecordSeconds, 1u);
    EXPECT_EQ(events[0].status.nRecordSize, 3u);
    EXPECT_EQ(events[0].status.nUserData, 4u);
    EXPECT_FALSE(events[1].bStatus);
    EXPECT_EQ(events[1].result.nResultType, static_cast<uint32_t>(RECORD_RESULT_TIME_LIMIT));

    // Ended: status off changes nothing more; the row is kept until the stop.
    EXPECT_EQ(access->DisableStatusReport(id), 0);
    clock.Advance(1000);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(listener.Count(), 2u);
    EXPECT_EQ(access->StopRecord(id), 0);
    ASSERT_TRUE(access->WaitIdle());
    ASSERT_EQ(catalogue.Rows().size(), 1u);
    EXPECT_EQ(catalogue.Rows()[0].nLenth, 3);
}

TEST_F(CRecordAccessListenersTest, StatusQueryAndSwitches) {
    RecordStatus status{};
    // Differs from the 8 the session is created with, so a query that filled this field would be
    // noticed.
    status.nUserData = 55;
    EXPECT_EQ(access->GetRecordStatus(1, &status), -1);
    EXPECT_EQ(access->EnableStatusReport(1), 0);  // no such session: still 0
    EXPECT_EQ(access->DisableStatusReport(1), 0);
    const int id = Create(6, 8);
    ASSERT_GE(id, 1);
    EXPECT_EQ(access->GetRecordStatus(id, nullptr), -1);
    ASSERT_EQ(access->GetRecordStatus(id, &status), 0);
    EXPECT_EQ(status.nSessionID, static_cast<uint32_t>(id));
    EXPECT_EQ(status.nStreamID, 6u);
    EXPECT_EQ(status.nRecordSeconds, 0u);
    EXPECT_EQ(status.nRecordSize, 0u);
    EXPECT_EQ(status.nUserData, 55u);  // left as the caller had it
}

TEST_F(CRecordAccessListenersTest, ANoticeQueuedBeforeStopRecordReturnsIsStillDelivered) {
    Gate gate;
    RecordingListener blocker;
    blocker.onEvent = [&](const RecordEvent& e) {
        if (e.nSessionID == 999) gate.Wait();
    };
    access->AddListener(&blocker, 0);
    const int id = Create(1);
    ASSERT_GE(id, 1);
    ASSERT_EQ(access->StartRecord(id, true), 0);
    access->EnableStatusReport(id);
    Report(999, 0);  // keeps the queue's thread busy
    // The tick must come only after the queue's thread is stuck in the callback, or the status
    // could be delivered before the stop.
    ASSERT_TRUE(blocker.WaitForCount(1));
    clock.Advance(1000);  // the status waits in the queue
    // Returns although the queue is blocked, so the stop doesn't wait for deliveries; the row is
    // checked only after WaitIdle.
    EXPECT_EQ(access->StopRecord(id), 0);
    gate.Open();
    ASSERT_TRUE(access->WaitIdle());
    std::vector<RecordEvent> events = blocker.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].bStatus);
    EXPECT_EQ(events[1].status.nSessionID, static_cast<uint32_t>(id));
    EXPECT_EQ(catalogue.Rows().size(), 1u);
}

TEST_F(CRecordAccessListenersTest, RemoveListenerWaitsForADeliveryInProgress) {
    Gate entered, release;
    RecordingListener slow;
    slow.onEvent = [&](const RecordEvent&) {
        entered.Open();
        release.Wait();
    };
    access->AddListener(&slow, 0);
    Report(1, 0);
    // Without this the removal could run before the delivery starts and would have nothing to wait
    // for.
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> bRemoved{false};
    std::thread remover([&] {
        access->RemoveListener(&slow);
        bRemoved = true;
    });
    // The callback is still running: the removal cannot have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The sleep gives a removal that fails to wait the time to return. A slow remover thread can't
    // make this check fail.
    EXPECT_FALSE(bRemoved.load());
    release.Open();
    remover.join();
    EXPECT_TRUE(bRemoved.load());
    Report(2, 0);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(slow.Count(), 1u);
}

TEST_F(CRecordAccessListenersTest, ListenersMayChangeTheRegistrationsFromTheirCallbacks) {
    RecordingListener a, b, c;
    // Whichever of a and b is called first removes the other and itself and
    // adds c: the other is not called any more, c not for this notice.
    auto reshuffle = [&](const RecordEvent&) {
        // Runs on the queue's thread inside a delivery, so a removal that waited here for the
        // running callback would wait for itself forever.
        access->RemoveListener(&a);
        access->RemoveListener(&b);
        access->AddListener(&c, 0);
    };
    a.onEvent = reshuffle;
    b.onEvent = reshuffle;
    access->AddListener(&a, 0);
    access->AddListener(&b, 0);
    Report(1, 0);
    ASSERT_TRUE(access->WaitIdle());
    // The order of the two calls is left open, so only the sum is fixed.
    EXPECT_EQ(a.Count() + b.Count(), 1u);
    EXPECT_EQ(c.Count(), 0u);
    Report(2, 0);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(a.Count() + b.Count(), 1u);
    EXPECT_EQ(c.Count(), 1u);
}

TEST_F(CRecordAccessListenersTest, UninitFromACallbackStillCataloguesQueuedStops) {
    Gate release;
    Gate uninitDone;
    RecordingListener l;
    // Holds the first delivery until both reports and the stop have been made, then calls Uninit
    // from the queue's own thread, where it can't wait for that thread to end.
    l.onEvent = [&](const RecordEvent&) {
        release.Wait();
        access->Uninit();
        uninitDone.Open();
    };
    access->AddListener(&l, 0);
    RecordingListener other;
    access->AddListener(&other, 0);
    const int id = Create(1);
    ASSERT_GE(id, 1);
    Report(1, 0);
    Report(2, 0);  // queued behind; delivered to nobody once Uninit ran
    EXPECT_EQ(access->StopRecord(id), 0);
    release.Open();
    ASSERT_TRUE(uninitDone.Wait());
    // Checked without WaitIdle: the row must be there as soon as Uninit has returned, even though
    // the callback may still be running.
    EXPECT_EQ(catalogue.Rows().size(), 1u);
    EXPECT_EQ(l.Count(), 1u);
    // This listener may have had the first notice before l was called, or none at all, so 0 and 1
    // are both right.
    EXPECT_LE(other.Count(), 1u);
    EXPECT_EQ(access->OpenFile(folder.c_str(), "x"), nullptr);
    // Must happen before the test ends, since the callback uses the gates and listeners on this
    // stack while the component belongs to the fixture and would outlive them.
    access.reset();  // joins the queue's thread, still inside the callback
}

}  // namespace
}  // namespace ZNT
