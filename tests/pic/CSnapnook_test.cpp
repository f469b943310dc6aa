// The picture engine: construction, collaborators, single captures and the
// handling of their completions; then continuous requests on the test clock,
// the timer pass and the delivery of their results.
#include "pic/CSnapnook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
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

// One line as the sink receives it, without the source line number, which changes with each edit
// of the engine and is not compared.
struct LogLine {
    int nLevel;
    std::string file, func, module, text;
};

// Captures the logger's lines for one scope. The sink may be called on
// several threads at once: it appends under m_mutex; a test reads `lines`
// once nothing logs any more.
class ScopedLogCapture {
public:
    // The logger gets this object's address as user pointer, so the object must stay where it is
    // until the destructor has removed the sink. Two captures at once would not work: the logger
    // is one instance and the later SetSink replaces the earlier.
    ScopedLogCapture() { nox::NPrintLog::instance()->SetSink(&Sink, this); }
    ~ScopedLogCapture() { nox::NPrintLog::instance()->SetSink(nullptr, nullptr); }
    std::vector<LogLine> lines;

private:
    static void Sink(void* pUser, int nLevel, const char* szFile, int, const char* szFunc,
                     const char* szModule, const char* szText) {
        // The sink is a static function because the logger takes a plain function pointer; the
        // object comes back through pUser.
        ScopedLogCapture* pSelf = static_cast<ScopedLogCapture*>(pUser);
        std::lock_guard<std::mutex> lock(pSelf->m_mutex);
        pSelf->lines.push_back({nLevel, szFile, szFunc, szModule, szText});
    }
    std::mutex m_mutex;
};

// Type 0 needs four bytes a pixel and 54 more: 10 x 10 x 4 + 54 = 454. Type 1 needs one and a
// half: 150, and for a single pixel 1.5 cut down to 1. Type 2 gives 300 + 1024 = 1324. An unknown
// type or a negative side gives 0. 65536 x 65536 is 2 to the 32nd pixels, a product that would be
// 0 in 32 bits.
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
    // Just the adapter is set and Init is not called: CaptureSingle asks the adapter for the video
    // size and for the capture, so neither a render component nor a catalogue is needed.
    void SetUp() override { m_engine->SetPicCapture(&m_adapter); }
    // Uninit runs while the adapter and the listener still exist, since TearDown comes before the
    // members are destroyed.
    void TearDown() override { m_engine->Uninit(); }

    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scoped{&m_clock};
    NiceMock<MockPicCapture> m_adapter;
    RecordingSnapnookListener m_listener;
    nox::NRefPtr<ZNT::CSnapnook> m_engine{new ZNT::CSnapnook};
};

// Each case stops one step later than the one before, so the log grows from the size error to the
// picture size and then the buffer size. For type 1 that is 20 x 10 x 3 / 2 = 300.
TEST_F(SnapnookCaptureSingleTest, FailuresLogTheirLinesAndRecordNothing) {
    const std::string f = "ZNT::CSnapnook::CaptureSingle";
    struct Case {
        const char* what;
        int nSizeResult;
        int nType;
        int nSeq;  // what the adapter's capture returns
        int nResult;
        std::vector<std::pair<int, std::string>> log;
    } cases[] = {
        {"size fails", -3, 1, 1, -1, {{6, f + ", GetVideoSize failed!"}}},
        {"type 3", 0, 3, 1, -1,
         {{4, f + ", picture width: 20, height: 10"}, {6, f + ", GetPicBuffSize failed!"}}},
        {"capture refused", 0, 1, -7, -7,
         {{4, f + ", picture width: 20, height: 10"}, {4, f + ", buf size: 300"}}},
    };
    for (const Case& c : cases) {
        // A later ON_CALL takes precedence over an earlier one, so each case replaces the defaults
        // of the previous one. Argument 1 is the height and argument 2 the width, as the logged
        // line shows.
        ON_CALL(m_adapter, GetVideoSize(_, _, _))
            .WillByDefault(DoAll(SetArgPointee<1>(10), SetArgPointee<2>(20), Return(c.nSizeResult)));
        ON_CALL(m_adapter, CapturePicture(_, _, _, _, _)).WillByDefault(Return(c.nSeq));
        ScopedLogCapture log;
        // A refusal by the adapter comes back as it is, here -7, while failures found by the
        // engine itself give -1.
        EXPECT_EQ(c.nResult, m_engine->CaptureSingle(&m_listener, 1, c.nType)) << c.what;
        EXPECT_EQ(0, m_engine->GetPendingCaptureCount()) << c.what;
        // The count is asserted because the loop below indexes both lists by it.
        ASSERT_EQ(c.log.size(), log.lines.size()) << c.what;
        for (size_t i = 0; i < c.log.size(); ++i) {
            EXPECT_EQ(c.log[i].first, log.lines[i].nLevel) << c.what;
            EXPECT_EQ(c.log[i].second, log.lines[i].text) << c.what;
            EXPECT_EQ(f, log.lines[i].func);
            EXPECT_EQ("", log.lines[i].module);
            EXPECT_NE(std::string::npos, log.lines[i].file.find("Snapnook.cpp"));
        }
    }
}

// Two engines are needed: m_engine has an adapter and gets a null listener, bare has no adapter
// and gets a valid listener.
TEST_F(SnapnookCaptureSingleTest, WithoutAdapterOrListenerFailsSilently) {
    ScopedLogCapture log;
    EXPECT_EQ(-1, m_engine->CaptureSingle(nullptr, 1, 1));
    nox::NRefPtr<ZNT::CSnapnook> bare(new ZNT::CSnapnook);
    EXPECT_EQ(-1, bare->CaptureSingle(&m_listener, 1, 1));
    bare->Uninit();
    EXPECT_TRUE(log.lines.empty());
}

// Video size 2 x 3 with type 0 makes 2 x 3 x 4 + 54 = 78 bytes, the length expected by the matcher
// and named in the second log line.
TEST_F(SnapnookCaptureSingleTest, StartedCaptureGetsAZeroedBufferOfTheSizeAndIsPending) {
    ON_CALL(m_adapter, GetVideoSize(_, _, _))
        .WillByDefault(DoAll(SetArgPointee<1>(2), SetArgPointee<2>(3), Return(0)));
    bool bZeroed = false;
    // The buffer is checked inside the mock, while it is lent to the adapter. The first operand
    // also checks that a place for the length was passed, and any non-zero byte turns the flag
    // false for good.
    EXPECT_CALL(m_adapter, CapturePicture(4, 0, _, 2 * 3 * 4 + 54, _))
        .WillOnce([&](int, int, unsigned char* p, int n, int* pnLen) {
            bZeroed = pnLen != nullptr;
            for (int i = 0; i < n; ++i) bZeroed = bZeroed && p[i] == 0;
            return 12;
        });
    ScopedLogCapture log;
    EXPECT_EQ(12, m_engine->CaptureSingle(&m_listener, 4, 0));
    EXPECT_TRUE(bZeroed);
    // Nothing ever completes number 12, so the capture stays pending until TearDown.
    EXPECT_EQ(1, m_engine->GetPendingCaptureCount());
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_EQ("ZNT::CSnapnook::CaptureSingle, buf size: 78", log.lines[1].text);
}

