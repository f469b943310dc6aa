// Completions that come before their capture is recorded, and the buffers of
// refused captures, without a render component: the test plays both the
// render component and the recording thread.
#include "pic/CCompletionHandOver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using ZNT::CaptureCompletion;
using ZNT::CCompletionHandOver;

// The bytes live on this function's stack, so the returned completion can be read later only
// because CopyFrom takes a copy of them. The first byte is a parameter so that a test can tell one
// completion's bytes from another's.
CaptureCompletion Completion(int nSeq, unsigned char firstByte = 0xAB) {
    CaptureCompletion c;
    unsigned char bytes[3] = {firstByte, 2, 3};
    ZNT::CaptureCallbackInfo info{};
    info.nSeq = nSeq;
    info.pData = bytes;
    info.nLen = sizeof(bytes);
    info.nType = 1;
    EXPECT_EQ(0, c.CopyFrom(nSeq, info));
    return c;
}

// Claims the numbers in `pending`, once each, as the engine's pending
// captures would.
struct FakeClaim {
    std::set<int> pending;
    // erase returns how many entries it removed, so the first call for a pending number answers
    // true and takes it out; a repeat or an unknown number answers false.
    bool operator()(CaptureCompletion& c) { return pending.erase(c.nSeq) != 0; }
};

TEST(CCompletionHandOverTest, WithoutACaptureInFlightNothingIsHeld) {
    CCompletionHandOver handOver;
    CaptureCompletion c = Completion(4);
    EXPECT_FALSE(handOver.Hold(c));
    EXPECT_EQ(4, c.nSeq) << "left to the caller";
    EXPECT_NE(nullptr, c.ret.pData);
    EXPECT_EQ(0u, handOver.HeldCount());

    const uint64_t nToken = handOver.BeginIssue();
    EXPECT_NE(0u, nToken);
    std::vector<CaptureCompletion> ready;
    FakeClaim claim;
    handOver.EndIssue(nToken, 4, std::ref(claim), &ready);
    EXPECT_FALSE(handOver.Hold(c)) << "the capture is no longer in flight";
}

TEST(CCompletionHandOverTest, AnEarlyCompletionIsReleasedToTheCaptureThatRecordsItsNumber) {
    CCompletionHandOver handOver;
    FakeClaim claim;
    const uint64_t nFirst = handOver.BeginIssue();
    const uint64_t nSecond = handOver.BeginIssue();
    CaptureCompletion early = Completion(7, 0x77);
    // Neither capture has a number yet, so the hand-over cannot tell whose completion this is and
    // has to hold it for both.
    ASSERT_TRUE(handOver.Hold(early));
    CaptureCompletion other = Completion(8, 0x88);
    ASSERT_TRUE(handOver.Hold(other));
    EXPECT_EQ(2u, handOver.HeldCount());

    // The first capture turns out to be number 8: only that one goes to it.
    std::vector<CaptureCompletion> ready;
    // The first capture to begin is recorded as 8, whose completion came second. Matching goes by
    // number, not by order of arrival.
    claim.pending = {8};
    handOver.EndIssue(nFirst, 8, std::ref(claim), &ready);
    ASSERT_EQ(1u, ready.size());
    EXPECT_EQ(8, ready[0].nSeq);
    ASSERT_NE(nullptr, ready[0].ret.pData);
    EXPECT_EQ(0x88, ready[0].ret.pData[0]) << "its own bytes moved with it";
    EXPECT_EQ(1u, handOver.HeldCount()) << "7 still waits for the second capture";

    ready.clear();
    claim.pending = {7};
    handOver.EndIssue(nSecond, 7, std::ref(claim), &ready);
    ASSERT_EQ(1u, ready.size());
    EXPECT_EQ(7, ready[0].nSeq);
    EXPECT_EQ(0x77, ready[0].ret.pData[0]);
    EXPECT_EQ(0u, handOver.HeldCount());
}

