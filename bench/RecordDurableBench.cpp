// The durable record of recordings as the host feels it: how long
// CreateRecord and AppendAlarmRecord keep the caller, alone and while another
// connection holds the catalogue's write lock; how many alarm rows a second
// reach the catalogue; how fast the catalogue takes a burst of alarm rows
// queued behind a foreign lock; how long Uninit takes with 100,000 rows
// queued.
//
// Baselines do the same durable work by hand in the same run: a record of
// the same size appended and synced (fwrite + fsync through the platform
// layer) per call, a new file made and its folder synced for a
// CreateRecord, the stops' fsync + fclose for Uninit, the same rows through
// a plain prepared insert in groups of the row writer's size for the burst.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "CatalogueRows.h"
#include "RecordHarness.h"
#include "SqliteBaseline.h"
#include "SummaryTable.h"
#include "base/NPlatform.h"
#include "record/CRecordRowWriter.h"

namespace picrec_bench {

namespace {

// About the size of one record of the durable record (a row's fields).
const size_t kRecordBytes = 320;
const int kAlarmThreads = 8;

struct Sizes {
    int nWaitCalls;      // timed calls per figure
    int nRateRows;       // alarm rows for the rate
    int nUninitRows;     // rows queued before Uninit
    uint32_t nStopBytes; // bytes in each recording stopped by Uninit
    int nBurstRows;      // alarm rows queued behind the foreign lock
};

Sizes GetSizes() {
    if (BenchScale::Get().bTiny) return Sizes{20, 400, 1000, 64u << 10, 2000};
    return Sizes{500, 40000, 100000, 1u << 20, 50000};
}

// The catalogue file of a harness made in `strFolder`.
std::string CatalogueFile(const std::string& strFolder) {
    return NativePath(strFolder) + "db/LocalResDB.db";
}

// A connection of its own holding the catalogue's write lock while it lives.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& strFile) {
        // The row writer may be committing the sessions' notes just then.
        if (sqlite3_open(strFile.c_str(), &m_pDB) != SQLITE_OK ||
            sqlite3_busy_timeout(m_pDB, 5000) != SQLITE_OK ||
            sqlite3_exec(m_pDB, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(m_pDB);
            m_pDB = nullptr;
        }
    }
    ~ForeignLock() { Release(); }
    bool Ok() const { return m_pDB != nullptr; }
    void Release() {
        if (!m_pDB) return;
        sqlite3_exec(m_pDB, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_pDB);
        m_pDB = nullptr;
    }

private:
    sqlite3* m_pDB = nullptr;
};

// Alarm rows in the catalogue now; -1 while it cannot be read.
int64_t AlarmRows(const std::string& strFile) {
    sqlite3* pDB = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2(strFile.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(pDB, 100);
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDB, "SELECT COUNT(*) FROM LocalRec WHERE bIsAlarm = 1", -1,
                               &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW)
            n = sqlite3_column_int64(pStmt, 0);
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDB);
    return n;
}

// The baseline's durable record: one file, each record appended and synced.
class SyncedAppender {
public:
    explicit SyncedAppender(const std::string& strPath)
        : m_pFile(OpenForWrite(strPath)), m_record(kRecordBytes, 'r') {}
    ~SyncedAppender() {
        if (m_pFile) nox::NPlatform::Current().CloseFile(m_pFile);
    }
    bool Ok() const { return m_pFile != nullptr; }
    bool Append() {
        nox::NPlatform& platform = nox::NPlatform::Current();
        return platform.WriteFile(m_pFile, m_record.data(), m_record.size()) == m_record.size() &&
               platform.FlushFile(m_pFile) == 0;
    }

private:
    FILE* m_pFile;
    const std::string m_record;
};

std::string Waits(const std::vector<double>& vecUs) {
    return Format("median %.0f us, p99 %.0f us, worst %.0f us", Median(vecUs),
                  Percentile(vecUs, 0.99), Percentile(vecUs, 1.0));
}

