// Stream-data latency as a host's network threads feel it: 64 sessions, each
// fed by a thread of its own at 8 Mbit/s in 1316 B packets, every call of
// the stream-data function timed. First steady; then while, again and again,
// another session whose queue is full (flooded until it drops) is stopped,
// which writes that whole queue out before StopRecord returns. The calls
// that overlap such a stop make the second figure.
//
// Baseline: as many threads fwrite the same packets at the same pace to
// files of their own; during the second part another thread writes a file
// as fast as it can and closes it (the calls overlapping that count).

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "RecordHarness.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

const int kStreams = 64;
const uint32_t kPacket = 1316;
const double kPacketSeconds = kPacket * 8.0 / 8e6;  // 8 Mbit/s
const double kWarmSeconds = 0.2;
// The stopped session: flooded this long with 8192 B pieces (its 2000-block
// queue is full well before), stopped, then a pause before the next one.
const double kFloodSeconds = 0.03;
const double kPauseSeconds = 0.05;
const double kSteadyTargetUs = 20;
const double kStopTargetUs = 1000;

struct Window {
    double dBegin, dEnd;
};

struct Figures {
    std::vector<double> vecSteadyUs;  // calls inside the steady part
    std::vector<double> vecStopUs;    // calls that overlap a stop
    std::vector<double> vecStopMs;    // how long each stop took
};

// Runs the paced feeders through `feed(stream index, data, length)`; once the
// steady part is over, `disturb()` runs on its own thread, as often as the
// scale says, each time returning the window to compare with. The feeders
// end when the last disturbance has.
Figures RunPaced(const std::function<void(int, const unsigned char*, uint32_t)>& feed,
                 const std::function<Window()>& disturb) {
    const BenchScale& scale = BenchScale::Get();
    const std::vector<unsigned char> vecPacket(kPacket, 0x47);
    std::atomic<bool> bDone{false};
    std::vector<std::vector<std::pair<double, double>>> vecSamples(kStreams);  // start, seconds
    const double dStart = WallSeconds() + 0.05;
    const double dSteadyBegin = dStart + kWarmSeconds;
    const double dSteadyEnd = dSteadyBegin + scale.dLatencySeconds;

    std::vector<std::thread> vecFeeders;
    for (int i = 0; i < kStreams; ++i) {
        vecFeeders.emplace_back([&, i] {
            std::vector<std::pair<double, double>>& vecMine = vecSamples[static_cast<size_t>(i)];
            vecMine.reserve(static_cast<size_t>((scale.dLatencySeconds + 5) / kPacketSeconds));
            // Staggered, so the streams' packets do not all come at once.
            double dNext = dStart + kPacketSeconds * i / kStreams;
            while (!bDone.load(std::memory_order_relaxed)) {
                SleepSeconds(dNext - WallSeconds());
                const double dBefore = WallSeconds();
                feed(i, vecPacket.data(), kPacket);
                const double dAfter = WallSeconds();
                vecMine.emplace_back(dBefore, dAfter - dBefore);
                dNext += kPacketSeconds;
                if (dNext < dAfter - kPacketSeconds) dNext = dAfter;  // late: no burst to catch up
            }
        });
    }
    std::vector<Window> vecWindows;
    SleepSeconds(dSteadyEnd - WallSeconds());
    std::thread disturber([&] {
        for (int k = 0; k < scale.nLatencyStops; ++k) {
            vecWindows.push_back(disturb());
            SleepSeconds(kPauseSeconds);
        }
    });
    disturber.join();
    bDone = true;
    for (std::thread& t : vecFeeders) t.join();

    Figures figures;
    for (const Window& w : vecWindows) figures.vecStopMs.push_back((w.dEnd - w.dBegin) * 1e3);
    for (const auto& vecMine : vecSamples) {
        for (const auto& sample : vecMine) {
            const double dEnd = sample.first + sample.second;
            if (sample.first >= dSteadyBegin && dEnd <= dSteadyEnd) {
                figures.vecSteadyUs.push_back(sample.second * 1e6);
                continue;
            }
            for (const Window& w : vecWindows) {
                if (sample.first < w.dEnd && dEnd > w.dBegin) {
                    figures.vecStopUs.push_back(sample.second * 1e6);
                    break;
                }
            }
        }
    }
    return figures;
}

std::string MedianP99(const std::vector<double>& vecUs) {
    return Format("median %.2f us, p99 %.2f us", Median(vecUs), Percentile(vecUs, 0.99));
}

void AddLatencyRow(const std::string& strFigure, const std::vector<double>& vecLib,
                   const std::vector<double>& vecBase, double dTargetUs,
                   const std::string& strMore) {
    const double dLibP99 = Percentile(vecLib, 0.99);
    const bool bMet = !vecLib.empty() && dLibP99 < dTargetUs;
    SummaryTable::Get().AddRow(
        "Stream-data latency (one call)", strFigure, MedianP99(vecLib), MedianP99(vecBase),
        RatioText(dLibP99, Percentile(vecBase, 0.99)),
        Format("target p99 < %.0f us: %s; p99 ratio; %zu calls (fwrite %zu); worst %.0f us; %s",
               dTargetUs, bMet ? "met" : "missed", vecLib.size(), vecBase.size(),
               vecLib.empty() ? 0.0 : Percentile(vecLib, 1.0), strMore.c_str()));
}

