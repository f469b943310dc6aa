/*
 * Tests the table that tracks capture requests from their start until their report is made and
 * their timing has ended. Start gives an id and a serial; since ids are reused, the serial tells a
 * new request from an old one with the same id. SetSlot ties a number to a request, ClaimSlot
 * finds the request by that number, and RecordResult counts results until the last one yields the
 * report. Ticks and slots drive the timing separately, so either side can finish first.
 */
#include "pic/CCaptureRequestTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "RecordingSnapnookListener.h"

namespace {

using ZNT::CaptureRequestState;
using ZNT::CCaptureRequestTable;

class CCaptureRequestTableTest : public ::testing::Test {
protected:
    // Hands the serial out only when asked for, since just the tests that start timing need it.
    int Start(size_t nSlots = 1, uint64_t* pnSerial = nullptr) {
        ZNT::CaptureRequest request;
        request.pListener = &m_listener;
        uint64_t nSerial = 0;
        const int nId = m_table.Start(request, nSlots, &nSerial);
        if (pnSerial) *pnSerial = nSerial;
        return nId;
    }
    // Counts the one picture of a request of one picture; true when reported.
    bool Finish(int nId, bool bOk = true) {
        CaptureRequestState::Report report;
        return m_table.RecordResult(nId, bOk, ZNT::PicCaptureInfo(1), &report);
    }

    // Declared before the table so that it is destroyed after it; the requests in the table hold
    // its address.
    picrec_test::RecordingSnapnookListener m_listener;
    CCaptureRequestTable m_table;
};

TEST_F(CCaptureRequestTableTest, IdsRunOneToAHundredAndTheHundredAndFirstIsRefused) {
    for (int i = 1; i <= CCaptureRequestTable::kMaxRequests; ++i) ASSERT_EQ(i, Start()) << i;
    EXPECT_EQ(100, m_table.RunningCount());
    EXPECT_EQ(-1, Start()) << "every id runs";
    EXPECT_EQ(100, m_table.RunningCount()) << "the refused one changed nothing";

    // Reported ids are free again, taken after the last id given.
    ASSERT_TRUE(Finish(60));
    ASSERT_TRUE(Finish(30));
    EXPECT_EQ(30, Start()) << "after 100 the ids wrap";
    EXPECT_EQ(60, Start());
    EXPECT_EQ(-1, Start());
}

TEST_F(CCaptureRequestTableTest, AReusedIdStartsAFreshRequest) {
    uint64_t nOldSerial = 0;
    ASSERT_EQ(1, Start(2, &nOldSerial));
    m_table.StartTiming(1, nOldSerial);
    // Uses up ids 2 to 100, so the next search wraps and arrives at id 1 again.
    for (int i = 2; i <= 100; ++i) ASSERT_EQ(i, Start());
    CaptureRequestState::Report report;
    // The first of two results is a failure and gives no report yet. The second succeeds, but one
    // failed picture is enough to make the whole request fail.
    ASSERT_FALSE(m_table.RecordResult(1, false, ZNT::PicCaptureInfo(1), &report));
    ASSERT_TRUE(m_table.RecordResult(1, true, ZNT::PicCaptureInfo(1), &report));
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
    ASSERT_NE(nullptr, m_table.Find(1)) << "still timed";

    uint64_t nNewSerial = 0;
    // Id 1 can be given again once its request is reported, even though the old record is still
    // there for its timing.
    ASSERT_EQ(1, Start(1, &nNewSerial));
    EXPECT_NE(nOldSerial, nNewSerial);
    CaptureRequestState* pState = m_table.Find(1);
    ASSERT_NE(nullptr, pState);
    EXPECT_TRUE(pState->IsRunning());
    EXPECT_EQ(1u, pState->SlotCount());
    EXPECT_FALSE(pState->IsTiming()) << "the old request's timing went with it";
    // A late call that carries the old serial must have no effect, or the new request would be
    // timed before its turn.
    m_table.StartTiming(1, nOldSerial);
    EXPECT_FALSE(pState->IsTiming()) << "the old request cannot start the new one's timing";
    m_table.StartTiming(1, nNewSerial);
    EXPECT_TRUE(pState->IsTiming());
    CaptureRequestState::Report fresh;
    ASSERT_TRUE(m_table.RecordResult(1, true, ZNT::PicCaptureInfo(1), &fresh));
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, fresh.nResult) << "nothing of the old request's results";
    EXPECT_EQ(1u, fresh.vecInfo.size());
}

