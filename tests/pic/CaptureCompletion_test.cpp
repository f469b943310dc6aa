/*
 * Feeds hand-built callback records to CopyFrom, and a bare sequence number to SetFailed, then
 * checks the result a listener would be given. A table varies the error, the data pointer, the
 * length and the first byte. Where bytes are expected, the source is overwritten and the
 * completion moved before they are compared, so they must belong to the completion itself.
 */
#include "pic/CaptureCompletion.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(CaptureCompletionTest, ARecordIsCopiedAsTheListenerWillSeeIt) {
    struct Case {
        const char* what;
        int nError;
        bool bData;
        int nLen;
        unsigned char first;
        int nCopy;      // CopyFrom's result
        bool bOk;
        int nResult;
        int nLenSeen;
        bool bHasData;
    } cases[] = {
        {"picture", 0, true, 4, 0xFF, 0, true, ZNT::PIC_CAPTURE_OK, 4, true},
        {"render error", 3, true, 4, 0xFF, 0, false, ZNT::PIC_CAPTURE_FAILED, 0, false},
        {"error without data", 3, false, 4, 0xFF, 0, false, ZNT::PIC_CAPTURE_FAILED, 0, false},
        {"no bytes", 0, true, 0, 0xFF, 0, true, ZNT::PIC_CAPTURE_OK, 0, false},
        {"leading zero", 0, true, 4, 0x00, 0, true, ZNT::PIC_CAPTURE_OK, 4, false},
        {"success without data", 0, false, 4, 0xFF, -1, false, ZNT::PIC_CAPTURE_NONE, 0, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The array holds four bytes in every row, so "no bytes" passes a non-null pointer with
        // length 0.
        std::vector<unsigned char> bytes = {t.first, 0xD8, 0x01, 0x02};
        ZNT::CaptureCallbackInfo info{};
        info.nSeq = 99;  // the number handed in counts, not the record's
        info.nError = t.nError;
        info.pData = t.bData ? bytes.data() : nullptr;
        info.nLen = t.nLen;
        info.nType = 2;
        ZNT::CaptureCompletion c;
        EXPECT_EQ(t.nCopy, c.CopyFrom(12, info));
        EXPECT_EQ(t.bOk, c.bOk);
        EXPECT_EQ(t.nResult, c.ret.nResult);
        EXPECT_EQ(t.nLenSeen, c.ret.nLen);
        EXPECT_EQ(t.bHasData, c.ret.pData != nullptr);
        if (t.nCopy == 0) {
            EXPECT_EQ(12, c.nSeq);
        }
        // "leading zero" stops here with nLen 4 and a null pData, so a length above 0 does not
        // prove that there are bytes to read.
        if (!t.bHasData) continue;
        EXPECT_EQ(2, c.ret.nType);
        EXPECT_NE(bytes.data(), c.ret.pData) << "a copy, not the render component's bytes";
        // A completion still pointing at the source would now read four zeros.
        bytes.assign(4, 0);
        ZNT::CaptureCompletion moved = std::move(c);
        EXPECT_EQ((std::vector<unsigned char>{t.first, 0xD8, 0x01, 0x02}),
                  std::vector<unsigned char>(moved.ret.pData, moved.ret.pData + moved.ret.nLen));
    }
}

TEST(CaptureCompletionTest, AFailedCaptureHasNoData) {
    ZNT::CaptureCompletion c;
    c.SetFailed(0);
    EXPECT_EQ(0, c.nSeq);
    EXPECT_FALSE(c.bOk);
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, c.ret.nResult);
    EXPECT_EQ(nullptr, c.ret.pData);
    EXPECT_EQ(0, c.ret.nLen);
    EXPECT_EQ(-1, c.nIndex) << "a single capture until matched";
}

}  // namespace