// CreateRecord (each stopped untimed afterwards) and AppendAlarmRecord on one
// running session, `nCalls` each, with or without the foreign lock.
bool TimeLibraryCalls(const std::string& strTag, bool bLocked, int nCalls,
                      std::vector<double>* pCreateUs, std::vector<double>* pAlarmUs,
                      std::string* pError) {
    BenchDir dir(strTag.c_str());
    const std::string strFolder = dir.Folder("catalogue");
    RecordHarness harness(strFolder);
    if (!dir.Ok() || !harness.Ok()) {
        *pError = "set-up failed";
        return false;
    }
    ZNT::IRecordAccessComponent* pComponent = harness.Component();
    const std::string strRec = dir.Folder("rec");
    std::vector<BenchSession> vecAlarm;
    if (!harness.StartSessions(1, strRec, "alarm", 1, &vecAlarm)) {
        *pError = "the alarm session cannot start";
        return false;
    }
    ForeignLock lock(CatalogueFile(strFolder));
    if (bLocked && !lock.Ok()) {
        *pError = "the foreign write lock cannot be taken";
        return false;
    }
    if (!bLocked) lock.Release();
    for (int i = 0; i < nCalls; ++i) {
        const std::string strDev = "cam" + std::to_string(i);
        const double dBefore = WallSeconds();
        const int nID = pComponent->CreateRecord(100 + static_cast<uint32_t>(i), "7$1$0$1", 1,
                                                 strRec.c_str(), strDev, "Door", 0, 1);
        pCreateUs->push_back((WallSeconds() - dBefore) * 1e6);
        if (nID <= 0) {
            *pError = "CreateRecord failed";
            return false;
        }
        pComponent->StopRecord(static_cast<uint32_t>(nID));
    }
    for (int i = 0; i < nCalls; ++i) {
        const double dBefore = WallSeconds();
        const int nResult = pComponent->AppendAlarmRecord(vecAlarm[0].nSessionID, i % 8, "ad", i);
        pAlarmUs->push_back((WallSeconds() - dBefore) * 1e6);
        if (nResult != 0) {
            *pError = "AppendAlarmRecord failed";
            return false;
        }
    }
    harness.Stop(vecAlarm[0]);
    lock.Release();
    pComponent->Uninit();
    return true;
}

// The same durable work by hand: per CreateRecord a record appended and
// synced, a new file made and its folder synced; per alarm a record.
bool TimeBaselineCalls(const std::string& strTag, int nCalls, std::vector<double>* pCreateUs,
                       std::vector<double>* pAlarmUs, std::string* pError) {
    BenchDir dir(strTag.c_str());
    const std::string strRec = NativePath(dir.Folder("rec"));
    SyncedAppender record(strRec + "record");
    if (!dir.Ok() || !record.Ok()) {
        *pError = "baseline set-up failed";
        return false;
    }
    nox::NPlatform& platform = nox::NPlatform::Current();
    for (int i = 0; i < nCalls; ++i) {
        const double dBefore = WallSeconds();
        bool bOk = record.Append();
        FILE* pFile = OpenForWrite(strRec + "cam" + std::to_string(i) + ".kvr");
        bOk = bOk && pFile && platform.SyncFolder(strRec.c_str()) == 0;
        pCreateUs->push_back((WallSeconds() - dBefore) * 1e6);
        if (pFile) platform.CloseFile(pFile);
        if (!bOk) {
            *pError = "baseline create failed";
            return false;
        }
    }
    for (int i = 0; i < nCalls; ++i) {
        const double dBefore = WallSeconds();
        const bool bOk = record.Append();
        pAlarmUs->push_back((WallSeconds() - dBefore) * 1e6);
        if (!bOk) {
            *pError = "baseline append failed";
            return false;
        }
    }
    return true;
}

