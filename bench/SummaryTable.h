#ifndef PICREC_BENCH_SUMMARYTABLE_H
#define PICREC_BENCH_SUMMARYTABLE_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace picrec_bench {

// The summary every run ends with: one row per figure, the library's value
// beside its baseline's from the same run, their ratio and a note. Rows are
// printed in the order they were added, grouped by area.
class SummaryTable {
public:
    static SummaryTable& Get();

    void AddRow(const std::string& strArea, const std::string& strFigure,
                const std::string& strLibrary, const std::string& strBaseline,
                const std::string& strRatio, const std::string& strNote);
    // A benchmark that could not measure: printed, and the program fails.
    void AddFailure(const std::string& strWhat);
    bool Failed() const;

    // A Markdown table, preceded by the core count.
    void Print(FILE* pOut) const;

private:
    struct Row {
        std::string strArea, strFigure, strLibrary, strBaseline, strRatio, strNote;
    };
    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::vector<Row> m_vecRows;
    std::vector<std::string> m_vecFailures;
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_SUMMARYTABLE_H
