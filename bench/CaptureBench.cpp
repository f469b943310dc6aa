// Capture: completions per second through a continuous request's store path
// (name, file write and sync, catalogue insert) with a render component that
// answers every capture at once on its own completion thread, against one
// thread writing the same picture files and inserting the same rows directly
// (plain prepared insert, same schema and connection settings), each file
// synced before its row as the library does.
//
// Requests take one picture each, so each completion is stored and reported
// on its own, without waiting for the 1 s timer; a few are kept in flight.
//
// Capture callback wait: how long the render component's completion
// callback takes, requests of one picture issued at a steady pace, once while
// another connection holds the catalogue's write lock through the whole
// phase and once alone (the baseline: the same work, same run).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "CPicRecHandlerInstance.h"
#include "CSnapnookImp.h"
#include "CatalogueRows.h"
#include "ISnapnookListen.h"
#include "InstantRender.h"
#include "SqliteBaseline.h"
#include "SummaryTable.h"
#include "base/NPlatform.h"
#include "base/NPrintLog.h"

namespace picrec_bench {

namespace {

const int kPictureBytes = 200000;
const int kJpeg = 1;
const int kPort = 1;  // ports start at 1

// Counts the reports of continuous requests; the benchmark thread waits on it.
class CountingListener : public ZNT::ISnapnookListen {
public:
    int OnSingleCapture(int, ZNT::CapRetInfo*) override { return 0; }
    // Failed reports count as done too, so a failing store ends the wait instead of running into
    // the timeout; RunLibrary and RunCallbackPhase look at Failed() afterwards.
    int OnContinuousCapture(int, int nResult, std::vector<ZNT::PicCaptureInfo>*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nDone;
        if (nResult != ZNT::PIC_CAPTURE_OK) ++m_nFailed;
        m_cv.notify_all();
        return 0;
    }
    // Waits until at most `nOutstanding` of `nIssued` requests are unreported;
    // false after 10 s without progress.
    bool WaitOutstanding(unsigned long long nIssued, unsigned long long nOutstanding) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The 10 s run from this call, and a report that does not bring the count down far enough
        // does not extend them. The subtraction is unsigned, so m_nDone must not pass `nIssued`; a
        // report left from before Reset would break that.
        return m_cv.wait_for(lock, std::chrono::seconds(10),
                             [&] { return nIssued - m_nDone <= nOutstanding; });
    }
    // Call it only when no request is outstanding, since a late report would count towards the
    // next run.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nDone = 0;
        m_nFailed = 0;
    }
    unsigned long long Failed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nFailed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // guarded by m_mutex
    unsigned long long m_nDone = 0;
    unsigned long long m_nFailed = 0;
};

// A host's log sink: the single captures behind every request log a line.
void CountLogLine(void* pUser, int, const char*, int, const char*, const char*, const char*) {
    // `pUser` is the counter that was passed to SetSink. Being atomic, it needs no lock, whichever
    // thread logs the line.
    ++*static_cast<std::atomic<unsigned long long>*>(pUser);
}

// Completions per second of the library; -1 on failure.
double RunLibrary(ZNT::ISnapnookComponent* pComponent, CountingListener* pListener, int nRound,
                  std::string* pError) {
    const BenchScale& scale = BenchScale::Get();
    const std::string strChnlID = ChannelID(0);
    // The previous run waited for its last report, so the counts start from zero with nothing in
    // flight.
    pListener->Reset();
    unsigned long long nIssued = 0;
    const double dStart = WallSeconds();
    while (WallSeconds() - dStart < scale.dCaptureSeconds) {
        // Leaves room for one more: with 8 in flight it waits until at most 7 are unreported, then
        // issues the next. The setting must be at least 1, or the unsigned subtraction wraps and
        // the limit is gone.
        if (!pListener->WaitOutstanding(nIssued, static_cast<unsigned long long>(scale.nCaptureInFlight) - 1)) {
            *pError = "requests are not reported";
            return -1;
        }
        // Round and request number keep the titles apart, for example "Bench2-17" for request 17
        // of round 2.
        const std::string strTitle = "Bench" + std::to_string(nRound) + "-" + std::to_string(nIssued);
        if (pComponent->CaptureContinuous(pListener, kPort, kJpeg, "dept-0001", "1000",
                                          strChnlID.c_str(), strTitle.c_str(), "Camera 1", 1) < 0) {
            *pError = "CaptureContinuous failed";
            return -1;
        }
        ++nIssued;
    }
    // The requests still in flight belong to the measured work, so the clock is read only after
    // the last report. Without this wait the rate would count pictures that are not stored yet.
    if (!pListener->WaitOutstanding(nIssued, 0)) {
        *pError = "requests are not reported";
        return -1;
    }
    const double dSeconds = WallSeconds() - dStart;
    if (pListener->Failed() != 0) {
        *pError = "a picture was not stored";
        return -1;
    }
    return static_cast<double>(nIssued) / dSeconds;
}

