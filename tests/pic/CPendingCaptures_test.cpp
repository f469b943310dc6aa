/*
 * Checks the table of captures that wait for their completion. Adding one under a number moves its
 * buffer in, claiming hands the entry out and frees the number, and a query lists the numbers that
 * have waited too long. Ticks are passed in by hand, so no clock is involved and the ages are
 * exact.
 */
#include "pic/CPendingCaptures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RecordingSnapnookListener.h"

namespace {

using ZNT::CPendingCaptures;
using ZNT::PicBuffer;

std::unique_ptr<PicBuffer> Buffer(int nSize) {
    std::unique_ptr<PicBuffer> p(new PicBuffer);
    EXPECT_TRUE(p->MallocBuffer(nSize));
    return p;
}

TEST(CPendingCapturesTest, OneCapturePerNumberClaimedOnce) {
    picrec_test::RecordingSnapnookListener first, second;
    CPendingCaptures pending;
    std::unique_ptr<PicBuffer> pBuffer = Buffer(8);
    PicBuffer* pRaw = pBuffer.get();
    ASSERT_TRUE(pending.Add(0, &first, &pBuffer, 4));
    EXPECT_EQ(nullptr, pBuffer);

    // Refusal must leave pOther untouched: the last Add uses it again and would otherwise pass in
    // an empty pointer.
    std::unique_ptr<PicBuffer> pOther = Buffer(16);
    EXPECT_FALSE(pending.Add(0, &second, &pOther, 5)) << "number 0 is still pending";
    ASSERT_NE(nullptr, pOther) << "the refused buffer stays with the caller";
    EXPECT_TRUE(pending.Has(0));
    EXPECT_FALSE(pending.Has(1));
    EXPECT_EQ(1u, pending.Count());

    CPendingCaptures::Capture capture;
    EXPECT_FALSE(pending.Claim(1, &capture));
    ASSERT_TRUE(pending.Claim(0, &capture));
    EXPECT_EQ(&first, capture.pListener) << "the first capture keeps the number";
    EXPECT_EQ(pRaw, capture.pBuffer.get());
    EXPECT_EQ(4u, capture.nIssuedTick);
    EXPECT_FALSE(pending.Claim(0, &capture)) << "claimed once";
    EXPECT_EQ(0u, pending.Count());

    ASSERT_TRUE(pending.Add(0, &second, &pOther, 6)) << "free again";
}

TEST(CPendingCapturesTest, LateCapturesAreThoseIssuedTheTimeoutOrMoreTicksAgo) {
    picrec_test::RecordingSnapnookListener listener;
    CPendingCaptures pending;
    const int issued[][2] = {{30, 0}, {10, 2}, {20, 5}, {-4, 1}};  // number, tick
    for (const auto& capture : issued) {
        std::unique_ptr<PicBuffer> p = Buffer(4);
        ASSERT_TRUE(pending.Add(capture[0], &listener, &p, static_cast<uint64_t>(capture[1])));
    }
    // An age equal to the timeout is late. At tick 9 the oldest age is 9; at 10 number 30 reaches
    // 10; at 12 the ages are 12, 10, 7 and 11 in table order, so 20 stays out.
    EXPECT_TRUE(pending.Late(9, 10).empty());
    EXPECT_EQ((std::vector<int>{30}), pending.Late(10, 10));
    EXPECT_EQ((std::vector<int>{-4, 10, 30}), pending.Late(12, 10)) << "ascending";
    EXPECT_EQ(4u, pending.Count()) << "finding them claims nothing";
    // With a timeout of 0 even number 20, issued at this very tick, is late.
    EXPECT_EQ((std::vector<int>{-4, 10, 20, 30}), pending.Late(5, 0));
}

}  // namespace
