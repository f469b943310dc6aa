// Recording at camera rates: 64 and 256 sessions, each fed by a host thread
// of its own at 8 Mbit/s in 1316 B packets, paced by the clock as cameras
// send (each thread wakes every 2 ms and hands over the packets that are
// due), then every session stopped (its file synced and closed).
//
// Baseline: the same threads, the same pacing, each fwrite-ing its packets
// into a file of its own through a stdio buffer of the library's batch size
// (128 KiB), then fflush, fsync and fclose, as a stop does. A third run paces
// the same threads and writes nothing: the processor time it costs is taken
// off both sides, so the figures are what writing costs. The three runs
// alternate, three rounds of each (one in the quick form); each figure is
// the median of its rounds.
//
// Per side: processor seconds of the whole process (every thread) above
// pacing per GB written, and wall time; while feeding, the write system
// calls (syscw of /proc/self/io) and context switches (getrusage) of the
// process; the 99th percentile of the stream-data call (of fwrite for the
// baseline); and the bytes that did not reach the file.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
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

const uint32_t kPacket = 1316;
const double kPacketSeconds = kPacket * 8.0 / 8e6;  // 8 Mbit/s
// How often a host thread looks what is due: about one packet in every
// second look, as a network thread wakes for what arrived.
const double kTickSeconds = 0.002;
// The library's batch: the writer hands the file about this much at once.
const size_t kBufferBytes = 128 * 1024;

enum class Side { kPacing, kLibrary, kFwrite };

// What the process did over a stretch of time.
struct Counters {
    double dCpu = 0;
    unsigned long long nWriteCalls = 0;
    unsigned long long nSwitches = 0;
};

unsigned long long WriteCalls() {
    std::ifstream io("/proc/self/io");
    std::string strKey;
    unsigned long long nValue = 0;
    while (io >> strKey >> nValue) {
        if (strKey == "syscw:") return nValue;
    }
    return 0;
}

Counters Now() {
    Counters now;
    now.dCpu = ProcessCpuSeconds();
    now.nWriteCalls = WriteCalls();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    now.nSwitches = static_cast<unsigned long long>(usage.ru_nvcsw + usage.ru_nivcsw);
    return now;
}

struct SideFigures {
    double dCpuSeconds = 0;      // whole run, stops included
    double dWallSeconds = 0;     // from the release until the last stop returned
    unsigned long long nWriteCalls = 0;  // while feeding
    unsigned long long nSwitches = 0;    // while feeding
    double dP99Us = 0;           // of the call that takes one packet
    double dP50Us = 0;
    unsigned long long nFed = 0;
    unsigned long long nWritten = 0;
};

// Runs `nThreads` paced threads for `dSeconds`; `send(i, pPacket)` hands
// thread i's next packet over and is timed. Returns the call times (us).
std::vector<float> Pace(int nThreads, double dSeconds, const std::vector<unsigned char>& vecPacket,
                        const std::function<void(int, const unsigned char*)>& send) {
    std::vector<std::vector<float>> vecTimes(static_cast<size_t>(nThreads));
    const size_t nPerThread = static_cast<size_t>(dSeconds / kPacketSeconds) + 1;
    for (auto& vec : vecTimes) vec.reserve(send ? nPerThread : 0);
    RunOnThreads(nThreads, [&](int i) {
        // Phases spread over one packet time, as independent cameras are.
        const double dStart = WallSeconds() + kPacketSeconds * i / nThreads;
        const double dEnd = dStart + dSeconds;
        unsigned long long nSent = 0;
        std::vector<float>& times = vecTimes[static_cast<size_t>(i)];
        for (double dNow = WallSeconds(); dNow < dEnd; dNow = WallSeconds()) {
            const unsigned long long nDue =
                dNow < dStart ? 0 : static_cast<unsigned long long>((dNow - dStart) / kPacketSeconds);
            for (; nSent < nDue; ++nSent) {
                if (!send) continue;
                const double dBefore = WallSeconds();
                send(i, vecPacket.data());
                times.push_back(static_cast<float>((WallSeconds() - dBefore) * 1e6));
            }
            SleepSeconds(kTickSeconds);
        }
    });
    std::vector<float> vecAll;
    for (const auto& vec : vecTimes) vecAll.insert(vecAll.end(), vec.begin(), vec.end());
    return vecAll;
}

double TimePercentile(const std::vector<float>& vecTimes, double dFraction) {
    return Percentile(std::vector<double>(vecTimes.begin(), vecTimes.end()), dFraction);
}

