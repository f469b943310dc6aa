/*
 * Lists the failure under its family and marks the state as skipped; the caller must still leave
 * its loop.
 */
#include "BenchFailure.h"

#include "SummaryTable.h"

namespace picrec_bench {

void FailBenchmark(benchmark::State& state, const char* szFamily, const std::string& strWhat) {
    SummaryTable::Get().AddFailure(std::string(szFamily) + ": " + strWhat);
    state.SkipWithError(strWhat.c_str());
}

}  // namespace picrec_bench
