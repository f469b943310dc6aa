// The engine's construction, collaborators, single captures and the handling
// of their completions.
#include "pic/CSnapnook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SnapnookFixture.h"
#include "base/NPrintLog.h"
#include "support/TempDir.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrEq;
using picrec_test::FakeRenderComponent;
using picrec_test::MockDBHandler;
using picrec_test::MockFileSave;
using picrec_test::MockPicCapture;
using picrec_test::RecordingSnapnookListener;
using picrec_test::SnapnookFixture;

// One captured log call. The sink's unnamed int argument has no field here, so no test can compare
// it.
struct LogLine {
    int nLevel;
    std::string file, func, module, text;
};

// Captures the logger's lines for one scope. The sink may be called on
// several threads at once: it appends under m_mutex; a test reads `lines`
// once nothing logs any more.
class ScopedLogCapture {
public:
    // The logger is one shared instance and keeps `this`, so captures must not nest: the inner
    // one's destructor would also remove the outer one's sink.
    ScopedLogCapture() { nox::NPrintLog::instance()->SetSink(&Sink, this); }
    // The destructor body runs before `lines` and m_mutex are destroyed, so the sink is unset
    // while both still exist.
    ~ScopedLogCapture() { nox::NPrintLog::instance()->SetSink(nullptr, nullptr); }
    std::vector<LogLine> lines;

private:
    static void Sink(void* pUser, int nLevel, const char* szFile, int, const char* szFunc,
                     const char* szModule, const char* szText) {
        // pUser is the `this` handed to SetSink; the static function has no object of its own.
        ScopedLogCapture* pSelf = static_cast<ScopedLogCapture*>(pUser);
        std::lock_guard<std::mutex> lock(pSelf->m_mutex);
        // The strings are copied, so a line stays valid after the logging call returns. Building a
        // std::string needs non-null pointers, for the module as well.
        pSelf->lines.push_back({nLevel, szFile, szFunc, szModule, szText});
    }
    std::mutex m_mutex;
};

// The expected sizes follow one formula per type: type 0 is h * w * 4 + 54 (10 x 10 gives 454),
// type 1 is h * w * 3 / 2 in whole numbers (150, and 1 for 1 x 1), type 2 is h * w * 3 + 1024
// (1324). Unknown types, negative sides and sizes past INT_MAX give 0, which is also the proper
// size of an empty type 1 picture. 40000 x 40000 of type 0 would need 6400000054 bytes.
TEST(SnapnookTest, BufferSizeByTypeAndVideoSize) {
    struct Case {
        int nType, nHeight, nWidth, nSize;
    } cases[] = {
        {0, 10, 10, 454},  {1, 10, 10, 150}, {2, 10, 10, 1324}, {3, 10, 10, 0},
        {0, 0, 0, 54},     {1, 0, 0, 0},     {2, 0, 0, 1024},   {1, 1, 1, 1},
        {-1, 10, 10, 0},   {0, -1, 10, 0},   {2, 10, -3, 0},
        // Beyond int: refused instead of wrapping to a small buffer.
        {0, 40000, 40000, 0}, {1, 65536, 65536, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nSize, ZNT::CSnapnook::GetPicBuffSize(c.nType, c.nHeight, c.nWidth))
            << c.nType << " " << c.nHeight << "x" << c.nWidth;
    }
}

// CaptureSingle through a mock adapter, its results and log lines.
class SnapnookCaptureSingleTest : public ::testing::Test {
protected:
    // Only the adapter is set and Init is not called: CaptureSingle needs no render component or
    // database handler.
    void SetUp() override { m_engine->SetPicCapture(&m_adapter); }
    // gtest calls TearDown before it destroys the fixture, so the engine is shut down while the
    // adapter and the listener it was given still exist.
    void TearDown() override { m_engine->Uninit(); }

