#ifndef PICREC_BENCH_BENCHSCALE_H
#define PICREC_BENCH_BENCHSCALE_H

#include <cstdint>
#include <vector>

namespace picrec_bench {

// The sizes every benchmark runs with: the full run of scripts/bench.sh, or
// the tiny one CTest uses to keep the benchmarks building and running.
// Chosen once in main, before any benchmark runs; read-only afterwards.
class BenchScale {
public:
    // Takes "--picrec_scale=tiny" or "--picrec_scale=full" (the default) out
    // of the arguments. False for any other value.
    static bool Parse(int* pArgc, char** argv);
    static const BenchScale& Get();

    bool bTiny = false;

    // Recording throughput: bytes fed per run, over all sessions, and how
    // many library / baseline rounds alternate.
    uint64_t nRecordBytesPerRun = 512ull << 20;
    int nRecordRounds = 3;
    // Drop onset: seconds per paced rate and the rates tried (Mbit/s per
    // session), lowest first; the sweep ends at the first rate with drops.
    double dDropStepSeconds = 2.0;
    std::vector<double> vecDropRatesMbit{25, 50, 75, 100, 150, 200, 400, 800, 1600, 3200};
    // Stream-data latency: seconds of steady feeding per side, and how many
    // stops of a session with a full queue are timed per side.
    double dLatencySeconds = 3.0;
    int nLatencyStops = 12;
    // Idle cost: seconds of CPU accounting per figure.
    double dIdleSeconds = 5.0;
    double dIdleSettleSeconds = 0.5;
    // Catalogue inserts: seconds per round and rounds per figure.
    double dInsertSeconds = 2.0;
    int nInsertRounds = 3;
    // Catalogue queries: the catalogue sizes are divided by this; queries
    // timed per table and size; queries timed without the index.
    int nQueryRowDivisor = 1;
    int nQueryCount = 1000;
    int nNoIndexQueryCount = 10;
    // Capture: seconds per round, rounds, requests kept in flight.
    double dCaptureSeconds = 1.5;
    int nCaptureRounds = 3;
    int nCaptureInFlight = 8;
    // Stop: recordings stopped (one at a time) and bytes in each file.
    int nStopRounds = 30;
    uint32_t nStopBytes = 4u << 20;
    // Free-space retention: the small volume's size and minimum, sessions
    // feeding it (bytes per second each, a new recording every
    // nRetentionFileBytes) and for how long.
    int64_t nRetentionVolumeBytes = 64ll << 20;
    int64_t nRetentionMinFreeBytes = 16ll << 20;
    int nRetentionSessions = 8;
    double dRetentionBytesPerSecond = 1e6;
    uint32_t nRetentionFileBytes = 1u << 20;
    double dRetentionSeconds = 20.0;
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_BENCHSCALE_H
