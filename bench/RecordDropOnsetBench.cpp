// Drop onset: stream data fed at a steady rate per session (in bursts every
// 0.2 ms), rising step by step, until a session's queue overflows and the
// library drops bytes. The fwrite baseline cannot drop: a write blocks its
// caller instead.

#include <benchmark/benchmark.h>

#include <atomic>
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

// Result of one rate step. RunStep fills it and the ramp in RecordDropOnset reads it to decide
// whether to go on; the byte counts are sums over all sessions, the rates are per session.
struct StepFigures {
    double dTargetMbit = 0;    // per session
    double dAchievedMbit = 0;  // per session, what the feeders managed
    unsigned long long nFed = 0;
    unsigned long long nDropped = 0;
};

// Returns false either when the sessions cannot start, with pOut untouched, or when a Stop fails,
// with pOut already filled.
bool RunStep(RecordHarness& harness, int nSessions, size_t nChunk, double dMbit,
             const std::string& strFolder, int nStep, StepFigures* pOut) {
    const BenchScale& scale = BenchScale::Get();
    std::vector<BenchSession> vecSessions;
    if (!harness.StartSessions(nSessions, strFolder, "do" + std::to_string(nStep) + "_", 1,
                               &vecSessions)) {
        return false;
    }
    const std::vector<unsigned char> vecChunk(nChunk, 0x47);
    const uint32_t nLen = static_cast<uint32_t>(nChunk);
    // A megabit is 10^6 bits here, so 8 Mbit/s gives 1,000,000 bytes a second.
    const double dBytesPerSecond = dMbit * 1e6 / 8;
    std::atomic<unsigned long long> nFedTotal{0};
    std::atomic<int> nStopFailures{0};
    RunOnThreads(nSessions, [&](int i) {
        const BenchSession& session = vecSessions[static_cast<size_t>(i)];
        // Counted locally and added to the shared total once at the end, so the feeding threads do
        // not contend for the atomic on each chunk.
        unsigned long long nFed = 0;
        const double dStart = WallSeconds();
        for (;;) {
            const double dElapsed = WallSeconds() - dStart;
            if (dElapsed >= scale.dDropStepSeconds) break;
            // The target comes from the whole time elapsed, not from the last sleep, so a sleep
            // that runs long is made up by the next burst. At 100 Mbit/s, 0.2 ms is worth 2,500
            // bytes, or two chunks of 1316; a 65536-byte chunk falls due only about every 5.2 ms.
            const double dTarget = dBytesPerSecond * dElapsed;
            while (static_cast<double>(nFed) < dTarget) {
                harness.Feed(session.nStreamID, vecChunk.data(), nLen);
                nFed += nLen;
            }
            SleepSeconds(0.0002);
        }
        // Each session is stopped before its file is measured below; bytes not yet written would
        // otherwise count as dropped.
        if (harness.Stop(session) != 0) ++nStopFailures;
        nFedTotal += nFed;
    });
    unsigned long long nWritten = 0;
    for (const BenchSession& session : vecSessions) {
        nWritten += FileBytes(session.strNativePath);
        RemoveAll(session.strNativePath);
    }
    pOut->dTargetMbit = dMbit;
    pOut->nFed = nFedTotal.load();
    // Loss is inferred, not reported by the library: 10,000,000 bytes fed and 9,990,000 in the
    // files means 10,000 dropped. This relies on the files holding the fed bytes and nothing else.
    pOut->nDropped = pOut->nFed - nWritten;
    // 64 sessions fed 800,000,000 bytes in a 1 s step come to 100 Mbit/s each.
    pOut->dAchievedMbit = static_cast<double>(pOut->nFed) * 8 / 1e6 / scale.dDropStepSeconds /
                          nSessions;
    return nStopFailures.load() == 0;
}

void RecordDropOnset(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nSessions = static_cast<int>(state.range(0));
    const size_t nChunk = static_cast<size_t>(state.range(1));

    for (auto _ : state) {
        BenchDir dir("drops");
        RecordHarness harness(dir.Folder("catalogue"));
        if (!dir.Ok() || !harness.Ok()) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        const std::string strFolder = dir.Folder("rec");
        std::string strSteps;
        double dLastClean = 0;
        double dFirstDrop = 0;
        bool bFeedersBehind = false;
        bool bOk = true;
        int nStep = 0;
        // The rates must be in rising order, since the first one that drops ends the ramp and the
        // one before it is reported as the last clean rate.
        for (double dMbit : scale.vecDropRatesMbit) {
            StepFigures step;
            if (!RunStep(harness, nSessions, nChunk, dMbit, strFolder, nStep++, &step)) {
                bOk = false;
                break;
            }
            strSteps += Format("%s%.0f: %.2f MB", strSteps.empty() ? "" : ", ", dMbit,
                               static_cast<double>(step.nDropped) / 1e6);
            // Tested before the feeders' limit, so a step that drops counts as the onset even if
            // it was fed too slowly.
            if (step.nDropped > 0) {
                dFirstDrop = dMbit;
                break;
            }
            dLastClean = dMbit;
            // The host threads cannot feed faster: higher steps say nothing.
            if (step.dAchievedMbit < 0.9 * dMbit) {
                bFeedersBehind = true;
                strSteps += Format(" (fed only %.0f)", step.dAchievedMbit);
                break;
            }
        }
        if (!bOk) {
            FailBenchmark(state, __func__, "CreateRecord/StartRecord/StopRecord failed");
            break;
        }
        // Nominal feeding time of the steps run, including the last one; starting and stopping
        // sessions is left out.
        state.SetIterationTime(scale.dDropStepSeconds * nStep);
        // Stays 0 when no step dropped anything.
        state.counters["first_drop_Mbit"] = dFirstDrop;
        state.counters["last_clean_Mbit"] = dLastClean;
        state.counters["cores"] = CoreCount();
        std::string strResult;
        if (dFirstDrop > 0) {
            strResult = Format("no drop up to %.0f, drops at %.0f Mbit/s", dLastClean, dFirstDrop);
        } else {
            strResult = Format("no drop up to %.0f Mbit/s%s", dLastClean,
                               bFeedersBehind ? " (feeders' limit)" : "");
        }
        SummaryTable::Get().AddRow(
            "Drop onset (per session)",
            Format("%d session%s, %zu B chunks", nSessions, nSessions == 1 ? "" : "s", nChunk),
            strResult, "0 (fwrite blocks)", "-",
            Format("%.1f s per rate; dropped by rate (Mbit/s): %s", scale.dDropStepSeconds,
                   strSteps.c_str()));
    }
}

}  // namespace

// One iteration is a whole ramp and adds one summary row, hence the fixed count; the argument
// order must match range(0) and range(1).
BENCHMARK(RecordDropOnset)
    ->ArgNames({"sessions", "chunk"})
    ->Args({1, 1316})
    ->Args({1, 65536})
    ->Args({64, 1316})
    ->Args({64, 65536})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
