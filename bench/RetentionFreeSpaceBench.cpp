// Free-space retention: recording sessions fill a small volume (a quota in
// front of the real disk, QuotaPlatform) with a free-space minimum set on
// the library's retention keeper; every session starts a new recording
// after each nRetentionFileBytes, so finished ones are there to remove.
// Figures: the writes the volume refused (the target is none), the
// sessions ended by a failed write, the bytes the keeper removed and the
// least free space a write left. Baseline: the same sessions without a
// keeper.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "IRecordAccessListen.h"
#include "IRetentionKeeper.h"
#include "QuotaPlatform.h"
#include "RecordHarness.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

// Counts the sessions a failed write ended.
class WriteFailures : public ZNT::IRecordAccessListen {
public:
    int OnRecordStatus(uint32_t, ZNT::RecordStatus*) override { return 0; }
    // Keeps only results of the type RECORD_RESULT_WRITE_FAILED; any other result is ignored, as
    // is a null pointer.
    int OnRecordResult(uint32_t, ZNT::RecordResult* pResult) override {
        if (pResult && pResult->nResultType == ZNT::RECORD_RESULT_WRITE_FAILED) ++nFailed;
        return 0;
    }
    // Atomic, so a callback can count while another thread runs, and RunSide reads the total
    // without a lock.
    std::atomic<int64_t> nFailed{0};
};

// What one RunSide call measured. bOk stays false until its sessions have run with every start
// succeeding, so on a false bOk the other figures mean nothing.
struct SideFigures {
    bool bOk = false;
    int64_t nRefused = 0;      // writes the volume refused
    int64_t nEnded = 0;        // sessions ended by a failed write
    int64_t nLeastFree = 0;
    uint64_t nFed = 0;
    int nRecordings = 0;
    ZNT::RetentionKeeperCounters counters;
};

// Runs the whole load once on a fresh folder and a fresh quota, with or without the keeper, so the
// two sides differ in nothing else. Failed set-up skips the load but still goes through the
// clean-up below and returns with bOk false.
SideFigures RunSide(bool bKeeper) {
    const BenchScale& scale = BenchScale::Get();
    SideFigures out;
    BenchDir dir(bKeeper ? "retention_keeper" : "retention_none");
    if (!dir.Ok()) return out;
    const std::string strRec = dir.Folder("rec");
    QuotaPlatform platform(scale.nRetentionVolumeBytes);
    // Installed before the harness exists, so the recording's file work goes through the quota
    // from the start. The inner block then destroys the harness before the platform is taken out
    // again.
    nox::NPlatform::Install(&platform);
    {
        RecordHarness harness(dir.Path() + "/");
        WriteFailures listener;
        ZNT::IRetentionKeeper* pKeeper = nullptr;
        // bReady gathers every set-up step; the first that fails keeps the later ones and the load
        // from running.
        bool bReady = harness.Ok() && harness.Component()->AddListener(&listener, 0) == 0;
        if (bReady && bKeeper) {
            pKeeper = ZNT::IRetentionKeeper::Create(harness.Handler());
            ZNT::CatalogueRetentionPolicy policy;
            // Only the free-space minimum is set; the other policy fields keep their defaults.
            policy.nMinFreeBytes = scale.nRetentionMinFreeBytes;
            bReady = pKeeper && pKeeper->SetPolicy(&policy) == 0;
        }
        if (bReady) {
            const std::vector<unsigned char> vecChunk(1316, 0x47);
            const uint32_t nLen = static_cast<uint32_t>(vecChunk.size());
            std::atomic<uint64_t> nFed{0};
            std::atomic<int> nRecordings{0};
            std::atomic<bool> bFailed{false};
            // Each thread is one session that makes recordings back to back until its time is up.
            // bFailed is looked at only between recordings, so when one session cannot start, the
            // others still finish the recording they are in.
            RunOnThreads(scale.nRetentionSessions, [&](int i) {
                const double dStart = WallSeconds();
                uint64_t nMine = 0;
                for (int k = 0; !bFailed; ++k) {
                    std::vector<BenchSession> vecOne;
                    // A stream number of its own for every recording: session 2 in its recording 3
                    // gets 1 + 200000 + 3 = 200004. The ranges of two sessions stay apart as long
                    // as a session makes fewer than 100000 recordings.
                    const uint32_t nStream = 1 + static_cast<uint32_t>(i) * 100000u +
                                             static_cast<uint32_t>(k);
                    if (!harness.StartSessions(1, strRec, "rt" + std::to_string(i) + "_", nStream,
                                               &vecOne)) {
                        bFailed = true;
                        break;
                    }
                    ++nRecordings;
                    // Starts again with each recording, while nMine runs on over the whole
                    // session, so bytes that fell due during a stop and restart are fed to the
                    // next recording.
                    uint64_t nInFile = 0;
                    bool bTimeUp = false;
                    while (nInFile < scale.nRetentionFileBytes) {
                        // Read once per pass, so the time limit and the bytes due are judged by
                        // the same moment.
                        const double dElapsed = WallSeconds() - dStart;
                        if (dElapsed >= scale.dRetentionSeconds) {
                            bTimeUp = true;
                            break;
                        }
                        // Feeds chunks until the session has caught up with its rate. At 1000000
                        // bytes per second and 0.01 s elapsed, 10000 bytes are due: seven chunks
                        // make 9212, so an eighth goes in and nMine stands at 10528. A full file
                        // ends the loop early.
                        while (static_cast<double>(nMine) < scale.dRetentionBytesPerSecond * dElapsed &&
                               nInFile < scale.nRetentionFileBytes) {
                            harness.Feed(vecOne[0].nStreamID, vecChunk.data(), nLen);
                            nMine += nLen;
                            nInFile += nLen;
                        }
                        SleepSeconds(0.001);
                    }
                    // Reached both when the file is full and when the time is up, so each started
                    // recording is also stopped.
                    harness.Stop(vecOne[0]);
                    if (bTimeUp) break;
                }
                nFed += nMine;
            });
            // A refused write does not clear bOk: it is a result to report, not a failed run.
            out.bOk = !bFailed;
            out.nFed = nFed;
            out.nRecordings = nRecordings;
        }
        // Also done when SetPolicy failed, as the keeper exists by then. The counters have to be
        // read before the release, and both come while the harness is still there.
        if (pKeeper) {
            pKeeper->GetCounters(&out.counters);
            pKeeper->Release();
        }
        // The listener is declared after the harness and so destroyed before it; it must be
        // unregistered first.
        if (harness.Ok()) harness.Component()->RemoveListener(&listener);
        out.nEnded = listener.nFailed;
    }
    // Read after the harness is gone, so writes made during its shutdown are counted too.
    out.nRefused = platform.RefusedWrites();
    out.nLeastFree = platform.LeastFree();
    // The platform is a local object; it must be out of use before this function returns.
    nox::NPlatform::Install(nullptr);
    return out;
}

