// Retention beside a host: the worst wait of an AddPicInfo (one picture
// every 10 ms through the host's handler) while ICatalogueUpkeep::Prune
// deletes every one of 1M picture rows, with the upkeep's default batch
// bounds. Baseline: the same host beside a plain batched delete of the same
// rows on a plain connection to a catalogue built the same way, doing the
// same work: transactions of 500 rows with a 30 ms pause after each, every
// row's folder and name read and its file removed. For reference, the host
// alone for 30 s in between (its own waits on this disk).
//
// The rows' files do not exist (the benchmark would otherwise first write
// 1M files): each removal fails, finds the file gone and lets the row go,
// so the host's wait measures the row batches, not the file system's
// unlinks.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "CPicRecHandlerInstance.h"
#include "CatalogueRows.h"
#include "ICatalogueUpkeep.h"
#include "SqliteBaseline.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

const int kBaseBatch = 500;
const double kBasePauseSeconds = 0.030;

// A catalogue of `nRows` pictures spread over the benchmark year, made by
// the library (tables, indexes) and filled with plain inserts in one
// transaction.
bool BuildCatalogue(const std::string& strFolder, int nRows, std::string* pError) {
    ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
    const bool bMade = pHandler->Init(strFolder.c_str(), "LocalResDB", nullptr) == 0;
    ZNT::CPicRecHandlerInstance::UninitDBHandler();
    const std::string strFile = strFolder + "LocalResDB.db";
    SqliteBaseline base;
    if (!bMade || !base.Open(strFile, strFile) || !base.Exec("PRAGMA synchronous=OFF;") ||
        !base.Exec("BEGIN;")) {
        *pError = "building the catalogue failed: " + base.LastError();
        return false;
    }
    const int64_t nStep = kDays * kDaySeconds / std::max(1, nRows);
    for (int i = 0; i < nRows; ++i) {
        if (!base.InsertPic(PicRow(i % kChannels, kYearStart + i * std::max<int64_t>(1, nStep),
                                   static_cast<uint64_t>(i)),
                            i + 1)) {
            *pError = "filling the catalogue failed: " + base.LastError();
            return false;
        }
    }
    if (!base.Exec("COMMIT;") || !base.Exec("PRAGMA synchronous=FULL;")) {
        *pError = "filling the catalogue failed: " + base.LastError();
        return false;
    }
    // Filled without syncing: the first commit measured would otherwise
    // write back the whole file.
    const int nFd = open(strFile.c_str(), O_RDWR);
    const bool bSynced = nFd >= 0 && fsync(nFd) == 0;
    if (nFd >= 0) close(nFd);
    if (!bSynced) *pError = "syncing the catalogue failed";
    return bSynced;
}

struct HostWaits {
    std::vector<double> vecMs;
    std::vector<double> vecAt;  // seconds from the start of the work
    int nFailed = 0;
};

// Runs `work` while a host thread adds a picture through `pHandler` every
// 10 ms; every AddPicInfo is timed except a first one before `work`
// starts (a fresh connection's first insert pays for its cold start). The
// seconds `work` took, or -1 when it failed.
template <typename Work>
double BesideHost(ZNT::IDBHandler* pHandler, HostWaits* pWaits, Work work) {
    std::atomic<bool> bStop{false};
    std::atomic<bool> bReady{false};
    std::atomic<double> dBegin{0};
    std::thread host([&] {
        uint64_t nSerial = 10000000;
        const int64_t nTime = kYearStart + kDays * kDaySeconds + 1;
        ZNT::PicCaptureInfo first = PicRow(0, nTime, nSerial++);
        if (pHandler->AddPicInfo(&first) != 0) ++pWaits->nFailed;
        bReady = true;
        while (!bStop.load()) {
            ZNT::PicCaptureInfo info = PicRow(0, nTime, nSerial++);
            const double dStart = WallSeconds();
            if (pHandler->AddPicInfo(&info) != 0) ++pWaits->nFailed;
            pWaits->vecMs.push_back((WallSeconds() - dStart) * 1e3);
            pWaits->vecAt.push_back(dStart - dBegin.load());
            SleepSeconds(0.010);
        }
    });
    while (!bReady.load()) SleepSeconds(0.001);
    const double dStart = WallSeconds();
    dBegin = dStart;
    const bool bOk = work();
    const double dSeconds = WallSeconds() - dStart;
    bStop = true;
    host.join();
    return bOk ? dSeconds : -1;
}

