/*
 * Posts numbered changes, each under a key, to a CRecordRowWriter and watches how it hands them in
 * groups to a catalogue that can refuse. The catalogue records what it was handed and what it
 * took, and the tests compare the order and the size of the groups. Refused changes wait for a
 * tick, which the tests make by moving the test clock on by 1000. The tries run beside the test's
 * own thread, so the catalogue and the key table each have a mutex, and the tests wait for a state
 * before they check it.
 */
#include "record/CRecordRowWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NRefPtr.h"
#include "support/NTestClock.h"

namespace {

using picrec_test::WaitUntil;
using ZNT::CRecordRowWriter;

// The value doubles as the message type, which lets the catalogue recognise a change and look up
// its key.
struct Change : public nox::NMessage {
    explicit Change(int nValue) : nox::NMessage(nValue) {}
};

// A catalogue that refuses whole groups while `busy` is set (another process
// holds its lock), refuses the changes of the keys in `refusedKeys` alone,
// and keeps the order of what it took and the groups it was handed.
class FlakyCatalogue {
public:
    // Returns -2 for a group refused whole; otherwise 0, with the outcome of each change in
    // pResults. With key "a" refused, the group 1(a), 2(b), 3(a) gives -2 for 1, leaves the entry
    // of 2 as it came and gives 1 for 3, which is held behind 1.
    int Take(const std::vector<nox::NMessage*>& group, std::vector<int>* pResults,
             const std::vector<std::string>& keys) {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The swap empties m_during, so the function runs once, and it runs outside the lock,
            // where it may call methods that take m_mutex.
            during.swap(m_during);
        }
        if (during) during();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted before the busy check, so refused tries show in Groups and Tried too.
        m_groups.push_back(group.size());
        for (nox::NMessage* pMsg : group) m_tried.push_back(pMsg->GetType());
        if (busy) return -2;
        std::set<std::string> setRefused;
        for (size_t i = 0; i < group.size(); ++i) {
            const std::string& strKey = keys[static_cast<size_t>(group[i]->GetType())];
            if (setRefused.count(strKey)) {
                (*pResults)[i] = 1;
            } else if (refusedKeys.count(strKey)) {
                (*pResults)[i] = -2;
                setRefused.insert(strKey);
            } else {
                m_taken.push_back(group[i]->GetType());
            }
        }
        return 0;
    }
    // Returns a copy made under the lock, as a try may append to the list meanwhile.
    std::vector<int> Taken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    std::vector<int> Tried() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tried;
    }
    std::vector<size_t> Groups() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_groups;
    }
    // Runs once, inside the next try.
    void DuringNextTry(std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_during = std::move(fn);
    }
    // guarded by m_mutex:
    bool busy = false;
    std::set<std::string> refusedKeys;

    // Public because the fixture locks it to change `busy` and `refusedKeys`.
    std::mutex m_mutex;

private:
    std::vector<int> m_taken;
    std::vector<int> m_tried;
    std::vector<size_t> m_groups;
    std::function<void()> m_during;
};

class CRecordRowWriterTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the test clock is installed, and the
    // catalogue and the keys exist, before the writer can call back.
    CRecordRowWriterTest()
        : scopedClock(&clock),
          writer(new CRecordRowWriter(
              [this](const std::vector<nox::NMessage*>& group, std::vector<int>* pResults) {
                  // The snapshot is taken before Take is entered, so the two mutexes are never
                  // held together here.
                  return catalogue.Take(group, pResults, KeysSnapshot());
              })) {}
    // The writer goes first, while the catalogue and the keys its callback uses are still alive.
    ~CRecordRowWriterTest() override { writer.reset(); }

    // Change `nValue` goes under key `strKey` (the value indexes the keys).
    uint64_t Post(int nValue, const std::string& strKey = "a") {
        {
            // The key is stored before the change is posted, because a try may look it up before
            // Post returns. Value 4 in an empty table grows it to 5 entries.
            std::lock_guard<std::mutex> lock(m_mutexKeys);
            if (m_keys.size() <= static_cast<size_t>(nValue)) m_keys.resize(nValue + 1);
            m_keys[static_cast<size_t>(nValue)] = strKey;
        }
        nox::NRefPtr<Change> pChange = new Change(nValue);
        // The number returned counts the posts from 1 whatever their values; WaitWritten takes
        // this number.
        return writer->Post(pChange.get(), strKey);
    }
    std::vector<std::string> KeysSnapshot() {
        std::lock_guard<std::mutex> lock(m_mutexKeys);
        return m_keys;
    }
    void Busy(bool b) {
        std::lock_guard<std::mutex> lock(catalogue.m_mutex);
        catalogue.busy = b;
    }
    void RefuseKey(const std::string& strKey, bool b) {
        std::lock_guard<std::mutex> lock(catalogue.m_mutex);
        if (b) catalogue.refusedKeys.insert(strKey);
        else catalogue.refusedKeys.erase(strKey);
    }
    void Tick() {
        // Waits until something sleeps on the test clock, so that the step has a deadline to
        // reach.
        ASSERT_TRUE(WaitUntil([&] { return clock.NextDeadline() >= 0; }));
        clock.Advance(1000);
    }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;
    FlakyCatalogue catalogue;
    std::mutex m_mutexKeys;
    std::vector<std::string> m_keys;  // guarded by m_mutexKeys
    nox::NRefPtr<CRecordRowWriter> writer;
};

