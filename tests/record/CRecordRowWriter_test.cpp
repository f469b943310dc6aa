#include "record/CRecordRowWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NRefPtr.h"
#include "support/NTestClock.h"

namespace {

using picrec_test::WaitUntil;
using ZNT::CRecordRowWriter;

struct Change : public nox::NMessage {
    explicit Change(int nValue) : nox::NMessage(nValue) {}
};

// A catalogue that refuses every change while `refusing` is set and keeps
// the order of what it took.
class FlakyCatalogue {
public:
    int Take(nox::NMessage* pMsg) {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            during.swap(m_during);
        }
        if (during) during();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tried.push_back(pMsg->GetType());
        if (refusing) return -2;
        m_taken.push_back(pMsg->GetType());
        return 0;
    }
    std::vector<int> Taken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    std::vector<int> Tried() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tried;
    }
    // Runs once, inside the next try.
    void DuringNextTry(std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_during = std::move(fn);
    }
    bool refusing = false;  // guarded by m_mutex

    std::mutex m_mutex;

private:
    std::vector<int> m_taken;
    std::vector<int> m_tried;
    std::function<void()> m_during;
};

class CRecordRowWriterTest : public ::testing::Test {
protected:
    CRecordRowWriterTest()
        : scopedClock(&clock),
          writer(new CRecordRowWriter(
              [this](nox::NMessage* pMsg) { return catalogue.Take(pMsg); })) {}
    ~CRecordRowWriterTest() override { writer.reset(); }

    uint64_t Post(int nValue) {
        nox::NRefPtr<Change> pChange = new Change(nValue);
        return writer->Post(pChange.get());
    }
    void Refuse(bool b) {
        std::lock_guard<std::mutex> lock(catalogue.m_mutex);
        catalogue.refusing = b;
    }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;
    FlakyCatalogue catalogue;
    nox::NRefPtr<CRecordRowWriter> writer;
};

TEST_F(CRecordRowWriterTest, ARefusedChangeIsRetriedAtEachTickAndTheRestKeepTheirOrder) {
    Refuse(true);
    EXPECT_EQ(Post(1), 1u);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    for (int i = 2; i <= 4; ++i) Post(i);
    // Nothing is tried again before the tick: no attempt is due, for the
    // writer thread nor for a pass stepped here.
    EXPECT_FALSE(writer->RunOnce());
    EXPECT_EQ(catalogue.Tried(), std::vector<int>{1});

    // The retry's timer is made just after the refusal is seen.
    ASSERT_TRUE(WaitUntil([&] { return clock.NextDeadline() >= 0; }));
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 2; }));
    EXPECT_EQ(catalogue.Tried(), (std::vector<int>{1, 1}));

    Refuse(false);
    clock.Advance(1000);
    writer->WaitWritten(4);
    EXPECT_EQ(catalogue.Taken(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(writer->LastPosted(), 4u);
}

TEST_F(CRecordRowWriterTest, ATickThatComesDuringATryMakesTheNextTryDueAtOnce) {
    Refuse(true);
    Post(1);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return clock.NextDeadline() >= 0; }));
    // The second try is slow: the next tick comes while it runs.
    catalogue.DuringNextTry([&] { clock.Advance(1000); });
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 3; }))
        << "a tick that came during a try was lost";
    Refuse(false);
    clock.Advance(1000);
    writer->WaitWritten(1);
    EXPECT_EQ(catalogue.Taken(), std::vector<int>{1});
}

TEST_F(CRecordRowWriterTest, FinishGivesUpWhatStillFailsAndWritesTheRest) {
    Refuse(true);
    Post(1);
    Post(2);
    ASSERT_TRUE(WaitUntil([&] { return catalogue.Tried().size() == 1; }));
    writer->Finish();  // one more try each, no tick needed
    EXPECT_EQ(catalogue.Tried(), (std::vector<int>{1, 1, 2}));
    Refuse(false);
    Post(3);
    writer->WaitWritten(3);
    EXPECT_EQ(catalogue.Taken(), std::vector<int>{3});
}

}  // namespace
