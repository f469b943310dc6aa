// Recording floods: 1, 8 and 64 host threads (one session each) hand their
// bytes to the record component's stream-data function as fast as they can
// until every StopRecord has returned. What does not fit a session's queue
// is dropped; the figure is the share of the bytes fed that did not reach
// the files. No host streams like this and nothing does the same work
// beside it, so the rows have no baseline and no ratio: they show where the
// queue's bound takes over. (What recording costs at the rates cameras send
// is measured by RecordCameraRate.)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "RecordHarness.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

struct RunFigures {
    double dSeconds = 0;
    unsigned long long nFed = 0;      // bytes handed over
    unsigned long long nWritten = 0;  // bytes in the files afterwards
};

std::vector<unsigned char> StreamBytes(size_t nLen) {
    std::vector<unsigned char> vecData(nLen);
    std::mt19937 rng(11);
    for (unsigned char& byte : vecData) byte = static_cast<unsigned char>(rng());
    return vecData;
}

bool RunLibrary(RecordHarness& harness, int nSessions, const std::vector<unsigned char>& vecChunk,
                unsigned long long nChunks, const std::string& strFolder, int nRound,
                RunFigures* pOut, std::string* pError) {
    std::vector<BenchSession> vecSessions;
    if (!harness.StartSessions(nSessions, strFolder, "tp" + std::to_string(nRound) + "_", 1,
                               &vecSessions)) {
        *pError = "CreateRecord/StartRecord failed";
        return false;
    }
    std::atomic<int> nStopFailures{0};
    const uint32_t nLen = static_cast<uint32_t>(vecChunk.size());
    pOut->dSeconds = RunOnThreads(nSessions, [&](int i) {
        const BenchSession& session = vecSessions[static_cast<size_t>(i)];
        for (unsigned long long k = 0; k < nChunks; ++k) {
            harness.Feed(session.nStreamID, vecChunk.data(), nLen);
        }
        if (harness.Stop(session) != 0) ++nStopFailures;
    });
    pOut->nFed = static_cast<unsigned long long>(nSessions) * nChunks * nLen;
    pOut->nWritten = 0;
    for (const BenchSession& session : vecSessions) {
        pOut->nWritten += FileBytes(session.strNativePath);
        RemoveAll(session.strNativePath);
    }
    if (nStopFailures.load() != 0) {
        *pError = "StopRecord failed";
        return false;
    }
    return true;
}

double MBps(const RunFigures& run) {
    return run.dSeconds > 0 ? static_cast<double>(run.nWritten) / run.dSeconds / 1e6 : 0;
}

void RecordThroughput(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nSessions = static_cast<int>(state.range(0));
    const size_t nChunk = static_cast<size_t>(state.range(1));
    unsigned long long nChunks = scale.nRecordBytesPerRun / static_cast<unsigned long long>(nSessions) /
                                 nChunk;
    if (nChunks == 0) nChunks = 1;
    const std::vector<unsigned char> vecChunk = StreamBytes(nChunk);

    for (auto _ : state) {
        BenchDir dir("record");
        RecordHarness harness(dir.Folder("catalogue"));
        if (!dir.Ok() || !harness.Ok()) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        const std::string strFolder = dir.Folder("rec");
        std::vector<double> vecDropped, vecWritten;
        double dLibSeconds = 0;
        std::string strError;
        bool bOk = true;
        for (int nRound = 0; bOk && nRound < scale.nRecordRounds; ++nRound) {
            RunFigures lib;
            bOk = RunLibrary(harness, nSessions, vecChunk, nChunks, strFolder, nRound, &lib,
                             &strError);
            if (!bOk) break;
            vecDropped.push_back(lib.nFed > 0 ? 100.0 * static_cast<double>(lib.nFed - lib.nWritten) /
                                                    static_cast<double>(lib.nFed)
                                              : 0);
            vecWritten.push_back(MBps(lib));
            dLibSeconds += lib.dSeconds;
        }
        if (!bOk) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const double dDropped = Median(vecDropped);
        state.SetIterationTime(dLibSeconds);
        state.counters["dropped_percent"] = dDropped;
        state.counters["written_MBps"] = Median(vecWritten);
        state.counters["cores"] = CoreCount();
        SummaryTable::Get().AddRow(
            "Recording flood (share dropped)",
            Format("%d session%s, %zu B chunks", nSessions, nSessions == 1 ? "" : "s", nChunk),
            Format("%.1f %% dropped", dDropped), "-", "-",
            Format("median of %d; %.1f MB fed per session as fast as it goes; %.0f MB/s reached "
                   "the files",
                   scale.nRecordRounds, static_cast<double>(nChunks * nChunk) / 1e6,
                   Median(vecWritten)));
    }
}

}  // namespace

BENCHMARK(RecordThroughput)
    ->ArgNames({"sessions", "chunk"})
    ->ArgsProduct({{1, 8, 64}, {1316, 65536}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