    // Members are built in this order and destroyed in reverse: the test clock is in place before
    // the engine is created, and the engine reference goes before everything the engine was
    // pointed at.
    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scoped{&m_clock};
    NiceMock<MockPicCapture> m_adapter;
    RecordingSnapnookListener m_listener;
    nox::NRefPtr<ZNT::CSnapnook> m_engine{new ZNT::CSnapnook};
};

// The rows fail at three successive steps: reading the video size, sizing the buffer, starting the
// capture. The first two give -1, the last hands the adapter's own negative number through. A
// capture refused by the adapter logs no failure line, only the two level 4 lines before it.
TEST_F(SnapnookCaptureSingleTest, FailuresLogTheirLinesAndRecordNothing) {
    const std::string f = "ZNT::CSnapnook::CaptureSingle";
    struct Case {
        const char* what;
        int nSizeResult;
        int nType;
        int nSeq;  // what the adapter's capture returns
        int nResult;
        // Expected lines in order, each as level and full text.
        std::vector<std::pair<int, std::string>> log;
    } cases[] = {
        {"size fails", -3, 1, 1, -1, {{6, f + ", GetVideoSize failed!"}}},
        {"type 3", 0, 3, 1, -1,
         {{4, f + ", picture width: 20, height: 10"}, {6, f + ", GetPicBuffSize failed!"}}},
        {"capture refused", 0, 1, -7, -7,
         {{4, f + ", picture width: 20, height: 10"}, {4, f + ", buf size: 300"}}},
    };
    for (const Case& c : cases) {
        // Argument 1 is the height and argument 2 the width, so type 1 needs 10 * 20 * 3 / 2 = 300
        // bytes. A newer ON_CALL overrides the older ones, which lets each row replace the
        // behaviour set by the row before.
        ON_CALL(m_adapter, GetVideoSize(_, _, _))
            .WillByDefault(DoAll(SetArgPointee<1>(10), SetArgPointee<2>(20), Return(c.nSizeResult)));
        ON_CALL(m_adapter, CapturePicture(_, _, _, _, _)).WillByDefault(Return(c.nSeq));
        ScopedLogCapture log;
        EXPECT_EQ(c.nResult, m_engine->CaptureSingle(&m_listener, 1, c.nType)) << c.what;
        EXPECT_EQ(0, m_engine->GetPendingCaptureCount()) << c.what;
        // Must be an ASSERT: the loop below indexes log.lines by the expected count and would run
        // past its end if lines were missing.
        ASSERT_EQ(c.log.size(), log.lines.size()) << c.what;
        for (size_t i = 0; i < c.log.size(); ++i) {
            EXPECT_EQ(c.log[i].first, log.lines[i].nLevel) << c.what;
            EXPECT_EQ(c.log[i].second, log.lines[i].text) << c.what;
            EXPECT_EQ(f, log.lines[i].func);
            EXPECT_EQ("", log.lines[i].module);
            // Only the file name is searched for, because the path in front of it depends on the
            // build.
            EXPECT_NE(std::string::npos, log.lines[i].file.find("Snapnook.cpp"));
        }
    }
}

// Each call lacks exactly one thing: the first has an adapter but no listener, the second a
// listener but no adapter. Neither may log, unlike the failures that come later in CaptureSingle.
TEST_F(SnapnookCaptureSingleTest, WithoutAdapterOrListenerFailsSilently) {
    ScopedLogCapture log;
    EXPECT_EQ(-1, m_engine->CaptureSingle(nullptr, 1, 1));
    nox::NRefPtr<ZNT::CSnapnook> bare(new ZNT::CSnapnook);
    EXPECT_EQ(-1, bare->CaptureSingle(&m_listener, 1, 1));
    // TearDown only shuts m_engine down, so this second engine needs its own Uninit.
    bare->Uninit();
    EXPECT_TRUE(log.lines.empty());
}