void RecordDurableWaits(benchmark::State& state) {
    const Sizes sizes = GetSizes();
    for (auto _ : state) {
        std::vector<double> vecCreate, vecAlarm, vecCreateLocked, vecAlarmLocked;
        std::vector<double> vecBaseCreate, vecBaseAlarm;
        std::string strError;
        bool bOk = TimeLibraryCalls("durwait", false, sizes.nWaitCalls, &vecCreate, &vecAlarm,
                                    &strError) &&
                   TimeLibraryCalls("durwaitl", true, sizes.nWaitCalls, &vecCreateLocked,
                                    &vecAlarmLocked, &strError) &&
                   TimeBaselineCalls("durwaitb", sizes.nWaitCalls, &vecBaseCreate, &vecBaseAlarm,
                                     &strError);
        if (!bOk) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        state.SetIterationTime(Median(vecAlarm) / 1e6);
        state.counters["alarm_p99_us"] = Percentile(vecAlarm, 0.99);
        state.counters["alarm_locked_p99_us"] = Percentile(vecAlarmLocked, 0.99);
        const char* szArea = "Durable record: the host's wait (lower is better)";
        struct Row {
            const char* szFigure;
            const std::vector<double>* pLib;
            const std::vector<double>* pBase;
        };
        const Row rows[] = {
            {"CreateRecord alone", &vecCreate, &vecBaseCreate},
            {"CreateRecord beside a foreign write lock", &vecCreateLocked, &vecBaseCreate},
            {"AppendAlarmRecord alone", &vecAlarm, &vecBaseAlarm},
            {"AppendAlarmRecord beside a foreign write lock", &vecAlarmLocked, &vecBaseAlarm},
        };
        for (const Row& row : rows) {
            SummaryTable::Get().AddRow(
                szArea, row.szFigure, Waits(*row.pLib), Waits(*row.pBase),
                RatioText(Percentile(*row.pLib, 0.99), Percentile(*row.pBase, 0.99)),
                Format("p99 ratio; %d calls each; baseline a %zu B record fwrite + fsync%s",
                       sizes.nWaitCalls, kRecordBytes,
                       row.pBase == &vecBaseCreate ? ", a new file, its folder synced" : ""));
        }
    }
}

// Alarm rows from `state.range(0)` threads, one session each: rows a second
// from the first call until the catalogue holds them all.
void RecordDurableAlarmRate(benchmark::State& state) {
    const Sizes sizes = GetSizes();
    const int nThreads = static_cast<int>(state.range(0));
    const int nPerThread = sizes.nRateRows / nThreads;
    const int nRows = nPerThread * nThreads;
    for (auto _ : state) {
        BenchDir dir("durrate");
        const std::string strFolder = dir.Folder("catalogue");
        RecordHarness harness(strFolder);
        std::vector<BenchSession> vecSessions;
        if (!dir.Ok() || !harness.Ok() ||
            !harness.StartSessions(nThreads, dir.Folder("rec"), "rate", 1, &vecSessions)) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        ZNT::IRecordAccessComponent* pComponent = harness.Component();
        const std::string strFile = CatalogueFile(strFolder);
        std::atomic<int> nFailures{0};
        const double dStart = WallSeconds();
        const double dAppendSeconds = RunOnThreads(nThreads, [&](int t) {
            const uint32_t nSessionID = vecSessions[static_cast<size_t>(t)].nSessionID;
            for (int i = 0; i < nPerThread; ++i)
                if (pComponent->AppendAlarmRecord(nSessionID, i % 8, "ad", i) != 0) ++nFailures;
        });
        int64_t nMade = 0;
        while ((nMade = AlarmRows(strFile)) < nRows && WallSeconds() - dStart < 120)
            SleepSeconds(0.01);
        const double dAllSeconds = WallSeconds() - dStart;
        for (const BenchSession& session : vecSessions) harness.Stop(session);
        pComponent->Uninit();

        // The same records, each appended and synced on the same threads.
        const std::string strBase = NativePath(dir.Folder("base"));
        const double dBaseSeconds = RunOnThreads(nThreads, [&](int t) {
            SyncedAppender record(strBase + "record" + std::to_string(t));
            for (int i = 0; i < nPerThread; ++i)
                if (!record.Append()) ++nFailures;
        });
        if (nFailures.load() != 0 || nMade < nRows) {
            FailBenchmark(state, __func__, "alarm rows failed or did not all reach the catalogue");
            break;
        }
        const double dRate = nRows / dAllSeconds;
        const double dBaseRate = nRows / dBaseSeconds;
        state.SetIterationTime(dAllSeconds);
        state.counters["rows_per_s"] = dRate;
        SummaryTable::Get().AddRow(
            "Durable record: alarm rows a second (higher is better)",
            Format("%d rows from %d threads, to the catalogue", nRows, nThreads),
            Format("%.0f/s", dRate), Format("%.0f/s", dBaseRate), RatioText(dRate, dBaseRate),
            Format("target at least 10000/s: %s; the calls returned after %.2f s, the rows "
                   "were in after %.2f s; baseline a %zu B record fwrite + fsync per row",
                   dRate >= 10000 ? "met" : "missed", dAppendSeconds, dAllSeconds,
                   kRecordBytes));
    }
}

