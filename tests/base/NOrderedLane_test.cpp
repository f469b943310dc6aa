/*
 * Drives an ordered lane under its two policies, partly stepped by hand with RunOnce and partly on
 * its own thread. Under kKeepAndRetry the handler answers for each message, and a refused one
 * stays queued with the later ones of its key until a retry; under kDropWhenFull a message is done
 * once handed over, and a post to a full lane is refused. Each fixture supplies the handler
 * through a Config and shares its records with it under a mutex. A count of live items shows
 * whether the lane has released what it took.
 */
#include "base/NOrderedLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/NRefPtr.h"
#include "base/NTicker.h"
#include "support/NTestClock.h"

namespace {

using nox::NMessage;
using nox::NOrderedLane;

// A message whose type is its value; counts the live ones.
struct Item : public NMessage {
    // The value doubles as the message type, so a handler that sees only NMessage pointers can
    // tell the items apart with GetType().
    Item(int nValue, std::atomic<int>* pnAlive) : NMessage(nValue), m_pnAlive(pnAlive) {
        ++*m_pnAlive;
    }
    ~Item() override { --*m_pnAlive; }
    std::atomic<int>* const m_pnAlive;
};

// A catalogue stand-in for kKeepAndRetry lanes: refuses the keys in
// `refused` (the later messages of a refused key it leaves untried), or
// every pass while `busy`; keeps what it took and the notes it was told.
struct Sink {
    // Returns -5 for a pass refused whole. Otherwise it returns 0 and marks single messages: -2 is
    // refused, 1 is left untried, and an entry it does not touch counts as taken. With "a"
    // refused, the group a, b, a gives -2, untouched, 1.
    int Take(const std::vector<NMessage*>& group, std::vector<int>* pResults) {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the busy check, so that refused passes are counted too.
        passes.push_back(group.size());
        if (busy) return -5;
        std::set<std::string> setSeen;
        for (size_t i = 0; i < group.size(); ++i) {
            const std::string& strKey = keys.at(group[i]->GetType());
            if (setSeen.count(strKey)) {
                (*pResults)[i] = 1;
            } else if (refused.count(strKey)) {
                (*pResults)[i] = -2;
                // From here on this key's later messages in the group are passed over; taking one
                // would put it ahead of the refused one.
                setSeen.insert(strKey);
            } else {
                taken.push_back(group[i]->GetType());
            }
        }
        return 0;
    }
    std::mutex mutex;
    std::map<int, std::string> keys;  // value -> key
    std::set<std::string> refused;
    bool busy = false;
    std::vector<int> taken;
    std::vector<size_t> passes;
    std::vector<NOrderedLane::Note> notes;
};

class KeepLaneTest : public ::testing::Test {
protected:
    // Without a ticker, only Retry or a finish brings a refused message up again. The callbacks
    // use the fixture's sink, which outlives the lane because the lane is a local of the test
    // body.
    NOrderedLane::Config KeepConfig(nox::NTicker* pTicker = nullptr) {
        NOrderedLane::Config config;
        config.ePolicy = NOrderedLane::Policy::kKeepAndRetry;
        config.nMaxGroup = 3;
        config.handler = [this](const std::vector<NMessage*>& group, std::vector<int>* pResults) {
            return sink.Take(group, pResults);
        };
        config.noted = [this](const std::vector<NOrderedLane::Note>& notes) {
            std::lock_guard<std::mutex> lock(sink.mutex);
            sink.notes.insert(sink.notes.end(), notes.begin(), notes.end());
        };
        config.pTicker = pTicker;
        return config;
    }
    uint64_t Post(NOrderedLane& lane, int nValue, const std::string& strKey) {
        {
            // The key is stored before the message is posted, since a running lane may call Take
            // at once and Take looks the key up. The lock ends before the post for the same
            // reason.
            std::lock_guard<std::mutex> lock(sink.mutex);
            sink.keys[nValue] = strKey;
        }
        // This handle goes at the return; after that only the lane's own reference keeps the item
        // alive.
        nox::NRefPtr<Item> pItem = new Item(nValue, &nAlive);
        uint64_t nSeq = 0;
        EXPECT_EQ(lane.Post(pItem.get(), strKey, &nSeq), 0);
        return nSeq;
    }
    void Refuse(const std::string& strKey, bool bRefuse) {
        std::lock_guard<std::mutex> lock(sink.mutex);
        if (bRefuse) {
            sink.refused.insert(strKey);
        } else {
            sink.refused.erase(strKey);
        }
    }
    void Busy(bool bBusy) {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.busy = bBusy;
    }

