// Continuous requests on the test clock, the timer pass and the delivery of
// their results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SnapnookFixture.h"

namespace {

using picrec_test::EngineLockProbe;
using picrec_test::FakeRenderComponent;
using picrec_test::SnapnookFixture;

// Drives continuous requests on the test clock. StartRequest takes the first picture at once, and
// the later ones are started by the engine's timer pass, which Ticks brings about by advancing the
// clock a second at a time. Completions arrive on render threads, from inside the capture call or
// when a test calls Complete, depending on the mode the derived fixtures pass down. A request is
// reported once all its pictures are stored or have failed. Clock time and completions are
// independent, so tests with render threads wait in real time for deliveries before they read
// results.
class SnapnookRequestTest : public SnapnookFixture {
protected:
    explicit SnapnookRequestTest(FakeRenderComponent::Mode mode = FakeRenderComponent::kAsync,
                                 int nWorkers = 1)
        : SnapnookFixture(mode, nWorkers) {}

    // The timer pass runs within Advance on the calling thread, so captures due at a tick have
    // been issued when this returns. Single-second steps give each pass its own clock time.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) m_clock.Advance(1000);
    }
    // Captures made so far, by clock time in ms since the start.
    std::vector<int64_t> CaptureTimes(int nPort = 0) {
        // Port 0 stands for all ports; another value keeps only the captures of that port.
        std::vector<int64_t> times;
        for (const auto& call : m_render.Calls()) {
            if (nPort == 0 || call.nPort == nPort) times.push_back(call.nMonoMs);
        }
        return times;
    }
};

TEST_F(SnapnookRequestTest, DefaultRequestTakesThreePicturesTwoTicksApartAndReportsOnce) {
    // Late enough for the capture to be registered first: a completion that
    // comes before it is held and delivered on the issuing thread instead.
    m_render.SetDelayMs(30);
    const int nId = StartRequest(1, 1, "Gate", "Cam1/East", 1);
    ASSERT_EQ(1, nId);
    ASSERT_TRUE(m_render.WaitDelivered(1));
    // The default interval is two ticks, so the first tick must not take a picture and the second
    // one must.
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
    EXPECT_NE(std::this_thread::get_id(), report.thread) << "delivered on the render thread";
    // Each name carries the clock second of its own capture: 14:05:09, then two and four seconds
    // later.
    const char* names[] = {"Gate_Cam1_East_main_20210303140509", "Gate_Cam1_East_main_20210303140511",
                           "Gate_Cam1_East_main_20210303140513"};
    const auto saved = Saved();
    const auto rows = Rows();
    ASSERT_EQ(3u, report.infos.size());
    ASSERT_EQ(3u, saved.size());
    ASSERT_EQ(3u, rows.size());
    const auto calls = m_render.Calls();
    // Each completion was awaited before the next capture was made, so calls, writes, rows and
    // report records all have the same order and one index serves for all four.
    for (int i = 0; i < 3; ++i) {
        const ZNT::PicCaptureInfo& info = report.infos[i];
        EXPECT_EQ(std::string(names[i]) + ".jpg", info.szFileName);
        EXPECT_EQ(names[i], saved[i].name);
        EXPECT_EQ(saved[i].folder, info.szFilePath);
        EXPECT_EQ(m_render.SentBytes(calls[i].nSeq), saved[i].bytes);
        EXPECT_EQ(0, saved[i].nCodeFlag);
        EXPECT_EQ(static_cast<int>(saved[i].bytes.size()), info.nLenth);
        EXPECT_EQ(1614780309 + 2 * i, info.nFinishTime);
        EXPECT_EQ(1, info.nType);
        EXPECT_EQ(0, info.nID);
        EXPECT_STREQ("dept", info.szDeptID);
        EXPECT_STREQ("dev", info.szDevID);
        EXPECT_STREQ("chnl", info.szChnlID);
        EXPECT_STREQ("Cam1/East", info.szChnlTitle);
        EXPECT_STREQ(info.szFileName, rows[i].szFileName);
    }
    // Six ticks are three more intervals, enough for a superfluous fourth picture or a second
    // report to show up.
    Ticks(6);
    EXPECT_EQ(3u, CaptureTimes().size()) << "no picture after the last";
    EXPECT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

TEST_F(SnapnookRequestTest, AFailedWriteOrInsertMakesTheReportFailedWithAllRecords) {
    // A save index of -1 lets all writes succeed; the insert case instead makes every insert
    // return -2.
    struct Case {
        const char* what;
        int nFailSave;
        int nAddResult;
    } cases[] = {{"first write", 0, 0}, {"second write", 1, 0}, {"insert", -1, -2}};
    size_t nReports = 0;
    for (const Case& c : cases) {
        // FailSaveAt counts writes from the start of the test, so the ones already made are added.
        // In the second case three pictures are saved, and 3 + 1 = 4 is the second write of the
        // new request.
        FailSaveAt(c.nFailSave < 0 ? -1 : static_cast<int>(Saved().size()) + c.nFailSave);
        SetAddResult(c.nAddResult);
        ASSERT_GT(StartRequest(), 0);
        // The previous request's timing entries take one tick of their own.
        Ticks(6);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1)) << c.what;
        const auto report = m_listener.ContinuousReports()[nReports++];
        EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult) << c.what;
        EXPECT_EQ(3u, report.infos.size()) << c.what;
        // A failed write is still catalogued.
        EXPECT_EQ(3 * nReports, Rows().size()) << c.what;
    }
}