// Runs the side with the keeper first, then the one without. Only the first is timed; the second
// supplies the figures to compare with.
void RetentionFreeSpace(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    for (auto _ : state) {
        const double dStart = WallSeconds();
        const SideFigures lib = RunSide(true);
        const double dLibSeconds = WallSeconds() - dStart;
        const SideFigures base = RunSide(false);
        // Without both sides there is nothing to compare, so no row is added to the table.
        if (!lib.bOk || !base.bOk) {
            FailBenchmark(state, __func__, "a recording could not be started");
            break;
        }
        state.SetIterationTime(dLibSeconds);
        state.counters["refused_writes"] = static_cast<double>(lib.nRefused);
        state.counters["bytes_removed"] = static_cast<double>(lib.counters.nBytesRemoved);
        const double dMiB = 1024.0 * 1024.0;
        SummaryTable::Get().AddRow(
            "Free-space retention",
            Format("%d sessions at %.1f MB/s each into a %.0f MiB volume, %.0f MiB minimum",
                   scale.nRetentionSessions, scale.dRetentionBytesPerSecond / 1e6,
                   static_cast<double>(scale.nRetentionVolumeBytes) / dMiB,
                   static_cast<double>(scale.nRetentionMinFreeBytes) / dMiB),
            Format("%lld write failures, %.1f MB removed",
                   static_cast<long long>(lib.nRefused),
                   static_cast<double>(lib.counters.nBytesRemoved) / 1e6),
            Format("%lld write failures (no keeper)", static_cast<long long>(base.nRefused)),
            "-",
            Format("target 0 write failures: %s; %.1f s, %.1f MB fed in %d recordings; keeper: "
                   "%lld files removed in %lld free-space runs, least free %.1f MiB, %lld "
                   "sessions ended by a failed write (no keeper: %lld, least free %.1f MiB)",
                   lib.nRefused == 0 && lib.nEnded == 0 ? "met" : "missed", dLibSeconds,
                   static_cast<double>(lib.nFed) / 1e6, lib.nRecordings,
                   static_cast<long long>(lib.counters.nFilesRemoved),
                   static_cast<long long>(lib.counters.nFreeSpaceRuns),
                   static_cast<double>(lib.nLeastFree) / dMiB, static_cast<long long>(lib.nEnded),
                   static_cast<long long>(base.nEnded),
                   static_cast<double>(base.nLeastFree) / dMiB));
    }
}

}  // namespace

// Manual time makes the benchmark report what SetIterationTime was given, which leaves out the run
// without the keeper.
BENCHMARK(RetentionFreeSpace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
