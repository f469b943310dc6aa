/*
 * Checks a thin adapter in front of a render component, which a mock plays here. Init has to come
 * first: it takes the component and registers the capture callback, and before it the size and
 * capture calls answer -1. Afterwards the adapter checks capture arguments, forwards them in the
 * component's order and returns the component's result unchanged. The mocks are strict, so a call
 * that reaches the component without being expected fails the test.
 */
#include "pic/CPicCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PicMocks.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;
using picrec_test::MockRenderComponent;

// Its address is what matters; no test here calls it.
int DummyCallback(int, ZNT::CaptureCallbackInfo*, void*) { return 0; }

TEST(CPicCaptureTest, BeforeInitSizeAndCaptureFail) {
    ZNT::CPicCapture adapter;
    unsigned char buf[8];
    int h = 0, w = 0, len = 0;
    EXPECT_EQ(-1, adapter.GetVideoSize(1, &h, &w));
    EXPECT_EQ(-1, adapter.CapturePicture(1, 1, buf, sizeof(buf), &len));
}

TEST(CPicCaptureTest, InitRegistersTheCallbackAndIgnoresItsResult) {
    StrictMock<MockRenderComponent> render;
    ZNT::CPicCapture adapter;
    int user = 0;
    EXPECT_CALL(render, SetCaptureCallback(&DummyCallback, &user)).WillOnce(Return(-9));
    EXPECT_EQ(0, adapter.Init(&render, &DummyCallback, &user));
}

TEST(CPicCaptureTest, InitWithNullKeepsTheEarlierRenderComponent) {
    StrictMock<MockRenderComponent> render;
    ZNT::CPicCapture adapter;
    EXPECT_CALL(render, SetCaptureCallback(_, _)).WillOnce(Return(0));
    ASSERT_EQ(0, adapter.Init(&render, &DummyCallback, nullptr));
    // The failed Init must neither forget the first component nor register again: WillOnce above
    // allows one registration.
    EXPECT_EQ(-1, adapter.Init(nullptr, &DummyCallback, nullptr));
    int h = 0, w = 0;
    EXPECT_CALL(render, GetVideoSize(3, &h, &w)).WillOnce(Return(0));
    EXPECT_EQ(0, adapter.GetVideoSize(3, &h, &w));
}

TEST(CPicCaptureTest, SetContextRefusesNull) {
    ZNT::CPicCapture adapter;
    int ctx = 0;
    EXPECT_EQ(-1, adapter.SetContext(nullptr));
    EXPECT_EQ(0, adapter.SetContext(&ctx));
}

TEST(CPicCaptureTest, BadCaptureArgumentsNeverReachTheRenderComponent) {
    StrictMock<MockRenderComponent> render;
    ZNT::CPicCapture adapter;
    EXPECT_CALL(render, SetCaptureCallback(_, _)).WillOnce(Return(0));
    // A valid Init first, so each -1 below comes from the arguments and not from a missing
    // component.
    ASSERT_EQ(0, adapter.Init(&render, &DummyCallback, nullptr));
    unsigned char buf[8];
    int len = 0;
    struct Case {
        const char* what;
        int nPort;
        unsigned char* pBuf;
        int nBufSize;
        int* pnLen;
    } cases[] = {
        {"port 0", 0, buf, 8, &len},
        {"negative port", -2, buf, 8, &len},
        {"null buffer", 1, nullptr, 8, &len},
        {"size 0", 1, buf, 0, &len},
        {"negative size", 1, buf, -8, &len},
        {"null length", 1, buf, 8, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-1, adapter.CapturePicture(c.nPort, 1, c.pBuf, c.nBufSize, c.pnLen)) << c.what;
    }
}

TEST(CPicCaptureTest, ResultsPassThroughAndTheTypeMovesToTheEnd) {
    StrictMock<MockRenderComponent> render;
    ZNT::CPicCapture adapter;
    EXPECT_CALL(render, SetCaptureCallback(_, _)).WillOnce(Return(0));
    ASSERT_EQ(0, adapter.Init(&render, &DummyCallback, nullptr));
    unsigned char buf[8];
    int len = 0;
    int h = 0, w = 0;
    for (int result : {17, 0, -1, -42}) {
        // Port 2 and type 1 differ, so a call that left the type in second place would not match.
        EXPECT_CALL(render, CapturePicture(2, buf, 8, &len, 1)).WillOnce(Return(result));
        EXPECT_EQ(result, adapter.CapturePicture(2, 1, buf, 8, &len));
        // SetArgPointee counts from 0: argument 1 is the height and argument 2 the width. They are
        // filled in for the failing results too, as the adapter hands on the caller's own
        // pointers.
        EXPECT_CALL(render, GetVideoSize(2, &h, &w))
            .WillOnce(DoAll(SetArgPointee<1>(480), SetArgPointee<2>(640), Return(result)));
        EXPECT_EQ(result, adapter.GetVideoSize(2, &h, &w));
    }
    EXPECT_EQ(480, h);
    EXPECT_EQ(640, w);
}

}  // namespace