TEST_F(CRecordRowWriterTest, ARefusedChangeHoldsUpOnlyItsOwnFileAndIsRetriedAtEachTick) {
    RefuseKey("a", true);
    EXPECT_EQ(Post(1, "a"), 1u);
    // Change 1 must have been refused before the others are posted, or they could join its group.
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    Post(2, "b");
    Post(3, "a");
    Post(4, "b");
    // The other file's changes go at once, in their order; the refused
    // file's later change waits behind its first.
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Taken().size() == 2; }));
    EXPECT_EQ(catalogue.Taken(), (std::vector<int>{2, 4}));
    EXPECT_FALSE(writer->RunOnce()) << "a refused change was tried again before the tick";

    Tick();
    // 1, 2 and 4 make three tries, so a fourth shows that the tick brought the refused key back.
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() >= 4; }));
    EXPECT_EQ(catalogue.Taken(), (std::vector<int>{2, 4}));

    RefuseKey("a", false);
    Tick();
    writer->WaitWritten(4);
    // Order is kept within a key, not between keys: 1 and 3 come after 4.
    EXPECT_EQ(catalogue.Taken(), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(writer->Queued(), 0u);
}

TEST_F(CRecordRowWriterTest, AGroupRefusedWholeWaitsForTheTickAndGoesAsOneGroupInOrder) {
    Busy(true);
    Post(0);
    // Waiting for this try keeps change 0 alone in the first group.
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    const int nMore = CRecordRowWriter::kMaxGroup + 9;
    for (int i = 1; i <= nMore; ++i) Post(i, i % 2 ? "a" : "b");
    // Nothing is due before the tick, however many changes have been added to the queue.
    EXPECT_FALSE(writer->RunOnce());
    EXPECT_EQ(catalogue.Groups().size(), 1u);

    Busy(false);
    Tick();
    // Values start at 0 but post numbers at 1, so the last change, nMore, has the number nMore +
    // 1.
    writer->WaitWritten(static_cast<uint64_t>(nMore) + 1);
    std::vector<int> expected;
    for (int i = 0; i <= nMore; ++i) expected.push_back(i);
    EXPECT_EQ(catalogue.Taken(), expected);
    const std::vector<size_t> groups = catalogue.Groups();
    // The refused group of one, then kMaxGroup + 10 queued changes split into a full group and the
    // 10 left over.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1], static_cast<size_t>(CRecordRowWriter::kMaxGroup));
    EXPECT_EQ(groups[2], 10u);
}

TEST_F(CRecordRowWriterTest, ATickThatComesDuringATryMakesTheNextTryDueAtOnce) {
    Busy(true);
    Post(1);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return clock.NextDeadline() >= 0; }));
    // The second try is slow: the next tick comes while it runs.
    catalogue.DuringNextTry([&] { clock.Advance(1000); });
    // Starts the second try, which moves the clock on again from inside; the third try must follow
    // with no further step from here.
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 3; }))
        << "a tick that came during a try was lost";
    Busy(false);
    // The third try read `busy` under the same lock that recorded it, so it was refused, and one
    // more tick is needed.
    clock.Advance(1000);
    writer->WaitWritten(1);
    EXPECT_EQ(catalogue.Taken(), std::vector<int>{1});
}

TEST_F(CRecordRowWriterTest, FinishIsBoundedAndDropReleasesWhatIsLeftWithoutWritingIt) {
    Busy(true);
    Post(1, "a");
    Post(2, "b");
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() >= 1; }));
    // Measured in real time, since the test clock stands still here and could not show a Finish
    // that hangs.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer->Finish(100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Both changes are still queued, whether or not they were tried, and both count as dropped.
    EXPECT_EQ(writer->Drop(), 2u);
    EXPECT_EQ(writer->Queued(), 0u);
    EXPECT_TRUE(catalogue.Taken().empty());

    // It goes on with what comes next.
    Busy(false);
    Post(3, "a");
    // Dropped changes keep their numbers, so this post is the third. The clock is not moved: the
    // new change does not need a tick.
    writer->WaitWritten(3);
    EXPECT_EQ(catalogue.Taken(), std::vector<int>{3});
    EXPECT_TRUE(writer->Finish(100));
}

}  // namespace
