// The picture interfaces' slot orders and the records' layouts and initial
// values: both are part of the calling contract with the host.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "IPicCapture.h"
#include "IRenderComponent.h"
#include "ISnapnookComponent.h"
#include "ISnapnookListen.h"
#include "pic/CaptureRequest.h"
#include "pic/PicBuffer.h"
#include "support/VirtualSlot.h"

namespace {

using picrec_test::VirtualSlot;
using namespace ZNT;

// Slots count from 0, so Reserved107 at 107 makes 108. The checks bracket the called slots 35, 37
// and 38 with their reserved neighbours 34, 36 and 39, so a method inserted or removed shows near
// the place it happened. Adding one before SetCaptureCallback, for example, would move it to 36,
// and a caller built against the old order would reach the wrong function.
TEST(PicInterfacesTest, RenderComponentHasTheCalledSlotsInPlaceAnd108InAll) {
    EXPECT_EQ(1, VirtualSlot(&IRenderComponent::Reserved1));
    EXPECT_EQ(34, VirtualSlot(&IRenderComponent::Reserved34));
    EXPECT_EQ(35, VirtualSlot(&IRenderComponent::SetCaptureCallback));
    EXPECT_EQ(36, VirtualSlot(&IRenderComponent::Reserved36));
    EXPECT_EQ(37, VirtualSlot(&IRenderComponent::GetVideoSize));
    EXPECT_EQ(38, VirtualSlot(&IRenderComponent::CapturePicture));
    EXPECT_EQ(39, VirtualSlot(&IRenderComponent::Reserved39));
    EXPECT_EQ(107, VirtualSlot(&IRenderComponent::Reserved107));
}

// A host's development component overrides only the destructor and the three
// called slots; every other slot answers by its default body.
class MinimalRender : public IRenderComponent {
public:
    int SetCaptureCallback(CaptureCallbackFn, void*) override { return 0; }
    int GetVideoSize(int, int*, int*) override { return 0; }
    // Answers 1, unlike the default -1, so a call that lands here can be told from one that falls
    // through to a default body.
    int CapturePicture(int, unsigned char*, int, int*, int) override { return 1; }
};

// The calls go through a base pointer, so they are dispatched by slot as a host's calls would be.
// Reserved1, Reserved36 and Reserved107 sample the slots before, between and after the called
// ones.
TEST(PicInterfacesTest, RenderComponentDefaultSlotsAnswerMinusOne) {
    MinimalRender render;
    IRenderComponent* p = &render;
    EXPECT_EQ(-1, p->Reserved1(nullptr));
    EXPECT_EQ(-1, p->Reserved36(nullptr));
    EXPECT_EQ(-1, p->Reserved107(nullptr));
    // Copy construction and assignment have to compile and leave a working object, so the
    // interface must stay copyable for components derived from it.
    MinimalRender copy(render);
    copy = render;
    EXPECT_EQ(1, copy.CapturePicture(1, nullptr, 0, nullptr, 0));
}

TEST(PicInterfacesTest, CallbackRecordFieldsSitAtTheirOffsets) {
    // The static_asserts in the header guard the build; this shows a record
    // filled through raw bytes reads back through the named fields.
    unsigned char raw[sizeof(CaptureCallbackInfo)] = {};
    // nLen is just a number to read back here; nothing follows pData for 9 bytes, so the one-byte
    // array is enough.
    const int32_t nError = 3, nSeq = 7, nEvent = 1, nState = 2, nLen = 9, nType = 2;
    unsigned char bytes[1] = {0x42};
    unsigned char* pData = bytes;
    std::memcpy(raw + 8, &nError, 4);
    std::memcpy(raw + 12, &nSeq, 4);
    std::memcpy(raw + 16, &nEvent, 4);
    std::memcpy(raw + 20, &nState, 4);
    // The pointer takes 8 bytes, from 32 to 39, so this layout holds for a 64-bit build. Bytes 40
    // to 43 stay zero, and nLen follows at 44.
    std::memcpy(raw + 32, &pData, 8);
    std::memcpy(raw + 44, &nLen, 4);
    std::memcpy(raw + 48, &nType, 4);
    CaptureCallbackInfo info;
    // Copying into a real record, instead of casting raw, avoids alignment and aliasing trouble.
    // It needs the record to stay trivially copyable.
    std::memcpy(&info, raw, sizeof(info));
    EXPECT_EQ(3, info.nError);
    EXPECT_EQ(7, info.nSeq);
    EXPECT_EQ(1, info.nEvent);
    EXPECT_EQ(2, info.nState);
    // Compares addresses, not contents: the pointer itself must survive the round trip.
    EXPECT_EQ(bytes, info.pData);
    EXPECT_EQ(9, info.nLen);
    EXPECT_EQ(2, info.nType);
}

// Each interface is numbered on its own from 1. A new method can go at the end without moving the
// others; anywhere else it shifts every slot after it.
TEST(PicInterfacesTest, AdapterListenerAndComponentSlotsAreInOrder) {
    EXPECT_EQ(1, VirtualSlot(&IPicCapture::Init));
    EXPECT_EQ(2, VirtualSlot(&IPicCapture::SetContext));
    EXPECT_EQ(3, VirtualSlot(&IPicCapture::GetVideoSize));
    EXPECT_EQ(4, VirtualSlot(&IPicCapture::CapturePicture));

    EXPECT_EQ(1, VirtualSlot(&ISnapnookListen::OnSingleCapture));
    EXPECT_EQ(2, VirtualSlot(&ISnapnookListen::OnContinuousCapture));

    EXPECT_EQ(1, VirtualSlot(&ISnapnookComponent::Init));
    EXPECT_EQ(2, VirtualSlot(&ISnapnookComponent::SetDBHandler));
    EXPECT_EQ(3, VirtualSlot(&ISnapnookComponent::SetFileSave));
    EXPECT_EQ(4, VirtualSlot(&ISnapnookComponent::SetPicturePath));
    EXPECT_EQ(5, VirtualSlot(&ISnapnookComponent::SetPicCapture));
    EXPECT_EQ(6, VirtualSlot(&ISnapnookComponent::SetReserved));
    EXPECT_EQ(7, VirtualSlot(&ISnapnookComponent::SetCaptureParam));
    EXPECT_EQ(8, VirtualSlot(&ISnapnookComponent::CaptureSingle));
    EXPECT_EQ(9, VirtualSlot(&ISnapnookComponent::CaptureContinuous));
    EXPECT_EQ(10, VirtualSlot(&ISnapnookComponent::SavePicture));
    EXPECT_EQ(11, VirtualSlot(&ISnapnookComponent::AddPicInfo));
    EXPECT_EQ(12, VirtualSlot(&ISnapnookComponent::QueryPicInfo));
    EXPECT_EQ(13, VirtualSlot(&ISnapnookComponent::QueryPicInfoByID));
    EXPECT_EQ(14, VirtualSlot(&ISnapnookComponent::UpdatePicInfo));
    EXPECT_EQ(15, VirtualSlot(&ISnapnookComponent::DeletePicInfoByID));
    EXPECT_EQ(16, VirtualSlot(&ISnapnookComponent::DeletePicInfoByDev));
    EXPECT_EQ(17, VirtualSlot(&ISnapnookComponent::Uninit));
    // GetVideoSize comes after Uninit in the table, so slot order says nothing about the order of
    // calls.
    EXPECT_EQ(18, VirtualSlot(&ISnapnookComponent::GetVideoSize));
}

// The result codes are compared with literal numbers, because a renumbered enum would still agree
// with itself by name.
TEST(PicInterfacesTest, RecordsStartWithTheirInitialValues) {
    EXPECT_EQ(0, PIC_CAPTURE_OK);
    EXPECT_EQ(1, PIC_CAPTURE_NONE);
    EXPECT_EQ(6, PIC_CAPTURE_FAILED);

    CapRetInfo ret;
    // A fresh result reads as PIC_CAPTURE_NONE, not as OK, so a result nobody has filled in does
    // not pass for a success.
    EXPECT_EQ(PIC_CAPTURE_NONE, ret.nResult);
    EXPECT_EQ(1, ret.nType);
    EXPECT_EQ(0, ret.nLen);
    EXPECT_EQ(nullptr, ret.pData);

    CaptureRequest req;
    EXPECT_EQ(nullptr, req.pListener);
    EXPECT_EQ(-1, req.nPort);
    EXPECT_EQ(1, req.nType);
    EXPECT_EQ(1, req.nStreamType);
    // EXPECT_STREQ compares characters and fails on a null pointer, so each text must start out as
    // a terminated empty string.
    EXPECT_STREQ("", req.szDeptID);
    EXPECT_STREQ("", req.szDevID);
    EXPECT_STREQ("", req.szChnlID);
    EXPECT_STREQ("", req.szDevTitle);
    EXPECT_STREQ("", req.szChnlTitle);
}

TEST(PicInterfacesTest, PicBufferAllocatesZeroedAndFreesBackToEmpty) {
    PicBuffer buf;
    EXPECT_EQ(1, buf.nType);
    // A size of 0 is refused and leaves the buffer empty, with no pointer and no size.
    EXPECT_FALSE(buf.MallocBuffer(0));
    EXPECT_EQ(nullptr, buf.pBuf);
    EXPECT_EQ(0, buf.nBufSize);

    // ASSERT rather than EXPECT, since the loop below reads through pBuf.
    ASSERT_TRUE(buf.MallocBuffer(64));
    EXPECT_EQ(64, buf.nBufSize);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, buf.pBuf[i]) << i;
    // Set by hand so that the check after FreeBuffer can see the data length being reset along
    // with the pointer and the size.
    buf.nDataLen = 10;
    buf.FreeBuffer();
    EXPECT_EQ(nullptr, buf.pBuf);
    EXPECT_EQ(0, buf.nBufSize);
    EXPECT_EQ(0, buf.nDataLen);
}

}  // namespace