    std::atomic<int> nAlive{0};
    Sink sink;
};

// The first pass gets 1, 2 and 3: 1 is refused, 2 taken, 3 left untried. The second gets 4 and 5,
// so 1 and 3 stay queued, and they come out in that order once "a" is accepted.
TEST_F(KeepLaneTest, SteppedByHandARefusedKeyWaitsForRetryAndIsToldOnceNotPerTry) {
    NOrderedLane lane(KeepConfig());  // no thread: the test steps it
    Refuse("a", true);
    EXPECT_EQ(Post(lane, 1, "a"), 1u);
    Post(lane, 2, "b");
    Post(lane, 3, "a");
    Post(lane, 4, "b");
    Post(lane, 5, "c");
    // Three at a time; a's later message goes untried behind its first.
    EXPECT_TRUE(lane.RunOnce());
    EXPECT_TRUE(lane.RunOnce());
    EXPECT_EQ(sink.taken, (std::vector<int>{2, 4, 5}));
    EXPECT_FALSE(lane.RunOnce()) << "a held key was tried before the retry";
    EXPECT_EQ(lane.Queued(), 2u);
    EXPECT_EQ(nAlive, 2);

    for (int nTry = 0; nTry < 3; ++nTry) {
        lane.Retry();
        // RunOnce is false both when there is nothing to try and when a pass gets nothing taken.
        EXPECT_FALSE(lane.RunOnce());  // tried, refused again
    }
    Refuse("a", false);
    lane.Retry();
    EXPECT_TRUE(lane.RunOnce());
    EXPECT_EQ(sink.taken, (std::vector<int>{2, 4, 5, 1, 3}));
    EXPECT_EQ(lane.Queued(), 0u);
    EXPECT_EQ(nAlive, 0);
    EXPECT_TRUE(lane.WaitDone(lane.LastPosted()));

    // Once at the first refusal, once when taken (after four refusals).
    ASSERT_EQ(sink.notes.size(), 2u);
    EXPECT_EQ(sink.notes[0].strKey, "a");
    EXPECT_EQ(sink.notes[0].nType, 1);
    EXPECT_EQ(sink.notes[0].nResult, -2);
    EXPECT_EQ(sink.notes[1].nResult, 0);
    // One refusal in the first pass and one for each of the three retries.
    EXPECT_EQ(sink.notes[1].nRefusals, 4u);
}

TEST_F(KeepLaneTest, APassRefusedWholeWaitsForRetryOrAFinishAndDropReleasesWhatIsLeft) {
    NOrderedLane lane(KeepConfig());
    // Set before the start, so that the very first pass is refused.
    Busy(true);
    Post(lane, 1, "a");  // kept before the start: both go in the first pass
    Post(lane, 2, "b");
    ASSERT_EQ(lane.Start(), 0);
    // Refused whole, it waits: nothing is tried again until a retry or a
    // finish, and a finish is bounded.
    EXPECT_FALSE(lane.Finish(50));
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        // One pass comes from the start and at least one more from the finish.
        EXPECT_GE(sink.passes.size(), 2u) << "a finish did not try again at once";
        ASSERT_FALSE(sink.notes.empty());
        // The note covers the whole pass, messages 1 and 2; the finish's further refusals add no
        // second note.
        EXPECT_EQ(sink.notes[0].nGroup, 2u);
        EXPECT_EQ(sink.notes.size(), 1u);
    }
    EXPECT_EQ(lane.Drop(), 2u);
    EXPECT_EQ(nAlive, 0);
    EXPECT_EQ(lane.Queued(), 0u);

    // It goes on with later posts, without the finish's hurry.
    Busy(false);
    const uint64_t nSeq = Post(lane, 3, "a");
    EXPECT_TRUE(lane.WaitDone(nSeq));
    // The lane's thread is still running, so the sink is read under its lock. Declared after the
    // lane, the lock is released before the lane is destroyed.
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.taken, std::vector<int>{3});
}

TEST_F(KeepLaneTest, JoinsTheTickerOnlyWhileARefusalWaitsAndRetriesAtItsTicks) {
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock(&clock);
    nox::NTicker ticker(1000);
    NOrderedLane lane(KeepConfig(&ticker));
    Post(lane, 1, "a");
    EXPECT_TRUE(lane.RunOnce());
    // A deadline of -1 means that nothing is scheduled on the clock.
    EXPECT_EQ(clock.NextDeadline(), -1) << "joined with nothing refused";

    Refuse("a", true);
    Post(lane, 2, "a");
    EXPECT_FALSE(lane.RunOnce());
    EXPECT_EQ(clock.NextDeadline(), 1000);
    clock.Advance(999);
    EXPECT_FALSE(lane.RunOnce());
    clock.Advance(1);
    // The tick only makes the message eligible again; the try itself happens in RunOnce, so
    // lifting the refusal after the tick is still in time.
    Refuse("a", false);
    EXPECT_TRUE(lane.RunOnce());
    EXPECT_EQ(clock.NextDeadline(), -1) << "still joined with nothing left";
    EXPECT_EQ(sink.taken, (std::vector<int>{1, 2}));
}

