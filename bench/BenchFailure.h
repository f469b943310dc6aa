#ifndef PICREC_BENCH_BENCHFAILURE_H
#define PICREC_BENCH_BENCHFAILURE_H

#include <benchmark/benchmark.h>

#include <string>

namespace picrec_bench {

// Ends the current benchmark (of family `szFamily`) with `strWhat`: Google
// Benchmark reports it as skipped with that error, the summary lists it and
// the program fails.
void FailBenchmark(benchmark::State& state, const char* szFamily, const std::string& strWhat);

}  // namespace picrec_bench

#endif  // PICREC_BENCH_BENCHFAILURE_H
