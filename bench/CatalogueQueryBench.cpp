// Catalogue queries: QueryPicInfo and QueryRecordInfo for one channel and a
// one-day window, and QueryAlarmRecordInfo of one alarm, latency median and
// p99, on catalogues of 10k, 100k and 1M rows per table spread over 100
// channels and a year. The baseline is the library's own statement (for the
// pictures the plain statement of the same condition) prepared once on a
// plain connection to the same file, every column of every row read: the
// difference is what the library adds around its statement. The plain
// statement with the index switched off (NOT INDEXED) is shown for
// reference. Both sides must return the same number of rows.
//
// The catalogue is made by the library (tables and indexes), then filled in
// one transaction of plain inserts, rows in time order as a catalogue grows,
// then opened by the library again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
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

// One query's channel and day. nEnd is the day's last second, so neighbouring windows share none:
// the first day of the year runs from 1767225600 to 1767311999.
struct Window {
    int nChannel;
    int64_t nStart;
    int64_t nEnd;
};

// The key of one alarm lookup. It is copied from a recording that was inserted, so a lookup with
// it has to find at least one row.
struct Alarm {
    int64_t nTime;
    int nType;
    std::string strDevId;
};

// Fills both tables with nRows rows each and collects the alarms among the recordings. The first
// failing statement ends it with false and the transaction uncommitted; the caller then gives the
// benchmark up.
bool FillCatalogue(SqliteBaseline* pBase, int nRows, std::vector<Alarm>* pAlarms) {
    // The fixed seed and the fixed order of draws (all times first, then channel and duration row
    // by row) give the same rows for the same nRows.
    std::mt19937_64 rng(1234);
    std::vector<int64_t> vecTimes(static_cast<size_t>(nRows));
    const auto nYear = static_cast<unsigned long long>(kDays * kDaySeconds);
    for (int64_t& nTime : vecTimes) nTime = kYearStart + static_cast<int64_t>(rng() % nYear);
    // The times are drawn at random; sorting them makes the row number i + 1 rise with time.
    std::sort(vecTimes.begin(), vecTimes.end());
    // SQLite does not change synchronous inside a transaction, so it is set before BEGIN and put
    // back after COMMIT.
    if (!pBase->Exec("PRAGMA synchronous=OFF;") || !pBase->Exec("BEGIN;")) return false;
    for (int i = 0; i < nRows; ++i) {
        const int nChannel = static_cast<int>(rng() % kChannels);
        const int64_t nTime = vecTimes[static_cast<size_t>(i)];
        if (!pBase->InsertPic(PicRow(nChannel, nTime, static_cast<uint64_t>(i)), i + 1)) return false;
        // 300 to 3599 seconds, so a recording lasts from five minutes to just under an hour.
        const int64_t nDuration = 300 + static_cast<int64_t>(rng() % 3300);
        const ZNT::LocalRecordInfo rec =
            RecRow(nChannel, nTime, nDuration, static_cast<uint64_t>(i));
        if (!pBase->InsertRec(rec, i + 1)) return false;
        // RecRow marks serials 0, 10, 20 and so on, so 10000 rows give 1000 alarms.
        if (rec.bIsAlarm) pAlarms->push_back(Alarm{rec.AlarmOccurTime, rec.nAlarmType, rec.szAlarmDevId});
    }
    return pBase->Exec("COMMIT;") && pBase->Exec("PRAGMA synchronous=FULL;");
}

// Times of one kind of query. Add keeps vecLib and vecBase the same length, one pair per timed
// query; vecNoIndex is filled apart from them and may stay empty.
struct Latencies {
    std::vector<double> vecLib, vecBase, vecNoIndex;  // milliseconds
    unsigned long long nRows = 0;                     // over the library's queries
    void Add(double dLib, double dBase, size_t nFound) {
        vecLib.push_back(dLib);
        vecBase.push_back(dBase);
        nRows += nFound;
    }
};