// The checks run in a fixed order: render component, adapter, handler. The first and the last both
// give -1, the adapter -2, so the steps below add one collaborator at a time to tell them apart.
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
    // The adapter is given the engine as user pointer along with the static callback. Its own
    // result, -5, is dropped; Init returns what the catalogue handler gave.
    EXPECT_CALL(adapter, Init(&render, &ZNT::CSnapnook::CaptureCallback, engine.get()))
        .WillOnce(Return(-5));
    EXPECT_CALL(db, Init(StrEq("dir\\"), StrEq("name"), nullptr)).WillOnce(Return(-3));
    EXPECT_EQ(-3, engine->Init(&render, "dir\\", "name"));
    render.SetVideoSize(480, 640);
    // Even though Init returned -3, the render component is kept. The size is read from it
    // directly: the adapter is a mock that would leave h and w at 0.
    EXPECT_EQ(0, engine->GetVideoSize(1, &h, &w));
    EXPECT_EQ(480, h);
    EXPECT_EQ(640, w);
    engine->Uninit();
    // Uninit lets go of the render component, so the size query fails as it did before Init.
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
    // Any path that is not null is accepted here, without a check that the folder exists.
    EXPECT_EQ(0, engine->SetPicturePath("x"));
    engine->Uninit();
}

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
    // AddPicInfo needs both collaborators: with the handler set and no storage it fails before the
    // handler is asked.
    EXPECT_EQ(-1, engine->AddPicInfo(bytes, 3, &info)) << "no file storage";
    engine->SetFileSave(&files);
    EXPECT_EQ(-1, engine->AddPicInfo(bytes, 3, nullptr));

    EXPECT_CALL(db, AddPicInfo(&info)).WillOnce(Return(-2));
    // Missing bytes are no reason to refuse: the record goes to the handler and its -2 is passed
    // back unchanged. The one argument refused is a null record, as shown above.
    EXPECT_EQ(-2, engine->AddPicInfo(nullptr, 0, &info));
    EXPECT_CALL(db, QueryPicInfo(&param, &result)).WillOnce(Return(4));
    EXPECT_EQ(4, engine->QueryPicInfo(&param, &result));
    EXPECT_CALL(db, QueryPicInfoByID(9, &info)).WillOnce(Return(-1));
    EXPECT_EQ(-1, engine->QueryPicInfoByID(9, &info));
    EXPECT_CALL(db, UpdatePicInfo(&info)).WillOnce(Return(-2));
    EXPECT_EQ(-2, engine->UpdatePicInfo(&info));
    // The order of arguments differs: the engine takes bytes, length, type, the storage takes the
    // type first.
    EXPECT_CALL(files, SavePicture(2, bytes, 3, StrEq("d"), StrEq("n"), 1)).WillOnce(Return(-1));
    EXPECT_EQ(-1, engine->SavePicture(bytes, 3, 2, "d", "n", 1));

    // Deletions: every non-negative result of the handler is 0, every negative -1.
    for (int r : {0, 1, 7, -1, -2}) {
        const int expected = r < 0 ? -1 : 0;
        // gmock looks at the newest expectation first, so each round meets its own WillOnce and
        // not the used-up one of the round before.
        EXPECT_CALL(db, DeletePicInfoByID(5)).WillOnce(Return(r));
        EXPECT_EQ(expected, engine->DeletePicInfoByID(5)) << r;
        EXPECT_CALL(db, DeletePicInfoByDev(6, true, &deleted)).WillOnce(Return(r));
        EXPECT_EQ(expected, engine->DeletePicInfoByDev(6, true, &deleted)) << r;
    }
    engine->Uninit();
    // The same call passed through a moment ago, so the failure can come from nothing but the
    // dropped handler; no expectation is left for a call to it either.
    EXPECT_EQ(-1, engine->QueryPicInfoByID(9, &info)) << "Uninit drops the handler";
}

class SnapnookSingleTest : public SnapnookFixture {};

TEST_F(SnapnookSingleTest, CompletionDeliversCopiedBytesOnTheLaneAndClearsEntries) {
    // Late enough for the capture to be registered first: a completion that
    // comes before it is held and handed over by the issuing thread instead.
    m_render.SetDelayMs(30);
    for (int nType : {0, 1, 2}) {
        // Results pile up in the listener over the three rounds. The count taken before the
        // capture tells which result to wait for.
        const size_t n = m_listener.Singles().size();
        const int nSeq = m_engine->CaptureSingle(&m_listener, 1, nType);
        ASSERT_GE(nSeq, 0);
        ASSERT_TRUE(m_listener.WaitSingles(n + 1));
        const auto got = m_listener.Singles().back();
        EXPECT_EQ(nSeq, got.nSeq);
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, got.nResult);
        EXPECT_EQ(nType, got.nType);
        EXPECT_EQ(m_render.SentBytes(nSeq), got.bytes);
        // Three threads are told apart: the test's, which issues the capture, the render
        // component's, which completes it, and the lane's, which calls the listener.
        EXPECT_NE(std::this_thread::get_id(), got.thread);
        // The listener may be done before the fake has counted its callback as delivered, so the
        // thread is asked for after that count has reached this round. It is cumulative, with one
        // delivery a round.
        ASSERT_TRUE(m_render.WaitDelivered(static_cast<int>(n) + 1));
        EXPECT_NE(m_render.LastCallbackThread(), got.thread) << "not inside the render callback";
        EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    }
    // The storage and the catalogue see pictures of continuous requests; a single picture goes to
    // its listener alone.
    EXPECT_TRUE(Saved().empty()) << "single captures are not stored";
    EXPECT_TRUE(Rows().empty());
}

// Completions made by hand against one pending capture.
class SnapnookCompletionTest : public SnapnookFixture {
protected:
    // With kNever the fake accepts captures and completes none, so every completion in these tests
    // is one the test makes itself.
    SnapnookCompletionTest() : SnapnookFixture(FakeRenderComponent::kNever) {}

    // Builds a final record: event 1 together with state 2 is what the engine acts on. pData
    // points at the fixture's array, so a test may still change the bytes after the record was
    // made.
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
    // The first byte matters: a picture that begins with zero is taken as having no data.
    unsigned char m_bytes[4] = {0xFF, 0xD8, 0x01, 0x02};
};

// A null record or a null engine gives -1. Records of another event or state, and numbers nobody
// waits for, give 0 and are ignored. Asked directly, HandleCaptureResult answers -1 for an unknown
// number.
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
    EXPECT_EQ(0, ZNT::CSnapnook::CaptureCallback(0, &unknown, m_engine.get()));
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq + 100, &unknown));
    info.pData = nullptr;  // success without data: dropped, entries stay
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq, &info));
    // Drain waits for the lane, so a result posted by mistake would have arrived before the
    // listener is found empty.
    m_engine->Drain();

    EXPECT_EQ(1, m_engine->GetPendingCaptureCount());
    EXPECT_TRUE(m_listener.Singles().empty());

    // The same capture can still succeed after all the refused records, which shows that its
    // entries were not touched.
    info.pData = m_bytes;
    EXPECT_EQ(0, m_engine->HandleCaptureResult(nSeq, &info));
    m_engine->Drain();
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    // The first completion removed the entries, so a repeat finds no capture and the listener is
    // not called again.
    EXPECT_EQ(-1, m_engine->HandleCaptureResult(nSeq, &info)) << "a second completion";
    m_engine->Drain();
    EXPECT_EQ(1u, m_listener.Singles().size());
}