class DropLaneTest : public ::testing::Test {
protected:
    // The handler records each message, announces that it has one, and then blocks for as long as
    // bHold is set. This lets a test keep one message in handling while it fills the queue behind
    // it.
    NOrderedLane::Config DropConfig(size_t nMax) {
        NOrderedLane::Config config;
        config.ePolicy = NOrderedLane::Policy::kDropWhenFull;
        config.nMaxQueued = nMax;
        config.handler = [this](const std::vector<NMessage*>& group, std::vector<int>*) {
            for (NMessage* pMsg : group) {
                std::unique_lock<std::mutex> lock(mutex);
                handled.push_back(pMsg->GetType());
                inHandler = true;
                cond.notify_all();
                while (bHold) cond.wait(lock);
                // Released before the callback, which may step the lane and so enter this handler
                // again on the same thread; the mutex is not recursive.
                lock.unlock();
                if (onHandle) onHandle(pMsg->GetType());
            }
            return -1;  // ignored: a message is done once handed over
        };
        return config;
    }
    int Post(NOrderedLane& lane, int nValue) {
        nox::NRefPtr<Item> pItem = new Item(nValue, &nAlive);
        return lane.Post(pItem.get(), std::string());
    }

    std::atomic<int> nAlive{0};
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> handled;  // guarded by mutex
    bool inHandler = false;    // guarded by mutex
    bool bHold = false;        // guarded by mutex
    std::function<void(int)> onHandle;
};

TEST_F(DropLaneTest, BoundsWhatWaitsNotWhatIsHandledAndTheBarrierWaitsForEarlierPostsOnly) {
    NOrderedLane lane(DropConfig(2));
    EXPECT_EQ(Post(lane, 1), -2);  // not running
    EXPECT_EQ(lane.Post(nullptr, std::string()), -1);
    EXPECT_EQ(nAlive, 0);
    ASSERT_EQ(lane.Start(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before the first post, so that message 1 cannot slip through the handler.
        bHold = true;
    }
    ASSERT_EQ(Post(lane, 1), 0);
    {
        // Until 1 has reached the handler it would take one of the two waiting places, and the
        // post of 3 could be refused.
        std::unique_lock<std::mutex> lock(mutex);
        while (!inHandler) cond.wait(lock);
    }
    // 1 is being handled: two more wait, the next is refused.
    EXPECT_EQ(Post(lane, 2), 0);
    EXPECT_EQ(Post(lane, 3), 0);
    EXPECT_EQ(Post(lane, 4), -3);
    // Waiting leaves out the message in the handler; Queued includes it.
    EXPECT_EQ(lane.Waiting(), 2u);
    EXPECT_EQ(lane.Queued(), 3u);

    bool bDone = false;
    // Waits for the second accepted post, message 2. Message 3 may still be in progress
    // afterwards, so only the first two entries are compared, under the lock.
    std::thread waiter([&] { bDone = lane.WaitDone(2); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        bHold = false;
        cond.notify_all();
    }
    waiter.join();
    EXPECT_TRUE(bDone);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(handled[0], 1);
        EXPECT_EQ(handled[1], 2);
    }
    EXPECT_TRUE(lane.Drain());
    EXPECT_EQ(lane.Stop(), 0u);
    EXPECT_EQ(nAlive, 0);
    EXPECT_EQ(Post(lane, 5), -2);  // stopped
}

TEST_F(DropLaneTest, AHandlerStepsTheLaneItselfButDoesNotWaitForItsBarrier) {
    NOrderedLane lane(DropConfig(16));
    std::vector<bool> results;
    // Set before Start because the lane's thread reads it without a lock. Only message 1 steps the
    // lane; 2, handled inside that step, returns at once.
    onHandle = [&](int nValue) {
        if (nValue != 1) return;
        // From inside a pass: the barrier does not wait on its own thread,
        // and the next message is handled here, before this one ends.
        results.push_back(lane.Drain());
        results.push_back(lane.RunOnce());
    };
    ASSERT_EQ(lane.Start(), 0);
    {
        // Holding 1 until 2 and 3 are queued makes sure that the nested RunOnce finds a message.
        std::lock_guard<std::mutex> lock(mutex);
        bHold = true;
    }
    ASSERT_EQ(Post(lane, 1), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!inHandler) cond.wait(lock);
    }
    ASSERT_EQ(Post(lane, 2), 0);
    ASSERT_EQ(Post(lane, 3), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        bHold = false;
        cond.notify_all();
    }
    EXPECT_TRUE(lane.Drain());
    // False is the barrier refused inside the handler, true the nested step that handled 2.
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(nAlive, 0);
}

}  // namespace