std::string LatencyText(const std::vector<double>& vecMs) {
    return Format("%.3f ms (p99 %.3f)", Median(vecMs), Percentile(vecMs, 0.99));
}

// Builds a catalogue, reopens it through the library, then runs each query on the library and on
// the baseline in turn and checks that they agree. Failures leave through FailBenchmark and break,
// and each path after an InitDBHandler passes an UninitDBHandler first.
void CatalogueQuery(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    const int nRows = static_cast<int>(state.range(0)) / scale.nQueryRowDivisor;
    for (auto _ : state) {
        BenchDir dir("query");
        const std::string strFolder = dir.Folder("catalogue");
        const std::string strFile = strFolder + "LocalResDB.db";
        ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
        const bool bMade = dir.Ok() && pHandler->Init(strFolder.c_str(), "LocalResDB", nullptr) == 0;
        // The library lets go of the file before the baseline fills it. pHandler is not used again
        // until InitDBHandler has returned a new one.
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        SqliteBaseline base;
        std::vector<Alarm> vecAlarms;
        const double dBuildStart = WallSeconds();
        // The order matters: the file must exist before the baseline opens it, and be open before
        // it is filled. An empty alarm list counts as a failure because the alarm is picked below
        // with a remainder by its size.
        if (!bMade || !base.Open(strFile, strFile) || !FillCatalogue(&base, nRows, &vecAlarms) ||
            vecAlarms.empty()) {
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

        // A generator apart from the one that filled the tables, so the windows do not depend on
        // the number of rows.
        std::mt19937 rng(99);
        // The first queries, 20 at most, run and are checked but not recorded. With nQueryCount
        // 100 there are 120 windows, and the last 100 count.
        const int nWarmUp = std::min(20, scale.nQueryCount);
        std::vector<Window> vecWindows;
        for (int i = 0; i < nWarmUp + scale.nQueryCount; ++i) {
            // Each window starts on a day boundary of the catalogue's year, so it lies wholly
            // inside the span of the rows.
            const int64_t nStart = kYearStart + static_cast<int64_t>(rng() % kDays) * kDaySeconds;
            vecWindows.push_back(Window{static_cast<int>(rng() % kChannels), nStart,
                                        nStart + kDaySeconds - 1});
        }

        Latencies pic, rec, alarm;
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
            // Only the call is timed, not the building of its parameters. Filling the map falls
            // within the call and so counts as the library's time.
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

            // Drawn in warm-up rounds too, from the generator that made the windows.
            const Alarm& a = vecAlarms[rng() % vecAlarms.size()];
            std::list<ZNT::LocalRecordInfo> lstAlarm;
            dStart = WallSeconds();
            const int nAlarmResult =
                pHandler->QueryAlarmRecordInfo(a.nTime, a.nType, a.strDevId.c_str(), &lstAlarm);
            const double dAlarmLib = (WallSeconds() - dStart) * 1e3;
            dStart = WallSeconds();
            const int nAlarmRows = base.QueryAlarm(a.nTime, a.nType, a.strDevId);
            const double dAlarmBase = (WallSeconds() - dStart) * 1e3;

            // Results are checked before the warm-up test below, so a wrong answer in a warm-up
            // query also ends the run.
            if (nPicResult != 0 || nRecResult != 0 || nAlarmResult != 0 || nPicRows < 0 ||
                nRecRows < 0 || nAlarmRows < 0) {
                // The maps have one entry per key, so their sizes match the baseline's counts only
                // if each row came back under a key of its own. An alarm lookup that finds nothing
                // on both sides is also an error, since its key came from an inserted row.
                strError = "a query failed: " + base.LastError();
            } else if (static_cast<int>(mapPic.size()) != nPicRows ||
                       static_cast<int>(mapRec.size()) != nRecRows ||
                       static_cast<int>(lstAlarm.size()) != nAlarmRows || nAlarmRows == 0) {
                strError = "the library's and the baseline's row counts differ";
            }
            if (!bTimed) continue;
            pic.Add(dPicLib, dPicBase, mapPic.size());
            rec.Add(dRecLib, dRecBase, mapRec.size());
            alarm.Add(dAlarmLib, dAlarmBase, lstAlarm.size());
        }
        // Repeats the first timed windows with the index off. nNoIndexQueryCount must not exceed
        // nQueryCount, or the subscript would run past vecWindows.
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
        // Comes before the error test so that the handler is released on success and on failure
        // alike.
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }

        // The reported time is the sum of the library's timed queries, turned from milliseconds
        // into seconds. Building, warm-up and baseline stay out of it.
        double dLibSeconds = 0;
        for (double d : pic.vecLib) dLibSeconds += d / 1e3;
        for (double d : rec.vecLib) dLibSeconds += d / 1e3;
        for (double d : alarm.vecLib) dLibSeconds += d / 1e3;
        state.SetIterationTime(dLibSeconds);
        state.counters["pic_median_ms"] = Median(pic.vecLib);
        state.counters["pic_p99_ms"] = Percentile(pic.vecLib, 0.99);
        state.counters["rec_median_ms"] = Median(rec.vecLib);
        state.counters["rec_p99_ms"] = Percentile(rec.vecLib, 0.99);
        state.counters["cores"] = CoreCount();
        // Whole millions and thousands are shortened: 1000000 gives 1M, 10000 gives 10k, while
        // 2500 stays 2500 after a divisor has cut the count down.
        const std::string strSize =
            nRows % 1000000 == 0 ? Format("%dM", nRows / 1000000)
                                 : (nRows % 1000 == 0 ? Format("%dk", nRows / 1000)
                                                      : Format("%d", nRows));
        // Holds for all three tables, as each timed round adds one entry to each.
        const double nQueries = static_cast<double>(pic.vecLib.size());
        struct {
            const char* szName;
            const Latencies* pLat;
            bool bTarget;  // measured against the library's own statement
        } const kTables[] = {{"QueryPicInfo", &pic, false},
                             {"QueryRecordInfo", &rec, true},
                             {"QueryAlarmRecordInfo (1 alarm)", &alarm, true}};
        for (const auto& table : kTables) {
            const double dLib = Median(table.pLat->vecLib);
            const double dBase = Median(table.pLat->vecBase);
            // With a baseline median of 0.50 ms the target is met up to 0.60 ms. A baseline median
            // of 0 counts as missed.
            std::string strNote =
                table.bTarget ? Format("target <= 1.2x: %s; ",
                                       dBase > 0 && dLib <= 1.2 * dBase ? "met" : "missed")
                              : std::string("baseline: the plain statement; ");
            strNote += Format("%.0f queries, %.1f rows each; ", nQueries,
                              static_cast<double>(table.pLat->nRows) / nQueries);
            // Alarm lookups have no run without the index, so their note leaves this part out.
            if (!table.pLat->vecNoIndex.empty()) {
                strNote += Format("without index %.1f ms median (%zu); ",
                                  Median(table.pLat->vecNoIndex), table.pLat->vecNoIndex.size());
            }
            // The build time covers opening the baseline and filling the tables, not the library's
            // making of the empty catalogue.
            SummaryTable::Get().AddRow("Catalogue query (1 channel, 1 day)",
                                       Format("%s, %s rows", table.szName, strSize.c_str()),
                                       LatencyText(table.pLat->vecLib),
                                       LatencyText(table.pLat->vecBase), RatioText(dLib, dBase),
                                       strNote + Format("built in %.1f s", dBuildSeconds));
        }
    }
}

}  // namespace

// One iteration is enough, as each builds a whole catalogue and takes its medians over many
// queries inside it. Manual time makes the benchmark report what SetIterationTime was given.
BENCHMARK(CatalogueQuery)
    ->ArgName("rows")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