// The same files and rows written directly, one after another, as the
// completion thread does, each file synced first when `bSync`; completions
// per second, -1 on failure.
double RunDirect(SqliteBaseline* pBase, const InstantRender& render, const std::string& strFolder,
                 int nRound, bool bSync, unsigned long long* pNextID, std::string* pError) {
    // Follows the same time limit as RunLibrary but has one picture in hand at a time, so nothing
    // is left to drain when the loop ends.
    const BenchScale& scale = BenchScale::Get();
    nox::NPlatform& platform = nox::NPlatform::Current();
    unsigned long long nDone = 0;
    const double dStart = WallSeconds();
    while (WallSeconds() - dStart < scale.dCaptureSeconds) {
        const int64_t nNow = platform.TimeSeconds();
        struct tm tmNow {};
        platform.LocalTime(nNow, &tmNow);
        char szName[512];
        // The running number keeps names unique within the same second, so no picture overwrites
        // another: the first of round 0 begins "Direct0-0_Camera 1_main_".
        std::snprintf(szName, sizeof(szName), "Direct%d-%llu_Camera 1_main_%04d%02d%02d%02d%02d%02d",
                      nRound, nDone, tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday,
                      tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
        const std::string strName = std::string(szName) + ".jpg";
        FILE* pFile = OpenForWrite(strFolder + strName);
        if (!pFile) {
            *pError = "cannot open a picture file";
            return -1;
        }
        // Written as one item of the whole picture's size, so the result is 1 only when all its
        // bytes were taken; the test before the insert relies on that.
        const size_t nWritten =
            fwrite(render.Picture(), static_cast<size_t>(render.PictureBytes()), 1, pFile);
        // Before the close and the insert, so that a row does not refer to a picture whose data
        // has not been flushed. The cost falls inside the measured time.
        if (bSync) platform.FlushFile(pFile);
        fclose(pFile);
        ZNT::PicCaptureInfo info(kJpeg);
        info.nLenth = render.PictureBytes();
        info.nFinishTime = nNow;
        std::snprintf(info.szDeptID, sizeof(info.szDeptID), "dept-0001");
        std::snprintf(info.szDevID, sizeof(info.szDevID), "1000");
        std::snprintf(info.szChnlID, sizeof(info.szChnlID), "%s", ChannelID(0).c_str());
        std::snprintf(info.szDevTitle, sizeof(info.szDevTitle), "Direct%d-%llu", nRound, nDone);
        std::snprintf(info.szChnlTitle, sizeof(info.szChnlTitle), "Camera 1");
        // Folder and name go into separate fields; the folder text already ends in a separator, as
        // BenchDir::Folder returns it.
        std::snprintf(info.szFilePath, sizeof(info.szFilePath), "%s", strFolder.c_str());
        std::snprintf(info.szFileName, sizeof(info.szFileName), "%s", strName.c_str());
        // A short write stops the test before InsertPic, so it adds no row and uses up no id. The
        // id counter belongs to the caller and runs on over the rounds, because the baseline's
        // rows stay in its table.
        if (nWritten != 1 || !pBase->InsertPic(info, static_cast<int64_t>((*pNextID)++))) {
            *pError = "direct write or insert failed: " + pBase->LastError();
            return -1;
        }
        ++nDone;
    }
    // The division uses the time really spent, which is a little over the limit because the last
    // picture is finished after it.
    return static_cast<double>(nDone) / (WallSeconds() - dStart);
}

void Capture(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    for (auto _ : state) {
        BenchDir dir("capture");
        const std::string strDBFolder = dir.Folder("catalogue");
        // The component gets the folder and the name "LocalResDB" separately; this path must name
        // the same file, as the baseline opens it and copies its schema.
        const std::string strLibFile = strDBFolder + "LocalResDB.db";
        std::atomic<unsigned long long> nLogLines{0};
        // The sink keeps a pointer to `nLogLines`, so it has to be taken away again before that
        // counter goes out of scope.
        nox::NPrintLog::instance()->SetSink(&CountLogLine, &nLogLines);

        std::vector<double> vecLib, vecSynced;
        std::string strError;
        {
            ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
            // The render, listener and baseline are declared outside the inner block, so they
            // outlive the component that is handed pointers to the first two.
            InstantRender render(kPictureBytes, kJpeg);
            CountingListener listener;
            SqliteBaseline base;
            {
                ZNT::CSnapnookImp imp;
                ZNT::ISnapnookComponent* pComponent = ZNT::CSnapnookImp::CreateSnapnookComponent(pHandler);
                const std::string strLibPictures = dir.Folder("lib-pictures");
                if (pComponent) pComponent->SetPicturePath(strLibPictures.c_str());
                // The order matters: Init comes before the baseline opens the catalogue file and
                // copies its schema. The chain stops at the first failure, so no later step works
                // on a missing component or catalogue.
                if (!dir.Ok() || !pComponent ||
                    pComponent->Init(&render, strDBFolder.c_str(), "LocalResDB") != 0 ||
                    pComponent->SetCaptureParam(1, 1) != 0 ||
                    !base.Open(dir.Folder("direct") + "Baseline.db", strLibFile) ||
                    !base.CopySchemaFrom(strLibFile)) {
                    strError = "set-up failed: " + base.LastError();
                }
                // Declared outside the loop so that ids go on from round to round and do not
                // repeat in the baseline's table.
                unsigned long long nNextID = 1;
                for (int nRound = 0; strError.empty() && nRound < scale.nCaptureRounds; ++nRound) {
                    // Library and direct rounds take turns, so a slow change in the machine or
                    // disk touches both sides instead of just one.
                    const double dLib = RunLibrary(pComponent, &listener, nRound, &strError);
                    // Clears the pictures between the two timed runs, so the disk does not fill up
                    // and the removal is in neither figure.
                    RemoveAll(strLibPictures);
                    if (dLib < 0) break;
                    const std::string strSynced = dir.Folder("synced-pictures");
                    const double dSynced =
                        RunDirect(&base, render, strSynced, nRound, true, &nNextID, &strError);
                    RemoveAll(strSynced);
                    if (dSynced < 0) break;
                    // Stored only after both sides succeeded, so the two lists have the same
                    // length and pair up by round.
                    vecLib.push_back(dLib);
                    vecSynced.push_back(dSynced);
                }
                // The host's shut-down order: completions stop, the component
                // goes, then the handler.
                render.StopCompletions();
                ZNT::CSnapnookImp::DestorySnapnookComponent();
            }
            ZNT::CPicRecHandlerInstance::UninitDBHandler();
        }
        // Comes after the handler is shut down, so lines logged while shutting down are still
        // counted.
        nox::NPrintLog::instance()->SetSink(nullptr, nullptr);
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const double dLib = Median(vecLib);
        const double dSynced = Median(vecSynced);
        // With manual timing the benchmark has to set a time itself. This is the planned length of
        // the library's rounds, 3 x 1.5 s = 4.5 s at full scale; the results are in the counters.
        state.SetIterationTime(scale.dCaptureSeconds * scale.nCaptureRounds);
        state.counters["lib_per_s"] = dLib;
        state.counters["synced_per_s"] = dSynced;
        // Above 1 the library stores more pictures per second than the direct loop. A zero
        // baseline gives 0 here and "n/a" in the summary.
        state.counters["ratio"] = dSynced > 0 ? dLib / dSynced : 0;
        state.counters["cores"] = CoreCount();
        SummaryTable::Get().AddRow(
            "Capture store path (completions/s)",
            Format("JPEG of %d B, %d requests in flight", kPictureBytes, scale.nCaptureInFlight),
            Format("%.0f", dLib), Format("%.0f", dSynced), RatioText(dLib, dSynced),
            Format("median of %d rounds of %.1f s; both: file write + sync (fflush + fsync) + "
                   "autocommit insert; %llu log lines to the host's sink",
                   scale.nCaptureRounds, scale.dCaptureSeconds, nLogLines.load()));
    }
}

const int kWaitRequests = 40;        // per phase
const double kWaitPaceSeconds = 0.01;  // between two requests

// One phase of the callback-wait benchmark: the callbacks' waits in
// microseconds into `pvecUs`. With `bLocked` a connection of its own holds
// the catalogue's write lock until every completion has been called back
// (or 5 s passed). False on failure.
bool RunCallbackPhase(ZNT::ISnapnookComponent* pComponent, InstantRender* pRender,
                      CountingListener* pListener, const std::string& strLibFile, bool bLocked,
                      int nRound, std::vector<double>* pvecUs, std::string* pError) {
    sqlite3* pForeign = nullptr;
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. Without it the phase could start with the catalogue still unlocked.
    if (bLocked && (sqlite3_open(strLibFile.c_str(), &pForeign) != SQLITE_OK ||
                    sqlite3_exec(pForeign, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) !=
                        SQLITE_OK)) {
        *pError = "the foreign write lock cannot be taken";
        // SQLite wants the handle closed even after a failed open, and closing a null one does
        // nothing.
        sqlite3_close(pForeign);
        return false;
    }
    pListener->Reset();
    // The result is dropped on purpose: callback times left from an earlier phase must not count
    // in this one.
    pRender->TakeCallbackSeconds();
    std::vector<double> vecSeconds;
    bool bOk = true;
    for (int i = 0; bOk && i < kWaitRequests; ++i) {
        // The letter keeps the two phases of a round apart: request 12 of round 0 is "Wait0L12"
        // under the lock and "Wait0A12" alone.
        const std::string strTitle = "Wait" + std::to_string(nRound) + (bLocked ? "L" : "A") +
                                     std::to_string(i);
        bOk = pComponent->CaptureContinuous(pListener, kPort, kJpeg, "dept-0001", "1000",
                                            ChannelID(0).c_str(), strTitle.c_str(), "Camera 1",
                                            1) > 0;
        // The pause spreads the 40 requests over at least 0.4 s, so callbacks are measured at a
        // steady pace and not in one burst.
        SleepSeconds(kWaitPaceSeconds);
    }
    const double dStart = WallSeconds();
    // Collects the times while the lock is still held; releasing it earlier would let the last
    // callbacks run without contention. The 5 s count from the last request, so a callback that
    // blocks on the lock cannot hang the benchmark.
    while (vecSeconds.size() < static_cast<size_t>(kWaitRequests) && WallSeconds() - dStart < 5) {
        const std::vector<double> vecMore = pRender->TakeCallbackSeconds();
        vecSeconds.insert(vecSeconds.end(), vecMore.begin(), vecMore.end());
        SleepSeconds(0.002);
    }
    // Runs before the checks below, so a failed request does not leave the lock behind. It also
    // has to come before the wait for reports: no row can be inserted while another connection
    // holds the write lock.
    if (pForeign) {
        sqlite3_exec(pForeign, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(pForeign);
    }
    if (!bOk) {
        *pError = "CaptureContinuous failed";
        return false;
    }
    if (!pListener->WaitOutstanding(kWaitRequests, 0)) {
        *pError = "requests are not reported";
        return false;
    }
    // Picks up callbacks that returned after the 5 s limit, so the slowest waits are not lost from
    // the result.
    const std::vector<double> vecMore = pRender->TakeCallbackSeconds();
    vecSeconds.insert(vecSeconds.end(), vecMore.begin(), vecMore.end());
    if (pListener->Failed() != 0) {
        *pError = "a picture was not stored";
        return false;
    }
    // Samples are handed over only when the whole phase succeeded, converted from seconds to
    // microseconds: 0.00025 s becomes 250.
    for (double d : vecSeconds) pvecUs->push_back(d * 1e6);
    return true;
}

std::string WaitText(const std::vector<double>& vecUs) {
    // By nearest rank, p99 needs more than 100 samples to differ from the worst. One round of 40
    // gives rank 40, the worst itself; three rounds give 120 samples and rank 119, the second
    // largest.
    return Format("%.1f / %.1f / %.1f", Median(vecUs), Percentile(vecUs, 0.99),
                  Percentile(vecUs, 1.0));
}

void CaptureCallbackWait(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    for (auto _ : state) {
        BenchDir dir("capture-wait");
        const std::string strDBFolder = dir.Folder("catalogue");
        const std::string strLibFile = strDBFolder + "LocalResDB.db";
        std::atomic<unsigned long long> nLogLines{0};
        nox::NPrintLog::instance()->SetSink(&CountLogLine, &nLogLines);
        std::vector<double> vecLocked, vecAlone;
        std::string strError;
        {
            ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
            InstantRender render(kPictureBytes, kJpeg);
            CountingListener listener;
            {
                ZNT::CSnapnookImp imp;
                ZNT::ISnapnookComponent* pComponent = ZNT::CSnapnookImp::CreateSnapnookComponent(pHandler);
                const std::string strPictures = dir.Folder("pictures");
                if (pComponent) pComponent->SetPicturePath(strPictures.c_str());
                if (!dir.Ok() || !pComponent ||
                    pComponent->Init(&render, strDBFolder.c_str(), "LocalResDB") != 0 ||
                    pComponent->SetCaptureParam(1, 1) != 0) {
                    strError = "set-up failed";
                }
                for (int nRound = 0; strError.empty() && nRound < scale.nCaptureRounds; ++nRound) {
                    // Both phases of a round use the same component and catalogue, so the lock is
                    // the intended difference between them. The locked one runs first, and a
                    // failure there skips the other.
                    if (!RunCallbackPhase(pComponent, &render, &listener, strLibFile, true, nRound,
                                          &vecLocked, &strError) ||
                        !RunCallbackPhase(pComponent, &render, &listener, strLibFile, false, nRound,
                                          &vecAlone, &strError)) {
                        break;
                    }
                    // After both phases, so each round begins without the pictures of the one
                    // before; the catalogue's rows stay.
                    RemoveAll(strPictures);
                }
                // Completions have to stop before the component is destroyed, because they call
                // into it.
                render.StopCompletions();
                ZNT::CSnapnookImp::DestorySnapnookComponent();
            }
            ZNT::CPicRecHandlerInstance::UninitDBHandler();
        }
        nox::NPrintLog::instance()->SetSink(nullptr, nullptr);
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        // A fixed value, as manual timing needs one; the waits themselves are reported through the
        // counters and the summary.
        state.SetIterationTime(1);
        // The counters put p99 of both phases side by side. The summary's ratio divides these two,
        // so a value near 1 means the foreign lock hardly delays the callback.
        state.counters["locked_p99_us"] = Percentile(vecLocked, 0.99);
        state.counters["alone_p99_us"] = Percentile(vecAlone, 0.99);
        state.counters["locked_worst_us"] = Percentile(vecLocked, 1.0);
        SummaryTable::Get().AddRow(
            "Capture callback wait (us)",
            Format("median / p99 / worst of %zu callbacks, beside a foreign write lock vs alone",
                   vecLocked.size()),
            WaitText(vecLocked), WaitText(vecAlone),
            RatioText(Percentile(vecLocked, 0.99), Percentile(vecAlone, 0.99)),
            Format("ratio of the p99s; JPEG of %d B, a request of one picture every %.0f ms, %d "
                   "rounds; the lock is held until every callback of the phase returned",
                   kPictureBytes, kWaitPaceSeconds * 1e3, scale.nCaptureRounds));
    }
}

}  // namespace

// One iteration is enough because the function repeats its rounds itself and takes medians; more
// would set up a new folder and catalogue each time.
BENCHMARK(Capture)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureCallbackWait)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
