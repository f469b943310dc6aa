// Idle cost: process CPU time (user + system, every thread) while N started
// recording sessions receive no data, as a share of one core, against N
// threads blocked on a condition variable; N threads in a 1 ms sleep loop
// are shown for reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "RecordHarness.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

// Percent of one core that the process uses over the idle window.
double MeasureIdleShare() {
    const BenchScale& scale = BenchScale::Get();
    SleepSeconds(scale.dIdleSettleSeconds);
    const double dCpu0 = ProcessCpuSeconds();
    const double dWall0 = WallSeconds();
    SleepSeconds(scale.dIdleSeconds);
    const double dCpu1 = ProcessCpuSeconds();
    const double dWall1 = WallSeconds();
    return 100.0 * (dCpu1 - dCpu0) / (dWall1 - dWall0);
}

// N threads parked on one condition variable, or sleeping 1 ms at a time,
// until the measurement is over.
double MeasureThreads(int nThreads, bool bSleepLoop) {
    std::mutex mutex;
    std::condition_variable cv;
    bool bStop = false;  // guarded by mutex
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < nThreads; ++i) {
        vecThreads.emplace_back([&] {
            if (!bSleepLoop) {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return bStop; });
                return;
            }
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (bStop) return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    const double dShare = MeasureIdleShare();
    {
        std::lock_guard<std::mutex> lock(mutex);
        bStop = true;
    }
    cv.notify_all();
    for (std::thread& thread : vecThreads) thread.join();
    return dShare;
}

void RecordIdle(benchmark::State& state) {
    const int nSessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BenchDir dir("idle");
        double dLib = 0;
        {
            RecordHarness harness(dir.Folder("catalogue"));
            std::vector<BenchSession> vecSessions;
            if (!dir.Ok() || !harness.Ok() ||
                !harness.StartSessions(nSessions, dir.Folder("rec"), "idle", 1, &vecSessions)) {
                FailBenchmark(state, __func__, "set-up failed");
                break;
            }
            dLib = MeasureIdleShare();
            for (const BenchSession& session : vecSessions) harness.Stop(session);
        }
        const double dBase = MeasureThreads(nSessions, false);
        const double dSleep = MeasureThreads(nSessions, true);
        state.SetIterationTime(BenchScale::Get().dIdleSeconds);
        state.counters["lib_core_pct"] = dLib;
        state.counters["condvar_core_pct"] = dBase;
        state.counters["sleep1ms_core_pct"] = dSleep;
        state.counters["cores"] = CoreCount();
        // A blocked thread uses no CPU: a ratio to ~0 means nothing.
        SummaryTable::Get().AddRow(
            "Idle cost (% of one core)",
            Format("%d started session%s, no data", nSessions, nSessions == 1 ? "" : "s"),
            Format("%.3f %%", dLib), Format("%.3f %%", dBase),
            dBase >= 0.01 ? RatioText(dLib, dBase) : "n/a (baseline ~0)",
            Format("over %.1f s; %d threads in a 1 ms sleep loop: %.1f %%",
                   BenchScale::Get().dIdleSeconds, nSessions, dSleep));
    }
}

}  // namespace

BENCHMARK(RecordIdle)
    ->ArgName("sessions")
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