std::string WaitText(const HostWaits& w) {
    if (w.vecMs.empty()) return "no insert";
    const size_t nWorst =
        static_cast<size_t>(std::max_element(w.vecMs.begin(), w.vecMs.end()) - w.vecMs.begin());
    // The disk alone stalls now and then: how often a wait passed the
    // bound tells more than the single worst one.
    const long nOver = std::count_if(w.vecMs.begin(), w.vecMs.end(),
                                     [](double d) { return d > 100.0; });
    return Format("%.1f ms worst at %.1f s (p99 %.1f, median %.2f, %ld of %zu over 100 ms)",
                  w.vecMs[nWorst], w.vecAt[nWorst], Percentile(w.vecMs, 0.99), Median(w.vecMs),
                  nOver, w.vecMs.size());
}

void CataloguePrune(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nRows = static_cast<int>(state.range(0)) / scale.nQueryRowDivisor;
    const int64_t nAfterAll = kYearStart + kDays * kDaySeconds;
    for (auto _ : state) {
        BenchDir dir("prune");
        const std::string strLib = dir.Folder("lib");
        const std::string strBase = dir.Folder("base");
        std::string strError;
        if (!dir.Ok() || !BuildCatalogue(strLib, nRows, &strError) ||
            !BuildCatalogue(strBase, nRows, &strError)) {
            FailBenchmark(state, __func__, strError);
            break;
        }

        // The library: Prune on its own connection beside the host.
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        ZNT::ICatalogueUpkeep* pUpkeep = nullptr;
        if (pHandler->Init(strLib.c_str(), "LocalResDB", nullptr) == 0)
            pUpkeep = ZNT::ICatalogueUpkeep::Create(pHandler);
        HostWaits lib;
        ZNT::CatalogueRetentionResult result;
        double dLibSeconds = -1;
        if (pUpkeep) {
            ZNT::CatalogueRetentionParam param;
            param.nBeforeTime = nAfterAll;
            dLibSeconds = BesideHost(pHandler, &lib, [&] {
                return pUpkeep->Prune(&param, &result) == 0 && result.nRowsRemoved == nRows;
            });
            pUpkeep->Release();
        }
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (dLibSeconds < 0) {
            FailBenchmark(state, __func__, "the prune failed or missed rows");
            break;
        }

        // For reference, the host alone on the same disk meanwhile: what
        // its inserts wait for without any prune.
        HostWaits alone;
        pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        if (pHandler->Init(strLib.c_str(), "LocalResDB", nullptr) == 0) {
            const double dAloneSeconds = scale.bTiny ? 0.5 : 30.0;
            BesideHost(pHandler, &alone, [&] {
                SleepSeconds(dAloneSeconds);
                return true;
            });
        }
        ZNT::CPicRecHandlerInstance::UninitDBHandler();

        // The baseline: a batched delete of the same rows.
        pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        HostWaits base;
        double dBaseSeconds = -1;
        SqliteBaseline plain;
        const std::string strBaseFile = strBase + "LocalResDB.db";
        if (pHandler->Init(strBase.c_str(), "LocalResDB", nullptr) == 0 &&
            plain.Open(strBaseFile, strBaseFile)) {
            dBaseSeconds = BesideHost(pHandler, &base, [&] {
                return plain.PruneInBatches(nAfterAll, kBaseBatch, kBasePauseSeconds) == nRows;
            });
        }
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (dBaseSeconds < 0) {
            FailBenchmark(state, __func__, "the plain delete failed: " + plain.LastError());
            break;
        }

        state.SetIterationTime(dLibSeconds);
        const double dLibWorst =
            lib.vecMs.empty() ? 0.0 : *std::max_element(lib.vecMs.begin(), lib.vecMs.end());
        const double dBaseWorst =
            base.vecMs.empty() ? 0.0 : *std::max_element(base.vecMs.begin(), base.vecMs.end());
        state.counters["worst_wait_ms"] = dLibWorst;
        state.counters["cores"] = CoreCount();
        const std::string strSize = nRows % 1000000 == 0 ? Format("%dM", nRows / 1000000)
                                                         : Format("%dk", nRows / 1000);
        SummaryTable::Get().AddRow(
            "Catalogue retention", Format("AddPicInfo beside a prune of %s rows", strSize.c_str()),
            WaitText(lib), WaitText(base), RatioText(dLibWorst, dBaseWorst),
            Format("worst wait; host adds a picture every 10 ms; prune %.1f s (%zu inserts, %d "
                   "failed), batched delete %.1f s (%.2fx; %zu inserts, %d failed); the host "
                   "alone for %.1f s: %s",
                   dLibSeconds, lib.vecMs.size(), lib.nFailed, dBaseSeconds,
                   dBaseSeconds > 0 ? dLibSeconds / dBaseSeconds : 0.0, base.vecMs.size(),
                   base.nFailed, scale.bTiny ? 0.5 : 30.0, WaitText(alone).c_str()));
    }
}

}  // namespace

BENCHMARK(CataloguePrune)
    ->ArgName("rows")
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
