/*
 * Checks who hears a notice and when, as listeners are added, changed and removed around
 * deliveries. A listener is registered with a value: 0 hears every session, another value hears
 * the notices whose nUserData equals it. The later tests change the registrations from inside a
 * callback and from other threads. Together they pin down two rules that pull against each other:
 * no lock is held while a listener runs, yet a removal from another thread returns only when the
 * listener's running call is over.
 */
#include "record/CRecordListenerRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"

namespace ZNT {
namespace {

using picrec_test::Gate;
using picrec_test::RecordEvent;
using picrec_test::RecordingListener;
using picrec_test::WaitUntil;

// The stream is derived from the session, so a mixed-up field shows: session 1 has stream 11,
// session 2 has stream 12.
RecordStatus Status(uint32_t nSessionID, uint64_t nUserData) {
    return RecordStatus{nSessionID, 10 + nSessionID, 3, 4096, nUserData};
}

RecordResult Result(uint32_t nSessionID, uint64_t nUserData,
                    uint32_t nType = RECORD_RESULT_WRITE_FAILED) {
    return RecordResult{nSessionID, 10 + nSessionID, nUserData, nType};
}

// Sends four notices with the values 7, 8, 9 and 0 past three listeners, then compares the
// sessions each one heard, in order.
TEST(CRecordListenerRegistryTest, EachListenerHearsItsOwnSessionsOrAll) {
    CRecordListenerRegistry registry;
    RecordingListener all, seven, eight;
    EXPECT_EQ(registry.Add(nullptr, 0), -1);
    ASSERT_EQ(registry.Add(&all, 0), 0);
    ASSERT_EQ(registry.Add(&seven, 7), 0);
    // This value is replaced by the next Add, so session 3, of value 9, must not reach `eight`.
    ASSERT_EQ(registry.Add(&eight, 9), 0);
    ASSERT_EQ(registry.Add(&eight, 8), 0);  // one entry, the new value

    registry.DeliverStatus(Status(1, 7));
    registry.DeliverResult(Result(2, 8));
    registry.DeliverResult(Result(3, 9));
    // Zero is a wildcard in a registration but not in a notice: this one reaches `all` and neither
    // of the others.
    registry.DeliverStatus(Status(4, 0));  // a session of no listener's value
    struct Case {
        const char* szName;
        RecordingListener* pListener;
        std::vector<uint32_t> vecSessions;
    };
    for (const Case& c : {Case{"all", &all, {1, 2, 3, 4}}, Case{"seven", &seven, {1}},
                          Case{"eight", &eight, {2}}}) {
        std::vector<uint32_t> vecHeard;
        for (const RecordEvent& e : c.pListener->Events()) vecHeard.push_back(e.nSessionID);
        EXPECT_EQ(vecHeard, c.vecSessions) << c.szName;
    }

    const RecordEvent status = seven.Events()[0];
    EXPECT_TRUE(status.bStatus);
    EXPECT_EQ(status.status.nSessionID, 1u);
    EXPECT_EQ(status.status.nStreamID, 11u);
    EXPECT_EQ(status.status.nRecordSeconds, 3u);
    EXPECT_EQ(status.status.nRecordSize, 4096u);
    EXPECT_EQ(status.status.nUserData, 7u);
    const RecordEvent result = eight.Events()[0];
    EXPECT_FALSE(result.bStatus);
    EXPECT_EQ(result.result.nSessionID, 2u);
    EXPECT_EQ(result.result.nStreamID, 12u);
    EXPECT_EQ(result.result.nUserData, 8u);
    EXPECT_EQ(result.result.nResultType, static_cast<uint32_t>(RECORD_RESULT_WRITE_FAILED));

    EXPECT_EQ(registry.Remove(&seven), 0);
    // Removing a listener that is absent, or null, is no error and returns 0 as well.
    EXPECT_EQ(registry.Remove(&seven), 0);  // no longer there
    EXPECT_EQ(registry.Remove(nullptr), 0);
    // Value 7 would have reached `seven`; `all` hears it as its fifth notice.
    registry.DeliverStatus(Status(5, 7));
    EXPECT_EQ(seven.Count(), 1u);
    EXPECT_EQ(all.Count(), 5u);
    registry.Clear();
    registry.DeliverStatus(Status(6, 0));
    EXPECT_EQ(all.Count(), 5u);
    EXPECT_EQ(eight.Count(), 1u);
}

// A listener that changes the record it is given.
class Scribbler : public IRecordAccessListen {
public:
    // Clearing the whole record makes sharing visible: a listener called later with the same
    // record would read zeros.
    int OnRecordStatus(uint32_t, RecordStatus* p) override {
        *p = RecordStatus{};
        return 0;
    }
    int OnRecordResult(uint32_t, RecordResult* p) override {
        *p = RecordResult{};
        return 0;
    }
};

TEST(CRecordListenerRegistryTest, EveryListenerGetsARecordOfItsOwn) {
    CRecordListenerRegistry registry;
    Scribbler first, last;
    RecordingListener middle;
    // The map orders by address: whichever order, a scribbler runs before
    // the recording listener.
    registry.Add(&first, 0);
    registry.Add(&middle, 0);
    registry.Add(&last, 0);
    const RecordStatus status = Status(1, 5);
    registry.DeliverStatus(status);
    registry.DeliverResult(Result(2, 5));
    ASSERT_EQ(middle.Count(), 2u);
    // 4096 and 5 survive only if this listener's record is not the one a scribbler has cleared.
    EXPECT_EQ(middle.Events()[0].status.nRecordSize, 4096u);
    EXPECT_EQ(middle.Events()[0].status.nUserData, 5u);
    EXPECT_EQ(middle.Events()[1].result.nStreamID, 12u);
    EXPECT_EQ(status.nRecordSize, 4096u);  // the caller's own stays as it was
}

// One notice sets off the reshuffle, and two more show the registrations it left behind. The order
// in which the listeners run is not fixed, so the checks hold for every order.
TEST(CRecordListenerRegistryTest, CallbacksMayChangeTheRegistrationsDuringADelivery) {
    CRecordListenerRegistry registry;
    RecordingListener a, b, c, d;
    // Whichever of a and b runs first removes itself and the other, gives d
    // another value and adds c: nobody else hears this notice.
    auto reshuffle = [&](const RecordEvent&) {
        // One of these two calls removes the listener that is running right now; if it waited for
        // that call to end, it would never return.
        registry.Remove(&a);
        registry.Remove(&b);
        registry.Add(&d, 99);
        registry.Add(&c, 0);
    };
    a.onEvent = reshuffle;
    b.onEvent = reshuffle;
    registry.Add(&a, 0);
    registry.Add(&b, 0);
    registry.Add(&d, 0);
    registry.DeliverResult(Result(1, 0));
    // Whichever ran first took the other out before its turn, so exactly one of the two was
    // called, once.
    EXPECT_EQ(a.Count() + b.Count(), 1u);
    EXPECT_EQ(c.Count(), 0u);
    // d ran before the reshuffle or was skipped after it.
    EXPECT_LE(d.Count(), 1u);
    // Either 0 or 1, depending on the order; the later checks count from here.
    const size_t nBefore = d.Count();
    registry.DeliverResult(Result(2, 0));
    EXPECT_EQ(a.Count() + b.Count(), 1u);
    // `c` was added in the middle of the first delivery and hears its first notice in the second.
    EXPECT_EQ(c.Count(), 1u);
    EXPECT_EQ(d.Count(), nBefore);  // now of value 99
    registry.DeliverResult(Result(3, 99));
    EXPECT_EQ(d.Count(), nBefore + 1);
}

TEST(CRecordListenerRegistryTest, NoLockIsHeldWhileAListenerRuns) {
    CRecordListenerRegistry registry;
    RecordingListener caller, other;
    bool bOtherThreadDone = false;
    caller.onEvent = [&](const RecordEvent& e) {
        // The nested delivery below reaches this listener again; without this return it would
        // start another thread and nest without end.
        if (e.nSessionID != 1) return;
        // Another thread's registration, and this thread's nested delivery,
        // while this callback runs.
        Gate done;
        // Add and Remove must get through while the callback is still running. `other` is in no
        // call, so its removal has nothing to wait for.
        std::thread t([&] {
            registry.Add(&other, 0);
            registry.Remove(&other);
            registry.Add(&other, 0);
            done.Open();
        });
        // Waiting inside the callback is the point: a lock held around the call would keep the
        // gate from opening.
        bOtherThreadDone = done.Wait();
        t.join();
        registry.DeliverStatus(Status(2, 0));
    };
    registry.Add(&caller, 0);
    registry.DeliverResult(Result(1, 0));
    EXPECT_TRUE(bOtherThreadDone);
    // Session 1 from the outer delivery and session 2 from the nested one.
    ASSERT_EQ(caller.Count(), 2u);
    EXPECT_EQ(caller.Events()[1].nSessionID, 2u);
    EXPECT_EQ(other.Count(), 1u);  // the nested notice
}

// Remove and Clear from another thread return only after the call in
// progress has returned; from the listener's own callback they do not wait.
TEST(CRecordListenerRegistryTest, RemovalFromAnotherThreadWaitsForTheCallInProgress) {
    // Both ways of taking a listener out are put through the same steps.
    const std::vector<std::pair<const char*, std::function<void(CRecordListenerRegistry&,
                                                                  IRecordAccessListen*)>>>
        removals = {
            {"Remove", [](CRecordListenerRegistry& r, IRecordAccessListen* p) { r.Remove(p); }},
            {"Clear", [](CRecordListenerRegistry& r, IRecordAccessListen*) { r.Clear(); }},
        };
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.first);
        CRecordListenerRegistry registry;
        RecordingListener slow;
        Gate entered;
        std::atomic<bool> bReturned{false};
        std::atomic<bool> bRemovedWhileRunning{false};
        // Runs on the delivering thread and stays inside the call until the removal has visibly
        // begun, so the two are sure to overlap.
        slow.onEvent = [&](const RecordEvent& e) {
            if (e.nSessionID != 1) return;  // a probe, below
            entered.Open();
            // Until a probe no longer reaches this listener: the removal has
            // taken it out and is now waiting for this call.
            const bool bGone = WaitUntil([&] {
                // The probe is delivered from within the callback. While the listener is
                // registered, the probe calls it and the count goes up; an unchanged count means
                // it has been taken out.
                const size_t n = slow.Count();
                registry.DeliverStatus(Status(2, 0));
                return slow.Count() == n;
            });
            // True only if the listener was out of the registry while the removing call had not
            // yet returned.
            bRemovedWhileRunning = bGone && !bReturned.load();
        };
        registry.Add(&slow, 0);
        // The delivery needs a thread of its own, since a removal made from inside the callback
        // does not wait.
        std::thread deliverer([&] { registry.DeliverResult(Result(1, 0)); });
        // Without this the removal could come before the call and would have nothing to wait for.
        ASSERT_TRUE(entered.Wait());
        removal.second(registry, &slow);
        bReturned = true;
        deliverer.join();
        EXPECT_TRUE(bRemovedWhileRunning.load());
        // The probes add an unknown number of calls, so the last check compares with this count
        // and not with a fixed one.
        const size_t nCalls = slow.Count();
        registry.DeliverResult(Result(1, 0));
        EXPECT_EQ(slow.Count(), nCalls);
    }
}

