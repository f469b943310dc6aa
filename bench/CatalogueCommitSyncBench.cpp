// The cost of durable commits: the same work on bare SQLite with the
// library's setting (synchronous=EXTRA: the folder is synced after the
// rollback journal goes) against SQLite's default (FULL), alternating commit
// by commit on two files of the catalogue's schema in one folder each. Two
// kinds of commit: one autocommit insert of a recording row, and a stop's
// transaction (the row, the end of its rows, the removal of its note).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "CPicRecHandlerInstance.h"
#include "CatalogueRows.h"
#include "SqliteBaseline.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

// Each run lets the library create a catalogue once, copies its schema into two plain files, then
// feeds both the same numbered rows through Commit until a time budget is spent. Work is the
// benchmark's argument and decides what Commit does. The medians of the two series of times go to
// the counters and the summary table, while the reported iteration time covers the EXTRA side
// alone. A failed set-up or commit ends the run before a time or a table row is recorded.
enum Work { kInsert = 0, kStop = 1 };

// The && chain stops at the first failure. For kStop that can leave BEGIN without its COMMIT, so
// the connection must not be used for further commits after false.
bool Commit(SqliteBaseline& db, Work work, unsigned long long n) {
    const ZNT::LocalRecordInfo info =
        RecRow(static_cast<int>(n % kChannels), kYearStart + static_cast<int64_t>(n), 600, n);
    if (work == kInsert) return db.InsertRec(info, static_cast<int64_t>(n));
    const std::string strName = "'" + std::string(info.szFileName) + "'";
    // Explicit BEGIN and COMMIT make the three changes one durable commit; without them each
    // statement would commit, and sync, on its own.
    return db.Exec("BEGIN IMMEDIATE") && db.InsertRec(info, static_cast<int64_t>(n)) &&
           db.Exec(("UPDATE LocalRec SET nEndTime = 1, nLenth = 2 WHERE szFileName = " + strName)
                       .c_str()) &&
           db.Exec(("DELETE FROM LocalRecPending WHERE szFileName = " + strName).c_str()) &&
           db.Exec("COMMIT");
}

void CatalogueCommitSync(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const Work work = static_cast<Work>(state.range(0));
    const double dSeconds = scale.dInsertSeconds * scale.nInsertRounds;
    for (auto _ : state) {
        BenchDir dir("commitsync");
        const std::string strLibFolder = dir.Folder("lib");
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        // The file name is appended directly, so Folder has to return a path that ends in a
        // separator.
        const std::string strLibFile = strLibFolder + "LocalResDB.db";
        const bool bLib = dir.Ok() && pHandler->Init(strLibFolder.c_str(), "LocalResDB", nullptr) == 0;
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        SqliteBaseline extra, full;
        // synchronous belongs to a connection, not to the file, so each side sets its own, after
        // Open and the schema copy.
        if (!bLib || !extra.Open(dir.Folder("extra") + "Extra.db", strLibFile) ||
            !extra.CopySchemaFrom(strLibFile) || !extra.Exec("PRAGMA synchronous=EXTRA") ||
            !full.Open(dir.Folder("full") + "Full.db", strLibFile) ||
            !full.CopySchemaFrom(strLibFile) || !full.Exec("PRAGMA synchronous=FULL")) {
            FailBenchmark(state, __func__, "set-up failed: " + extra.LastError() + full.LastError());
            break;
        }
        std::vector<double> vecExtra, vecFull;
        const double dEnd = WallSeconds() + dSeconds;
        bool bOk = true;
        for (unsigned long long n = 1; bOk && WallSeconds() < dEnd; ++n) {
            double dStart = WallSeconds();
            bOk = Commit(extra, work, n);
            double dStop = WallSeconds();
            vecExtra.push_back(dStop - dStart);
            dStart = dStop;
            // After a failed EXTRA commit the FULL one is skipped; the times still pushed don't
            // matter, since the run is then dropped.
            bOk = bOk && Commit(full, work, n);
            vecFull.push_back(WallSeconds() - dStart);
        }
        if (!bOk) {
            FailBenchmark(state, __func__, "a commit failed: " + extra.LastError() + full.LastError());
            break;
        }
        double dExtraSeconds = 0;
        for (double d : vecExtra) dExtraSeconds += d;
        state.SetIterationTime(dExtraSeconds);
        const double dExtra = Median(vecExtra) * 1e3;
        const double dFull = Median(vecFull) * 1e3;
        state.counters["extra_ms"] = dExtra;
        state.counters["full_ms"] = dFull;
        // Above 1 means EXTRA is slower: medians of 6 ms and 4 ms give 1.5.
        state.counters["ratio"] = dFull > 0 ? dExtra / dFull : 0;
        SummaryTable::Get().AddRow(
            "Durable commit (ms per commit, median)",
            work == kInsert ? "insert, EXTRA vs FULL" : "stop transaction, EXTRA vs FULL",
            Format("%.3f", dExtra), Format("%.3f", dFull), RatioText(dExtra, dFull),
            Format("%zu commits each, alternating; p99 %.3f ms vs %.3f ms", vecExtra.size(),
                   Percentile(vecExtra, 0.99) * 1e3, Percentile(vecFull, 0.99) * 1e3));
    }
}

}  // namespace

BENCHMARK(CatalogueCommitSync)
    ->ArgName("work")
    ->Arg(kInsert)
    ->Arg(kStop)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