// The mock returns a number but never completes the capture, so the entry is still pending when it
// is counted. Height 2 and width 3 of type 0 give 2 * 3 * 4 + 54 = 78 bytes.
TEST_F(SnapnookCaptureSingleTest, StartedCaptureGetsAZeroedBufferOfTheSizeAndIsPending) {
    ON_CALL(m_adapter, GetVideoSize(_, _, _))
        .WillByDefault(DoAll(SetArgPointee<1>(2), SetArgPointee<2>(3), Return(0)));
    bool bZeroed = false;
    EXPECT_CALL(m_adapter, CapturePicture(4, 0, _, 2 * 3 * 4 + 54, _))
        .WillOnce([&](int, int, unsigned char* p, int n, int* pnLen) {
            // One flag covers both checks: it starts as "the length pointer is set" and any
            // non-zero byte turns it off for good. It also stays false if the adapter is never
            // called.
            bZeroed = pnLen != nullptr;
            for (int i = 0; i < n; ++i) bZeroed = bZeroed && p[i] == 0;
            // The adapter's non-negative result is the capture's number; CaptureSingle must return
            // the same one.
            return 12;
        });
    ScopedLogCapture log;
    EXPECT_EQ(12, m_engine->CaptureSingle(&m_listener, 4, 0));
    EXPECT_TRUE(bZeroed);
    EXPECT_EQ(1, m_engine->GetPendingCaptureCount());
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_EQ("ZNT::CSnapnook::CaptureSingle, buf size: 78", log.lines[1].text);
}

// Init is called with one more requirement met each time, so every result shows which check came
// first. A missing render component and a missing handler share -1, while a missing adapter gives
// -2.
TEST(SnapnookSetupTest, InitChecksInOrderAndReturnsTheHandlersResult) {
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scoped(&clock);
    NiceMock<MockPicCapture> adapter;
    NiceMock<MockDBHandler> db;
    FakeRenderComponent render(FakeRenderComponent::kNever);
    nox::NRefPtr<ZNT::CSnapnook> engine(new ZNT::CSnapnook);
    int h = 0, w = 0;

    EXPECT_EQ(-1, engine->Init(nullptr, nullptr, nullptr));
    EXPECT_EQ(-2, engine->Init(&render, nullptr, nullptr));  // no adapter
    ASSERT_EQ(0, engine->SetPicCapture(&adapter));
    EXPECT_EQ(-1, engine->Init(&render, nullptr, nullptr));  // no handler
    EXPECT_EQ(-1, engine->GetVideoSize(1, &h, &w)) << "render component kept from a failed Init";

    ASSERT_EQ(0, engine->SetDBHandler(&db));
    // The adapter gets the static callback with the engine as its user pointer, which is the way
    // completions find back to the engine. Its result of -5 does not stop Init: the handler is
    // still initialised, and the handler's -3 is what Init returns.
    EXPECT_CALL(adapter, Init(&render, &ZNT::CSnapnook::CaptureCallback, engine.get()))
        .WillOnce(Return(-5));
    // StrEq compares the text; a bare C string would be matched by address.
    EXPECT_CALL(db, Init(StrEq("dir\\"), StrEq("name"), nullptr)).WillOnce(Return(-3));
    EXPECT_EQ(-3, engine->Init(&render, "dir\\", "name"));
    // This Init failed too, but only in the handler, after the earlier checks had passed. The
    // render component is then kept, so the video size can be read until Uninit.
    render.SetVideoSize(480, 640);
    EXPECT_EQ(0, engine->GetVideoSize(1, &h, &w));
    EXPECT_EQ(480, h);
    EXPECT_EQ(640, w);
    engine->Uninit();
    EXPECT_EQ(-1, engine->GetVideoSize(1, &h, &w));
}