// Listeners come and go on several threads while notices flow: once Remove
// has returned, the listener is never called again.
TEST(CRecordListenerRegistryTest, ARemovedListenerIsNeverCalledAgain) {
    CRecordListenerRegistry registry;
    const int kListeners = 8;
    struct Watched : public IRecordAccessListen {
        std::atomic<bool> bRemoved{false};
        std::atomic<int> nLateCalls{0};
        std::atomic<int> nCalls{0};
        // The flag is read first, so a call that begins after Remove has returned is counted as
        // late.
        void Hear() {
            if (bRemoved.load()) ++nLateCalls;
            ++nCalls;
        }
        int OnRecordStatus(uint32_t, RecordStatus*) override {
            Hear();
            return 0;
        }
        int OnRecordResult(uint32_t, RecordResult*) override {
            Hear();
            return 0;
        }
    };
    // Built at its full size and never grown: the registry holds the addresses of the elements,
    // and their atomics could not be moved.
    std::vector<Watched> vecListeners(kListeners);
    std::atomic<bool> bStop{false};
    std::thread deliverer([&] {
        for (uint32_t n = 1; !bStop.load(); ++n) {
            if (n % 2) {
                registry.DeliverStatus(Status(n, 0));
            } else {
                registry.DeliverResult(Result(n, 0));
            }
        }
    });
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kListeners; ++i) {
        vecThreads.emplace_back([&, i] {
            Watched& w = vecListeners[i];
            for (int round = 0; round < 200; ++round) {
                // Cleared before Add, since a notice may arrive at once and would otherwise count
                // as late.
                w.bRemoved = false;
                registry.Add(&w, 0);
                const int nSeen = w.nCalls.load();
                // Holds the listener in place until at least one notice has come since nSeen was
                // read; 200 rounds thus give at least 200 calls.
                WaitUntil([&] { return w.nCalls.load() > nSeen; });
                registry.Remove(&w);
                // Set only after Remove has returned; set earlier, it would flag calls that Remove
                // still allows.
                w.bRemoved = true;
            }
        });
    }
    for (std::thread& t : vecThreads) t.join();
    // The deliverer must run until all listeners are done, because their rounds wait for its
    // notices.
    bStop = true;
    deliverer.join();
    for (const Watched& w : vecListeners) {
        EXPECT_EQ(w.nLateCalls.load(), 0);
        EXPECT_GE(w.nCalls.load(), 200);
    }
}

}  // namespace
}  // namespace ZNT