TEST_F(CCaptureRequestTableTest, OneTimedRequestAdvancesPerTickAndThoseAfterItAreNotCounted) {
    uint64_t nSerial[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(i + 1, Start(3, &nSerial[i]));
    m_table.StartTiming(1, nSerial[0]);
    m_table.StartTiming(2, nSerial[1]);
    // Request 3 is not timed yet: never counted.
    std::vector<int> fired;
    // With a period of 2, tick 1 brings requests 1 and 2 to one each. Tick 2 fires request 1 and
    // ends there, so request 2 stays at one and fires on tick 3. Tick 4 fires request 1 again,
    // tick 5 fires none, and tick 6 fires request 1.
    for (int i = 0; i < 6; ++i) fired.push_back(m_table.CountTick(2));
    EXPECT_EQ((std::vector<int>{-1, 1, 2, 1, -1, 1}), fired);
}

TEST_F(CCaptureRequestTableTest, ARecordStaysUntilBothItsReportAndTheEndOfItsTiming) {
    struct Case {
        const char* what;
        bool bReportFirst;
    } cases[] = {{"reported, then timing ends", true}, {"timing ends, then reported", false}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // A table of its own for each round, so the id and the leftovers of the first order cannot
        // affect the second.
        CCaptureRequestTable table;
        ZNT::CaptureRequest request;
        request.pListener = &m_listener;
        uint64_t nSerial = 0;
        const int nId = table.Start(request, 2, &nSerial);
        table.StartTiming(nId, nSerial);
        int nSlot = -1;
        ASSERT_TRUE(table.TakeNextSlot(nId, &nSlot));
        // The first slot handed out is 1, not 0, so a request with two slots has just this one to
        // take.
        EXPECT_EQ(1, nSlot);
        ASSERT_TRUE(table.SetSlot(nId, 0, 10));
        ASSERT_TRUE(table.SetSlot(nId, 1, 11));
        EXPECT_FALSE(table.SetSlot(nId, 2, 12));
        EXPECT_EQ(nId, table.ClaimSlot(10));
        EXPECT_EQ(nId, table.ClaimSlot(11));
        // A number can be claimed only once; a second picture with the same number finds no
        // request.
        EXPECT_EQ(-1, table.ClaimSlot(11));
        CaptureRequestState::Report report;
        ASSERT_FALSE(table.RecordResult(nId, true, ZNT::PicCaptureInfo(1), &report));

        if (t.bReportFirst) {
            ASSERT_TRUE(table.RecordResult(nId, true, ZNT::PicCaptureInfo(1), &report));
            EXPECT_EQ(0, table.RunningCount());
            EXPECT_NE(nullptr, table.Find(nId)) << "its timing still takes a tick";
            EXPECT_FALSE(table.SetSlot(nId, 0, 13)) << "no slots once reported";
            // No slot is given to a reported request. This refused call is also what ends the
            // timing, after which the record is gone.
            EXPECT_FALSE(table.TakeNextSlot(nId, &nSlot));
            EXPECT_EQ(nullptr, table.Find(nId));
        } else {
            // Here the timing ends first. The record has to stay, or the last picture would find
            // no request to be counted for.
            EXPECT_FALSE(table.TakeNextSlot(nId, &nSlot)) << "every slot taken: timing ends";
            ASSERT_NE(nullptr, table.Find(nId)) << "still waiting for its last picture";
            EXPECT_EQ(-1, table.CountTick(1)) << "no longer timed";
            ASSERT_TRUE(table.RecordResult(nId, true, ZNT::PicCaptureInfo(1), &report));
            EXPECT_EQ(nullptr, table.Find(nId));
        }
        EXPECT_EQ(0, table.RunningCount());
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
        EXPECT_EQ(2u, report.vecInfo.size());
    }
}

TEST_F(CCaptureRequestTableTest, ANumberIsMatchedToTheRunningRequestHoldingIt) {
    ASSERT_EQ(1, Start(1));
    ASSERT_EQ(2, Start(1));
    ASSERT_TRUE(m_table.SetSlot(1, 0, 5));
    ASSERT_TRUE(m_table.SetSlot(2, 0, 6));
    // Neither -1 nor a number that no request holds may match. The two claims after that come in
    // reverse order of the starts, which shows that the number decides and not the request's age.
    EXPECT_EQ(-1, m_table.ClaimSlot(-1));
    EXPECT_EQ(-1, m_table.ClaimSlot(7));
    EXPECT_EQ(2, m_table.ClaimSlot(6));
    EXPECT_EQ(1, m_table.ClaimSlot(5));
    EXPECT_FALSE(m_table.SetSlot(9, 0, 5)) << "no such request";
    CaptureRequestState::Report report;
    EXPECT_FALSE(m_table.RecordResult(9, true, ZNT::PicCaptureInfo(1), &report));
}

}  // namespace