bool RunSide(Side eSide, int nSessions, double dSeconds, const std::vector<unsigned char>& vecPacket,
             const std::string& strFolder, RecordHarness* pHarness, SideFigures* pOut,
             std::string* pError) {
    std::vector<BenchSession> vecSessions;
    std::vector<FILE*> vecFiles;
    std::vector<std::vector<char>> vecBuffers;
    std::vector<std::string> vecPaths;
    if (eSide == Side::kLibrary &&
        !pHarness->StartSessions(nSessions, strFolder, "cam_", 1, &vecSessions)) {
        *pError = "CreateRecord/StartRecord failed";
        return false;
    }
    if (eSide == Side::kFwrite) {
        vecBuffers.resize(static_cast<size_t>(nSessions), std::vector<char>(kBufferBytes));
        for (int i = 0; i < nSessions; ++i) {
            vecPaths.push_back(strFolder + "fwrite_" + std::to_string(i) + ".kvr");
            FILE* pFile = OpenForWrite(vecPaths.back());
            if (!pFile) {
                *pError = "cannot open " + vecPaths.back();
                for (FILE* pOpen : vecFiles) fclose(pOpen);
                return false;
            }
            setvbuf(pFile, vecBuffers.back().data(), _IOFBF, kBufferBytes);
            vecFiles.push_back(pFile);
        }
    }
    std::function<void(int, const unsigned char*)> send;
    if (eSide == Side::kLibrary) {
        send = [&](int i, const unsigned char* pData) {
            pHarness->Feed(vecSessions[static_cast<size_t>(i)].nStreamID, pData, kPacket);
        };
    } else if (eSide == Side::kFwrite) {
        send = [&](int i, const unsigned char* pData) {
            fwrite(pData, 1, kPacket, vecFiles[static_cast<size_t>(i)]);
        };
    }
    const double dStart = WallSeconds();
    const Counters before = Now();
    const std::vector<float> vecTimes = Pace(nSessions, dSeconds, vecPacket, send);
    const Counters fed = Now();
    std::atomic<int> nFailures{0};
    RunOnThreads(nSessions, [&](int i) {
        if (eSide == Side::kLibrary) {
            if (pHarness->Stop(vecSessions[static_cast<size_t>(i)]) != 0) ++nFailures;
        } else if (eSide == Side::kFwrite) {
            FILE* pFile = vecFiles[static_cast<size_t>(i)];
            if (fflush(pFile) != 0 || fsync(fileno(pFile)) != 0) ++nFailures;
            if (fclose(pFile) != 0) ++nFailures;
        }
    });
    const Counters after = Now();
    pOut->dWallSeconds = WallSeconds() - dStart;
    // The rows of the stopped recordings are written by the row writer after
    // the stops return: its writes must not fall into the next side's count.
    if (eSide == Side::kLibrary) {
        unsigned long long nCalls = WriteCalls();
        for (int nQuiet = 0, nTries = 0; nQuiet < 4 && nTries < 100; ++nTries) {
            SleepSeconds(0.05);
            const unsigned long long nNow = WriteCalls();
            nQuiet = nNow == nCalls ? nQuiet + 1 : 0;
            nCalls = nNow;
        }
    }
    pOut->dCpuSeconds = after.dCpu - before.dCpu;
    pOut->nWriteCalls = fed.nWriteCalls - before.nWriteCalls;
    pOut->nSwitches = fed.nSwitches - before.nSwitches;
    pOut->dP99Us = TimePercentile(vecTimes, 0.99);
    pOut->dP50Us = TimePercentile(vecTimes, 0.5);
    pOut->nFed = static_cast<unsigned long long>(vecTimes.size()) * kPacket;
    pOut->nWritten = 0;
    for (const BenchSession& session : vecSessions) vecPaths.push_back(session.strNativePath);
    for (const std::string& strPath : vecPaths) {
        pOut->nWritten += FileBytes(strPath);
        RemoveAll(strPath);
    }
    if (nFailures.load() != 0) {
        *pError = "a stop, sync or close failed";
        return false;
    }
    return true;
}

// Each figure the median of the rounds'; the bytes summed over them.
SideFigures MedianOf(const std::vector<SideFigures>& vecRounds) {
    auto median = [&](auto member) {
        std::vector<double> vec;
        for (const SideFigures& round : vecRounds) vec.push_back(static_cast<double>(round.*member));
        return Median(vec);
    };
    SideFigures out;
    out.dCpuSeconds = median(&SideFigures::dCpuSeconds);
    out.dWallSeconds = median(&SideFigures::dWallSeconds);
    out.nWriteCalls = static_cast<unsigned long long>(median(&SideFigures::nWriteCalls));
    out.nSwitches = static_cast<unsigned long long>(median(&SideFigures::nSwitches));
    out.dP99Us = median(&SideFigures::dP99Us);
    out.dP50Us = median(&SideFigures::dP50Us);
    for (const SideFigures& round : vecRounds) {
        out.nFed += round.nFed;
        out.nWritten += round.nWritten;
    }
    return out;
}