TEST_F(SnapnookRequestTest, CountDecidesThePicturesOfARequest) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    // With a count of one no tick is needed: the picture taken by StartRequest completes the
    // request.
    ASSERT_EQ(1, StartRequest());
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
    // One new count is smaller and one larger than the three pictures the running request began
    // with.
    for (int nNewCount : {1, 5}) {
        SCOPED_TRACE(nNewCount);
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, 3));
        const size_t nReports = m_listener.ContinuousReports().size();
        const size_t nCalls = m_render.Calls().size();
        ASSERT_GT(StartRequest(), 0);
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, nNewCount));
        // Eight ticks leave room for a fourth picture at an interval of two, so a request that
        // took over the larger count would be seen in the number of calls.
        Ticks(8);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        EXPECT_EQ(nCalls + 3, m_render.Calls().size());
        EXPECT_EQ(3u, m_listener.ContinuousReports().back().infos.size());
    }
}

TEST_F(SnapnookRequestTest, ParametersBelowOneAreRefusedAndTheOldOnesStay) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 2));
    // The pairs cover a bad interval alone, a bad count alone and both together. A refused pair
    // must not be taken over in part either: the request below still runs with interval 1 and
    // count 2, giving pictures at 0 and 1000 ms.
    const int bad[][2] = {{0, 3}, {1, 0}, {-1, 1}, {1, -4}, {0, 0}};
    for (const auto& p : bad) EXPECT_EQ(-1, m_engine->SetCaptureParam(p[0], p[1])) << p[0] << p[1];
    ASSERT_EQ(1, StartRequest());
    ASSERT_TRUE(m_render.WaitDelivered(1));
    Ticks(1);
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    EXPECT_EQ((std::vector<int64_t>{0, 1000}), CaptureTimes());
    EXPECT_EQ(2u, m_listener.ContinuousReports()[0].infos.size());
}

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
        // The call to fail is counted from the start of the test, so the calls made by earlier
        // cases are added.
        if (c.nFailCall >= 0) m_render.FailCapture(static_cast<int>(nCalls) + c.nFailCall, -1);
        // Size result and error are set again for each case, so that a failure set for one row
        // does not carry over to the next.
        m_render.SetVideoSize(4, 4, c.nSizeResult);
        m_render.SetError(c.nError);
        ASSERT_GT(StartRequest(), 0);
        Ticks(6);
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        const auto report = m_listener.ContinuousReports()[nReports++];
        EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
        // A picture that was never started or failed still has its record in the report, but
        // without a file name. Counting the named records therefore gives the number of stored
        // pictures.
        ASSERT_EQ(3u, report.infos.size());
        size_t nNamed = 0;
        for (const auto& info : report.infos) nNamed += info.szFileName[0] != '\0';
        EXPECT_EQ(c.nStored, nNamed);
        EXPECT_EQ(nRows + c.nStored, Rows().size());
        Ticks(4);
        EXPECT_EQ(nReports, m_listener.ContinuousReports().size()) << "reported exactly once";
        EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    }
    // A failed picture of a request must not reach the listener as a single capture.
    EXPECT_TRUE(m_listener.Singles().empty());
}

