#include "base/NMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_alive{0};

struct TestMsg : public nox::NMessage {
    explicit TestMsg(int nType, int nValue) : nox::NMessage(nType), value(nValue) { ++g_alive; }
    ~TestMsg() override { --g_alive; }
    int value;
};

class TestQueue : public nox::NMessageQueue {
public:
    TestQueue(uint32_t nMax = 1024) : nox::NMessageQueue(1, nMax) {}
    ~TestQueue() override { Stop(); }

    int HandleMsg(nox::NMessage* pMsg) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(static_cast<TestMsg*>(pMsg)->value);
        m_threads.push_back(std::this_thread::get_id());
        return 0;
    }
    int HandleUnknownMsg(nox::NMessage*) override { return 0; }

    std::vector<int> values() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    using nox::NMessageQueue::RunOnce;

private:
    std::mutex m_mutex;
    std::vector<int> m_values;
    std::vector<std::thread::id> m_threads;
};

// Pushes through a counted handle and drops it at once, as producers do.
int Post(TestQueue& q, int value) {
    TestMsg* p = new TestMsg(0, value);
    p->addref();
    int r = q.PushMsg(p);
    p->release();
    return r;
}

}  // namespace

TEST(NMessageQueueTest, DeliversInOrderOnItsOwnThreadAndReleasesEveryMessage) {
    {
        TestQueue q;
        ASSERT_EQ(0, q.Start());
        for (int i = 0; i < 500; ++i) ASSERT_EQ(0, Post(q, i));
        ASSERT_TRUE(q.WaitIdle());
        std::vector<int> values = q.values();
        ASSERT_EQ(500u, values.size());
        for (int i = 0; i < 500; ++i) EXPECT_EQ(i, values[i]);
        for (auto id : q.threads()) EXPECT_NE(std::this_thread::get_id(), id);
        EXPECT_EQ(0, g_alive.load());
    }
    EXPECT_EQ(0, g_alive.load());
}

TEST(NMessageQueueTest, StoppedOrFullQueueKeepsNothing) {
    TestQueue q(2);
    EXPECT_EQ(-2, Post(q, 1));  // not started
    EXPECT_EQ(0, g_alive.load());
    EXPECT_EQ(-1, q.PushMsg(nullptr));

    ASSERT_EQ(0, q.Start());
    ASSERT_EQ(0, q.Stop());
    EXPECT_EQ(-2, Post(q, 2));
    EXPECT_EQ(0, g_alive.load());
}

TEST(NMessageQueueTest, FullQueueRefusesAndStopReleasesWhatWaits) {
    struct BlockingQueue : public TestQueue {
        BlockingQueue() : TestQueue(2) {}
        ~BlockingQueue() override { Stop(); }
        std::mutex gate;
        // The first message waits at the gate, then stops the queue from
        // inside its handler: what waits behind it is released unhandled.
        int HandleMsg(nox::NMessage* pMsg) override {
            std::lock_guard<std::mutex> lock(gate);
            TestQueue::HandleMsg(pMsg);
            Stop();
            return 0;
        }
    } q;
    std::unique_lock<std::mutex> hold(q.gate);
    ASSERT_EQ(0, q.Start());
    ASSERT_EQ(0, Post(q, 1));
    // Wait until the handler has taken message 1 and blocks on the gate.
    while (q.QueueSize() != 0) std::this_thread::yield();
    ASSERT_EQ(0, Post(q, 2));
    ASSERT_EQ(0, Post(q, 3));
    EXPECT_EQ(-3, Post(q, 4));
    EXPECT_EQ(3, g_alive.load());  // 1 being handled, 2 and 3 waiting
    hold.unlock();
    while (g_alive.load() != 0) std::this_thread::yield();
    EXPECT_EQ(std::vector<int>{1}, q.values());
}

TEST(NMessageQueueTest, RestartsAfterStop) {
    TestQueue q;
    ASSERT_EQ(0, q.Start());
    ASSERT_EQ(0, q.Stop());
    ASSERT_EQ(0, q.Start());
    ASSERT_EQ(0, Post(q, 7));
    ASSERT_TRUE(q.WaitIdle());
    EXPECT_EQ(std::vector<int>{7}, q.values());
}

namespace {

// Every message it handles queues the next one: a stream that never ends.
class EndlessQueue : public TestQueue {
public:
    int HandleMsg(nox::NMessage* pMsg) override {
        TestQueue::HandleMsg(pMsg);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Post(*this, static_cast<TestMsg*>(pMsg)->value + 1);
        return 0;
    }
};

}  // namespace

TEST(NMessageQueueTest, WaitIdleWaitsForWhatWasQueuedAtTheCallNotForAnEmptyQueue) {
    EndlessQueue q;
    ASSERT_EQ(q.Start(), 0);
    // Far apart, so that the handler's own chains (1, 2, ...) never reach the
    // next posted value however long this thread is held up.
    const int kApart = 1000000;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Post(q, i * kApart), 0);
    ASSERT_TRUE(q.WaitIdle());
    // The five posted messages were handled, in order; the messages the
    // handler queued meanwhile may come between them. The queue is still
    // busy.
    std::vector<int> posted;
    for (int v : q.values()) {
        if (v % kApart == 0) posted.push_back(v);
    }
    EXPECT_EQ((std::vector<int>{0, kApart, 2 * kApart, 3 * kApart, 4 * kApart}), posted);
    EXPECT_GT(q.QueueSize(), 0);
    q.Stop();
}
