// Catalogue inserts: AddPicInfo and AddRecordInfo rows per second through
// IDBHandler on a catalogue file on disk, one autocommit statement per row,
// against a plain prepared insert of the same row into a file of the same
// schema (tables and indexes copied from the library's file) with the same
// connection settings. Library and baseline inserts alternate row by row.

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

// CatalogueInsert sets up a library catalogue and a plain copy of its schema, then hands
// AlternateFor two lambdas that build and insert the row for a given serial number, one for each
// side. Table is the benchmark's argument and selects which pair of lambdas runs. AlternateFor
// fills two vectors of seconds per insert, from which RowsPerSecond and the percentiles are
// computed. The library's handler has to stay initialised until AlternateFor returns and is shut
// down before the outcome is looked at.
enum Table { kPicture = 0, kRecording = 1 };

// One insert of each side in turn, for `dSeconds` in all, so that both see
// the same disk at the same moments; each insert is timed on its own.
// False when an insert failed.
template <typename LibFn, typename BaseFn>
bool AlternateFor(double dSeconds, LibFn insertLib, BaseFn insertBase, std::vector<double>* pLib,
                  std::vector<double>* pBase) {
    const double dEnd = WallSeconds() + dSeconds;
    unsigned long long nSerial = 1;
    // The deadline is checked only before a pair, so a started pair is finished even if it
    // overruns, and on true both vectors have the same length.
    while (WallSeconds() < dEnd) {
        double dStart = WallSeconds();
        // The callable builds its row as well as inserting it, so that cost is inside the measured
        // time on both sides.
        if (!insertLib(nSerial)) return false;
        double dStop = WallSeconds();
        pLib->push_back(dStop - dStart);
        dStart = dStop;
        if (!insertBase(nSerial)) return false;
        pBase->push_back(WallSeconds() - dStart);
        ++nSerial;
    }
    return true;
}

// Divides by the summed insert times, not by elapsed time, so the other side's turns don't count:
// inserts of 2, 3 and 5 ms give 3 / 0.010 = 300 rows per second. An empty vector gives 0.
double RowsPerSecond(const std::vector<double>& vecSeconds) {
    double dTotal = 0;
    for (double d : vecSeconds) dTotal += d;
    return dTotal > 0 ? static_cast<double>(vecSeconds.size()) / dTotal : 0;
}

void CatalogueInsert(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const Table table = static_cast<Table>(state.range(0));
    // One budget for both sides together: 2 s and 3 rounds would mean 6 s of alternating, not 6 s
    // each.
    const double dSeconds = scale.dInsertSeconds * scale.nInsertRounds;
    for (auto _ : state) {
        BenchDir dir("insert");
        const std::string strLibFolder = dir.Folder("lib");
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        // Declared after dir, so it is destroyed first and the connection is gone before the
        // folder object is.
        SqliteBaseline base;
        const std::string strLibFile = strLibFolder + "LocalResDB.db";
        // The order matters: Init has to create the library's file before the baseline can copy
        // the schema from it. Unlike the baseline's calls, which return true on success, Init
        // returns 0.
        if (!dir.Ok() || pHandler->Init(strLibFolder.c_str(), "LocalResDB", nullptr) != 0 ||
            !base.Open(dir.Folder("base") + "Baseline.db", strLibFile) ||
            !base.CopySchemaFrom(strLibFile)) {
            ZNT::CPicRecHandlerInstance::UninitDBHandler();
            FailBenchmark(state, __func__, "set-up failed: " + base.LastError());
            break;
        }
        std::vector<double> vecLib, vecBase;
        bool bOk = false;
        if (table == kPicture) {
            bOk = AlternateFor(
                dSeconds,
                [&](unsigned long long n) {
                    ZNT::PicCaptureInfo info = PicRow(static_cast<int>(n % kChannels),
                                                      kYearStart + static_cast<int64_t>(n), n);
                    // The handler reports success as 0, while AlternateFor expects true.
                    return pHandler->AddPicInfo(&info) == 0;
                },
                [&](unsigned long long n) {
                    const ZNT::PicCaptureInfo info = PicRow(static_cast<int>(n % kChannels),
                                                            kYearStart + static_cast<int64_t>(n), n);
                    return base.InsertPic(info, static_cast<int64_t>(n));
                },
                &vecLib, &vecBase);
        } else {
            bOk = AlternateFor(
                dSeconds,
                [&](unsigned long long n) {
                    ZNT::LocalRecordInfo info = RecRow(static_cast<int>(n % kChannels),
                                                       kYearStart + static_cast<int64_t>(n), 600, n);
                    return pHandler->AddRecordInfo(&info) == 0;
                },
                [&](unsigned long long n) {
                    const ZNT::LocalRecordInfo info = RecRow(
                        static_cast<int>(n % kChannels), kYearStart + static_cast<int64_t>(n), 600, n);
                    return base.InsertRec(info, static_cast<int64_t>(n));
                },
                &vecLib, &vecBase);
        }
        // Placed before the check of bOk so that success and failure both shut the handler down;
        // nothing below uses pHandler.
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (!bOk) {
            FailBenchmark(state, __func__, "an insert failed: " + base.LastError());
            break;
        }
        const double dLib = RowsPerSecond(vecLib);
        const double dBase = RowsPerSecond(vecBase);
        double dLibSeconds = 0;
        for (double d : vecLib) dLibSeconds += d;
        // Only the library's inserts count as the iteration time; set-up and baseline inserts are
        // left out.
        state.SetIterationTime(dLibSeconds);
        state.counters["lib_rows_per_s"] = dLib;
        state.counters["base_rows_per_s"] = dBase;
        // This compares rates, so above 1 means the library is faster: 300 against 400 rows per
        // second gives 0.75.
        state.counters["ratio"] = dBase > 0 ? dLib / dBase : 0;
        state.counters["cores"] = CoreCount();
        SummaryTable::Get().AddRow(
            "Catalogue insert (rows/s)", table == kPicture ? "AddPicInfo" : "AddRecordInfo",
            Format("%.0f", dLib), Format("%.0f", dBase), RatioText(dLib, dBase),
            Format("%zu rows each, alternating; autocommit on disk; per row median %.2f ms "
                   "(p99 %.2f) vs %.2f ms (p99 %.2f)",
                   vecLib.size(), Median(vecLib) * 1e3, Percentile(vecLib, 0.99) * 1e3,
                   Median(vecBase) * 1e3, Percentile(vecBase, 0.99) * 1e3));
    }
}

}  // namespace

// One iteration for each table is enough because the body repeats inserts until its own budget
// ends; manual time makes the benchmark report the value passed to SetIterationTime.
BENCHMARK(CatalogueInsert)
    ->ArgName("table")
    ->Arg(kPicture)
    ->Arg(kRecording)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
