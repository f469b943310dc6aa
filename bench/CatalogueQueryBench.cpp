// Catalogue queries: QueryPicInfo and QueryRecordInfo for one channel and a
// one-day window, latency median and p99, on catalogues of 10k, 100k and 1M
// rows per table spread over 100 channels and a year. The baseline is the
// plain statement of the same condition prepared once on a plain connection
// to the same file, every column of every row read (the library's recording
// query is written as two index ranges, so it can beat it); the plain
// statement with the index switched off (NOT INDEXED) is shown for
// reference. Both sides must return the same number of rows.
//
// The catalogue is made by the library (tables and indexes), then filled in
// one transaction of plain inserts, rows in time order as a catalogue grows,
// then opened by the library again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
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

struct Window {
    int nChannel;
    int64_t nStart;
    int64_t nEnd;
};

bool FillCatalogue(SqliteBaseline* pBase, int nRows) {
    std::mt19937_64 rng(1234);
    std::vector<int64_t> vecTimes(static_cast<size_t>(nRows));
    const auto nYear = static_cast<unsigned long long>(kDays * kDaySeconds);
    for (int64_t& nTime : vecTimes) nTime = kYearStart + static_cast<int64_t>(rng() % nYear);
    std::sort(vecTimes.begin(), vecTimes.end());
    if (!pBase->Exec("PRAGMA synchronous=OFF;") || !pBase->Exec("BEGIN;")) return false;
    for (int i = 0; i < nRows; ++i) {
        const int nChannel = static_cast<int>(rng() % kChannels);
        const int64_t nTime = vecTimes[static_cast<size_t>(i)];
        if (!pBase->InsertPic(PicRow(nChannel, nTime, static_cast<uint64_t>(i)), i + 1)) return false;
        const int64_t nDuration = 300 + static_cast<int64_t>(rng() % 3300);
        if (!pBase->InsertRec(RecRow(nChannel, nTime, nDuration, static_cast<uint64_t>(i)), i + 1)) {
            return false;
        }
    }
    return pBase->Exec("COMMIT;") && pBase->Exec("PRAGMA synchronous=FULL;");
}

struct Latencies {
    std::vector<double> vecLib, vecBase, vecNoIndex;  // milliseconds
    unsigned long long nRows = 0;                     // over the library's queries
};

std::string LatencyText(const std::vector<double>& vecMs) {
    return Format("%.3f ms (p99 %.3f)", Median(vecMs), Percentile(vecMs, 0.99));
}