// Result and data are reported apart. An error gives a failed result and length 0; an empty
// picture is a success of length 0; a picture with a leading zero is a success that keeps its
// length of 4 but has no data.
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
        // Changing the array after Record is fine, because the record holds a pointer to it. The
        // byte is set in every round, so the zero of one case cannot leak into another.
        m_bytes[0] = c.first;
        const size_t n = m_listener.Singles().size();
        EXPECT_EQ(0, m_engine->HandleCaptureResult(nSeq, &info)) << c.what;
        m_engine->Drain();
        ASSERT_EQ(n + 1, m_listener.Singles().size()) << c.what;
        const auto got = m_listener.Singles().back();
        EXPECT_EQ(c.nResult, got.nResult) << c.what;
        EXPECT_FALSE(got.bHasData) << c.what;
        EXPECT_EQ(c.nLenSeen, got.nLen) << c.what;
    }
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

// The fake is made to hand out number 5 twice. Entries are found by that number, so a second
// capture under it could not be told from the first; it gets -1 and leaves the pending count at 1.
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
// handed over once the capture is recorded, not dropped; its listener is
// called on the lane, not inside the host's call.
class SnapnookEarlyCompletionTest
    : public SnapnookFixture,
      public ::testing::WithParamInterface<FakeRenderComponent::Mode> {
protected:
    // The parameter is the fake's mode: kSync completes on the calling thread inside the capture
    // call, kBeforeReturn on another thread before the call returns.
    SnapnookEarlyCompletionTest() : SnapnookFixture(GetParam()) {}
};

TEST_P(SnapnookEarlyCompletionTest, SingleCaptureIsDeliveredOnce) {
    const int nSeq = m_engine->CaptureSingle(&m_listener, 1, 0);
    ASSERT_GE(nSeq, 0);
    // No timed wait is needed: the completion came before CaptureSingle returned, so it has been
    // posted by now and Drain waits until it is delivered.
    m_engine->Drain();
    ASSERT_EQ(1u, m_listener.Singles().size());
    const auto got = m_listener.Singles()[0];
    EXPECT_EQ(nSeq, got.nSeq);
    EXPECT_EQ(m_render.SentBytes(nSeq), got.bytes);
    EXPECT_NE(std::this_thread::get_id(), got.thread);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

TEST_P(SnapnookEarlyCompletionTest, RequestOfOnePictureIsStoredAndReported) {
    // A count of one means that the picture taken at the start is also the last, so the report
    // comes without moving the clock.
    ASSERT_EQ(0, m_engine->SetCaptureParam(2, 1));
    const int nId = StartRequest();
    ASSERT_EQ(1, nId);
    m_engine->Drain();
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

// A host's own lock, which it holds across a capture call and which its
// listener takes too. Not recursive: taken again on the thread holding it,
// it waits out its timeout, as the deadlock would.
class HostLock {
public:
    // m_mutex is held just long enough to look at the flag; m_bHeld is the lock itself. A
    // std::timed_mutex could not serve here, since trying it again on the thread that owns it is
    // undefined.
    void Lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return !m_bHeld; });
        m_bHeld = true;
    }
    bool TryLockFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A false return means the flag was still set when the time ran out; the lock is then not
        // taken and must not be released.
        if (!m_cond.wait_for(lock, timeout, [this] { return !m_bHeld; })) return false;
        m_bHeld = true;
        return true;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bHeld = false;
        }
        // Notified after m_mutex is free, so a woken waiter can take it at once.
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bHeld = false;  // guarded by m_mutex
};

TEST_P(SnapnookEarlyCompletionTest, AHostLockHeldAcrossTheCallIsFreeForItsListener) {
    HostLock hostLock;
    std::atomic<int> nTaken{0}, nStuck{0};
    m_listener.SetHook([&] {
        // On the lane this waits at most until the host releases its lock after the call. Inside
        // the host's call nobody could release it, and the two seconds would run out.
        if (hostLock.TryLockFor(std::chrono::milliseconds(2000))) {
            ++nTaken;
            hostLock.Unlock();
        } else {
            ++nStuck;
        }
    });
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"single capture completed early", [&] { return m_engine->CaptureSingle(&m_listener, 1, 0); }},
        {"request completed early", [&] { return StartRequest(); }},
        {"request whose only picture cannot start",
         [&] {
             // The failing call is given by its index among all captures so far. The present count
             // is the index of the next one, which is the request's only picture.
             m_render.FailCapture(static_cast<int>(m_render.Calls().size()), -1);
             return StartRequest();
         }},
    };
    int nCalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostLock.Lock();
        const int nResult = c.call();
        // Released before anything is asserted, since a failing ASSERT leaves the test at once and
        // the lane may be waiting for this lock.
        hostLock.Unlock();
        ASSERT_GE(nResult, 0);
        ++nCalls;
        m_engine->Drain();
        // nCalls goes up by one with each case, because each of them calls the listener exactly
        // once, the failed request included.
        EXPECT_EQ(nCalls, nTaken.load());
        EXPECT_EQ(0, nStuck.load()) << "the listener ran inside the host's call";
    }
    // The hook refers to locals of this test, so it is removed before they go.
    m_listener.SetHook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, SnapnookEarlyCompletionTest,
                         ::testing::Values(FakeRenderComponent::kSync,
                                           FakeRenderComponent::kBeforeReturn),
                         [](const ::testing::TestParamInfo<FakeRenderComponent::Mode>& info) {
                             // The returned name becomes the suffix of the test name, so it may
                             // contain letters and digits only.
                             return info.param == FakeRenderComponent::kSync ? "InsideCapture"
                                                                             : "OtherThread";
                         });

TEST(SnapnookFolderTest, DefaultFolderIsTheCurrentDirectoryAndPicture) {
    picrec_test::TempDir dir;
    // The engine is given no picture path, so the folder has to come from the process's current
    // directory, which this object changes for the scope.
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
    // The separators are backslashes on every platform; turning them into a real path is left to
    // the storage, a mock here.
    const std::string expected = dir.path() + "\\Picture\\";
    EXPECT_CALL(files, SavePicture(1, _, _, StrEq(expected), _, 0)).WillOnce(Return(0));
    // The folder in the catalogue record must be the same string the storage was given, or the row
    // would point elsewhere.
    EXPECT_CALL(db, AddPicInfo(_)).WillOnce([&](ZNT::PicCaptureInfo* p) {
        EXPECT_EQ(expected, p->szFilePath);
        return 0;
    });
    ASSERT_GT(engine->CaptureContinuous(&listener, 1, 1, "", "", "", "", "", 1), 0);
    // Writing, cataloguing and reporting happen on the lane, so the mocks and the listener are
    // checked after it has run empty.
    engine->Drain();
    EXPECT_EQ(1u, listener.ContinuousReports().size());
    engine->Uninit();
    render.Stop();
}

}  // namespace

namespace {

using picrec_test::EngineLockProbe;
using picrec_test::FakeRenderComponent;
using picrec_test::SnapnookFixture;

class SnapnookRequestTest : public SnapnookFixture {
protected:
    explicit SnapnookRequestTest(FakeRenderComponent::Mode mode = FakeRenderComponent::kAsync,
                                 int nWorkers = 1)
        : SnapnookFixture(mode, nWorkers) {}

