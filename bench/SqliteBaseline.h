#ifndef PICREC_BENCH_SQLITEBASELINE_H
#define PICREC_BENCH_SQLITEBASELINE_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"

namespace picrec_bench {

// Bare SQLite, the yardstick of the catalogue figures: one connection with
// the settings of the library's catalogue connection (serialized threading
// mode, 5000 ms busy timeout, the journal mode of the library's file, and
// SQLite's default synchronous setting, which the library keeps), statements
// prepared once, rows bound and stepped with nothing around them. One thread
// at a time.
class SqliteBaseline {
public:
    SqliteBaseline() = default;
    ~SqliteBaseline();
    SqliteBaseline(const SqliteBaseline&) = delete;
    SqliteBaseline& operator=(const SqliteBaseline&) = delete;

    // Opens (creating) `strPath`, with the journal mode that the catalogue
    // file `strLibraryFile` has.
    bool Open(const std::string& strPath, const std::string& strLibraryFile);
    // Creates the tables and indexes of the catalogue file `strLibraryFile`.
    bool CopySchemaFrom(const std::string& strLibraryFile);
    bool Exec(const char* szSql);
    // Deletes the pictures finished before `nBefore` as a plain retention
    // job would: in transactions of `nBatch` rows, oldest first, each
    // reading the rows' folders and names, removing each file, deleting the
    // rows, then `dPauseSeconds` without a lock. The rows deleted, or -1.
    long long PruneInBatches(int64_t nBefore, int nBatch, double dPauseSeconds);

    // One autocommit insert of the row, with `nID` as its id. False when
    // SQLite rejects it.
    bool InsertPic(const ZNT::PicCaptureInfo& info, int64_t nID);
    bool InsertRec(const ZNT::LocalRecordInfo& info, int64_t nID);

    // The library's channel and time-window queries, every column of every
    // row read; `bNoIndex` makes SQLite scan the table. The number of rows,
    // or -1 on failure.
    int QueryPic(const std::string& strChnlID, int64_t nStart, int64_t nEnd, bool bNoIndex);
    int QueryRec(const std::string& strChnlID, int64_t nStart, int64_t nEnd, bool bNoIndex);
    // The alarm query. The recording queries (but the one without index) run
    // the library's own statements, prepared once here.
    int QueryAlarm(int64_t nOccurTime, int nType, const std::string& strAlarmDevId);

    const std::string& LastError() const { return m_strError; }

private:
    sqlite3_stmt* Prepared(sqlite3_stmt** ppStmt, const char* szSql);
    int StepAll(sqlite3_stmt* pStmt, int nColumns);
    bool Fail(const char* szWhat);

    sqlite3* m_pDB = nullptr;
    sqlite3_stmt* m_pInsertPic = nullptr;
    sqlite3_stmt* m_pInsertRec = nullptr;
    sqlite3_stmt* m_pQueryPic[2] = {nullptr, nullptr};
    sqlite3_stmt* m_pQueryRec[2] = {nullptr, nullptr};
    sqlite3_stmt* m_pQueryAlarm = nullptr;
    std::string m_strError;
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_SQLITEBASELINE_H
