/*
 * Tests timers that call handlers on a thread owned by the manager. Most cases replace real time
 * with a test clock: Advance moves it through the deadlines, and the checks that follow rely on
 * the due callbacks having finished when it returns. One case uses real time to hold a callback
 * open while another thread destroys its timer. The rest cover callbacks that destroy their own
 * timer or the manager itself.
 */
#include "base/NTimerMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/NTestClock.h"
#include "base/NTime.h"

namespace {

// OnTimer runs on the manager's thread while the test reads from its own, so the getters return
// copies taken under the lock.
class RecordingHandler : public nox::NTimerHandler {
public:
    void OnTimer(uint32_t nTimerID) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(nTimerID);
        m_ticks.push_back(nox::NTime::GetTick());
        m_threads.push_back(std::this_thread::get_id());
    }
    std::vector<uint32_t> ids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    std::vector<uint32_t> ticks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_ids;
    std::vector<uint32_t> m_ticks;
    std::vector<std::thread::id> m_threads;
};

class NTimerMgrTest : public ::testing::Test {
protected:
    // 0xFFFFFC00 is 1024 below 2^32, so the tick passes zero after 1024 ms, between the first and
    // second deadline of a 1000 ms timer.
    picrec_test::NTestClock clock{1614780309000LL, 0xFFFFFC00u};  // the tick wraps after 1 s
    picrec_test::ScopedTestClock installed{&clock};
};

}  // namespace

TEST_F(NTimerMgrTest, FiresEveryPeriodOnItsOwnThreadAsTheClockAdvances) {
    RecordingHandler handler;
    // Declared after the handler, so the manager is destroyed first and no callback can reach a
    // dead handler.
    nox::NTimerMgr mgr;
    uint32_t id = mgr.CreateTimer(&handler);
    ASSERT_NE(nox::NTimerMgr::kInvalidTimer, id);
    ASSERT_NE(0u, id);
    ASSERT_EQ(0, mgr.StartTimer(id, 1000));

    clock.Advance(999);
    EXPECT_TRUE(handler.ids().empty());
    clock.Advance(1);
    ASSERT_EQ(1u, handler.ids().size());
    clock.Advance(3000);  // steps through each deadline
    std::vector<uint32_t> ticks = handler.ticks();
    ASSERT_EQ(4u, ticks.size());
    // Unsigned subtraction holds across the wrap: the first two ticks are 0xFFFFFFE8 and 976, and
    // their difference is still 1000.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(1000u, ticks[i] - ticks[i - 1]);
    EXPECT_NE(std::this_thread::get_id(), handler.threads()[0]);
    for (uint32_t fired : handler.ids()) EXPECT_EQ(id, fired);
}

TEST_F(NTimerMgrTest, DestroyedTimerStopsAndUnknownIdsAreRefused) {
    RecordingHandler a, b;
    nox::NTimerMgr mgr;
    uint32_t ida = mgr.CreateTimer(&a);
    uint32_t idb = mgr.CreateTimer(&b);
    EXPECT_NE(ida, idb);
    mgr.StartTimer(ida, 1000);
    mgr.StartTimer(idb, 500);
    clock.Advance(1000);
    // In 1000 ms the first timer is due once, at 1000, and the second twice, at 500 and 1000.
    EXPECT_EQ(1u, a.ids().size());
    EXPECT_EQ(2u, b.ids().size());
    EXPECT_EQ(0, mgr.DestroyTimer(idb));
    EXPECT_EQ(-1, mgr.DestroyTimer(idb));
    EXPECT_EQ(-1, mgr.StartTimer(idb, 10));
    clock.Advance(2000);
    EXPECT_EQ(3u, a.ids().size());
    EXPECT_EQ(2u, b.ids().size());
    EXPECT_EQ(nox::NTimerMgr::kInvalidTimer, mgr.CreateTimer(nullptr));
}

