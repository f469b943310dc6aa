// The benchmark program. `--picrec_scale=tiny` runs every benchmark with
// tiny sizes (CTest); the default is the full run of scripts/bench.sh. Every
// other argument is Google Benchmark's (e.g. --benchmark_filter=^Record).
// Ends with the summary table; fails when a benchmark could not measure.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchScale.h"
#include "SummaryTable.h"

int main(int argc, char** argv) {
    if (!picrec_bench::BenchScale::Parse(&argc, argv)) {
        std::fprintf(stderr, "--picrec_scale takes tiny or full\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    picrec_bench::SummaryTable::Get().Print(stdout);
    return picrec_bench::SummaryTable::Get().Failed() ? 1 : 0;
}