TEST(SnapnookSetupTest, SettersRefuseNull) {
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scoped(&clock);
    nox::NRefPtr<ZNT::CSnapnook> engine(new ZNT::CSnapnook);
    EXPECT_EQ(-1, engine->SetDBHandler(nullptr));
    EXPECT_EQ(-1, engine->SetFileSave(nullptr));
    EXPECT_EQ(-1, engine->SetPicCapture(nullptr));
    EXPECT_EQ(-1, engine->SetPicturePath(nullptr));
    EXPECT_EQ(0, engine->SetPicturePath("x"));
    engine->Uninit();
}

// The engine is taken through three stages: nothing set, handler only, then handler and storage.
// Results of the handler and the storage come back unchanged except for the two deletions, which
// are reduced to 0 or -1.
TEST(SnapnookSetupTest, CatalogueAndStoragePassThrough) {
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scoped(&clock);
    NiceMock<MockDBHandler> db;
    NiceMock<MockFileSave> files;
    nox::NRefPtr<ZNT::CSnapnook> engine(new ZNT::CSnapnook);
    ZNT::PicCaptureInfo info(1);
    ZNT::PicQueryParam param;
    std::map<int, ZNT::PicCaptureInfo> result;
    std::list<std::string> deleted;
    unsigned char bytes[3] = {1, 2, 3};

    // Without handler or storage everything fails.
    EXPECT_EQ(-1, engine->QueryPicInfo(&param, &result));
    EXPECT_EQ(-1, engine->QueryPicInfoByID(1, &info));
    EXPECT_EQ(-1, engine->UpdatePicInfo(&info));
    EXPECT_EQ(-1, engine->DeletePicInfoByID(1));
    EXPECT_EQ(-1, engine->DeletePicInfoByDev(1, true, &deleted));
    EXPECT_EQ(-1, engine->SavePicture(bytes, 3, 0, "d", "n", 0));
    engine->SetDBHandler(&db);
    EXPECT_EQ(-1, engine->AddPicInfo(bytes, 3, &info)) << "no file storage";
    engine->SetFileSave(&files);
    EXPECT_EQ(-1, engine->AddPicInfo(bytes, 3, nullptr));

    // Without bytes the call still reaches the handler, whose -2 is returned as it is.
    EXPECT_CALL(db, AddPicInfo(&info)).WillOnce(Return(-2));
    EXPECT_EQ(-2, engine->AddPicInfo(nullptr, 0, &info));
    EXPECT_CALL(db, QueryPicInfo(&param, &result)).WillOnce(Return(4));
    EXPECT_EQ(4, engine->QueryPicInfo(&param, &result));
    EXPECT_CALL(db, QueryPicInfoByID(9, &info)).WillOnce(Return(-1));
    EXPECT_EQ(-1, engine->QueryPicInfoByID(9, &info));
    EXPECT_CALL(db, UpdatePicInfo(&info)).WillOnce(Return(-2));
    EXPECT_EQ(-2, engine->UpdatePicInfo(&info));
    // The engine reorders the arguments: the type, third in its own call, comes first for the
    // storage. SavePicture(bytes, 3, 2, ...) arrives as (2, bytes, 3, ...).
    EXPECT_CALL(files, SavePicture(2, bytes, 3, StrEq("d"), StrEq("n"), 1)).WillOnce(Return(-1));
    EXPECT_EQ(-1, engine->SavePicture(bytes, 3, 2, "d", "n", 1));

    // Deletions: every non-negative result of the handler is 0, every negative -1.
    for (int r : {0, 1, 7, -1, -2}) {
        const int expected = r < 0 ? -1 : 0;
        // Every pass adds an expectation on the same method. gMock tries the newest first, so each
        // call gets this pass's r and not an expectation already used up.
        EXPECT_CALL(db, DeletePicInfoByID(5)).WillOnce(Return(r));
        EXPECT_EQ(expected, engine->DeletePicInfoByID(5)) << r;
        EXPECT_CALL(db, DeletePicInfoByDev(6, true, &deleted)).WillOnce(Return(r));
        EXPECT_EQ(expected, engine->DeletePicInfoByDev(6, true, &deleted)) << r;
    }
    engine->Uninit();
    EXPECT_EQ(-1, engine->QueryPicInfoByID(9, &info)) << "Uninit drops the handler";
}