    void Ticks(int n) {
        // One tick is 1000 ms of test time. Moving in single steps gives the timer its pass at
        // each second.
        for (int i = 0; i < n; ++i) m_clock.Advance(1000);
    }
    // Captures made so far, by clock time in ms since the start.
    std::vector<int64_t> CaptureTimes(int nPort = 0) {
        // Filled from the captures the fake recorded; port 0 stands for all ports.
        std::vector<int64_t> times;
        for (const auto& call : m_render.Calls()) {
            if (nPort == 0 || call.nPort == nPort) times.push_back(call.nMonoMs);
        }
        return times;
    }
};

// The defaults are an interval of two ticks and a count of three. The first picture is taken at
// once, the next ones at 2000 and 4000 ms, which is why the first tick must not add a capture.
TEST_F(SnapnookRequestTest, DefaultRequestTakesThreePicturesTwoTicksApartAndReportsOnce) {
    // Late enough for the capture to be registered first: a completion that
    // comes before it is held and handed over by the issuing thread instead.
    m_render.SetDelayMs(30);
    const int nId = StartRequest(1, 1, "Gate", "Cam1/East", 1);
    ASSERT_EQ(1, nId);
    // Completions arrive in real time while the test clock jumps. Waiting before each step keeps
    // the order of pictures and times the same in every run.
    ASSERT_TRUE(m_render.WaitDelivered(1));
    Ticks(1);
    EXPECT_EQ(1u, CaptureTimes().size());
    Ticks(1);
    ASSERT_TRUE(m_render.WaitDelivered(2));
    Ticks(2);
    ASSERT_TRUE(m_render.WaitDelivered(3));
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    EXPECT_EQ((std::vector<int64_t>{0, 2000, 4000}), CaptureTimes());

    const auto report = m_listener.ContinuousReports()[0];
    EXPECT_EQ(nId, report.nIndex);
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    EXPECT_NE(std::this_thread::get_id(), report.thread) << "delivered on the lane";
    // The clock starts at 14:05:09 and the seconds rise by two with each picture. The slash of the
    // channel title becomes an underscore in the name, as it would otherwise split the path; the
    // record further down keeps the title as given.
    const char* names[] = {"Gate_Cam1_East_main_20210303140509", "Gate_Cam1_East_main_20210303140511",
                           "Gate_Cam1_East_main_20210303140513"};
    const auto saved = Saved();
    const auto rows = Rows();
    ASSERT_EQ(3u, report.infos.size());
    ASSERT_EQ(3u, saved.size());
    ASSERT_EQ(3u, rows.size());
    const auto calls = m_render.Calls();
    for (int i = 0; i < 3; ++i) {
        const ZNT::PicCaptureInfo& info = report.infos[i];
        EXPECT_EQ(std::string(names[i]) + ".jpg", info.szFileName);
        // The storage gets the name without an extension, the record gets it with .jpg added.
        EXPECT_EQ(names[i], saved[i].name);
        EXPECT_EQ(saved[i].folder, info.szFilePath);
        EXPECT_EQ(m_render.SentBytes(calls[i].nSeq), saved[i].bytes);
        EXPECT_EQ(0, saved[i].nCodeFlag);
        EXPECT_EQ(static_cast<int>(saved[i].bytes.size()), info.nLenth);
        // 1614780309 is 2021-03-03 14:05:09 UTC, the time in the first name; the third picture has
        // 1614780313.
        EXPECT_EQ(1614780309 + 2 * i, info.nFinishTime);
        EXPECT_EQ(1, info.nType);
        EXPECT_EQ(0, info.nID);
        EXPECT_STREQ("dept", info.szDeptID);
        EXPECT_STREQ("dev", info.szDevID);
        EXPECT_STREQ("chnl", info.szChnlID);
        EXPECT_STREQ("Cam1/East", info.szChnlTitle);
        EXPECT_STREQ(info.szFileName, rows[i].szFileName);
    }
    // Six more ticks would be time for several pictures if the request were still running.
    Ticks(6);
    EXPECT_EQ(3u, CaptureTimes().size()) << "no picture after the last";
    EXPECT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

TEST_F(SnapnookRequestTest, AFailedWriteOrInsertMakesTheReportFailedWithAllRecords) {
    struct Case {
        const char* what;
        int nFailSave;
        int nAddResult;
    } cases[] = {{"first write", 0, 0}, {"second write", 1, 0}, {"insert", -1, -2}};
    size_t nReports = 0;
    for (const Case& c : cases) {
        // The failing write is given by its index over all writes, so the offset of the case is
        // added to the number made so far; -1 lets all succeed.
        FailSaveAt(c.nFailSave < 0 ? -1 : static_cast<int>(Saved().size()) + c.nFailSave);
        SetAddResult(c.nAddResult);
        ASSERT_GT(StartRequest(), 0);
        // The previous request's timing entries take one tick of their own.
        Ticks(6);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1)) << c.what;
        // One bad step fails the whole report, yet all three records are in it and all three rows
        // are tried: 3, 6 and 9 over the cases.
        const auto report = m_listener.ContinuousReports()[nReports++];
        EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult) << c.what;
        EXPECT_EQ(3u, report.infos.size()) << c.what;
        // A failed write is still catalogued.
        EXPECT_EQ(3 * nReports, Rows().size()) << c.what;
    }
}

TEST_F(SnapnookRequestTest, CountDecidesThePicturesOfARequest) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    ASSERT_EQ(1, StartRequest());
    // No tick is needed for a single picture, as it is taken when the request starts.
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    EXPECT_EQ(1u, m_listener.ContinuousReports()[0].infos.size());

    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 5));
    ASSERT_EQ(2, StartRequest());
    // Nine ticks: enough for the five pictures, short of the capture timeout
    // (the completions come in real time).
    Ticks(9);
    ASSERT_TRUE(m_listener.WaitContinuous(2));
    EXPECT_EQ(5u, m_listener.ContinuousReports()[1].infos.size());
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, m_listener.ContinuousReports()[1].nResult);
}

TEST_F(SnapnookRequestTest, ChangingTheCountLetsRunningRequestsFinishByTheirOwnSize) {
    for (int nNewCount : {1, 5}) {
        SCOPED_TRACE(nNewCount);
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, 3));
        const size_t nReports = m_listener.ContinuousReports().size();
        const size_t nCalls = m_render.Calls().size();
        ASSERT_GT(StartRequest(), 0);
        // Changed after the request has started with a count of three. It must still take and
        // report three, whether the new count is smaller, which could end it early, or larger,
        // which could keep it waiting.
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, nNewCount));
        Ticks(8);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        EXPECT_EQ(nCalls + 3, m_render.Calls().size());
        EXPECT_EQ(3u, m_listener.ContinuousReports().back().infos.size());
    }
}

TEST_F(SnapnookRequestTest, ParametersBelowOneAreRefusedAndTheOldOnesStay) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 2));
    // Each pair has at least one value below one. Where the other is valid, as in 0 and 3, it must
    // not be taken over alone.
    const int bad[][2] = {{0, 3}, {1, 0}, {-1, 1}, {1, -4}, {0, 0}};
    for (const auto& p : bad) EXPECT_EQ(-1, m_engine->SetCaptureParam(p[0], p[1])) << p[0] << p[1];
    ASSERT_EQ(1, StartRequest());
    ASSERT_TRUE(m_render.WaitDelivered(1));
    Ticks(1);
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    // Two pictures one tick apart: both old values are still in force.
    EXPECT_EQ((std::vector<int64_t>{0, 1000}), CaptureTimes());
    EXPECT_EQ(2u, m_listener.ContinuousReports()[0].infos.size());
}

