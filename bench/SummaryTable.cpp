/*
 * Gathers result rows and failure messages in one process-wide object and prints them as a
 * Markdown table with the failures below it. One mutex guards both lists, so adding, asking and
 * printing can come from different threads. The main program prints after the benchmarks have run,
 * then turns a non-empty failure list into exit code 1.
 */
#include "SummaryTable.h"

#include "BenchMeasure.h"
#include "BenchScale.h"

namespace picrec_bench {

SummaryTable& SummaryTable::Get() {
    // Built on the first call; C++ makes that initialization thread-safe.
    static SummaryTable table;
    return table;
}

void SummaryTable::AddRow(const std::string& strArea, const std::string& strFigure,
                          const std::string& strLibrary, const std::string& strBaseline,
                          const std::string& strRatio, const std::string& strNote) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecRows.push_back(Row{strArea, strFigure, strLibrary, strBaseline, strRatio, strNote});
}

void SummaryTable::AddFailure(const std::string& strWhat) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecFailures.push_back(strWhat);
}

bool SummaryTable::Failed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_vecFailures.empty();
}

void SummaryTable::Print(FILE* pOut) const {
    // Held for the whole print and not recursive: calling another locking method from in here
    // would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(pOut, "\n## Summary (%s sizes, %d cores)\n\n",
                 BenchScale::Get().bTiny ? "tiny" : "full", CoreCount());
    std::fprintf(pOut, "| area | figure | library | baseline | ratio | note |\n");
    std::fprintf(pOut, "|---|---|---|---|---|---|\n");
    std::string strLastArea;
    for (const Row& row : m_vecRows) {
        // Blank only when the row directly above has the same area: areas A, A, B, A print as A,
        // blank, B, A.
        const std::string strArea = row.strArea == strLastArea ? "" : row.strArea;
        strLastArea = row.strArea;
        std::fprintf(pOut, "| %s | %s | %s | %s | %s | %s |\n", strArea.c_str(),
                     row.strFigure.c_str(), row.strLibrary.c_str(), row.strBaseline.c_str(),
                     row.strRatio.c_str(), row.strNote.c_str());
    }
    for (const std::string& strFailure : m_vecFailures) {
        std::fprintf(pOut, "\nFAILED: %s\n", strFailure.c_str());
    }
    std::fflush(pOut);
}

}  // namespace picrec_bench