// Completion 5 is held while one capture is in flight, and each row ends that capture without a
// match. Recorded as 9 or -1, the number differs although 5 could be claimed; recorded as 5, the
// number fits but the claim answers false. No other capture is left to wait for, so the completion
// is dropped.
TEST(CCompletionHandOverTest, AHeldCompletionNoCaptureInFlightCanClaimIsDropped) {
    struct Case {
        const char* what;
        int nRecordedSeq;  // what the capture in flight is recorded as
        bool bClaims;      // whether the pending captures take the completion
    } cases[] = {
        {"another number", 9, true},
        {"not recorded", -1, true},
        {"same number, not pending", 5, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        CCompletionHandOver handOver;
        FakeClaim claim;
        if (t.bClaims) claim.pending = {5, 9};
        const uint64_t nToken = handOver.BeginIssue();
        CaptureCompletion c = Completion(5);
        ASSERT_TRUE(handOver.Hold(c));
        std::vector<CaptureCompletion> ready;
        // std::ref keeps the set in the test's own object: erasures made on a copy would be lost,
        // and the check on claim.pending below would prove nothing.
        handOver.EndIssue(nToken, t.nRecordedSeq, std::ref(claim), &ready);
        EXPECT_TRUE(ready.empty());
        EXPECT_EQ(0u, handOver.HeldCount());
        if (t.bClaims) {
            EXPECT_EQ(1u, claim.pending.count(5)) << "not claimed on the way";
        }
    }
}

TEST(CCompletionHandOverTest, ACompletionWaitsOnlyForTheCapturesInFlightWhenItCame) {
    CCompletionHandOver handOver;
    FakeClaim claim;
    const uint64_t nBefore = handOver.BeginIssue();
    CaptureCompletion c = Completion(3);
    ASSERT_TRUE(handOver.Hold(c));
    // Begun after the completion came: it cannot be the one it belongs to.
    const uint64_t nAfter = handOver.BeginIssue();
    std::vector<CaptureCompletion> ready;
    // Recording 11 leaves 3 unmatched, and the one capture in flight when 3 came is now over. The
    // later capture then records 3 and could claim it, yet finds nothing to receive.
    handOver.EndIssue(nBefore, 11, std::ref(claim), &ready);
    EXPECT_EQ(0u, handOver.HeldCount()) << "dropped although a capture is still in flight";
    claim.pending = {3};
    handOver.EndIssue(nAfter, 3, std::ref(claim), &ready);
    EXPECT_TRUE(ready.empty());
}

// A buffer the render component was lent of `nBytes`.
std::unique_ptr<ZNT::PicBuffer> Lent(int nBytes) {
    std::unique_ptr<ZNT::PicBuffer> p(new ZNT::PicBuffer);
    EXPECT_TRUE(p->MallocBuffer(nBytes));
    return p;
}

TEST(CCompletionHandOverTest, StaleBuffersGoOnlyWithTheirNumbersCompletionOrAllTogether) {
    CCompletionHandOver handOver;
    handOver.KeepStale(5, Lent(100));
    handOver.KeepStale(5, Lent(20));
    handOver.KeepStale(6, Lent(3));
    handOver.KeepStale(7, Lent(4000));
    // A null buffer adds nothing: the count stays at 4 and the bytes at 100 + 20 + 3 + 4000 =
    // 4123. Releasing number 5 then takes off 120 and leaves 4003.
    handOver.KeepStale(8, nullptr);
    EXPECT_EQ(4u, handOver.StaleCount());
    EXPECT_EQ(4123u, handOver.StaleBytes());

    handOver.ReleaseStale(5);
    EXPECT_EQ(2u, handOver.StaleCount()) << "both buffers of 5 go with its completion";
    EXPECT_EQ(4003u, handOver.StaleBytes());
    handOver.ReleaseStale(5);
    handOver.ReleaseStale(9);
    EXPECT_EQ(4003u, handOver.StaleBytes()) << "no other number's buffer goes";

    handOver.ReleaseAllStale();
    EXPECT_EQ(0u, handOver.StaleCount());
    EXPECT_EQ(0u, handOver.StaleBytes());
}

}  // namespace
