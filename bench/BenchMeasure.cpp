/*
 * Gives the benchmarks their clocks, sample statistics, text formatting and a way to start threads
 * together. Median and the text helpers build on Percentile and Format, so the figures share one
 * rounding rule. RunOnThreads holds its threads at a gate until the last has arrived, which keeps
 * thread creation out of the measured time.
 */
#include "BenchMeasure.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "base/NPlatform.h"

namespace picrec_bench {

double WallSeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int CoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because it respects a restriction to some cores; the hardware
    // count is the fallback, and 1 when that is unknown.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    const unsigned nCores = std::thread::hardware_concurrency();
    return nCores ? static_cast<int>(nCores) : 1;
}

void SleepSeconds(double dSeconds) {
    if (dSeconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
}

double Percentile(std::vector<double> vecSamples, double dFraction) {
    if (vecSamples.empty()) return 0;
    std::sort(vecSamples.begin(), vecSamples.end());
    // Nearest rank, with no averaging: 10 samples at 0.5 give rank 5, index 4, the fifth smallest.
    // A fraction of 1.0 gives the largest, and a rank below 1 the smallest.
    const double dRank = std::ceil(dFraction * static_cast<double>(vecSamples.size()));
    size_t nIndex = dRank < 1 ? 0 : static_cast<size_t>(dRank) - 1;
    if (nIndex >= vecSamples.size()) nIndex = vecSamples.size() - 1;
    return vecSamples[nIndex];
}

double Median(const std::vector<double>& vecSamples) { return Percentile(vecSamples, 0.5); }

std::string RatioText(double dLib, double dBase) {
    // Written as a negated test so that a NaN baseline gives "n/a" as well.
    if (!(dBase > 1e-12)) return "n/a";
    return Format("%.2fx", dLib / dBase);
}

std::string Format(const char* szFormat, ...) {
    // Longer text is cut to 511 characters.
    char szBuf[512];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuf, sizeof(szBuf), szFormat, args);
    va_end(args);
    return szBuf;
}

FILE* OpenForWrite(const std::string& strNativePath) {
    const std::wstring strWide(strNativePath.begin(), strNativePath.end());
    return nox::NPlatform::Current().OpenWriteW(strWide.c_str());
}

}  // namespace picrec_bench

namespace picrec_bench {

double RunOnThreads(int nThreads, const std::function<void(int)>& fn) {
    std::mutex mutex;
    std::condition_variable cvGo;
    std::condition_variable cvReady;
    int nReady = 0;    // guarded by mutex
    bool bGo = false;  // guarded by mutex
    std::vector<std::thread> vecThreads;
    vecThreads.reserve(static_cast<size_t>(nThreads));
    for (int i = 0; i < nThreads; ++i) {
        vecThreads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++nReady;
                cvReady.notify_one();
                // The predicate covers a thread that reaches the wait late or wakes without cause.
                // The lock is dropped before `fn`, so the calls overlap.
                cvGo.wait(lock, [&] { return bGo; });
            }
            fn(i);
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        cvReady.wait(lock, [&] { return nReady == nThreads; });
    }
    // Taken before the gate opens, so work done by the first thread released is not missed.
    const double dStart = WallSeconds();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, or a thread between its test and its sleep could miss the
        // notification.
        bGo = true;
    }
    cvGo.notify_all();
    for (std::thread& thread : vecThreads) thread.join();
    return WallSeconds() - dStart;
}

}  // namespace picrec_bench
