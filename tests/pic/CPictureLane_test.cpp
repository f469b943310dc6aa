// The picture engine's lane: stepped by hand while not started, then with
// its thread: order, the bound of its queue, draining, stop and restart.
#include "pic/CPictureLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ZNT::CPictureLane;

TEST(CPictureLaneTest, StepsRunJobsOneAtATimeInTheOrderPosted) {
    CPictureLane lane;
    std::vector<int> order;
    // i is captured by value, since the loop variable is gone when the job runs; order is captured
    // by reference. Three jobs of 10 bytes make 30.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(lane.Post([&order, i] { order.push_back(i); }, 10));
    EXPECT_EQ(3u, lane.QueuedCount());
    EXPECT_EQ(30u, lane.QueuedBytes());
    ASSERT_TRUE(lane.RunOnce());
    EXPECT_EQ(std::vector<int>{0}, order);
    EXPECT_EQ(20u, lane.QueuedBytes());
    ASSERT_TRUE(lane.RunOnce());
    ASSERT_TRUE(lane.RunOnce());
    EXPECT_FALSE(lane.RunOnce());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), order);
    EXPECT_EQ(0u, lane.QueuedBytes());
}

// With a bound of 100, the 150 bytes are taken because the queue is empty, and 1 more is refused.
// After both taken jobs have run, 60 + 40 = 100 fits and 101 does not. Four jobs are taken in
// total, so nRun ends at 4.
TEST(CPictureLaneTest, TheBoundRefusesBytesPastItButNeverAJobWithout) {
    CPictureLane lane(100);
    int nRun = 0;
    auto job = [&nRun] { ++nRun; };
    struct Step {
        size_t nBytes;
        bool bTaken;
        const char* what;
    } steps[] = {
        {150, true, "larger than the bound, but nothing is queued"},
        {1, false, "anything more passes it"},
        {0, true, "no bytes: always taken"},
    };
    for (const Step& s : steps) EXPECT_EQ(s.bTaken, lane.Post(job, s.nBytes)) << s.what;
    ASSERT_TRUE(lane.RunOnce());
    ASSERT_TRUE(lane.RunOnce());
    EXPECT_EQ(0u, lane.QueuedBytes()) << "a job's bytes count until it has run";
    EXPECT_TRUE(lane.Post(job, 60));
    EXPECT_TRUE(lane.Post(job, 40)) << "up to the bound exactly";
    EXPECT_FALSE(lane.Post(job, 1));
    EXPECT_EQ(100u, lane.QueuedBytes());
    while (lane.RunOnce()) {
    }
    EXPECT_EQ(4, nRun) << "a refused job never runs";
}

TEST(CPictureLaneTest, JobsRunOnTheLanesOneThreadAndFinishRunsWhatIsQueued) {
    CPictureLane lane;
    ASSERT_EQ(0, lane.Start());
    EXPECT_EQ(0, lane.Start()) << "already running";
    std::mutex mutex;
    std::vector<std::thread::id> threads;  // guarded by mutex
    std::vector<int> order;                // guarded by mutex
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(lane.Post(
            [&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                threads.push_back(std::this_thread::get_id());
                order.push_back(i);
            },
            1));
    }
    // Finish returns once the queue has run, so the vectors can be read below without the mutex.
    lane.Finish();
    ASSERT_EQ(50u, order.size());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(i, order[i]);
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(threads[0], id);
        EXPECT_NE(std::this_thread::get_id(), id);
    }

    // Posted after the stop: the lane starts again rather than keep the job.
    std::atomic<bool> bRan{false};
    // Plain, not atomic: the test reads it after Drain, when the job has already run.
    std::thread::id later;
    ASSERT_TRUE(lane.Post(
        [&] {
            later = std::this_thread::get_id();
            bRan = true;
        },
        0));
    lane.Drain();
    EXPECT_TRUE(bRan.load());
    EXPECT_NE(std::this_thread::get_id(), later);
}

TEST(CPictureLaneTest, DrainWaitsForEarlierJobsAndAJobMayPostDrainAndFinish) {
    CPictureLane lane;
    ASSERT_EQ(0, lane.Start());
    std::mutex mutex;
    std::condition_variable cond;
    bool bGo = false;  // guarded by mutex
    std::atomic<int> nRun{0};
    ASSERT_TRUE(lane.Post(
        [&] {
            std::unique_lock<std::mutex> lock(mutex);
            // The timeout keeps a broken lane from hanging the test. Until bGo is set this job
            // blocks the lane, so the second job stays queued and the Drain below has something to
            // wait for.
            cond.wait_for(lock, std::chrono::seconds(10), [&] { return bGo; });
            ++nRun;
        },
        0));
    // From inside a job: none of these waits for the lane itself.
    ASSERT_TRUE(lane.Post(
        [&] {
            lane.Drain();
            // This cannot start before the posting job returns, as the lane runs one job at a
            // time.
            EXPECT_TRUE(lane.Post([&] { ++nRun; }, 0));
            lane.Finish();
            ++nRun;
        },
        0));
    std::thread releaser([&] {
        // Gives the main thread time to reach Drain first; the counts below hold without it as
        // well.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        bGo = true;
        cond.notify_all();
    });
    lane.Drain();
    // At least 2, not exactly: the third job is posted by the second and may or may not have run
    // by now. EXPECT, because an ASSERT would return before the join and destroy a joinable
    // thread, which terminates the program.
    EXPECT_GE(nRun.load(), 2) << "Drain returned before the jobs posted earlier ran";
    releaser.join();
    lane.Finish();
    EXPECT_EQ(3, nRun.load()) << "the job posted during the stop ran too";
}

}  // namespace
