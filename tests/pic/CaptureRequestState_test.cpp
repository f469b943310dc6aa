/*
 * Drives CaptureRequestState directly, with no render component or timer. Slots are handed out,
 * filled with sequence numbers and claimed by number. Results are recorded until the last one
 * yields the report, after which the state refuses further slots, claims and results. Ticks are
 * counted separately, between StartTiming and EndTiming.
 */
#include "pic/CaptureRequestState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "RecordingSnapnookListener.h"

namespace {

using ZNT::CaptureRequestState;

ZNT::CaptureRequest Request(ZNT::ISnapnookListen* pListener) {
    ZNT::CaptureRequest request;
    request.pListener = pListener;
    request.nPort = 3;
    return request;
}

ZNT::PicCaptureInfo Info(const char* szName) {
    ZNT::PicCaptureInfo info(1);
    std::snprintf(info.szFileName, sizeof(info.szFileName), "%s", szName);
    return info;
}

TEST(CaptureRequestStateTest, SlotsAreTakenInOrderAfterTheFirstAndMatchedOnce) {
    picrec_test::RecordingSnapnookListener listener;
    CaptureRequestState state(Request(&listener), 3, 7);
    EXPECT_EQ(7u, state.Serial());
    EXPECT_EQ(3, state.Request().nPort);
    int nSlot = -1;
    ASSERT_TRUE(state.TakeNextSlot(&nSlot));
    EXPECT_EQ(1, nSlot) << "slot 0 is the first picture, taken at the start";
    ASSERT_TRUE(state.TakeNextSlot(&nSlot));
    EXPECT_EQ(2, nSlot);
    EXPECT_FALSE(state.TakeNextSlot(&nSlot));

    // With three slots the valid indexes are 0 to 2, so both neighbours of that range are refused.
    EXPECT_FALSE(state.SetSlot(3, 40));
    EXPECT_FALSE(state.SetSlot(-1, 40));
    ASSERT_TRUE(state.SetSlot(0, 0));
    ASSERT_TRUE(state.SetSlot(1, -1));  // not started
    EXPECT_FALSE(state.ClaimSlot(-1)) << "a failed start is never matched";
    // The argument is a sequence number, not a slot index; 0 is a valid number and matches because
    // slot 0 was filled with it.
    EXPECT_TRUE(state.ClaimSlot(0));
    EXPECT_FALSE(state.ClaimSlot(0)) << "handled: the same number again is not this slot";
    EXPECT_FALSE(state.ClaimSlot(5)) << "slot 2 is unfilled";
}

TEST(CaptureRequestStateTest, TheLastPictureMakesTheReportOnceInOrderOfCompletion) {
    struct Case {
        std::vector<bool> ok;
        int nResult;
    } cases[] = {
        {{true, true, true}, ZNT::PIC_CAPTURE_OK},
        {{false, true, true}, ZNT::PIC_CAPTURE_FAILED},
        {{true, true, false}, ZNT::PIC_CAPTURE_FAILED},
        {{true}, ZNT::PIC_CAPTURE_OK},
    };
    picrec_test::RecordingSnapnookListener listener;
    for (const Case& t : cases) {
        CaptureRequestState state(Request(&listener), t.ok.size(), 1);
        CaptureRequestState::Report report;
        // The one-picture row skips this loop, so its first result is also its last and makes the
        // report at once.
        for (size_t i = 0; i + 1 < t.ok.size(); ++i) {
            EXPECT_FALSE(state.RecordResult(4, t.ok[i], Info(i == 0 ? "a" : "b"), &report));
            EXPECT_TRUE(state.IsRunning());
        }
        // In the row {false, true, true} the failure comes first and two successes follow, yet the
        // report is still PIC_CAPTURE_FAILED: one failed picture decides the whole request.
        ASSERT_TRUE(state.RecordResult(4, t.ok.back(), Info("z"), &report));
        EXPECT_FALSE(state.IsRunning());
        EXPECT_EQ(&listener, report.pListener);
        EXPECT_EQ(4, report.nIndex);
        EXPECT_EQ(t.nResult, report.nResult);
        ASSERT_EQ(t.ok.size(), report.vecInfo.size());
        EXPECT_STREQ("z", report.vecInfo.back().szFileName);
        if (t.ok.size() > 1) {
            EXPECT_STREQ("a", report.vecInfo[0].szFileName);
        }

        EXPECT_EQ(0u, state.SlotCount()) << "released with the report";
        CaptureRequestState::Report again;
        // A result arriving after the report must not produce a second one.
        EXPECT_FALSE(state.RecordResult(4, true, Info("late"), &again));
        int nSlot = 0;
        EXPECT_FALSE(state.TakeNextSlot(&nSlot));
        EXPECT_FALSE(state.ClaimSlot(0));
    }
}

TEST(CaptureRequestStateTest, TimingCountsTicksFromItsStartUntilItEnds) {
    picrec_test::RecordingSnapnookListener listener;
    CaptureRequestState state(Request(&listener), 2, 1);
    EXPECT_FALSE(state.IsTiming());
    state.StartTiming();
    EXPECT_TRUE(state.IsTiming());
    std::vector<bool> fired;
    // With a period of 3, ticks 3 and 6 fire; the seventh begins a new round and returns false.
    for (int i = 0; i < 7; ++i) fired.push_back(state.CountTick(3));
    EXPECT_EQ((std::vector<bool>{false, false, true, false, false, true, false}), fired);
    EXPECT_FALSE(state.IsTimingEnded());
    state.EndTiming();
    // IsTiming is false before the start as well as after the end, so the end is also checked
    // through IsTimingEnded.
    EXPECT_FALSE(state.IsTiming());
    EXPECT_TRUE(state.IsTimingEnded());
}

}  // namespace