namespace {

// Blocks inside its first callback until released, to test DestroyTimer.
class BlockingHandler : public nox::NTimerHandler {
public:
    void OnTimer(uint32_t) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bEntered = true;
        m_cond.notify_all();
        // The wait gives up the mutex, which lets Release and Left take it. m_bRelease stays true,
        // so later ticks pass straight through.
        m_cond.wait(lock, [this] { return m_bRelease; });
        m_bLeft = true;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Testing a flag rather than relying on the notification alone means an entry that came
        // before this call is not missed.
        m_cond.wait(lock, [this] { return m_bEntered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRelease = true;
        m_cond.notify_all();
    }
    bool Left() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bLeft;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bEntered = false, m_bRelease = false, m_bLeft = false;
};

}  // namespace

TEST(NTimerMgrRealClockTest, DestroyTimerWaitsForTheRunningCallback) {
    BlockingHandler handler;
    nox::NTimerMgr mgr;
    uint32_t id = mgr.CreateTimer(&handler);
    mgr.StartTimer(id, 1);
    // Without this the destroyer could remove the timer before its first callback, and there would
    // be nothing to wait for.
    handler.WaitEntered();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        mgr.DestroyTimer(id);
        destroyed = true;
    });
    // The destroyer cannot finish while the callback is held inside.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pause gives a DestroyTimer that does not wait enough time to set the flag and fail this
    // check.
    EXPECT_FALSE(destroyed.load());
    handler.Release();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_TRUE(handler.Left());
}

namespace {

class SelfDestroyingHandler : public nox::NTimerHandler {
public:
    nox::NTimerMgr* pMgr = nullptr;
    uint32_t nID = 0;
    std::atomic<int> calls{0};
    void OnTimer(uint32_t nTimerID) override {
        ++calls;
        EXPECT_EQ(0, pMgr->DestroyTimer(nTimerID));  // must not wait for itself
    }
};

}  // namespace

TEST_F(NTimerMgrTest, ACallbackMayDestroyItsOwnTimer) {
    SelfDestroyingHandler handler;
    nox::NTimerMgr mgr;
    // Set before StartTimer, because the callback reads it on the manager's thread.
    handler.pMgr = &mgr;
    handler.nID = mgr.CreateTimer(&handler);
    mgr.StartTimer(handler.nID, 1000);
    clock.Advance(3000);
    // Three periods pass but only the first calls the handler, as that call removes the timer.
    EXPECT_EQ(1, handler.calls.load());
}

TEST_F(NTimerMgrTest, TimeAndTickFollowTheTestClock) {
    int64_t t0 = nox::NTime::GetTime();
    uint32_t k0 = nox::NTime::GetTick();
    clock.Advance(2900);
    EXPECT_EQ(2900, nox::NTime::GetTime() - t0);
    EXPECT_EQ(2900u, nox::NTime::GetTick() - k0);  // across the 32-bit wrap
    // The later tick is the smaller number, 2900 - 1024 = 1876, so ticks are to be compared by
    // difference and not by size.
    EXPECT_LT(nox::NTime::GetTick(), k0);
}

TEST(NTimerMgrClockTest, FollowsTheClockItWasGivenNotTheProcessClock) {
    picrec_test::NTestClock own;
    RecordingHandler handler;
    // `own` is declared before the manager and so outlives it.
    nox::NTimerMgr mgr(&own);
    ASSERT_EQ(0, mgr.StartTimer(mgr.CreateTimer(&handler), 1000));
    {
        // Another clock installed later changes nothing for this manager.
        picrec_test::NTestClock other;
        picrec_test::ScopedTestClock installed(&other);
        other.Advance(5000);
        EXPECT_TRUE(handler.ids().empty());
    }
    own.Advance(2000);
    EXPECT_EQ(2u, handler.ids().size());
}

namespace {

class DestroyingManagerHandler : public nox::NTimerHandler {
public:
    nox::NTimerMgr* pMgr = nullptr;
    // Runs on the manager's own thread, so a destructor that waited for that thread would wait for
    // itself.
    void OnTimer(uint32_t) override { delete pMgr; }
};

}  // namespace

TEST(NTimerMgrDeathTest, DestroyingTheManagerFromItsOwnCallbackStopsTheProcess) {
    // This style runs the child as a fresh process, which suits code that starts threads. The
    // manager is created inside the statement so that its thread exists in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            picrec_test::NTestClock clock;
            DestroyingManagerHandler handler;
            handler.pMgr = new nox::NTimerMgr(&clock);
            handler.pMgr->StartTimer(handler.pMgr->CreateTimer(&handler), 10);
            clock.Advance(10);
        },
        "destroyed from its own timer callback");
}
