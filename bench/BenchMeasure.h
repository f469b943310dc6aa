#ifndef PICREC_BENCH_BENCHMEASURE_H
#define PICREC_BENCH_BENCHMEASURE_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace picrec_bench {

// Monotonic wall-clock seconds.
double WallSeconds();
// CPU time of the whole process (user + system, all threads), seconds.
double ProcessCpuSeconds();
// Cores this process may run on (what `nproc` prints).
int CoreCount();

// Sleeps the calling thread.
void SleepSeconds(double dSeconds);

// The value below which `dFraction` of the samples lie (nearest rank);
// 0 for no samples. Sorts a copy.
double Percentile(std::vector<double> vecSamples, double dFraction);
double Median(const std::vector<double>& vecSamples);

// `dLib / dBase` as "0.93x", or "n/a" when the baseline is too small to
// divide by.
std::string RatioText(double dLib, double dBase);
// printf into a string.
std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// Runs `fn(0)` to `fn(nThreads - 1)` on threads of their own, all released
// together once started; returns the wall seconds from the release until the
// last one has returned.
double RunOnThreads(int nThreads, const std::function<void(int)>& fn);

// A file opened for writing (created or truncated) through the platform
// layer, as the library opens its own; null on failure.
FILE* OpenForWrite(const std::string& strNativePath);

}  // namespace picrec_bench

#endif  // PICREC_BENCH_BENCHMEASURE_H