void RecordCameraRate(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nSessions = static_cast<int>(state.range(0));
    const double dSeconds = scale.bTiny ? 0.3 : (nSessions > 64 ? 5.0 : 8.0);
    std::vector<unsigned char> vecPacket(kPacket);
    for (size_t i = 0; i < vecPacket.size(); ++i) vecPacket[i] = static_cast<unsigned char>(i * 7);

    for (auto _ : state) {
        BenchDir dir("camera");
        RecordHarness harness(dir.Folder("catalogue"));
        if (!dir.Ok() || !harness.Ok()) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        const std::string strFolder = dir.Folder("rec");
        const int nRounds = scale.bTiny ? 1 : 3;
        std::vector<SideFigures> vecPace, vecLib, vecBase;
        std::string strError;
        bool bOk = true;
        for (int nRound = 0; bOk && nRound < nRounds; ++nRound) {
            SideFigures pace, lib, base;
            bOk = RunSide(Side::kPacing, nSessions, dSeconds, vecPacket, strFolder, &harness,
                          &pace, &strError) &&
                  RunSide(Side::kLibrary, nSessions, dSeconds, vecPacket, strFolder, &harness,
                          &lib, &strError) &&
                  RunSide(Side::kFwrite, nSessions, dSeconds, vecPacket, strFolder, &harness,
                          &base, &strError);
            if (bOk && base.nWritten != base.nFed) {
                strError = "fwrite baseline wrote short";
                bOk = false;
            }
            vecPace.push_back(pace);
            vecLib.push_back(lib);
            vecBase.push_back(base);
        }
        if (!bOk) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const SideFigures pace = MedianOf(vecPace);
        const SideFigures lib = MedianOf(vecLib);
        const SideFigures base = MedianOf(vecBase);
        const double dLibCpu = lib.dCpuSeconds - pace.dCpuSeconds;
        const double dBaseCpu = base.dCpuSeconds - pace.dCpuSeconds;
        const double dLibGB = static_cast<double>(lib.nWritten) / nRounds / 1e9;
        const double dBaseGB = static_cast<double>(base.nWritten) / nRounds / 1e9;
        const double dLibPerGB = dLibGB > 0 ? dLibCpu / dLibGB : 0;
        const double dBasePerGB = dBaseGB > 0 ? dBaseCpu / dBaseGB : 0;
        const unsigned long long nDropped = lib.nFed - lib.nWritten;
        state.SetIterationTime(lib.dWallSeconds);
        state.counters["lib_cpu_s_per_GB"] = dLibPerGB;
        state.counters["fwrite_cpu_s_per_GB"] = dBasePerGB;
        state.counters["pacing_cpu_s"] = pace.dCpuSeconds;
        state.counters["lib_write_calls"] = static_cast<double>(lib.nWriteCalls);
        state.counters["fwrite_write_calls"] = static_cast<double>(base.nWriteCalls);
        state.counters["lib_switches"] = static_cast<double>(lib.nSwitches);
        state.counters["fwrite_switches"] = static_cast<double>(base.nSwitches);
        state.counters["lib_p99_us"] = lib.dP99Us;
        state.counters["fwrite_p99_us"] = base.dP99Us;
        state.counters["dropped_bytes"] = static_cast<double>(nDropped);

        const bool bCpu = dBasePerGB > 0 && dLibPerGB <= 1.5 * dBasePerGB;
        const bool bCalls = lib.nWriteCalls <= base.nWriteCalls;
        const bool bP99 = lib.dP99Us < 20;
        const bool bDrops = nDropped == 0;
        SummaryTable& table = SummaryTable::Get();
        const std::string strRow = Format("%d sessions x 8 Mbit/s, 1316 B packets", nSessions);
        table.AddRow("Recording at camera rates", strRow + ": CPU above pacing per GB",
                     Format("%.2f s/GB", dLibPerGB), Format("%.2f s/GB", dBasePerGB),
                     RatioText(dLibPerGB, dBasePerGB),
                     Format("target <= 1.5x: %s; medians of %d rounds of %.1f s paced, %.2f GB "
                            "per side each; pacing alone %.2f CPU s; wall %.2f s vs %.2f s",
                            bCpu ? "met" : "missed", nRounds, dSeconds, dLibGB, pace.dCpuSeconds,
                            lib.dWallSeconds, base.dWallSeconds));
        table.AddRow("Recording at camera rates", strRow + ": write calls while feeding",
                     Format("%llu", lib.nWriteCalls), Format("%llu", base.nWriteCalls),
                     RatioText(static_cast<double>(lib.nWriteCalls),
                               static_cast<double>(base.nWriteCalls)),
                     Format("target <= 1x: %s; context switches %llu vs %llu",
                            bCalls ? "met" : "missed", lib.nSwitches, base.nSwitches));
        table.AddRow("Recording at camera rates", strRow + ": p99 of the call per packet",
                     Format("%.1f us", lib.dP99Us), Format("%.1f us", base.dP99Us),
                     RatioText(lib.dP99Us, base.dP99Us),
                     Format("target < 20 us: %s; p50 %.2f vs %.2f us; dropped %llu of %llu B "
                            "over all rounds (target 0: %s)",
                            bP99 ? "met" : "missed", lib.dP50Us, base.dP50Us, nDropped, lib.nFed,
                            bDrops ? "met" : "missed"));
    }
}

}  // namespace

BENCHMARK(RecordCameraRate)
    ->ArgNames({"sessions"})
    ->Arg(64)
    ->Arg(256)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