// A picture that fails still counts towards the three, so the request ends and reports once
// instead of waiting for it. When one capture cannot start, the other two are stored; without a
// video size, or with a render error on each capture, none is.
TEST_F(SnapnookRequestTest, PicturesThatCannotBeStartedOrFailCountAsFailedOnes) {
    struct Case {
        const char* what;
        int nFailCall;   // CapturePicture call that returns -1; -1 none
        int nSizeResult;
        int nError;
        size_t nStored;  // pictures written and catalogued
    } cases[] = {
        {"first not started", 0, 0, 0, 2},
        {"middle not started", 1, 0, 0, 2},
        {"last not started", 2, 0, 0, 2},
        {"no video size", -1, -1, 0, 0},
        {"render error", -1, 0, 4, 0},
    };
    size_t nReports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t nCalls = m_render.Calls().size();
        const size_t nRows = Rows().size();
        // The offset within the request becomes an index over all captures, since the fake counts
        // on across the cases.
        if (c.nFailCall >= 0) m_render.FailCapture(static_cast<int>(nCalls) + c.nFailCall, -1);
        m_render.SetVideoSize(4, 4, c.nSizeResult);
        m_render.SetError(c.nError);
        ASSERT_GT(StartRequest(), 0);
        Ticks(6);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        const auto report = m_listener.ContinuousReports()[nReports++];
        EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
        ASSERT_EQ(3u, report.infos.size());
        size_t nNamed = 0;
        // A failed picture leaves a record with an empty file name, so the named records are the
        // stored ones.
        for (const auto& info : report.infos) nNamed += info.szFileName[0] != '\0';
        EXPECT_EQ(c.nStored, nNamed);
        EXPECT_EQ(nRows + c.nStored, Rows().size());
        // Time for a second report to show up, if a late step produced one.
        Ticks(4);
        m_engine->Drain();
        EXPECT_EQ(nReports, m_listener.ContinuousReports().size()) << "reported exactly once";
        EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    }
    EXPECT_TRUE(m_listener.Singles().empty());
}

class SnapnookManualRequestTest : public SnapnookRequestTest {
protected:
    // With kManual a capture completes when the test calls Complete with its number, so order and
    // delay are the test's choice.
    SnapnookManualRequestTest() : SnapnookRequestTest(FakeRenderComponent::kManual) {}
};

// The third picture is completed first, then the first, then the second. The report depends on how
// many have come in, not on whether the last one is there.
TEST_F(SnapnookManualRequestTest, OutOfOrderCompletionsAreAllCollectedBeforeTheReport) {
    ASSERT_EQ(1, StartRequest());
    Ticks(4);
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    ASSERT_TRUE(m_render.Complete(calls[2].nSeq));
    ASSERT_TRUE(m_render.Complete(calls[0].nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(2));
    EXPECT_TRUE(m_listener.ContinuousReports().empty());
    ASSERT_TRUE(m_render.Complete(calls[1].nSeq));
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    ASSERT_TRUE(m_render.WaitDelivered(3));
    const auto report = m_listener.ContinuousReports()[0];
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    EXPECT_EQ(3u, report.infos.size());
    EXPECT_TRUE(m_listener.Singles().empty()) << "no picture of the request went astray";
}

TEST_F(SnapnookManualRequestTest, ACompletionThatNeverComesFailsItsPictureAfterTenTicks) {
    // A request of three pictures one tick apart whose first completion is
    // lost, and a single capture that is never completed either.
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 3));
    ASSERT_EQ(1, StartRequest());
    // The single capture uses port 9, so that the request's captures can be picked out by port 1
    // below.
    const int nSingle = m_engine->CaptureSingle(&m_listener, 9, 1);
    ASSERT_GE(nSingle, 0);
    Ticks(2);
    std::vector<FakeRenderComponent::CaptureCall> calls;
    for (const auto& call : m_render.Calls()) {
        if (call.nPort == 1) calls.push_back(call);
    }
    ASSERT_EQ(3u, calls.size());
    ASSERT_TRUE(m_render.Complete(calls[2].nSeq));
    ASSERT_TRUE(m_render.Complete(calls[1].nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(2));

    // The first picture and the single capture both started at 0 ms. After 2 + 7 ticks they are
    // nine seconds old and must still be pending; the next tick gives both up.
    Ticks(7);  // nine ticks since the first capture
    m_engine->Drain();
    EXPECT_TRUE(m_listener.ContinuousReports().empty());
    EXPECT_TRUE(m_listener.Singles().empty());
    EXPECT_EQ(2, m_engine->GetPendingCaptureCount());

    Ticks(1);  // the tenth
    m_engine->Drain();
    ASSERT_EQ(1u, m_listener.ContinuousReports().size());
    const auto report = m_listener.ContinuousReports()[0];
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
    ASSERT_EQ(3u, report.infos.size());
    EXPECT_STREQ("", report.infos[2].szFileName) << "the lost picture comes last, unnamed";
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(nSingle, m_listener.Singles()[0].nSeq);
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.Singles()[0].nResult);
    EXPECT_FALSE(m_listener.Singles()[0].bHasData);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    // Given up is not freed: the render component may still write into these two buffers, so they
    // are kept apart until their completions come.
    EXPECT_EQ(2, m_engine->GetAbandonedBufferCount()) << "still lent to the render component";
    EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    EXPECT_EQ(2u, Rows().size());

    // The completions arrive after all: dropped, nothing is reported twice.
    ASSERT_TRUE(m_render.Complete(calls[0].nSeq));
    ASSERT_TRUE(m_render.Complete(nSingle));
    ASSERT_TRUE(m_render.WaitDelivered(4));
    EXPECT_EQ(0, m_engine->GetAbandonedBufferCount()) << "released with their completions";
    // More than another full timeout passes, so neither the late completions nor the timer can
    // cause a second report.
    Ticks(12);
    m_engine->Drain();
    EXPECT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(2u, Rows().size());
    EXPECT_EQ(2u, Saved().size());
}

// A render component that keeps the buffer it was lent and fills it only
// when it completes the capture, after the engine gave the capture up: the
// fill lands in memory still lent (the sanitizer build sees any write into
// freed memory), and the buffer goes with that completion.
TEST_F(SnapnookManualRequestTest, ABufferFilledAfterTheTimeoutIsStillLentUntilItsCompletion) {
    m_render.SetLateFill(true);
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    const int nSingle = m_engine->CaptureSingle(&m_listener, 1, 0);
    ASSERT_GE(nSingle, 0);
    // Port and type differ from the single capture's, so two buffers of different kinds are lent
    // at the same time.
    ASSERT_EQ(1, StartRequest(2, 2));
    const auto calls = m_render.Calls();
    ASSERT_EQ(2u, calls.size());

    Ticks(10);
    m_engine->Drain();
    // The failed reports come at the timeout, as before.
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.Singles()[0].nResult);
    ASSERT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.ContinuousReports()[0].nResult);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
    EXPECT_EQ(2, m_engine->GetAbandonedBufferCount());

    // The fake fills each buffer now, long after the failure was reported, and then calls back;
    // that callback is what releases the memory.
    for (const auto& call : calls) ASSERT_TRUE(m_render.Complete(call.nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(2));
    EXPECT_EQ(0, m_engine->GetAbandonedBufferCount());
    m_engine->Drain();
    EXPECT_EQ(1u, m_listener.Singles().size()) << "the late completion is dropped";
    EXPECT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_TRUE(Saved().empty());
}

