// Recording throughput: stream bytes handed to the record component's
// stream-data function by 1, 8 and 64 host threads (one session each) until
// every StopRecord has returned, against the same bytes written with fwrite
// by as many threads to files in the same folder, each file then synced and
// closed as a stop does (a stop returns once its file is on the disk).
//
// Two ways to feed: a flood (each host thread hands its bytes over as fast
// as it can; what does not fit a session's queue is dropped, and counted),
// and paced by the written count (a host thread lets at most half a queue,
// 1000 blocks, be outstanding, reading the session's written bytes through
// GetRecordStatus), which shows what the pipeline sustains without loss.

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

// Blocks a session may have queued while a paced host thread goes on.
const unsigned long long kPacedWindowBlocks = 1000;

bool RunLibrary(RecordHarness& harness, int nSessions, const std::vector<unsigned char>& vecChunk,
                unsigned long long nChunks, bool bPaced, const std::string& strFolder, int nRound,
                RunFigures* pOut, std::string* pError) {
    std::vector<BenchSession> vecSessions;
    if (!harness.StartSessions(nSessions, strFolder, "tp" + std::to_string(nRound) + "_", 1,
                               &vecSessions)) {
        *pError = "CreateRecord/StartRecord failed";
        return false;
    }
    std::atomic<int> nStopFailures{0};
    std::atomic<int> nStatusFailures{0};
    const uint32_t nLen = static_cast<uint32_t>(vecChunk.size());
    const unsigned long long nBlocksPerChunk = (nLen + 8191) / 8192;
    const unsigned long long nWindow =
        std::max(1ull, kPacedWindowBlocks / nBlocksPerChunk);
    pOut->dSeconds = RunOnThreads(nSessions, [&](int i) {
        const BenchSession& session = vecSessions[static_cast<size_t>(i)];
        unsigned long long nWrittenChunks = 0;
        for (unsigned long long k = 0; k < nChunks; ++k) {
            while (bPaced && k - nWrittenChunks >= nWindow) {
                ZNT::RecordStatus status{};
                if (harness.Component()->GetRecordStatus(session.nSessionID, &status) != 0) {
                    ++nStatusFailures;
                    break;
                }
                nWrittenChunks = status.nRecordSize / nLen;
                if (k - nWrittenChunks >= nWindow) SleepSeconds(0.00005);
            }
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
    if (nStopFailures.load() != 0 || nStatusFailures.load() != 0) {
        *pError = "StopRecord or GetRecordStatus failed";
        return false;
    }
    return true;
}

bool RunFwrite(int nSessions, const std::vector<unsigned char>& vecChunk, unsigned long long nChunks,
               const std::string& strFolder, int nRound, RunFigures* pOut, std::string* pError) {
    std::vector<std::string> vecPaths;
    std::vector<FILE*> vecFiles;
    for (int i = 0; i < nSessions; ++i) {
        vecPaths.push_back(strFolder + "fwrite" + std::to_string(nRound) + "_" +
                           std::to_string(i) + ".kvr");
        vecFiles.push_back(OpenForWrite(vecPaths.back()));
        if (!vecFiles.back()) {
            *pError = "cannot open " + vecPaths.back();
            for (FILE* pFile : vecFiles) {
                if (pFile) fclose(pFile);
            }
            return false;
        }
    }
    const size_t nLen = vecChunk.size();
    pOut->dSeconds = RunOnThreads(nSessions, [&](int i) {
        FILE* pFile = vecFiles[static_cast<size_t>(i)];
        for (unsigned long long k = 0; k < nChunks; ++k) fwrite(vecChunk.data(), 1, nLen, pFile);
        fflush(pFile);
        fsync(fileno(pFile));
        fclose(pFile);
    });
    pOut->nFed = static_cast<unsigned long long>(nSessions) * nChunks * nLen;
    pOut->nWritten = 0;
    for (const std::string& strPath : vecPaths) {
        pOut->nWritten += FileBytes(strPath);
        RemoveAll(strPath);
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
    const bool bPaced = state.range(2) != 0;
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
        std::vector<double> vecLib, vecBase;
        double dLibSeconds = 0;
        unsigned long long nFed = 0, nDropped = 0;
        std::string strError;
        bool bOk = true;
        for (int nRound = 0; bOk && nRound < scale.nRecordRounds; ++nRound) {
            RunFigures lib, base;
            bOk = RunLibrary(harness, nSessions, vecChunk, nChunks, bPaced, strFolder, nRound, &lib,
                             &strError) &&
                  RunFwrite(nSessions, vecChunk, nChunks, strFolder, nRound, &base, &strError);
            if (!bOk) break;
            if (base.nWritten != base.nFed) {
                strError = "fwrite baseline wrote short";
                bOk = false;
                break;
            }
            vecLib.push_back(MBps(lib));
            vecBase.push_back(MBps(base));
            dLibSeconds += lib.dSeconds;
            nFed += lib.nFed;
            nDropped += lib.nFed - lib.nWritten;
        }
        if (!bOk) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const double dLib = Median(vecLib);
        const double dBase = Median(vecBase);
        state.SetIterationTime(dLibSeconds);
        state.counters["lib_MBps"] = dLib;
        state.counters["fwrite_MBps"] = dBase;
        state.counters["ratio"] = dBase > 0 ? dLib / dBase : 0;
        state.counters["dropped_bytes"] = static_cast<double>(nDropped);
        state.counters["cores"] = CoreCount();
        // The paced rows have a target: what a recording must keep up with.
        std::string strTarget;
        if (bPaced) {
            const double dTarget = nSessions == 1 ? 0.9 : 0.8;
            const bool bMet = dBase > 0 && dLib / dBase >= dTarget;
            strTarget = Format("target >= %.1fx: %s; ", dTarget, bMet ? "met" : "missed");
        }
        SummaryTable::Get().AddRow(
            "Recording throughput",
            Format("%d session%s, %zu B chunks, %s", nSessions, nSessions == 1 ? "" : "s", nChunk,
                   bPaced ? "paced by written count" : "flood"),
            Format("%.0f MB/s", dLib), Format("%.0f MB/s", dBase), RatioText(dLib, dBase),
            strTarget + Format("median of %d; %.1f MB/session; dropped %llu of %llu B fed", scale.nRecordRounds,
                   static_cast<double>(nChunks * nChunk) / 1e6, nDropped, nFed));
    }
}

}  // namespace

BENCHMARK(RecordThroughput)
    ->ArgNames({"sessions", "chunk", "paced"})
    ->ArgsProduct({{1, 8, 64}, {1316, 65536}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