// Uninit with four recordings running and 100,000 alarm rows queued behind a
// foreign lock that goes just before the call.
void RecordDurableUninit(benchmark::State& state) {
    const Sizes sizes = GetSizes();
    const int kRecordings = 4;
    const int nPerThread = sizes.nUninitRows / kAlarmThreads;
    const int nRows = nPerThread * kAlarmThreads;
    for (auto _ : state) {
        BenchDir dir("duruninit");
        const std::string strFolder = dir.Folder("catalogue");
        RecordHarness harness(strFolder);
        std::vector<BenchSession> vecSessions;
        if (!dir.Ok() || !harness.Ok() ||
            !harness.StartSessions(kRecordings, dir.Folder("rec"), "un", 1, &vecSessions)) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        ZNT::IRecordAccessComponent* pComponent = harness.Component();
        const std::string strFile = CatalogueFile(strFolder);
        const std::vector<unsigned char> vecBlock(64 << 10, 0x33);
        for (const BenchSession& session : vecSessions)
            for (uint32_t n = 0; n < sizes.nStopBytes; n += 64u << 10)
                harness.Feed(session.nStreamID, vecBlock.data(), 64u << 10);
        ForeignLock lock(strFile);
        std::atomic<int> nFailures{0};
        if (!lock.Ok()) ++nFailures;
        RunOnThreads(kAlarmThreads, [&](int t) {
            const uint32_t nSessionID = vecSessions[static_cast<size_t>(t % kRecordings)].nSessionID;
            for (int i = 0; i < nPerThread; ++i)
                if (pComponent->AppendAlarmRecord(nSessionID, i % 8, "ad", i) != 0) ++nFailures;
        });
        lock.Release();
        const double dBefore = WallSeconds();
        pComponent->Uninit();
        const double dUninit = WallSeconds() - dBefore;
        const int64_t nIn = AlarmRows(strFile);

        // The stops' durable work: the same bytes written, synced, closed.
        const std::string strBase = NativePath(dir.Folder("base"));
        std::vector<FILE*> vecFiles;
        for (int i = 0; i < kRecordings; ++i) {
            FILE* pFile = OpenForWrite(strBase + "f" + std::to_string(i) + ".kvr");
            if (!pFile) {
                ++nFailures;
                break;
            }
            for (uint32_t n = 0; n < sizes.nStopBytes; n += 64u << 10)
                fwrite(vecBlock.data(), 1, vecBlock.size(), pFile);
            vecFiles.push_back(pFile);
        }
        nox::NPlatform& platform = nox::NPlatform::Current();
        const double dBaseBefore = WallSeconds();
        for (FILE* pFile : vecFiles) {
            platform.FlushFile(pFile);
            platform.CloseFile(pFile);
        }
        const double dBase = WallSeconds() - dBaseBefore;
        if (nFailures.load() != 0) {
            FailBenchmark(state, __func__, "set-up or alarm rows failed");
            break;
        }
        state.SetIterationTime(dUninit);
        state.counters["uninit_s"] = dUninit;
        const double dMore = dUninit - dBase;
        SummaryTable::Get().AddRow(
            "Durable record: Uninit with rows queued (lower is better)",
            Format("%d alarm rows queued, %d recordings of %u KiB", nRows, kRecordings,
                   sizes.nStopBytes >> 10),
            Format("%.3f s", dUninit), Format("%.3f s", dBase), RatioText(dUninit, dBase),
            Format("target about 1 s more than the stops: %.3f s more, %s; %lld rows in the "
                   "catalogue at return, the rest in the durable record; baseline fsync + "
                   "fclose of the same bytes",
                   dMore, dMore <= 1.25 ? "met" : "missed", static_cast<long long>(nIn)));
    }
}