TEST_F(SnapnookManualRequestTest, ABufferNeverGivenBackGoesAtUninitOnceTheCallbackIsCleared) {
    m_render.SetLateFill(true);
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 1), 0);
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 2), 0);
    // Both captures started at 0 ms, so ten ticks give up both.
    Ticks(10);
    EXPECT_EQ(2, m_engine->GetAbandonedBufferCount());
    ASSERT_TRUE(m_render.HasCallback());
    // The order inside Uninit matters: the callback is cleared first, and after that the buffers
    // may go, because no completion can arrive to release them.
    EXPECT_EQ(0, m_engine->Uninit());
    EXPECT_FALSE(m_render.HasCallback()) << "the render component no longer calls back";
    EXPECT_EQ(0, m_engine->GetAbandonedBufferCount());
    EXPECT_EQ(2u, m_listener.Singles().size()) << "Uninit waited for the failed reports";
}

// Buffers the render component keeps after their captures were given up are
// never freed under it, so their memory is bounded by refusing new captures.
TEST_F(SnapnookManualRequestTest, WhileGivenUpBuffersHoldTheBoundNoCaptureStarts) {
    // JPEG buffers of 8192 x 4096 x 3 / 2 bytes: 48 MiB each.
    m_render.SetVideoSize(4096, 8192);
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    const size_t nBuffer = static_cast<size_t>(ZNT::CSnapnook::GetPicBuffSize(1, 4096, 8192));
    // One buffer of 48 MiB has to stay below the bound and two, 96 MiB, have to reach it. If the
    // constant moves out of that range, the test stops here instead of failing further down for no
    // clear reason.
    ASSERT_LT(nBuffer, ZNT::CSnapnook::kMaxAbandonedBytes);
    ASSERT_GE(2 * nBuffer, ZNT::CSnapnook::kMaxAbandonedBytes);
    const int nFirst = m_engine->CaptureSingle(&m_listener, 1, 1);
    ASSERT_GE(nFirst, 0);
    Ticks(10);
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 1), 0) << "one buffer is below the bound";
    // The timeout counts from each capture's own start, so the second one needs ten ticks of its
    // own.
    Ticks(10);
    ASSERT_EQ(2, m_engine->GetAbandonedBufferCount());
    const size_t nCalls = m_render.Calls().size();

    EXPECT_EQ(-1, m_engine->CaptureSingle(&m_listener, 1, 1));
    // The request itself is accepted and gets its id. Its one picture cannot start, so it is
    // reported as failed without a call to the render component.
    ASSERT_EQ(1, StartRequest());
    m_engine->Drain();
    EXPECT_EQ(nCalls, m_render.Calls().size()) << "the render component was not asked";
    ASSERT_EQ(1u, m_listener.ContinuousReports().size()) << "the request's picture failed";
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.ContinuousReports()[0].nResult);

    ASSERT_TRUE(m_render.Complete(nFirst));
    ASSERT_TRUE(m_render.WaitDelivered(1));
    // One completion gives back 48 MiB and leaves 48 held, so captures are accepted again.
    EXPECT_EQ(1, m_engine->GetAbandonedBufferCount());
    EXPECT_GE(m_engine->CaptureSingle(&m_listener, 1, 1), 0) << "below the bound again";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Read by the allocation test further down, which skips itself in such a build.
#define PICREC_SANITIZED_BUILD 1
#endif

#if defined(_WIN32)
// Windows has no limit of a process's own address space to set from inside
// (a 64-bit process commits 1 GiB without trouble), so the failing
// allocation cannot be made there.
#define PICREC_NO_ADDRESS_SPACE_LIMIT 1
#else
// The address space the process may still grow by is cut to 256 MiB for one
// scope, so a larger allocation fails; restored afterwards.
class ScopedAddressSpaceLimit {
public:
    ScopedAddressSpaceLimit() {
        // m_bSet first means that the old limit is known and the present size could be read, and
        // from the last line on that the new limit is in force.
        m_bSet = getrlimit(RLIMIT_AS, &m_old) == 0;
        long nPages = 0;
        // The first number in statm is the size of the process's address space in pages. With
        // 50,000 pages of 4096 bytes the limit becomes 204,800,000 + 268,435,456 bytes.
        std::FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%ld", &nPages) != 1) m_bSet = false;
        if (f) std::fclose(f);
        if (!m_bSet) return;
        // Starting from the old values leaves the hard limit alone. Lowering just the soft one is
        // what allows the destructor to raise it again.
        rlimit limit = m_old;
        limit.rlim_cur = static_cast<rlim_t>(nPages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (256u << 20);
        m_bSet = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~ScopedAddressSpaceLimit() {
        // Without a limit in force there is nothing to restore, and m_old may not have been read.
        if (m_bSet) setrlimit(RLIMIT_AS, &m_old);
    }
    bool IsSet() const { return m_bSet; }

private:
    rlimit m_old{};
    bool m_bSet = false;
};
#endif

TEST_F(SnapnookManualRequestTest, ACopyThatCannotBeAllocatedIsAFailedPictureNotAnException) {
#if defined(PICREC_SANITIZED_BUILD)
    GTEST_SKIP() << "the sanitizers reserve their address space up front";
#elif defined(PICREC_NO_ADDRESS_SPACE_LIMIT)
    GTEST_SKIP() << "no address-space limit to make the copy fail on this platform";
#else
    const int nSeq = m_engine->CaptureSingle(&m_listener, 1, 1);
    ASSERT_GE(nSeq, 0);
    // A completion claiming 1 GiB; only its first byte is ever read when the
    // copy cannot be made.
    unsigned char bytes[16] = {0xFF, 0xD8};
    ZNT::CaptureCallbackInfo info{};
    info.nSeq = nSeq;
    info.nEvent = 1;
    info.nState = 2;
    info.pData = bytes;
    // The claimed length is far beyond the 16 bytes that exist, so the copy must fail at its
    // allocation, before any byte is read from the array's end on.
    info.nLen = 1 << 30;
    info.nType = 1;
    // Starts at a value other than 0, so that the 0 expected below can only come from the
    // callback.
    int nResult = -2;
    {
        ScopedAddressSpaceLimit limit;
        // Stops the test if the limit is not in force: the allocation might then succeed and the
        // copy would run past the small array.
        ASSERT_TRUE(limit.IsSet());
        nResult = ZNT::CSnapnook::CaptureCallback(0, &info, m_engine.get());
    }
    // The callback still answers 0: the failed allocation shows in the listener's result and not
    // in the render component's thread.
    EXPECT_EQ(0, nResult);
    m_engine->Drain();
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.Singles()[0].nResult);
    EXPECT_FALSE(m_listener.Singles()[0].bHasData);
    EXPECT_EQ(0, m_listener.Singles()[0].nLen);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
#endif
}

// If an empty slot of the request were marked by 0, the completion of capture 0 would be taken for
// one of its pictures and be stored. It must reach the single listener and leave the request
// running.
TEST_F(SnapnookManualRequestTest, SequenceNumberZeroIsNotTakenForAnUnfilledSlot) {
    m_render.SetFirstSeq(0);
    ASSERT_EQ(0, m_engine->CaptureSingle(&m_listener, 1, 1));
    ASSERT_EQ(1, StartRequest());  // slot 0 gets 1; slots 1 and 2 unfilled
    ASSERT_TRUE(m_render.Complete(0));
    ASSERT_TRUE(m_listener.WaitSingles(1));
    EXPECT_EQ(0, m_listener.Singles()[0].nSeq);
    EXPECT_TRUE(Saved().empty());
    EXPECT_EQ(1, m_engine->GetRunningRequestCount());
}

TEST_F(SnapnookManualRequestTest, RequestIdsSkipRequestsStillRunningAndRunOutAtAHundred) {
    // Request 50 takes one picture, the others three; all stay pending.
    for (int i = 1; i <= 100; ++i) {
        // The count is read when a request starts, so setting it before each one gives request 50
        // a single picture and the rest three.
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, i == 50 ? 1 : 3));
        ASSERT_EQ(i, StartRequest(i)) << i;
    }
    EXPECT_EQ(-1, StartRequest(101)) << "100 running";
    // The clock does not move, so each running request has taken its first picture and no more:
    // 100 captures for 100 requests.
    EXPECT_EQ(100u, m_render.Calls().size()) << "the refused request took no picture";

    int nSeq50 = -1;
    for (const auto& call : m_render.Calls()) {
        // Each request was started on the port equal to its id, which makes the capture of request
        // 50 easy to find.
        if (call.nPort == 50) nSeq50 = call.nSeq;
    }
    ASSERT_TRUE(m_render.Complete(nSeq50));
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    EXPECT_EQ(50, m_listener.ContinuousReports()[0].nIndex);
    // The search goes on after 100 at 1, passes 49 ids still in use and stops at the one just
    // freed. With that the hundred are taken again, and the next request is refused.
    EXPECT_EQ(50, StartRequest(102)) << "ids 1 to 49 still run";
    EXPECT_EQ(-1, StartRequest(103));
}

