#include "base/NThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class CountingThread : public nox::NThread {
public:
    ~CountingThread() override { Stop(); }
    std::atomic<int> runs{0};
    std::atomic<bool> sawRunning{false};

protected:
    int ThreadProc() override {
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
    EXPECT_EQ(0, t.Stop());
    EXPECT_EQ(1, t.runs.load());
}