// Captures stay open until the test calls Complete, so a test decides the order of the completions
// or leaves some out.
class SnapnookManualRequestTest : public SnapnookRequestTest {
protected:
    SnapnookManualRequestTest() : SnapnookRequestTest(FakeRenderComponent::kManual) {}
};

TEST_F(SnapnookManualRequestTest, OutOfOrderCompletionsAreAllCollectedBeforeTheReport) {
    ASSERT_EQ(1, StartRequest());
    // The second and third captures are made although the first is still open: the timer does not
    // wait for completions.
    Ticks(4);
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    // The completions come in the order third, first, second. After two of them the request must
    // still be held back.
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
    // The single capture uses port 9, so that the request's own captures can be picked out by port
    // 1 below.
    const int nSingle = m_engine->CaptureSingle(&m_listener, 9, 1);
    ASSERT_GE(nSingle, 0);
    Ticks(2);
    std::vector<FakeRenderComponent::CaptureCall> calls;
    for (const auto& call : m_render.Calls()) {
        if (call.nPort == 1) calls.push_back(call);
    }
    ASSERT_EQ(3u, calls.size());
    // Only the request's first capture and the single one stay open. Both were made at clock time
    // 0, so both run out at the same tick.
    ASSERT_TRUE(m_render.Complete(calls[2].nSeq));
    ASSERT_TRUE(m_render.Complete(calls[1].nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(2));

    Ticks(7);  // nine ticks since the first capture
    EXPECT_TRUE(m_listener.ContinuousReports().empty());
    EXPECT_TRUE(m_listener.Singles().empty());
    EXPECT_EQ(2, m_engine->GetPendingCaptureCount());

    // The timer pass reports the lost captures within this call, which is why the results are read
    // without waiting.
    Ticks(1);  // the tenth
    ASSERT_EQ(1u, m_listener.ContinuousReports().size());
    const auto report = m_listener.ContinuousReports()[0];
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
    ASSERT_EQ(3u, report.infos.size());
    EXPECT_STREQ("", report.infos[2].szFileName) << "the lost picture comes last, unnamed";
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(nSingle, m_listener.Singles()[0].nSeq);
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.Singles()[0].nResult);
    EXPECT_FALSE(m_listener.Singles()[0].bHasData);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount()) << "their buffers are released";
    EXPECT_EQ(0, m_engine->GetRunningRequestCount());
    // The lost picture gets a record in the report but no row in the catalogue.
    EXPECT_EQ(2u, Rows().size());

    // The completions arrive after all: dropped, nothing is reported twice.
    ASSERT_TRUE(m_render.Complete(calls[0].nSeq));
    ASSERT_TRUE(m_render.Complete(nSingle));
    // Four deliveries are the two from before the timeout and the two late ones. Waiting for them
    // makes sure the late completions have been handled before the counts are compared.
    ASSERT_TRUE(m_render.WaitDelivered(4));
    Ticks(12);
    EXPECT_EQ(1u, m_listener.ContinuousReports().size());
    EXPECT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(2u, Rows().size());
    EXPECT_EQ(2u, Saved().size());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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
    // If the old limit or the current size cannot be read, nothing is changed and IsSet() returns
    // false. Callers must check it, since the allocation would otherwise not be bound to fail.
    ScopedAddressSpaceLimit() {
        m_bSet = getrlimit(RLIMIT_AS, &m_old) == 0;
        long nPages = 0;
        // The first field of statm is the total size of the process in pages.
        std::FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%ld", &nPages) != 1) m_bSet = false;
        if (f) std::fclose(f);
        if (!m_bSet) return;
        rlimit limit = m_old;
        // Only the soft limit is lowered; the hard limit stays, so the destructor may raise the
        // soft one again without privileges. For example, 50000 pages of 4096 bytes give 204800000
        // + 268435456 = 473235456 bytes.
        limit.rlim_cur = static_cast<rlim_t>(nPages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (256u << 20);
        m_bSet = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~ScopedAddressSpaceLimit() {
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
    // In manual mode this capture stays pending, so the completion built below finds it by its
    // sequence number.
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
    info.nLen = 1 << 30;
    info.nType = 1;
    int nResult = -2;
    {
        // The limit covers just the callback. The claimed 1 GiB is more than the 256 MiB left to
        // grow by, while the test's own allocations before and after are not affected.
        ScopedAddressSpaceLimit limit;
        ASSERT_TRUE(limit.IsSet());
        // Called directly on the test's thread, past the render component, so the single report is
        // there as soon as it returns.
        nResult = ZNT::CSnapnook::CaptureCallback(0, &info, m_engine.get());
    }
    EXPECT_EQ(0, nResult);
    ASSERT_EQ(1u, m_listener.Singles().size());
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.Singles()[0].nResult);
    EXPECT_FALSE(m_listener.Singles()[0].bHasData);
    EXPECT_EQ(0, m_listener.Singles()[0].nLen);
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
#endif
}

TEST_F(SnapnookManualRequestTest, SequenceNumberZeroIsNotTakenForAnUnfilledSlot) {
    m_render.SetFirstSeq(0);
    ASSERT_EQ(0, m_engine->CaptureSingle(&m_listener, 1, 1));
    // If unfilled slots were marked with 0, the completion of single capture 0 would match slot 1
    // of this request and be stored as its picture. The empty Saved() and the request still
    // running show that it was not.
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
        // A request keeps the count in force when it starts, so only request 50 can finish with a
        // single completion. The loop index also serves as the port, by which its capture is found
        // below.
        ASSERT_EQ(0, m_engine->SetCaptureParam(2, i == 50 ? 1 : 3));
        ASSERT_EQ(i, StartRequest(i)) << i;
    }
    EXPECT_EQ(-1, StartRequest(101)) << "100 running";
    EXPECT_EQ(100u, m_render.Calls().size()) << "the refused request took no picture";

    int nSeq50 = -1;
    for (const auto& call : m_render.Calls()) {
        if (call.nPort == 50) nSeq50 = call.nSeq;
    }
    ASSERT_TRUE(m_render.Complete(nSeq50));
    ASSERT_TRUE(m_listener.WaitContinuous(1));
    EXPECT_EQ(50, m_listener.ContinuousReports()[0].nIndex);
    // The search for an id goes on after 100, wraps round and passes 1 to 49 until it meets the
    // one that was freed. The next request finds all hundred taken again.
    EXPECT_EQ(50, StartRequest(102)) << "ids 1 to 49 still run";
    EXPECT_EQ(-1, StartRequest(103));
}