class SnapnookSingleTest : public SnapnookFixture {};

TEST_F(SnapnookSingleTest, CompletionDeliversCopiedBytesOnTheRenderThreadAndClearsEntries) {
    // Late enough for the capture to be registered first: a completion that
    // comes before it is held and delivered on the issuing thread instead.
    m_render.SetDelayMs(30);
    for (int nType : {0, 1, 2}) {
        // Taken before the capture starts, so waiting for n + 1 waits for this capture's report
        // and not an earlier one.
        const size_t n = m_listener.Singles().size();
        const int nSeq = m_engine->CaptureSingle(&m_listener, 1, nType);
        ASSERT_GE(nSeq, 0);
        ASSERT_TRUE(m_listener.WaitSingles(n + 1));
        const auto got = m_listener.Singles().back();
        EXPECT_EQ(nSeq, got.nSeq);
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, got.nResult);
        EXPECT_EQ(nType, got.nType);
        EXPECT_EQ(m_render.SentBytes(nSeq), got.bytes);
        EXPECT_NE(std::this_thread::get_id(), got.thread);
        // The report can reach the listener while the completion is still running on the other
        // thread. The pending count is therefore read only after the render component has counted
        // its delivery too.
        ASSERT_TRUE(m_render.WaitDelivered(static_cast<int>(n) + 1));
        EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    }
    EXPECT_TRUE(Saved().empty()) << "single captures are not stored";
    EXPECT_TRUE(Rows().empty());
}

// Completions made by hand against one pending capture.
class SnapnookCompletionTest : public SnapnookFixture {
protected:
    // With kNever the component completes nothing itself, so every completion in these tests is a
    // direct call on the test's thread and needs no waiting.
    SnapnookCompletionTest() : SnapnookFixture(FakeRenderComponent::kNever) {}

    // Builds a completion the engine acts on: event 1 with state 2. pData points at m_bytes
    // without copying, so a later change of m_bytes shows in a record already built.
    ZNT::CaptureCallbackInfo Record(int nSeq, int nError = 0) {
        ZNT::CaptureCallbackInfo info{};
        info.nSeq = nSeq;
        info.nEvent = 1;
        info.nState = 2;
        info.nError = nError;
        info.pData = m_bytes;
        info.nLen = sizeof(m_bytes);
        info.nType = 1;
        return info;
    }
    unsigned char m_bytes[4] = {0xFF, 0xD8, 0x01, 0x02};
};

// One capture stays pending while records that must not finish it are sent in, each wrong in a
// single respect. CaptureCallback gives -1 only for a null record or a null engine pointer and 0
// for records it ignores.
TEST_F(SnapnookCompletionTest, RecordsThatAreNotFinalOrNotOursChangeNothing) {
    const int nSeq = m_engine->CaptureSingle(&m_listener, 1, 1);
    ASSERT_GE(nSeq, 0);
    ZNT::CaptureCallbackInfo info = Record(nSeq);
    EXPECT_EQ(-1, ZNT::CSnapnook::CaptureCallback(0, nullptr, m_engine.get()));
    EXPECT_EQ(-1, ZNT::CSnapnook::CaptureCallback(0, &info, nullptr));

    info.nEvent = 0;
    EXPECT_EQ(0, ZNT::CSnapnook::CaptureCallback(0, &info, m_engine.get()));
    info.nEvent = 1;
    info.nState = 1;
    EXPECT_EQ(0, ZNT::CSnapnook::CaptureCallback(0, &info, m_engine.get()));
    info.nState = 2;
    ZNT::CaptureCallbackInfo unknown = Record(nSeq + 100);
    // The unknown number gives 0 through the callback but -1 from HandleCaptureResult, so the
    // callback does not pass that failure on.
    EXPECT_EQ(0, ZNT::CSnapnook::CaptureCallback(0, &unknown, m_engine.get()));
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq + 100, &unknown));
    info.pData = nullptr;  // success without data: dropped, entries stay
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq, &info));

    EXPECT_EQ(1, m_engine->GetPendingCaptureCount());
    EXPECT_TRUE(m_listener.Singles().empty());

    // The same record with its data restored now completes the capture, which proves that the
    // rejected ones left its entries intact.
    info.pData = m_bytes;
    EXPECT_EQ(0, m_engine->HandleCaptureResult(nSeq, &info));
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq, &info)) << "a second completion";
    EXPECT_EQ(1u, m_listener.Singles().size());
}