class SnapnookSyncRequestTest : public SnapnookRequestTest {
protected:
    // In this mode every capture is complete when the call returns, so Drain is enough and no test
    // below waits for a delivery.
    SnapnookSyncRequestTest() : SnapnookRequestTest(FakeRenderComponent::kSync) {}
};

TEST_F(SnapnookSyncRequestTest, TheHundredAndFirstRequestGetsIdOneAgain) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(2, 1));
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(i, StartRequest());
        // Its id is free once its report is out.
        m_engine->Drain();
    }
    // After 100 the numbering starts again at 1, and the request after it gets 2: freed ids are
    // handed out in turn, not the lowest one each time.
    EXPECT_EQ(1, StartRequest());
    m_engine->Drain();
    EXPECT_EQ(2, StartRequest());
    m_engine->Drain();
    EXPECT_EQ(102u, m_listener.ContinuousReports().size());
}

TEST_F(SnapnookSyncRequestTest, TwoRequestsAdvanceOneRequestPerTick) {
    ASSERT_EQ(1, StartRequest(1));
    ASSERT_EQ(2, StartRequest(2));
    Ticks(10);
    m_engine->Drain();
    // Both requests are due for their second picture at 2000 ms, but a timer pass serves one
    // request: the first is served then, the second at 3000.
    EXPECT_EQ((std::vector<int64_t>{0, 2000, 4000}), CaptureTimes(1));
    EXPECT_EQ((std::vector<int64_t>{0, 3000, 7000}), CaptureTimes(2));
    ASSERT_EQ(2u, m_listener.ContinuousReports().size());
    EXPECT_EQ(1, m_listener.ContinuousReports()[0].nIndex);
    EXPECT_EQ(2, m_listener.ContinuousReports()[1].nIndex);
}

TEST_F(SnapnookSyncRequestTest, AfterUninitRequestsNoLongerAdvance) {
    ASSERT_EQ(1, StartRequest());
    m_engine->Uninit();
    Ticks(10);
    EXPECT_EQ(1u, m_render.Calls().size());
    // The first picture was completed and two are missing; with the timer stopped, nothing can
    // finish the request or fail it.
    EXPECT_EQ(1, m_engine->GetRunningRequestCount()) << "kept, not reported";
}

TEST_F(SnapnookManualRequestTest, PendingWorkIsReleasedWithTheEngine) {
    // Left pending at destruction: a single capture, a request with one of its
    // three pictures completed, and its other captures. The leak check of the
    // sanitizer build sees anything not released.
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 0), 0);
    ASSERT_EQ(1, StartRequest());
    // Two ticks bring the request to its second picture, so the captures are the single one, then
    // the request's first and second.
    Ticks(2);
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    ASSERT_TRUE(m_render.Complete(calls[1].nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(1));
    m_engine->Drain();
    // Left over are the single capture and the request's second picture; the completed one has its
    // row already.
    EXPECT_EQ(2, m_engine->GetPendingCaptureCount());
    EXPECT_EQ(1, m_engine->GetRunningRequestCount());
    EXPECT_EQ(1u, Rows().size());
}

// The render component's callback copies and posts; it never waits for the
// catalogue, however long another holds it (here: an insert that does not
// return until the test lets it).
TEST_F(SnapnookRequestTest, TheRenderCallbackReturnsWhileTheCatalogueIsLocked) {
    std::mutex mutex;
    std::condition_variable cond;
    bool bLocked = true;  // guarded by mutex
    auto unlock = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            bLocked = false;
        }
        cond.notify_all();
    };
    // Runs the unlock on every way out, a failed ASSERT included, so the lane is not left waiting
    // in the insert when the fixture is taken down.
    struct ScopeExit {
        std::function<void()> f;
        ~ScopeExit() { f(); }
    } unlockAtEnd{unlock};
    ON_CALL(m_db, AddPicInfo(_)).WillByDefault([&](ZNT::PicCaptureInfo*) {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait has an end of its own, so a mistake in the test cannot hang the run.
        cond.wait_for(lock, std::chrono::seconds(20), [&] { return !bLocked; });
        return 0;
    });
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    m_render.SetDelayMs(0);
    const int kRequests = 3, kSingles = 2;
    for (int i = 0; i < kRequests; ++i) ASSERT_GT(StartRequest(), 0);
    for (int i = 0; i < kSingles; ++i) ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 1), 0);

    // Five callbacks have to return within five seconds while the first insert blocks the lane.
    // One that waited for the insert would need up to 20.
    ASSERT_TRUE(m_render.WaitDelivered(kRequests + kSingles, 5000))
        << "a callback waits for the catalogue";
    const auto micros = m_render.CallbackMicros();
    // The list cannot be empty here, as five deliveries have just been waited for.
    const int64_t nWorst = *std::max_element(micros.begin(), micros.end());
    // A few milliseconds at most; the bound leaves room for sanitizer builds.
    EXPECT_LT(nWorst, 100000) << "worst callback " << nWorst << " us";
    EXPECT_TRUE(m_listener.ContinuousReports().empty()) << "reported before its row is in";

    unlock();
    ASSERT_TRUE(m_listener.WaitContinuous(kRequests));
    ASSERT_TRUE(m_listener.WaitSingles(kSingles));
    for (const auto& report : m_listener.ContinuousReports())
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    EXPECT_EQ(static_cast<size_t>(kRequests), Saved().size());
}