void RecordLatency(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    for (auto _ : state) {
        BenchDir dir("latency");
        RecordHarness harness(dir.Folder("catalogue"));
        if (!dir.Ok() || !harness.Ok()) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        const std::string strFolder = dir.Folder("rec");
        std::vector<BenchSession> vecSessions;
        if (!harness.StartSessions(kStreams, strFolder, "lat_", 1, &vecSessions)) {
            FailBenchmark(state, __func__, "CreateRecord/StartRecord failed");
            break;
        }
        std::atomic<int> nFailures{0};
        const std::vector<unsigned char> vecBlock(8192, 0x5a);
        int nStop = 0;
        const Figures lib = RunPaced(
            [&](int i, const unsigned char* pData, uint32_t nLen) {
                harness.Feed(vecSessions[static_cast<size_t>(i)].nStreamID, pData, nLen);
            },
            [&]() {
                std::vector<BenchSession> vecFull;
                const uint32_t nStream = 10000 + static_cast<uint32_t>(nStop);
                if (!harness.StartSessions(1, strFolder, "full" + std::to_string(nStop++) + "_",
                                           nStream, &vecFull)) {
                    ++nFailures;
                    return Window{0, 0};
                }
                const double dFloodEnd = WallSeconds() + kFloodSeconds;
                while (WallSeconds() < dFloodEnd) {
                    for (int k = 0; k < 64; ++k) harness.Feed(nStream, vecBlock.data(), 8192);
                }
                Window w{WallSeconds(), 0};
                if (harness.Stop(vecFull[0]) != 0) ++nFailures;
                w.dEnd = WallSeconds();
                RemoveAll(vecFull[0].strNativePath);
                return w;
            });
        for (const BenchSession& session : vecSessions) {
            if (harness.Stop(session) != 0) ++nFailures;
            RemoveAll(session.strNativePath);
        }

        std::vector<FILE*> vecFiles;
        for (int i = 0; i < kStreams; ++i) {
            vecFiles.push_back(OpenForWrite(strFolder + "fwrite" + std::to_string(i) + ".kvr"));
            if (!vecFiles.back()) ++nFailures;
        }
        int nRound = 0;
        const Figures base =
            nFailures.load() != 0
                ? Figures()
                : RunPaced(
                      [&](int i, const unsigned char* pData, uint32_t nLen) {
                          fwrite(pData, 1, nLen, vecFiles[static_cast<size_t>(i)]);
                      },
                      [&]() {
                          const std::string strPath =
                              strFolder + "fwrite_full" + std::to_string(nRound++) + ".kvr";
                          FILE* pFile = OpenForWrite(strPath);
                          if (!pFile) {
                              ++nFailures;
                              return Window{0, 0};
                          }
                          // The whole write is the window: a close has
                          // nothing left to write.
                          Window w{WallSeconds(), 0};
                          const double dFloodEnd = w.dBegin + kFloodSeconds;
                          while (WallSeconds() < dFloodEnd) {
                              for (int k = 0; k < 64; ++k) fwrite(vecBlock.data(), 1, 8192, pFile);
                          }
                          fclose(pFile);
                          w.dEnd = WallSeconds();
                          RemoveAll(strPath);
                          return w;
                      });
        for (FILE* pFile : vecFiles) {
            if (pFile) fclose(pFile);
        }
        for (int i = 0; i < kStreams; ++i) RemoveAll(strFolder + "fwrite" + std::to_string(i) + ".kvr");
        if (nFailures.load() != 0 || lib.vecStopUs.empty()) {
            FailBenchmark(state, __func__, "a recording or a baseline file failed");
            break;
        }
        state.SetIterationTime(scale.dLatencySeconds);
        state.counters["steady_p99_us"] = Percentile(lib.vecSteadyUs, 0.99);
        state.counters["stop_p99_us"] = Percentile(lib.vecStopUs, 0.99);
        state.counters["fwrite_steady_p99_us"] = Percentile(base.vecSteadyUs, 0.99);
        state.counters["cores"] = CoreCount();
        AddLatencyRow("64 sessions at 8 Mbit/s each, 1316 B packets, steady", lib.vecSteadyUs,
                      base.vecSteadyUs, kSteadyTargetUs,
                      Format("%.1f s", scale.dLatencySeconds));
        AddLatencyRow("the same, while another session with a full queue stops", lib.vecStopUs,
                      base.vecStopUs, kStopTargetUs,
                      Format("%d stops of %.1f ms median (%.1f ms longest); fwrite side: a "
                             "file written as fast as it can and closed",
                             scale.nLatencyStops, Median(lib.vecStopMs),
                             Percentile(lib.vecStopMs, 1.0)));
    }
}

}  // namespace

BENCHMARK(RecordLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