// The listener is told in all three cases, but never gets data. An error also reports length 0
// although the record said 4, while a picture starting with a zero byte keeps result OK and length
// 4. A length above 0 thus does not mean that data is there.
TEST_F(SnapnookCompletionTest, FailedOrEmptyPicturesReachTheListenerWithoutData) {
    struct Case {
        const char* what;
        int nError;
        int nLen;
        unsigned char first;
        int nResult;
        int nLenSeen;
    } cases[] = {
        {"error", 5, 4, 0xFF, ZNT::PIC_CAPTURE_FAILED, 0},
        {"no bytes", 0, 0, 0xFF, ZNT::PIC_CAPTURE_OK, 0},
        {"leading zero", 0, 4, 0x00, ZNT::PIC_CAPTURE_OK, 4},
    };
    for (const Case& c : cases) {
        const int nSeq = m_engine->CaptureSingle(&m_listener, 1, 1);
        ZNT::CaptureCallbackInfo info = Record(nSeq, c.nError);
        info.nLen = c.nLen;
        // Written after Record but before the completion; info.pData points here, so the engine
        // sees the new first byte.
        m_bytes[0] = c.first;
        const size_t n = m_listener.Singles().size();
        EXPECT_EQ(0, m_engine->HandleCaptureResult(nSeq, &info)) << c.what;
        ASSERT_EQ(n + 1, m_listener.Singles().size()) << c.what;
        const auto got = m_listener.Singles().back();
        EXPECT_EQ(c.nResult, got.nResult) << c.what;
        EXPECT_FALSE(got.bHasData) << c.what;
        EXPECT_EQ(c.nLenSeen, got.nLen) << c.what;
    }
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

// Setting the first number to 5 again makes the component hand out a number that is still in use.
// The second capture must fail without replacing the first one's entry, so completing 5 produces
// exactly one report.
TEST_F(SnapnookCompletionTest, NumberStillPendingIsRefusedAndTheFirstCaptureKeepsIt) {
    m_render.SetMode(FakeRenderComponent::kManual);
    m_render.SetFirstSeq(5);
    ASSERT_EQ(5, m_engine->CaptureSingle(&m_listener, 1, 1));
    m_render.SetFirstSeq(5);
    EXPECT_EQ(-1, m_engine->CaptureSingle(&m_listener, 1, 1));
    EXPECT_EQ(1, m_engine->GetPendingCaptureCount());
    ASSERT_TRUE(m_render.Complete(5));
    ASSERT_TRUE(m_listener.WaitSingles(1));
    ASSERT_TRUE(m_render.WaitDelivered(1));
    EXPECT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

// A completion that comes before CapturePicture has returned is held and
// handed over once the capture is recorded, not dropped.
class SnapnookEarlyCompletionTest
    : public SnapnookFixture,
      public ::testing::WithParamInterface<FakeRenderComponent::Mode> {
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam can already be passed
    // to the base here.
    SnapnookEarlyCompletionTest() : SnapnookFixture(GetParam()) {}
};

TEST_P(SnapnookEarlyCompletionTest, SingleCaptureIsDeliveredOnce) {
    const int nSeq = m_engine->CaptureSingle(&m_listener, 1, 0);
    ASSERT_GE(nSeq, 0);
    // Handed over by the recording thread before CaptureSingle returned.
    ASSERT_EQ(1u, m_listener.Singles().size());
    const auto got = m_listener.Singles()[0];
    EXPECT_EQ(nSeq, got.nSeq);
    EXPECT_EQ(m_render.SentBytes(nSeq), got.bytes);
    // Holds in both modes: even when the completion came in on another thread, the listener is
    // called on the thread that issued the capture.
    EXPECT_EQ(std::this_thread::get_id(), got.thread);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

// Saving, cataloguing and reporting have all happened by the time StartRequest returns, so nothing
// here waits. The picture goes to the request's report and not to the listener's single results.
TEST_P(SnapnookEarlyCompletionTest, RequestOfOnePictureIsStoredAndReported) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(2, 1));
    const int nId = StartRequest();
    ASSERT_EQ(1, nId);
    ASSERT_EQ(1u, m_listener.ContinuousReports().size());
    const auto report = m_listener.ContinuousReports()[0];
    EXPECT_EQ(nId, report.nIndex);
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    ASSERT_EQ(1u, report.infos.size());
    EXPECT_EQ(1u, Saved().size());
    EXPECT_EQ(1u, Rows().size());
    EXPECT_TRUE(m_listener.Singles().empty());
    EXPECT_EQ(0, m_engine->GetRunningRequestCount());
}

INSTANTIATE_TEST_SUITE_P(Modes, SnapnookEarlyCompletionTest,
                         ::testing::Values(FakeRenderComponent::kSync,
                                           FakeRenderComponent::kBeforeReturn),
                         [](const ::testing::TestParamInfo<FakeRenderComponent::Mode>& info) {
                             // Names the two variants in test output instead of numbering them;
                             // gtest requires such names to be unique.
                             return info.param == FakeRenderComponent::kSync ? "InsideCapture"
                                                                             : "OtherThread";
                         });

// No picture path is set and Init gets no directory, so the engine has to fall back to its
// default. The real adapter with a kSync component finishes the whole request inside
// CaptureContinuous, which is why the report can be counted right after it.
TEST(SnapnookFolderTest, DefaultFolderIsTheCurrentDirectoryAndPicture) {
    picrec_test::TempDir dir;
    // Declared after `dir`, so this scope ends before the temporary directory object is destroyed.
    picrec_test::ScopedCurrentDir cwd(dir.path());
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scoped(&clock);
    FakeRenderComponent render(FakeRenderComponent::kSync);
    ZNT::CPicCapture adapter;
    NiceMock<MockDBHandler> db;
    NiceMock<MockFileSave> files;
    RecordingSnapnookListener listener;
    nox::NRefPtr<ZNT::CSnapnook> engine(new ZNT::CSnapnook);
    engine->SetPicCapture(&adapter);
    engine->SetDBHandler(&db);
    engine->SetFileSave(&files);
    ASSERT_EQ(0, engine->Init(&render, nullptr, nullptr));
    ASSERT_EQ(0, engine->SetCaptureParam(1, 1));
    const std::string expected = dir.path() + "\\Picture\\";
    EXPECT_CALL(files, SavePicture(1, _, _, StrEq(expected), _, 0)).WillOnce(Return(0));
    EXPECT_CALL(db, AddPicInfo(_)).WillOnce([&](ZNT::PicCaptureInfo* p) {
        // The catalogue record must name the same folder that was passed to the storage, trailing
        // backslash included.
        EXPECT_EQ(expected, p->szFilePath);
        return 0;
    });
    ASSERT_GT(engine->CaptureContinuous(&listener, 1, 1, "", "", "", "", "", 1), 0);
    EXPECT_EQ(1u, listener.ContinuousReports().size());
    engine->Uninit();
    render.Stop();
}

}  // namespace