// The lane holds at most its bound of picture copies: a picture past it is
// reported failed in its turn, not lost.
TEST_F(SnapnookRequestTest, PicturesPastTheLanesBoundAreReportedFailed) {
    std::mutex mutex;
    std::condition_variable cond;
    bool bLocked = true;  // guarded by mutex
    auto unlock = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            bLocked = false;
        }
        cond.notify_all();
    };
    struct ScopeExit {
        std::function<void()> f;
        ~ScopeExit() { f(); }
    } unlockAtEnd{unlock};
    // Counts the inserts that have finished, from the lane's thread, hence atomic.
    std::atomic<int> nRows{0};
    ON_CALL(m_db, AddPicInfo(_)).WillByDefault([&](ZNT::PicCaptureInfo*) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait_for(lock, std::chrono::seconds(20), [&] { return !bLocked; });
        ++nRows;
        return 0;
    });
    // BMP pictures of 2048 x 2048: 16 MiB and 54 bytes each, so four pass
    // the bound of 64 MiB.
    m_render.SetVideoSize(2048, 2048);
    m_render.SetDelayMs(0);
    // 16,777,270 bytes: three make 50,331,810, four make 67,109,080, which is 216 over the 64 MiB
    // of 67,108,864.
    const size_t nPicture = 2048u * 2048u * 4u + 54u;
    ASSERT_GT(4 * nPicture, ZNT::CPictureLane::kDefaultMaxQueuedBytes);
    ASSERT_LE(3 * nPicture, ZNT::CPictureLane::kDefaultMaxQueuedBytes);
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    const int kRequests = 5;
    for (int i = 1; i <= kRequests; ++i) {
        ASSERT_EQ(i, StartRequest(1, 0));
        // Waiting for each delivery fixes the order in which the lane gets the pictures, so it is
        // known which ones find it full.
        ASSERT_TRUE(m_render.WaitDelivered(i));
    }
    unlock();
    ASSERT_TRUE(m_listener.WaitContinuous(kRequests));
    const auto reports = m_listener.ContinuousReports();
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(i + 1, reports[i].nIndex) << "in the order they came";
        // The first picture is held in its insert and its bytes still count, or the fourth would
        // find room. The fourth and the fifth therefore fail, but are reported after the first
        // three.
        EXPECT_EQ(i < 3 ? ZNT::PIC_CAPTURE_OK : ZNT::PIC_CAPTURE_FAILED, reports[i].nResult) << i;
    }
    // The two pictures without a copy have nothing to store and get no row.
    EXPECT_EQ(3, nRows.load());
}

// Completions on three render threads at once, single captures and requests
// from four host threads, the timer moving on the test's thread.
class SnapnookConcurrencyTest : public SnapnookRequestTest {
protected:
    SnapnookConcurrencyTest() : SnapnookRequestTest(FakeRenderComponent::kAsync, 3) {}
};

TEST_F(SnapnookConcurrencyTest, NoEngineLockIsHeldWhileListenersFilesOrRowsAreCalled) {
    EngineLockProbe probe(m_engine.get());
    // Whatever the outcome, nothing calls the probe once it goes.
    struct ScopeExit {
        std::function<void()> f;
        ~ScopeExit() { f(); }
    } unhook{[&] {
        // The sources of calls are cut first, the listener's hook and the render threads, and the
        // fixture's pointer to the probe last. This object is declared after the probe, so it runs
        // before the probe is destroyed.
        m_listener.SetHook(nullptr);
        m_render.Stop();
        m_pProbe = nullptr;
    }};
    m_pProbe = &probe;
    m_listener.SetHook([&] { probe.Probe(); });
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 2), 0);
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 2));
    ASSERT_EQ(1, StartRequest());
    // One delivery is the single capture, the other the request's first picture; the tick after it
    // brings the second.
    ASSERT_TRUE(m_render.WaitDelivered(2, 30000));
    Ticks(1);
    ASSERT_TRUE(m_listener.WaitContinuous(1, 30000));
    ASSERT_TRUE(m_listener.WaitSingles(1));
    // Two writes, two inserts, one single and one continuous report.
    EXPECT_EQ(6, probe.Probes());
    EXPECT_EQ(0, probe.Blocked());
}

TEST_F(SnapnookConcurrencyTest, EveryCaptureIsDeliveredOnceUnderLoad) {
    m_render.SetDelayMs(0);
    const int kThreads = 4, kSingles = 20, kRequests = 3;
    std::atomic<int> nStarted{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the thread runs; the rest is
        // shared by reference and outlives the threads, which are joined below.
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kSingles; ++i) {
                if (m_engine->CaptureSingle(&m_listener, 1 + t, i % 3) >= 0) ++nStarted;
                // True for i = 0, 7 and 14, so each thread mixes its three requests in between its
                // 20 single captures.
                if (i % 7 == 0 && i / 7 < kRequests) {
                    EXPECT_GT(StartRequest(1 + t, i % 3), 0);
                }
            }
        });
    }
    // The timer runs while the hosts capture. Each tick waits for the
    // completions of the captures made so far, which come in real time: a
    // clock racing ahead of them would make them late.
    auto tick = [this] {
        // A failing ASSERT inside a lambda leaves the lambda and not the test, so later ticks
        // still run.
        ASSERT_TRUE(m_render.WaitDelivered(static_cast<int>(m_render.Calls().size())));
        m_clock.Advance(1000);
    };
    for (int i = 0; i < 20; ++i) tick();
    // Joined before the totals are compared, so nStarted has its final value.
    for (std::thread& t : hosts) t.join();
    const size_t nRequests = static_cast<size_t>(kThreads * kRequests);
    // The 12 requests still need 24 pictures after their first ones, and one request advances per
    // tick, so the 20 ticks above are not enough. The zero timeout only looks; the wait inside the
    // loop gives the lane a few milliseconds.
    for (int i = 0; i < 400 && !m_listener.WaitContinuous(nRequests, 0); ++i) {
        tick();
        m_listener.WaitContinuous(nRequests, 5);
    }
    ASSERT_TRUE(m_listener.WaitContinuous(nRequests));
    ASSERT_TRUE(m_listener.WaitSingles(static_cast<size_t>(kThreads * kSingles)));
    EXPECT_EQ(kThreads * kSingles, nStarted.load());

    std::set<int> ids;
    for (const auto& report : m_listener.ContinuousReports()) {
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
        EXPECT_EQ(3u, report.infos.size());
        ids.insert(report.nIndex);
    }
    // Twelve requests are far from the hundred at which ids repeat, so equal ids would mean a
    // double report.
    EXPECT_EQ(nRequests, ids.size()) << "each request reported once";
    std::set<int> seqs;
    for (const auto& single : m_listener.Singles()) {
        EXPECT_FALSE(single.bytes.empty());
        seqs.insert(single.nSeq);
    }
    // 80 different numbers among the single results show that no capture was delivered twice in
    // place of another.
    EXPECT_EQ(static_cast<size_t>(kThreads * kSingles), seqs.size());
    // Three rows for each of the 12 requests, 36 in all; the single captures add none.
    EXPECT_EQ(3 * nRequests, Rows().size());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

}  // namespace
