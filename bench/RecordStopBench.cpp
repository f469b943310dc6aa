// Stop: the time from StopRecord to the recording's row in the catalogue
// (the writer drains its queue, the file is synced and closed, then the stop
// is one transaction on the catalogue's row writer), against the same bytes
// written with fwrite, then fsync, fclose and one autocommit insert directly.
// StopRecord's own return time is shown in the note.
//
// The row's commit is found by watching the catalogue file and its journal
// (stat every 50 us, no lock taken); the row is then read to make sure.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BenchDir.h"
#include "BenchFailure.h"
#include "BenchMeasure.h"
#include "BenchScale.h"
#include "CatalogueRecords.h"
#include "RecordHarness.h"
#include "SqliteBaseline.h"
#include "SummaryTable.h"

namespace picrec_bench {

namespace {

const uint32_t kChunk = 64 * 1024;

// Tells when the catalogue file has taken a commit since Mark, without
// reading it (a reader's lock would hold up the very commit it waits for):
// the file was written and its rollback journal is gone again.
class CommitWatcher {
public:
    explicit CommitWatcher(const std::string& strFile)
        : m_strFile(strFile), m_strJournal(strFile + "-journal") {}
    void Mark() { m_nMarked = ModifiedNs(m_strFile); }
    bool Committed() const {
        struct stat st;
        return ModifiedNs(m_strFile) != m_nMarked && stat(m_strJournal.c_str(), &st) != 0;
    }

private:
    static int64_t ModifiedNs(const std::string& strPath) {
        struct stat st;
        if (stat(strPath.c_str(), &st) != 0) return -1;
        return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    const std::string m_strFile;
    const std::string m_strJournal;
    int64_t m_nMarked = -1;
};

// A read connection that tells whether the catalogue holds a row of a file.
class RowReader {
public:
    explicit RowReader(const std::string& strFile) {
        if (sqlite3_open_v2(strFile.c_str(), &m_pDB, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(m_pDB, 5000);
        sqlite3_prepare_v2(m_pDB, "SELECT COUNT(*) FROM LocalRec WHERE szFileName = ?", -1,
                           &m_pStmt, nullptr);
        sqlite3_prepare_v2(m_pDB, "SELECT COUNT(*) FROM LocalRecPending WHERE szFileName = ?", -1,
                           &m_pNoteStmt, nullptr);
    }
    ~RowReader() {
        sqlite3_finalize(m_pNoteStmt);
        sqlite3_finalize(m_pStmt);
        sqlite3_close(m_pDB);
    }
    bool Ok() const { return m_pStmt != nullptr && m_pNoteStmt != nullptr; }
    bool HasRow(const std::string& strName) { return Count(m_pStmt, strName) > 0; }
    // The note of a recording in progress is written after CreateRecord
    // returns, by the row writer.
    bool HasNote(const std::string& strName) { return Count(m_pNoteStmt, strName) > 0; }

private:
    static int Count(sqlite3_stmt* pStmt, const std::string& strName) {
        sqlite3_reset(pStmt);
        sqlite3_bind_text(pStmt, 1, strName.c_str(), -1, SQLITE_TRANSIENT);
        const int n = sqlite3_step(pStmt) == SQLITE_ROW ? sqlite3_column_int(pStmt, 0) : 0;
        sqlite3_reset(pStmt);
        return n;
    }
    sqlite3* m_pDB = nullptr;
    sqlite3_stmt* m_pStmt = nullptr;
    sqlite3_stmt* m_pNoteStmt = nullptr;
};

std::string FileNameOf(const std::string& strNativePath) {
    return strNativePath.substr(strNativePath.rfind('/') + 1);
}

// Milliseconds from StopRecord to the row (and to StopRecord's return) of
// each round; false on failure.
bool RunLibrary(const BenchDir& dir, const std::vector<unsigned char>& data,
                std::vector<double>* pToRow, std::vector<double>* pToReturn, std::string* pError) {
    const BenchScale& scale = BenchScale::Get();
    const std::string strRoot = dir.Folder("lib");
    RecordHarness harness(strRoot);
    const std::string strCatalogue = strRoot + "db/LocalResDB.db";
    CommitWatcher watcher(strCatalogue);
    RowReader reader(strCatalogue);
    if (!harness.Ok() || !reader.Ok()) {
        *pError = "set-up failed";
        return false;
    }
    const std::string strRec = dir.Folder("lib-rec");
    for (int nRound = 0; nRound < scale.nStopRounds; ++nRound) {
        std::vector<BenchSession> sessions;
        if (!harness.StartSessions(1, strRec, "stop" + std::to_string(nRound) + "-", 1, &sessions)) {
            *pError = "CreateRecord failed";
            return false;
        }
        const BenchSession& session = sessions[0];
        for (size_t at = 0; at < data.size(); at += kChunk)
            harness.Feed(session.nStreamID, data.data() + at, kChunk);
        // The stop is measured from a drained queue: the writer's own pace is
        // the throughput benchmark's.
        const double dWaitStart = WallSeconds();
        for (;;) {
            ZNT::RecordStatus status{};
            harness.Component()->GetRecordStatus(session.nSessionID, &status);
            if (status.nRecordSize >= data.size()) break;
            if (WallSeconds() - dWaitStart > 30) {
                *pError = "the recording does not reach its file";
                return false;
            }
            usleep(200);
        }
        const std::string strName = FileNameOf(session.strNativePath);
        while (!reader.HasNote(strName)) {
            if (WallSeconds() - dWaitStart > 30) {
                *pError = "the recording's note does not reach the catalogue";
                return false;
            }
            usleep(200);
        }
        watcher.Mark();
        const double dStart = WallSeconds();
        if (harness.Stop(session) != 0) {
            *pError = "StopRecord failed";
            return false;
        }
        const double dReturned = WallSeconds();
        while (!watcher.Committed()) {
            if (WallSeconds() - dStart > 30) {
                *pError = "the catalogue takes no commit";
                return false;
            }
            usleep(50);
        }
        const double dCommitted = WallSeconds();
        // The stop's transaction is the only commit after StopRecord.
        if (!reader.HasRow(strName)) {
            *pError = "the commit after StopRecord is not the recording's row";
            return false;
        }
        pToRow->push_back((dCommitted - dStart) * 1000.0);
        pToReturn->push_back((dReturned - dStart) * 1000.0);
    }
    return true;
}

// The same with plain calls: fsync, fclose and an autocommit insert.
bool RunDirect(const BenchDir& dir, const std::vector<unsigned char>& data,
               std::vector<double>* pToRow, std::string* pError) {
    const BenchScale& scale = BenchScale::Get();
    // The library's catalogue gives the schema and the journal mode.
    const std::string strLibFile = dir.Folder("lib") + "db/LocalResDB.db";
    SqliteBaseline base;
    if (!base.Open(dir.Folder("direct") + "Baseline.db", strLibFile) ||
        !base.CopySchemaFrom(strLibFile)) {
        *pError = "baseline set-up failed: " + base.LastError();
        return false;
    }
    const std::string strRec = dir.Folder("direct-rec");
    for (int nRound = 0; nRound < scale.nStopRounds; ++nRound) {
        const std::string strName = "direct" + std::to_string(nRound) + ".kvr";
        FILE* pFile = OpenForWrite(strRec + strName);
        if (!pFile) {
            *pError = "cannot open a file";
            return false;
        }
        const bool bWritten = fwrite(data.data(), 1, data.size(), pFile) == data.size();
        const double dStart = WallSeconds();
        const bool bSynced = fflush(pFile) == 0 && fsync(fileno(pFile)) == 0;
        const bool bClosed = fclose(pFile) == 0;
        ZNT::LocalRecordInfo info;
        info.nLenth = static_cast<int64_t>(data.size());
        std::snprintf(info.szChnlID, sizeof(info.szChnlID), "100$1$0$1");
        std::snprintf(info.szFilePath, sizeof(info.szFilePath), "%s", strRec.c_str());
        std::snprintf(info.szFileName, sizeof(info.szFileName), "%s", strName.c_str());
        if (!bWritten || !bSynced || !bClosed || !base.InsertRec(info, nRound + 1)) {
            *pError = "direct write or insert failed: " + base.LastError();
            return false;
        }
        pToRow->push_back((WallSeconds() - dStart) * 1000.0);
    }
    return true;
}

void RecordStop(benchmark::State& state) {
    const BenchScale& scale = BenchScale::Get();
    for (auto _ : state) {
        BenchDir dir("stop");
        std::vector<unsigned char> data(scale.nStopBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
        std::vector<double> vecToRow, vecToReturn, vecDirect;
        std::string strError;
        if (!dir.Ok()) strError = "no folder";
        if (strError.empty()) RunLibrary(dir, data, &vecToRow, &vecToReturn, &strError);
        if (strError.empty()) RunDirect(dir, data, &vecDirect, &strError);
        if (!strError.empty()) {
            FailBenchmark(state, __func__, strError);
            break;
        }
        const double dLib = Median(vecToRow);
        const double dBase = Median(vecDirect);
        state.SetIterationTime(dLib / 1000.0 * scale.nStopRounds);
        state.counters["lib_ms"] = dLib;
        state.counters["direct_ms"] = dBase;
        state.counters["return_ms"] = Median(vecToReturn);
        state.counters["cores"] = CoreCount();
        SummaryTable::Get().AddRow(
            "Stop: StopRecord to the row (ms, lower is better)",
            Format("%u KiB recording, queue drained", scale.nStopBytes >> 10),
            Format("%.2f", dLib), Format("%.2f", dBase), RatioText(dLib, dBase),
            Format("median of %d stops; baseline fsync + fclose + autocommit insert; "
                   "StopRecord returns after %.2f ms; commit seen by stat every 50 us",
                   scale.nStopRounds, Median(vecToReturn)));
    }
}

}  // namespace

BENCHMARK(RecordStop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace picrec_bench