void CatalogueQuery(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nRows = static_cast<int>(state.range(0)) / scale.nQueryRowDivisor;
    for (auto _ : state) {
        BenchDir dir("query");
        const std::string strFolder = dir.Folder("catalogue");
        const std::string strFile = strFolder + "LocalResDB.db";
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        const bool bMade = dir.Ok() && pHandler->Init(strFolder.c_str(), "LocalResDB", nullptr) == 0;
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        SqliteBaseline base;
        const double dBuildStart = WallSeconds();
        if (!bMade || !base.Open(strFile, strFile) || !FillCatalogue(&base, nRows)) {
            FailBenchmark(state, __func__, "building the catalogue failed: " + base.LastError());
            break;
        }
        const double dBuildSeconds = WallSeconds() - dBuildStart;
        pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        if (pHandler->Init(strFolder.c_str(), "LocalResDB", nullptr) != 0) {
            ZNT::CPicRecHandlerInstance::UninitDBHandler();
            FailBenchmark(state, __func__, "reopening the catalogue failed");
            break;
        }

        std::mt19937 rng(99);
        const int nWarmUp = std::min(20, scale.nQueryCount);
        std::vector<Window> vecWindows;
        for (int i = 0; i < nWarmUp + scale.nQueryCount; ++i) {
            const int64_t nStart = kYearStart + static_cast<int64_t>(rng() % kDays) * kDaySeconds;
            vecWindows.push_back(Window{static_cast<int>(rng() % kChannels), nStart,
                                        nStart + kDaySeconds - 1});
        }

        Latencies pic, rec;
        std::string strError;
        for (size_t i = 0; i < vecWindows.size() && strError.empty(); ++i) {
            const Window& w = vecWindows[i];
            const bool bTimed = i >= static_cast<size_t>(nWarmUp);
            const std::string strChnl = ChannelID(w.nChannel);

            ZNT::PicQueryParam picParam;
            picParam.nStartTime = w.nStart;
            picParam.nEndTime = w.nEnd;
            picParam.vecChnlID.push_back(strChnl);
            std::map<int, ZNT::PicCaptureInfo> mapPic;
            double dStart = WallSeconds();
            const int nPicResult = pHandler->QueryPicInfo(&picParam, &mapPic);
            const double dPicLib = (WallSeconds() - dStart) * 1e3;
            dStart = WallSeconds();
            const int nPicRows = base.QueryPic(strChnl, w.nStart, w.nEnd, false);
            const double dPicBase = (WallSeconds() - dStart) * 1e3;

            ZNT::RecordQueryParam recParam;
            recParam.nStartTime = w.nStart;
            recParam.nEndTime = w.nEnd;
            recParam.vecChnlID.push_back(strChnl);
            std::map<int, ZNT::LocalRecordInfo> mapRec;
            dStart = WallSeconds();
            const int nRecResult = pHandler->QueryRecordInfo(&recParam, &mapRec);
            const double dRecLib = (WallSeconds() - dStart) * 1e3;
            dStart = WallSeconds();
            const int nRecRows = base.QueryRec(strChnl, w.nStart, w.nEnd, false);
            const double dRecBase = (WallSeconds() - dStart) * 1e3;

            if (nPicResult != 0 || nRecResult != 0 || nPicRows < 0 || nRecRows < 0) {
                strError = "a query failed: " + base.LastError();
            } else if (static_cast<int>(mapPic.size()) != nPicRows ||
                       static_cast<int>(mapRec.size()) != nRecRows) {
                strError = "the library's and the baseline's row counts differ";
            }
            if (!bTimed) continue;
            pic.vecLib.push_back(dPicLib);
            pic.vecBase.push_back(dPicBase);
            pic.nRows += mapPic.size();
            rec.vecLib.push_back(dRecLib);
            rec.vecBase.push_back(dRecBase);
            rec.nRows += mapRec.size();
        }
        for (int i = 0; i < scale.nNoIndexQueryCount && strError.empty(); ++i) {
            const Window& w = vecWindows[static_cast<size_t>(nWarmUp + i)];
            const std::string strChnl = ChannelID(w.nChannel);
            double dStart = WallSeconds();
            if (base.QueryPic(strChnl, w.nStart, w.nEnd, true) < 0) strError = base.LastError();
            pic.vecNoIndex.push_back((WallSeconds() - dStart) * 1e3);
            dStart = WallSeconds();
            if (base.QueryRec(strChnl, w.nStart, w.nEnd, true) < 0) strError = base.LastError();
            rec.vecNoIndex.push_back((WallSeconds() - dStart) * 1e3);
        }
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }

        double dLibSeconds = 0;
        for (double d : pic.vecLib) dLibSeconds += d / 1e3;
        for (double d : rec.vecLib) dLibSeconds += d / 1e3;
        state.SetIterationTime(dLibSeconds);
        state.counters["pic_median_ms"] = Median(pic.vecLib);
        state.counters["pic_p99_ms"] = Percentile(pic.vecLib, 0.99);
        state.counters["rec_median_ms"] = Median(rec.vecLib);
        state.counters["rec_p99_ms"] = Percentile(rec.vecLib, 0.99);
        state.counters["cores"] = CoreCount();
        const std::string strSize =
            nRows % 1000000 == 0 ? Format("%dM", nRows / 1000000)
                                 : (nRows % 1000 == 0 ? Format("%dk", nRows / 1000)
                                                      : Format("%d", nRows));
        const double nQueries = static_cast<double>(pic.vecLib.size());
        struct {
            const char* szName;
            const Latencies* pLat;
        } const kTables[] = {{"QueryPicInfo", &pic}, {"QueryRecordInfo", &rec}};
        for (const auto& table : kTables) {
            SummaryTable::Get().AddRow(
                "Catalogue query (1 channel, 1 day)",
                Format("%s, %s rows", table.szName, strSize.c_str()),
                LatencyText(table.pLat->vecLib), LatencyText(table.pLat->vecBase),
                RatioText(Median(table.pLat->vecLib), Median(table.pLat->vecBase)),
                Format("%.0f queries, %.1f rows each; without index %.1f ms median (%zu); "
                       "built in %.1f s",
                       nQueries, static_cast<double>(table.pLat->nRows) / nQueries,
                       Median(table.pLat->vecNoIndex), table.pLat->vecNoIndex.size(),
                       dBuildSeconds));
        }
    }
}

}  // namespace

BENCHMARK(CatalogueQuery)
    ->ArgName("rows")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