// A burst of alarm rows over four recordings, appended by eight threads while
// a foreign connection holds the catalogue's write lock (the calls return
// without waiting for it), then the lock released: rows a second from the
// release until the catalogue holds them all. Baseline: the same rows
// inserted by one plain connection in transactions of the row writer's
// group size, a prepared insert each.
void RecordDurableCatalogueRate(benchmark::State& state) {
    const Sizes sizes = GetSizes();
    const int kRecordings = 4;
    const int nPerThread = sizes.nBurstRows / kAlarmThreads;
    const int nRows = nPerThread * kAlarmThreads;
    const int nGroup = ZNT::CRecordRowWriter::kMaxGroup;
    for (auto _ : state) {
        BenchDir dir("durburst");
        const std::string strFolder = dir.Folder("catalogue");
        RecordHarness harness(strFolder);
        std::vector<BenchSession> vecSessions;
        if (!dir.Ok() || !harness.Ok() ||
            !harness.StartSessions(kRecordings, dir.Folder("rec"), "burst", 1, &vecSessions)) {
            FailBenchmark(state, __func__, "set-up failed");
            break;
        }
        ZNT::IRecordAccessComponent* pComponent = harness.Component();
        const std::string strFile = CatalogueFile(strFolder);
        ForeignLock lock(strFile);
        std::atomic<int> nFailures{0};
        if (!lock.Ok()) {
            FailBenchmark(state, __func__, "the foreign write lock cannot be taken");
            break;
        }
        const double dAppendSeconds = RunOnThreads(kAlarmThreads, [&](int t) {
            const uint32_t nSessionID = vecSessions[static_cast<size_t>(t % kRecordings)].nSessionID;
            for (int i = 0; i < nPerThread; ++i)
                if (pComponent->AppendAlarmRecord(nSessionID, i % 8, "ad", i) != 0) ++nFailures;
        });
        const int64_t nBeforeRelease = AlarmRows(strFile);
        lock.Release();
        const double dRelease = WallSeconds();
        int64_t nMade = 0;
        double dFirst = -1;
        while ((nMade = AlarmRows(strFile)) < nRows && WallSeconds() - dRelease < 120) {
            if (nMade > 0 && dFirst < 0) dFirst = WallSeconds() - dRelease;
            SleepSeconds(0.002);
        }
        const double dLibSeconds = WallSeconds() - dRelease;
        if (dFirst < 0) dFirst = dLibSeconds;
        for (const BenchSession& session : vecSessions) harness.Stop(session);
        pComponent->Uninit();

        // The same rows by hand, into a file of the catalogue's schema.
        SqliteBaseline base;
        if (!base.Open(dir.Folder("base") + "Baseline.db", strFile) ||
            !base.CopySchemaFrom(strFile)) {
            FailBenchmark(state, __func__, "baseline set-up failed: " + base.LastError());
            break;
        }
        const double dBaseBefore = WallSeconds();
        for (int i = 0; i < nRows && nFailures.load() == 0; i += nGroup) {
            bool bOk = base.Exec("BEGIN");
            for (int j = i; j < nRows && j < i + nGroup && bOk; ++j) {
                ZNT::LocalRecordInfo info = RecRow(j % kRecordings, kYearStart + j, 60,
                                                   static_cast<uint64_t>(j));
                info.bIsAlarm = true;
                info.nAlarmType = j % 8;
                info.AlarmOccurTime = j;
                bOk = base.InsertRec(info, j + 1);
            }
            if (!bOk || !base.Exec("COMMIT")) ++nFailures;
        }
        const double dBaseSeconds = WallSeconds() - dBaseBefore;
        if (nFailures.load() != 0 || nMade < nRows || nBeforeRelease > 0) {
            FailBenchmark(state, __func__,
                          "alarm rows failed, reached the catalogue through the lock, or did not "
                          "all reach it: " + base.LastError());
            break;
        }
        const double dRate = nRows / dLibSeconds;
        const double dBaseRate = nRows / dBaseSeconds;
        state.SetIterationTime(dLibSeconds);
        state.counters["rows_per_s"] = dRate;
        SummaryTable::Get().AddRow(
            "Durable record: a burst into the catalogue (rows/s, higher is better)",
            Format("%d alarm rows over %d recordings, queued behind a foreign lock", nRows,
                   kRecordings),
            Format("%.0f/s", dRate), Format("%.0f/s", dBaseRate), RatioText(dRate, dBaseRate),
            Format("target at least 10000/s: %s; from the release: first rows after %.3f s, "
                   "all after %.3f s (baseline %.3f s); the %d threads' calls took %.2f s "
                   "behind the lock; baseline one plain connection, prepared insert, %d rows "
                   "a transaction",
                   dRate >= 10000 ? "met" : "missed", dFirst, dLibSeconds, dBaseSeconds,
                   kAlarmThreads, dAppendSeconds, nGroup));
    }
}

}  // namespace

BENCHMARK(RecordDurableWaits)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordDurableAlarmRate)->Arg(8)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RecordDurableCatalogueRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RecordDurableUninit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
