// The exported picture component through its factory: unit cases with a mock
// catalogue, then end to end with real files and the real catalogue.
#include "CSnapnookImp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CPicRecHandlerInstance.h"
#include "FakeRenderComponent.h"
#include "PicMocks.h"
#include "RecordingSnapnookListener.h"
#include "support/NTestClock.h"
#include "pic/CPicCapture.h"
#include "support/TempDir.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using picrec_test::FakeRenderComponent;
using picrec_test::MockDBHandler;
using picrec_test::RecordingSnapnookListener;

// The factory's statics are process-wide: every test ends by destroying its
// CSnapnookImp object (declared last, so it goes first).
class CSnapnookImpTest : public ::testing::Test {
protected:
    picrec_test::NTestClock m_clock;
    // The scoped clock is given the address of m_clock, so m_clock is declared before it: members
    // are destroyed in reverse order and the clock outlives its user.
    picrec_test::ScopedTestClock m_scopedClock{&m_clock};
    FakeRenderComponent m_render{FakeRenderComponent::kSync};
    NiceMock<MockDBHandler> m_db;
    NiceMock<MockDBHandler> m_db2;
    RecordingSnapnookListener m_listener;
    std::unique_ptr<ZNT::CSnapnookImp> m_imp{new ZNT::CSnapnookImp};
};

TEST_F(CSnapnookImpTest, CreatingTwiceGivesOneComponentWiredWithTheFirstHandler) {
    ZNT::ISnapnookComponent* c1 = ZNT::CSnapnookImp::CreateSnapnookComponent(&m_db);
    ZNT::ISnapnookComponent* c2 = ZNT::CSnapnookImp::CreateSnapnookComponent(&m_db2);
    ASSERT_NE(nullptr, c1);
    EXPECT_EQ(c1, c2);
    EXPECT_CALL(m_db, Init(StrEq("dir\\"), StrEq("cat"), nullptr)).WillOnce(Return(0));
    // A NiceMock lets calls without an expectation pass in silence, so Times(0) is what makes a
    // switch to the second handler fail the test.
    EXPECT_CALL(m_db2, Init(_, _, _)).Times(0);
    EXPECT_EQ(0, c1->Init(&m_render, "dir\\", "cat"));
    EXPECT_EQ(1, m_render.Registrations());
}

TEST_F(CSnapnookImpTest, NullHandlerMakesInitFailUntilOneIsSet) {
    ZNT::ISnapnookComponent* c = ZNT::CSnapnookImp::CreateSnapnookComponent(nullptr);
    // The factory has already set an adapter here: a missing adapter would give -2, while -1 is
    // the missing handler.
    EXPECT_EQ(-1, c->Init(&m_render, nullptr, nullptr));
    EXPECT_EQ(-1, c->SetDBHandler(nullptr));
    ASSERT_EQ(0, c->SetDBHandler(&m_db));
    EXPECT_CALL(m_db, Init(nullptr, nullptr, nullptr)).WillOnce(Return(0));
    EXPECT_EQ(0, c->Init(&m_render, nullptr, nullptr));
}

TEST_F(CSnapnookImpTest, SlotsForwardToTheEngine) {
    ZNT::ISnapnookComponent* c = ZNT::CSnapnookImp::CreateSnapnookComponent(&m_db);
    int x = 0, h = 0, w = 0;
    EXPECT_EQ(0, c->SetReserved(&x));
    EXPECT_EQ(-1, c->SetReserved(nullptr));
    // The size comes from the render component, which is handed over in Init, so the same call
    // works four lines further down.
    EXPECT_EQ(-1, c->GetVideoSize(1, &h, &w)) << "before Init";
    ON_CALL(m_db, Init(_, _, _)).WillByDefault(Return(0));
    ASSERT_EQ(0, c->Init(&m_render, nullptr, nullptr));
    m_render.SetVideoSize(288, 352);
    EXPECT_EQ(0, c->GetVideoSize(1, &h, &w));
    EXPECT_EQ(288, h);
    EXPECT_EQ(352, w);
    EXPECT_EQ(-1, c->SetCaptureParam(0, 3));
    // The handler's 3 is not passed on: a result of zero or more from a deletion comes back as 0.
    EXPECT_CALL(m_db, DeletePicInfoByID(4)).WillOnce(Return(3));
    EXPECT_EQ(0, c->DeletePicInfoByID(4));

    const int nSeq = c->CaptureSingle(&m_listener, 1, 1);
    ASSERT_GE(nSeq, 0);
    ASSERT_TRUE(m_listener.WaitSingles(1));
    // The fake runs in kSync mode and completes inside the capture call, but the listener is
    // called on another thread, hence the wait before the bytes are compared.
    EXPECT_EQ(m_render.SentBytes(nSeq), m_listener.Singles()[0].bytes);
}

