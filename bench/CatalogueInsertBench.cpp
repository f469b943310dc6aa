// Catalogue inserts: AddPicInfo and AddRecordInfo rows per second through
// IDBHandler on a catalogue file on disk, one autocommit statement per row,
// against a plain prepared insert of the same row into a file of the same
// schema (tables and indexes copied from the library's file) with the same
// connection settings. Library and baseline rounds alternate.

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

enum Table { kPicture = 0, kRecording = 1 };

// Inserts rows for `dSeconds` through `insert(serial)`; rows per second, or
// -1 when an insert failed.
template <typename InsertFn>
double InsertFor(double dSeconds, unsigned long long* pSerial, InsertFn insert) {
    const double dStart = WallSeconds();
    unsigned long long nRows = 0;
    double dElapsed = 0;
    do {
        if (!insert((*pSerial)++)) return -1;
        ++nRows;
        dElapsed = WallSeconds() - dStart;
    } while (dElapsed < dSeconds);
    return static_cast<double>(nRows) / dElapsed;
}

void CatalogueInsert(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const Table table = static_cast<Table>(state.range(0));
    for (auto _ : state) {
        BenchDir dir("insert");
        const std::string strLibFolder = dir.Folder("lib");
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        SqliteBaseline base;
        const std::string strLibFile = strLibFolder + "LocalResDB.db";
        if (!dir.Ok() || pHandler->Init(strLibFolder.c_str(), "LocalResDB", nullptr) != 0 ||
            !base.Open(dir.Folder("base") + "Baseline.db", strLibFile) ||
            !base.CopySchemaFrom(strLibFile)) {
            ZNT::CPicRecHandlerInstance::UninitDBHandler();
            FailBenchmark(state, __func__, "set-up failed: " + base.LastError());
            break;
        }
        std::vector<double> vecLib, vecBase;
        unsigned long long nLibSerial = 1, nBaseSerial = 1;
        bool bOk = true;
        for (int nRound = 0; bOk && nRound < scale.nInsertRounds; ++nRound) {
            double dLib = 0, dBase = 0;
            if (table == kPicture) {
                dLib = InsertFor(scale.dInsertSeconds, &nLibSerial, [&](unsigned long long n) {
                    ZNT::PicCaptureInfo info = PicRow(static_cast<int>(n % kChannels),
                                                      kYearStart + static_cast<int64_t>(n), n);
                    return pHandler->AddPicInfo(&info) == 0;
                });
                dBase = InsertFor(scale.dInsertSeconds, &nBaseSerial, [&](unsigned long long n) {
                    const ZNT::PicCaptureInfo info = PicRow(static_cast<int>(n % kChannels),
                                                            kYearStart + static_cast<int64_t>(n), n);
                    return base.InsertPic(info, static_cast<int64_t>(n));
                });
            } else {
                dLib = InsertFor(scale.dInsertSeconds, &nLibSerial, [&](unsigned long long n) {
                    ZNT::LocalRecordInfo info = RecRow(static_cast<int>(n % kChannels),
                                                       kYearStart + static_cast<int64_t>(n), 600, n);
                    return pHandler->AddRecordInfo(&info) == 0;
                });
                dBase = InsertFor(scale.dInsertSeconds, &nBaseSerial, [&](unsigned long long n) {
                    const ZNT::LocalRecordInfo info = RecRow(
                        static_cast<int>(n % kChannels), kYearStart + static_cast<int64_t>(n), 600, n);
                    return base.InsertRec(info, static_cast<int64_t>(n));
                });
            }
            bOk = dLib >= 0 && dBase >= 0;
            vecLib.push_back(dLib);
            vecBase.push_back(dBase);
        }
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (!bOk) {
            FailBenchmark(state, __func__, "an insert failed: " + base.LastError());
            break;
        }
        const double dLib = Median(vecLib);
        const double dBase = Median(vecBase);
        state.SetIterationTime(scale.dInsertSeconds * scale.nInsertRounds);
        state.counters["lib_rows_per_s"] = dLib;
        state.counters["base_rows_per_s"] = dBase;
        state.counters["ratio"] = dBase > 0 ? dLib / dBase : 0;
        state.counters["cores"] = CoreCount();
        SummaryTable::Get().AddRow(
            "Catalogue insert (rows/s)", table == kPicture ? "AddPicInfo" : "AddRecordInfo",
            Format("%.0f", dLib), Format("%.0f", dBase), RatioText(dLib, dBase),
            Format("median of %d rounds of %.1f s; autocommit on disk; %llu / %llu rows",
                   scale.nInsertRounds, scale.dInsertSeconds, nLibSerial - 1, nBaseSerial - 1));
    }
}

}  // namespace

BENCHMARK(CatalogueInsert)
    ->ArgName("table")
    ->Arg(kPicture)
    ->Arg(kRecording)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
