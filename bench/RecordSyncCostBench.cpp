// The cost of the steady sync of running recordings: recording throughput
// (paced by the written count, as in RecordThroughput) with the library as
// it is, against the same library on a platform whose file syncs only flush
// the stream and leave the sync to the file's close. So the stop still syncs
// its file whole in both; what differs is every sync while the recording
// runs (the recordings' own and the durable record's per-tick lengths).
// The two alternate round by round in one process, on the same folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "RecordHarness.h"
#include "SummaryTable.h"
#include "base/NPlatform.h"

namespace picrec_bench {

namespace {

// The production platform, its syncs left to the close.
class SyncAtCloseOnly : public nox::NPlatform {
public:
    int FlushFile(FILE* pFile) override { return pFile && std::fflush(pFile) == 0 ? 0 : -1; }
    int CloseFile(FILE* pFile) override {
        if (pFile && std::fflush(pFile) == 0) fsync(fileno(pFile));
        return nox::NPlatform::CloseFile(pFile);
    }
};

const unsigned long long kWindowBlocks = 1000;

// One paced run; MB/s of the bytes in the files, 0 on a failure.
double RunPaced(RecordHarness& harness, int nSessions, const std::vector<unsigned char>& vecChunk,
                unsigned long long nChunks, const std::string& strFolder, const std::string& strTag,
                std::string* pError) {
    std::vector<BenchSession> vecSessions;
    if (!harness.StartSessions(nSessions, strFolder, strTag, 1, &vecSessions)) {
        *pError = "CreateRecord/StartRecord failed";
        return 0;
    }
    const uint32_t nLen = static_cast<uint32_t>(vecChunk.size());
    const unsigned long long nWindow = std::max(1ull, kWindowBlocks / ((nLen + 8191) / 8192));
    std::atomic<int> nFailures{0};
    const double dSeconds = RunOnThreads(nSessions, [&](int i) {
        const BenchSession& session = vecSessions[static_cast<size_t>(i)];
        unsigned long long nWrittenChunks = 0;
        for (unsigned long long k = 0; k < nChunks; ++k) {
            while (k - nWrittenChunks >= nWindow) {
                ZNT::RecordStatus status{};
                if (harness.Component()->GetRecordStatus(session.nSessionID, &status) != 0) {
                    ++nFailures;
                    break;
                }
                nWrittenChunks = status.nRecordSize / nLen;
                if (k - nWrittenChunks >= nWindow) SleepSeconds(0.00005);
            }
            harness.Feed(session.nStreamID, vecChunk.data(), nLen);
        }
        if (harness.Stop(session) != 0) ++nFailures;
    });
    unsigned long long nWritten = 0;
    for (const BenchSession& session : vecSessions) {
        nWritten += FileBytes(session.strNativePath);
        RemoveAll(session.strNativePath);
    }
    if (nFailures.load() != 0) {
        *pError = "StopRecord or GetRecordStatus failed";
        return 0;
    }
    return dSeconds > 0 ? static_cast<double>(nWritten) / dSeconds / 1e6 : 0;
}

void RecordSyncCost(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nSessions = static_cast<int>(state.range(0));
    const size_t nChunk = 1316;
    const unsigned long long nChunks =
        std::max(1ull, scale.nRecordBytesPerRun / static_cast<unsigned long long>(nSessions) / nChunk);
    std::vector<unsigned char> vecChunk(nChunk);
    std::mt19937 rng(17);
    for (unsigned char& byte : vecChunk) byte = static_cast<unsigned char>(rng());

    for (auto _ : state) {
        BenchDir dir("syncost");
        RecordHarness harness(dir.Folder("catalogue"));
        if (!dir.Ok() || !harness.Ok()) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        const std::string strFolder = dir.Folder("rec");
        SyncAtCloseOnly closeOnly;
        std::vector<double> vecSynced, vecUnsynced;
        std::string strError;
        for (int nRound = 0; strError.empty() && nRound < scale.nRecordRounds; ++nRound) {
            const double dSynced = RunPaced(harness, nSessions, vecChunk, nChunks, strFolder,
                                            "s" + std::to_string(nRound) + "_", &strError);
            nox::NPlatform::Install(&closeOnly);
            const double dUnsynced = RunPaced(harness, nSessions, vecChunk, nChunks, strFolder,
                                              "u" + std::to_string(nRound) + "_", &strError);
            nox::NPlatform::Install(nullptr);
            vecSynced.push_back(dSynced);
            vecUnsynced.push_back(dUnsynced);
        }
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const double dLib = Median(vecSynced);
        const double dBase = Median(vecUnsynced);
        state.SetIterationTime(1);
        state.counters["synced_MBps"] = dLib;
        state.counters["unsynced_MBps"] = dBase;
        state.counters["ratio"] = dBase > 0 ? dLib / dBase : 0;
        SummaryTable::Get().AddRow(
            "Steady sync cost",
            Format("%d session%s, %zu B chunks, paced by written count", nSessions,
                   nSessions == 1 ? "" : "s", nChunk),
            Format("%.0f MB/s", dLib), Format("%.0f MB/s", dBase), RatioText(dLib, dBase),
            Format("median of %d; baseline: syncs only at the close; %.1f MB/session",
                   scale.nRecordRounds, static_cast<double>(nChunks * nChunk) / 1e6));
    }
}

}  // namespace

BENCHMARK(RecordSyncCost)
    ->ArgNames({"sessions"})
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