TEST_F(CSnapnookImpTest, DestroyWithoutComponentGivesZero) {
    EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
}

TEST_F(CSnapnookImpTest, AfterDestroyTheComponentMustBeWiredAgainAndRequestsStall) {
    ZNT::ISnapnookComponent* c = ZNT::CSnapnookImp::CreateSnapnookComponent(&m_db);
    ON_CALL(m_db, Init(_, _, _)).WillByDefault(Return(0));
    ASSERT_EQ(0, c->Init(&m_render, nullptr, nullptr));
    ASSERT_GE(c->CaptureSingle(&m_listener, 1, 1), 0);

    EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
    // The pointer c may still be used: the component object lives on until m_imp goes, and
    // destroying has only taken its collaborators and timer away.
    EXPECT_EQ(-1, c->CaptureSingle(&m_listener, 1, 1)) << "no adapter";
    EXPECT_EQ(-1, c->GetVideoSize(1, nullptr, nullptr));
    // The factory hands out the old component again but does not wire it with m_db2, which is why
    // the next two calls still fail.
    EXPECT_EQ(c, ZNT::CSnapnookImp::CreateSnapnookComponent(&m_db2));
    EXPECT_EQ(-1, c->CaptureSingle(&m_listener, 1, 1)) << "not wired again";
    EXPECT_EQ(-2, c->Init(&m_render, nullptr, nullptr)) << "no adapter, checked first";


    // Wired again by the host: captures work, but the timer is gone for good.
    ZNT::CPicCapture adapter;
    NiceMock<picrec_test::MockFileSave> files;
    // One write is expected although two captures follow: single captures are not stored, and of
    // the request just the first picture is taken.
    EXPECT_CALL(files, SavePicture(_, _, _, _, _, _)).WillOnce(Return(0));
    ON_CALL(m_db2, Init(_, _, _)).WillByDefault(Return(0));
    ASSERT_EQ(0, c->SetDBHandler(&m_db2));
    ASSERT_EQ(0, c->SetPicCapture(&adapter));
    ASSERT_EQ(0, c->SetFileSave(&files));
    ASSERT_EQ(0, c->Init(&m_render, nullptr, nullptr));
    picrec_test::TempDir dir;  // where the request's picture is named
    ASSERT_EQ(0, c->SetPicturePath(picrec_test::LibraryPath(dir.path()).c_str()));
    ASSERT_GE(c->CaptureSingle(&m_listener, 1, 1), 0);
    const size_t nCalls = m_render.Calls().size();
    ASSERT_GT(c->CaptureContinuous(&m_listener, 1, 1, "", "", "", "G", "C", 1), 0);
    // Ten seconds would be enough for the default request, whose pictures are due at 0, 2000 and
    // 4000 ms, so the one extra call proves that the timer does not run.
    m_clock.Advance(10000);
    EXPECT_EQ(nCalls + 1, m_render.Calls().size()) << "only the request's first picture";
    // Taken down before the storage and adapter of this scope go: it waits
    // until the picture already completed is stored.
    EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
    // The report needs all three pictures, and two of them were never taken.
    EXPECT_TRUE(m_listener.ContinuousReports().empty());
}

TEST(CSnapnookImpLifetimeTest, DestroyingTheFactoryObjectLetsTheNextCreateMakeNewObjects) {
    // No fixture here: the test needs two factory objects with separate lifetimes, so it builds
    // the clock, the mocks and the listener itself.
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scoped(&clock);
    FakeRenderComponent render(FakeRenderComponent::kSync);
    NiceMock<MockDBHandler> db1;
    NiceMock<MockDBHandler> db2;
    {
        // The end of this block destroys the factory object, and with it the statics that would
        // otherwise return the first component again.
        ZNT::CSnapnookImp imp;
        ZNT::ISnapnookComponent* c = ZNT::CSnapnookImp::CreateSnapnookComponent(&db1);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
    }
    ZNT::CSnapnookImp imp;
    ZNT::ISnapnookComponent* c = ZNT::CSnapnookImp::CreateSnapnookComponent(&db2);
    // A new component, wired with this call's handler, adapter and storage.
    EXPECT_CALL(db1, Init(_, _, _)).Times(0);
    EXPECT_CALL(db2, Init(_, _, _)).WillOnce(Return(0));
    EXPECT_EQ(0, c->Init(&render, nullptr, nullptr));
    RecordingSnapnookListener listener;
    // The listener is declared after imp and so is destroyed before it. The explicit destroy call
    // below therefore has to come first.
    EXPECT_GE(c->CaptureSingle(&listener, 1, 0), 0);
    EXPECT_TRUE(listener.WaitSingles(1));
    // The listener stays until the component is down: the call that
    // delivered to it may not have returned yet.
    EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
}

}  // namespace