// Completions run inside the capture call, so reports can be read right after StartRequest or
// Ticks, without waiting.
class SnapnookSyncRequestTest : public SnapnookRequestTest {
protected:
    SnapnookSyncRequestTest() : SnapnookRequestTest(FakeRenderComponent::kSync) {}
};

TEST_F(SnapnookSyncRequestTest, TheHundredAndFirstRequestGetsIdOneAgain) {
    ASSERT_EQ(0, m_engine->SetCaptureParam(2, 1));
    // Each request ends within its own StartRequest and frees its id at once. The ids still count
    // up to 100 before they start over, rather than reusing 1 each time.
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(i, StartRequest());
    EXPECT_EQ(1, StartRequest());
    EXPECT_EQ(2, StartRequest());
    EXPECT_EQ(102u, m_listener.ContinuousReports().size());
}

TEST_F(SnapnookSyncRequestTest, TwoRequestsAdvanceOneRequestPerTick) {
    ASSERT_EQ(1, StartRequest(1));
    ASSERT_EQ(2, StartRequest(2));
    // Both second pictures are due at 2000 ms, but that pass serves request 1 and request 2
    // follows at 3000. The delay adds up: the last picture of request 2 comes at 7000 instead of
    // 4000.
    Ticks(10);
    EXPECT_EQ((std::vector<int64_t>{0, 2000, 4000}), CaptureTimes(1));
    EXPECT_EQ((std::vector<int64_t>{0, 3000, 7000}), CaptureTimes(2));
    ASSERT_EQ(2u, m_listener.ContinuousReports().size());
    EXPECT_EQ(1, m_listener.ContinuousReports()[0].nIndex);
    EXPECT_EQ(2, m_listener.ContinuousReports()[1].nIndex);
}

