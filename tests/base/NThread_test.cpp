/*
 * Drives the thread base class through small subclasses whose procedures count their runs. Start
 * launches the procedure, IsRunning is the flag it polls, and Stop clears that flag and waits for
 * the end, except when the procedure calls it on itself.
 */
#include "base/NThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class CountingThread : public nox::NThread {
public:
    // Stopping here, in the most derived destructor, ends the procedure while the atomics it uses
    // still exist; in the base destructor they would already be gone.
    ~CountingThread() override { Stop(); }
    std::atomic<int> runs{0};
    std::atomic<bool> sawRunning{false};

protected:
    int ThreadProc() override {
        // Counted before the loop, so a stop that comes before the first pass still leaves the run
        // recorded.
        ++runs;
        while (IsRunning()) {
            sawRunning = true;
            SleepMs(1);
        }
        return 0;
    }
};

}  // namespace

TEST(NThreadTest, StartStopAndRestart) {
    CountingThread t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(0, t.Stop());  // nothing running: fine
    ASSERT_EQ(0, t.Start());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(0, t.Start());  // already running: no second thread
    EXPECT_EQ(0, t.Stop());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(1, t.runs.load());

    ASSERT_EQ(0, t.Start());
    EXPECT_EQ(0, t.Stop());
    EXPECT_EQ(2, t.runs.load());
}

TEST(NThreadTest, SignalStopEndsTheProcedureWithoutWaiting) {
    CountingThread t;
    ASSERT_EQ(0, t.Start());
    EXPECT_EQ(0, t.SignalStop());
    EXPECT_FALSE(t.IsRunning());
    // The flag is already down, but the thread may still be in its sleep; after this call `runs`
    // is final.
    EXPECT_EQ(0, t.Stop());
    EXPECT_EQ(1, t.runs.load());
}

namespace {

// Deletes itself from its own procedure.
class SelfDeletingThread : public nox::NThread {
public:
    ~SelfDeletingThread() override { JoinOnDestroy(); }

protected:
    int ThreadProc() override {
        delete this;
        return 0;
    }
};

}  // namespace

TEST(NThreadDeathTest, DestroyingTheObjectFromItsOwnThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            (new SelfDeletingThread)->Start();
            for (;;) nox::NThread::SleepMs(1000);
        },
        "destroyed from its own thread");
}

TEST(NThreadTest, StopFromInsideOnlySignalsAndTheNextStartJoins) {
    class InnerStop : public nox::NThread {
    public:
        ~InnerStop() override { Stop(); }
        // 1 marks that Stop has not returned yet, as the results expected of it here are 0 and -1.
        std::atomic<int> innerResult{1};
        std::atomic<int> runs{0};

    protected:
        int ThreadProc() override {
            ++runs;
            innerResult = Stop();
            return 0;
        }
    } t;
    ASSERT_EQ(0, t.Start());
    while (t.runs.load() == 0 || t.innerResult.load() == 1) nox::NThread::SleepMs(1);
    EXPECT_EQ(-1, t.innerResult.load());
    EXPECT_FALSE(t.IsRunning());
    ASSERT_EQ(0, t.Start());  // collects the first thread, starts a second
    EXPECT_EQ(0, t.Stop());
    EXPECT_EQ(2, t.runs.load());
}