TEST_F(SnapnookSyncRequestTest, AfterUninitRequestsNoLongerAdvance) {
    ASSERT_EQ(1, StartRequest());
    // TearDown calls Uninit again, so a second call has to be harmless.
    m_engine->Uninit();
    Ticks(10);
    EXPECT_EQ(1u, m_render.Calls().size());
    EXPECT_EQ(1, m_engine->GetRunningRequestCount()) << "kept, not reported";
}

TEST_F(SnapnookManualRequestTest, PendingWorkIsReleasedWithTheEngine) {
    // Left pending at destruction: a single capture, a request with one of its
    // three pictures completed, and its other captures. The leak check of the
    // sanitizer build sees anything not released.
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 0), 0);
    ASSERT_EQ(1, StartRequest());
    // With the default interval of two, these ticks bring the request's second picture. The three
    // calls are the single capture, then the request's first and second pictures, so calls[1] is
    // the request's first. The single capture and the second picture stay pending.
    Ticks(2);
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    ASSERT_TRUE(m_render.Complete(calls[1].nSeq));
    ASSERT_TRUE(m_render.WaitDelivered(1));
    EXPECT_EQ(2, m_engine->GetPendingCaptureCount());
    EXPECT_EQ(1, m_engine->GetRunningRequestCount());
    EXPECT_EQ(1u, Rows().size());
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
        m_listener.SetHook(nullptr);
        m_render.Stop();
        m_pProbe = nullptr;
    }};
    m_pProbe = &probe;
    m_listener.SetHook([&] { probe.Probe(); });
    ASSERT_GE(m_engine->CaptureSingle(&m_listener, 1, 2), 0);
    ASSERT_EQ(0, m_engine->SetCaptureParam(1, 2));
    ASSERT_EQ(1, StartRequest());
    ASSERT_TRUE(m_render.WaitDelivered(2, 30000));
    Ticks(1);
    ASSERT_TRUE(m_listener.WaitContinuous(1, 30000));
    // The single capture is only reported, neither written nor inserted, so it adds one probe to
    // the five of the two-picture request.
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
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kSingles; ++i) {
                if (m_engine->CaptureSingle(&m_listener, 1 + t, i % 3) >= 0) ++nStarted;
                // True for i = 0, 7 and 14, which spreads three requests over the twenty single
                // captures of each thread: 12 requests and 80 singles in all.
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
        ASSERT_TRUE(m_render.WaitDelivered(static_cast<int>(m_render.Calls().size())));
        m_clock.Advance(1000);
    };
    for (int i = 0; i < 20; ++i) tick();
    // The hosts are joined before the loop below, so from there on no new captures come from them
    // and the ticks only finish requests already begun.
    for (std::thread& t : hosts) t.join();
    const size_t nRequests = static_cast<size_t>(kThreads * kRequests);
    // A timeout of 0 merely polls. The bound of 400 ticks ends the loop if a report never comes,
    // and the ASSERT after it then fails.
    for (int i = 0; i < 400 && !m_listener.WaitContinuous(nRequests, 0); ++i) {
        tick();
        m_listener.WaitContinuous(nRequests, 5);
    }
    ASSERT_TRUE(m_listener.WaitContinuous(nRequests));
    ASSERT_TRUE(m_listener.WaitSingles(static_cast<size_t>(kThreads * kSingles)));
    EXPECT_EQ(kThreads * kSingles, nStarted.load());

    // Twelve requests stay below the hundred available ids, so none is given out twice and twelve
    // different ids mean that no request is missing.
    std::set<int> ids;
    for (const auto& report : m_listener.ContinuousReports()) {
        EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
        EXPECT_EQ(3u, report.infos.size());
        ids.insert(report.nIndex);
    }
    EXPECT_EQ(nRequests, ids.size()) << "each request reported once";
    std::set<int> seqs;
    for (const auto& single : m_listener.Singles()) {
        EXPECT_FALSE(single.bytes.empty());
        seqs.insert(single.nSeq);
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kSingles), seqs.size());
    // Three rows for each of the 12 requests, 36 in all; the single captures add none.
    EXPECT_EQ(3 * nRequests, Rows().size());
    EXPECT_EQ(0, m_engine->GetPendingCaptureCount());
}

}  // namespace
