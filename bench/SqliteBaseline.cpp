/*
 * Does the catalogue's inserts, queries and batched pruning straight through the SQLite C API, on
 * a database of its own shaped like the library's. Open comes first and takes over the journal
 * mode of the library's file, then CopySchemaFrom creates its tables and indexes; the inserts and
 * queries need both. Their statements are prepared on first use by Prepared, kept on the one
 * connection and finalized in the destructor. Errors leave a text in m_strError and come back as
 * false or -1.
 */
#include "SqliteBaseline.h"

#include <cstdio>

#include <cstring>
#include <vector>

#include "BenchMeasure.h"
#include "db/CTbLocalRecord.h"

namespace picrec_bench {

namespace {

// As the catalogue connection waits for another process's lock.
const int kBusyTimeoutMs = 5000;

// The order of the columns is the order of the bind numbers in InsertPic; change both together.
const char* const kInsertPicSql =
    "INSERT INTO PicCapture(nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Sixteen columns, bound by number in InsertRec in this same order.
const char* const kInsertRecSql =
    "INSERT INTO LocalRec(nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, "
    "szDevTitle, szChnlID, szChnlTitle, szFilePath, szFileName, bIsAlarm, nAlarmType, "
    "szAlarmDevId, AlarmOccurTime) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Entry 0 leaves the choice of an index to SQLite, entry 1 forbids one with NOT INDEXED. Otherwise
// the two are the same, so their times differ only by the access path. QueryPic picks the entry
// and reads all 13 columns.
const char* const kQueryPicSql[2] = {
    "SELECT nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, szChnlID, "
    "szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName FROM PicCapture "
    "WHERE szChnlID = ? AND nFinishTime >= ? AND nFinishTime <= ? "
    "AND szRemark LIKE ? AND szCatchReason LIKE ?;",
    "SELECT nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, szChnlID, "
    "szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName FROM PicCapture NOT INDEXED "
    "WHERE szChnlID = ? AND nFinishTime >= ? AND nFinishTime <= ? "
    "AND szRemark LIKE ? AND szCatchReason LIKE ?;"};
// The plain statement of the recording query's condition, for the figure
// without index.
const char* const kQueryRecNoIndexSql =
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName, nAlarmType FROM LocalRec NOT INDEXED "
    "WHERE szChnlID = ? AND nStartTime >= ? AND nEndTime <= ?;";

// The library's own statement of a query on the table LocalRec.
std::string LibraryRecSql(const char* szFormat) {
    char szSql[1024] = {};
    // The table name is passed twice for formats that name it twice; printf ignores a surplus
    // argument. The finished statement has to fit in 1023 characters.
    snprintf(szSql, sizeof(szSql), szFormat, "LocalRec", "LocalRec");
    return szSql;
}

// strnlen stops at the field's capacity, so a field filled to its last byte without a terminator
// is not read past its end. SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the
// field must stay alive and unchanged until the statement has been stepped.
void BindField(sqlite3_stmt* pStmt, int nIndex, const char* szField, size_t nCap) {
    sqlite3_bind_text(pStmt, nIndex, szField, static_cast<int>(strnlen(szField, nCap)),
                      SQLITE_STATIC);
}

// Takes the capacity from the array's type, so a call cannot pass a wrong one. It accepts arrays
// only, not plain pointers.
template <size_t N>
void BindField(sqlite3_stmt* pStmt, int nIndex, const char (&szField)[N]) {
    BindField(pStmt, nIndex, szField, N);
}

// A pragma's single text value on `pDB`, empty when it has none.
std::string PragmaText(sqlite3* pDB, const char* szSql) {
    std::string strValue;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDB, szSql, -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW) {
        const unsigned char* szText = sqlite3_column_text(pStmt, 0);
        // Copied here because the text belongs to the statement and is gone after the finalize.
        if (szText) strValue = reinterpret_cast<const char*>(szText);
    }
    sqlite3_finalize(pStmt);
    return strValue;
}

}  // namespace

// The statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
// still open. Finalizing a null pointer does nothing, so statements that were never used need no
// check.
SqliteBaseline::~SqliteBaseline() {
    sqlite3_finalize(m_pInsertPic);
    sqlite3_finalize(m_pInsertRec);
    for (sqlite3_stmt* pStmt : m_pQueryPic) sqlite3_finalize(pStmt);
    for (sqlite3_stmt* pStmt : m_pQueryRec) sqlite3_finalize(pStmt);
    sqlite3_finalize(m_pQueryAlarm);
    sqlite3_close(m_pDB);
}

// Adds the connection's last error to `szWhat`, so it has to run before another SQLite call on
// m_pDB replaces that error. The result is false so that callers can return it directly.
bool SqliteBaseline::Fail(const char* szWhat) {
    m_strError = std::string(szWhat) + ": " + (m_pDB ? sqlite3_errmsg(m_pDB) : "no connection");
    return false;
}

bool SqliteBaseline::Open(const std::string& strPath, const std::string& strLibraryFile) {
    // SQLite usually hands out a connection even when opening fails. It stays in m_pDB, where Fail
    // reads the message and the destructor closes it.
    if (sqlite3_open_v2(strPath.c_str(), &m_pDB,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return Fail("open");
    }
    sqlite3_busy_timeout(m_pDB, kBusyTimeoutMs);

    // The journal mode is a property of the library's file only when it is
    // WAL; the rollback modes are per connection, and the library keeps
    // SQLite's default (DELETE, synchronous FULL).
    sqlite3* pLibrary = nullptr;
    // Also the answer when the library's file cannot be opened or reports a mode other than WAL.
    std::string strMode = "delete";
    if (sqlite3_open_v2(strLibraryFile.c_str(), &pLibrary, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        const std::string strFileMode = PragmaText(pLibrary, "PRAGMA journal_mode;");
        if (strFileMode == "wal") strMode = strFileMode;
    }
    // Needed after a failed open too, since that may have left a connection to free.
    sqlite3_close(pLibrary);
    return Exec(("PRAGMA journal_mode=" + strMode + ";").c_str());
}

// The error text is allocated by SQLite, so it is copied into m_strError and then given back with
// sqlite3_free. Rows a statement returns are dropped.
bool SqliteBaseline::Exec(const char* szSql) {
    char* szError = nullptr;
    const int nResult = sqlite3_exec(m_pDB, szSql, nullptr, nullptr, &szError);
    if (nResult != SQLITE_OK) {
        m_strError = std::string(szSql) + ": " + (szError ? szError : "error");
        sqlite3_free(szError);
        return false;
    }
    return true;
}

// Replays the library's own CREATE statements, so both databases have the same tables and indexes.
// Each runs by itself: when one fails, those before it stay in place.
bool SqliteBaseline::CopySchemaFrom(const std::string& strLibraryFile) {
    sqlite3* pLibrary = nullptr;
    if (sqlite3_open_v2(strLibraryFile.c_str(), &pLibrary, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(pLibrary);
        return Fail("open library catalogue");
    }
    std::vector<std::string> vecSql;
    sqlite3_stmt* pStmt = nullptr;
    // Tables before their indexes.
    const char* const kSchemaSql =
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND type IN ('table', 'index') "
        "ORDER BY type = 'index', rowid;";
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text and are filtered
    // out; creating the table brings them back.
    if (sqlite3_prepare_v2(pLibrary, kSchemaSql, -1, &pStmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(pStmt) == SQLITE_ROW) {
            vecSql.push_back(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)));
        }
    }
    sqlite3_finalize(pStmt);
    // The texts are copied by now, so the library's file is let go before anything is created
    // here.
    sqlite3_close(pLibrary);
    // Covers a failed prepare as well as a file without tables.
    if (vecSql.empty()) return Fail("library catalogue has no schema");
    for (const std::string& strSql : vecSql) {
        if (!Exec(strSql.c_str())) return false;
    }
    return true;
}

// Returns the statement in `*ppStmt` ready for binding, preparing it on the first call only. A
// failed prepare leaves the slot null, so the next call tries again.
sqlite3_stmt* SqliteBaseline::Prepared(sqlite3_stmt** ppStmt, const char* szSql) {
    if (!*ppStmt) {
        if (sqlite3_prepare_v2(m_pDB, szSql, -1, ppStmt, nullptr) != SQLITE_OK) {
            Fail("prepare");
            sqlite3_finalize(*ppStmt);
            *ppStmt = nullptr;
            return nullptr;
        }
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first. Clearing then drops the pointers to the previous caller's strings, which were
    // bound without a copy.
    sqlite3_reset(*ppStmt);
    sqlite3_clear_bindings(*ppStmt);
    return *ppStmt;
}

bool SqliteBaseline::InsertPic(const ZNT::PicCaptureInfo& info, int64_t nID) {
    sqlite3_stmt* pStmt = Prepared(&m_pInsertPic, kInsertPicSql);
    if (!pStmt) return false;
    sqlite3_bind_int64(pStmt, 1, nID);
    sqlite3_bind_int(pStmt, 2, info.nType);
    sqlite3_bind_int(pStmt, 3, info.nLenth);
    sqlite3_bind_int64(pStmt, 4, info.nFinishTime);
    BindField(pStmt, 5, info.szDeptID);
    BindField(pStmt, 6, info.szDevID);
    BindField(pStmt, 7, info.szDevTitle);
    BindField(pStmt, 8, info.szChnlID);
    BindField(pStmt, 9, info.szChnlTitle);
    BindField(pStmt, 10, info.szCatchReason);
    BindField(pStmt, 11, info.szRemark);
    BindField(pStmt, 12, info.szFilePath);
    BindField(pStmt, 13, info.szFileName);
    const int nResult = sqlite3_step(pStmt);
    // A reset after a failed step keeps that step's error on the connection, so Fail below still
    // reports why the insert failed.
    sqlite3_reset(pStmt);
    return nResult == SQLITE_DONE || Fail("insert picture row");
}

// Works as InsertPic does. Outside an open transaction each call commits its own row.
bool SqliteBaseline::InsertRec(const ZNT::LocalRecordInfo& info, int64_t nID) {
    sqlite3_stmt* pStmt = Prepared(&m_pInsertRec, kInsertRecSql);
    if (!pStmt) return false;
    sqlite3_bind_int64(pStmt, 1, nID);
    sqlite3_bind_int(pStmt, 2, info.nProvider);
    sqlite3_bind_int64(pStmt, 3, info.nLenth);
    sqlite3_bind_int64(pStmt, 4, info.nStartTime);
    sqlite3_bind_int64(pStmt, 5, info.nEndTime);
    BindField(pStmt, 6, info.szDeptID);
    BindField(pStmt, 7, info.szDevID);
    BindField(pStmt, 8, info.szDevTitle);
    BindField(pStmt, 9, info.szChnlID);
    BindField(pStmt, 10, info.szChnlTitle);
    BindField(pStmt, 11, info.szFilePath);
    BindField(pStmt, 12, info.szFileName);
    // Stored as exactly 0 or 1, whatever nonzero value the field holds.
    sqlite3_bind_int(pStmt, 13, info.bIsAlarm ? 1 : 0);
    sqlite3_bind_int(pStmt, 14, info.nAlarmType);
    BindField(pStmt, 15, info.szAlarmDevId);
    sqlite3_bind_int64(pStmt, 16, info.AlarmOccurTime);
    const int nResult = sqlite3_step(pStmt);
    sqlite3_reset(pStmt);
    return nResult == SQLITE_DONE || Fail("insert recording row");
}

// Steps the statement to its end and reads every column, so the time includes fetching the values
// and not only finding the rows. Returns the number of rows, 0 when none match, or -1 on an error.
// The parameters must be bound already.
int SqliteBaseline::StepAll(sqlite3_stmt* pStmt, int nColumns) {
    int nRows = 0;
    int nResult = 0;
    unsigned long long nSink = 0;
    while ((nResult = sqlite3_step(pStmt)) == SQLITE_ROW) {
        for (int i = 0; i < nColumns; ++i) {
            // A text adds its length and its first byte: "CH01" adds 4 + 67 = 71. An empty text
            // adds 0, its first byte being the terminator. NULL takes the other branch and reads
            // as 0.
            if (sqlite3_column_type(pStmt, i) == SQLITE_TEXT) {
                nSink += static_cast<unsigned long long>(sqlite3_column_bytes(pStmt, i));
                nSink += sqlite3_column_text(pStmt, i)[0];
            } else {
                nSink += static_cast<unsigned long long>(sqlite3_column_int64(pStmt, i));
            }
        }
        ++nRows;
    }
    sqlite3_reset(pStmt);
    // Keeps the column reads from being optimised away.
    if (nSink == 1) m_strError.clear();
    // The comma runs Fail for its message and then yields -1.
    return nResult == SQLITE_DONE ? nRows : (Fail("query"), -1);
}

// Both ends of the time range are included. Returns the row count of StepAll, or -1.
int SqliteBaseline::QueryPic(const std::string& strChnlID, int64_t nStart, int64_t nEnd,
                             bool bNoIndex) {
    sqlite3_stmt* pStmt = Prepared(&m_pQueryPic[bNoIndex ? 1 : 0], kQueryPicSql[bNoIndex ? 1 : 0]);
    if (!pStmt) return -1;
    sqlite3_bind_text(pStmt, 1, strChnlID.c_str(), static_cast<int>(strChnlID.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(pStmt, 2, nStart);
    sqlite3_bind_int64(pStmt, 3, nEnd);
    // Two wildcards match any text, the empty one too, so the LIKE conditions cost their time
    // without narrowing the result. Only a NULL remark or reason would drop a row.
    sqlite3_bind_text(pStmt, 4, "%%", 2, SQLITE_STATIC);
    sqlite3_bind_text(pStmt, 5, "%%", 2, SQLITE_STATIC);
    return StepAll(pStmt, 13);
}

int SqliteBaseline::QueryRec(const std::string& strChnlID, int64_t nStart, int64_t nEnd,
                             bool bNoIndex) {
    // Built once and kept, since the text is the same for every call. The statement is prepared
    // from it on the first indexed query only.
    static const std::string strLibrary = LibraryRecSql(ZNT::CTbLocalRecord::kChannelQuerySql);
    sqlite3_stmt* pStmt = Prepared(&m_pQueryRec[bNoIndex ? 1 : 0],
                                   bNoIndex ? kQueryRecNoIndexSql : strLibrary.c_str());
    if (!pStmt) return -1;
    sqlite3_bind_text(pStmt, 1, strChnlID.c_str(), static_cast<int>(strChnlID.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(pStmt, 2, nStart);
    sqlite3_bind_int64(pStmt, 3, nEnd);
    // Both statements have to yield 13 columns; a change to either select list needs a change
    // here.
    return StepAll(pStmt, 13);
}

// Deletes the picture rows that finished before `nBefore`, oldest first, with their files, one
// transaction per batch. Returns the rows deleted, or -1 on a failure; batches committed before it
// stay deleted. With 250 old rows and `nBatch` 100 the batches are 100, 100 and 50, with two
// pauses between them.
long long SqliteBaseline::PruneInBatches(int64_t nBefore, int nBatch, double dPauseSeconds) {
    sqlite3_stmt* pList = nullptr;
    sqlite3_stmt* pDelete = nullptr;
    const bool bPrepared =
        sqlite3_prepare_v2(m_pDB,
                           "SELECT nID, szFilePath, szFileName FROM PicCapture "
                           "WHERE nFinishTime < ?1 ORDER BY nFinishTime LIMIT ?2;",
                           -1, &pList, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_pDB, "DELETE FROM PicCapture WHERE nID = ?1;", -1, &pDelete,
                           nullptr) == SQLITE_OK;
    // A failed prepare skips the loop and goes straight to the finalize calls, which accept null.
    long long nDeleted = bPrepared ? 0 : -1;
    for (bool bMore = bPrepared; bMore;) {
        // IMMEDIATE takes the write lock before the list is read, so no other connection can
        // change the rows between the SELECT and the DELETE.
        if (!Exec("BEGIN IMMEDIATE;")) {
            nDeleted = -1;
            break;
        }
        sqlite3_bind_int64(pList, 1, nBefore);
        sqlite3_bind_int(pList, 2, nBatch);
        // The ids are gathered first, so the deletes do not change the table under a running
        // SELECT.
        std::vector<long long> vecIds;
        while (sqlite3_step(pList) == SQLITE_ROW) {
            vecIds.push_back(sqlite3_column_int64(pList, 0));
            std::string strPath = reinterpret_cast<const char*>(sqlite3_column_text(pList, 1));
            // Joined without a separator, so szFilePath has to end in one.
            strPath += reinterpret_cast<const char*>(sqlite3_column_text(pList, 2));
            for (char& c : strPath) {
                if (c == '\\') c = '/';
            }
            std::remove(strPath.c_str());  // gone already, as in the library's run
        }
        // Must be reset before the next batch can bind and run it again.
        sqlite3_reset(pList);
        bool bOk = true;
        for (long long nID : vecIds) {
            sqlite3_bind_int64(pDelete, 1, nID);
            // After the first failure the remaining ids are no longer stepped, and the batch is
            // rolled back below.
            bOk = bOk && sqlite3_step(pDelete) == SQLITE_DONE;
            sqlite3_reset(pDelete);
        }
        if (!bOk || !Exec("COMMIT;")) {
            Exec("ROLLBACK;");
            nDeleted = -1;
            break;
        }
        nDeleted += static_cast<long long>(vecIds.size());
        // A short batch means nothing older is left. When the rows divide evenly, as 200 by 100, a
        // third, empty batch ends the loop.
        bMore = static_cast<int>(vecIds.size()) == nBatch;
        // The pause comes after the commit, with no lock held, so other connections can write in
        // between.
        if (bMore) SleepSeconds(dPauseSeconds);
    }
    sqlite3_finalize(pList);
    sqlite3_finalize(pDelete);
    return nDeleted;
}

// Runs the library's own alarm statement with time, type and device bound in that order, and reads
// 7 columns of each row.
int SqliteBaseline::QueryAlarm(int64_t nOccurTime, int nType, const std::string& strAlarmDevId) {
    static const std::string strLibrary = LibraryRecSql(ZNT::CTbLocalRecord::kAlarmQuerySql);
    sqlite3_stmt* pStmt = Prepared(&m_pQueryAlarm, strLibrary.c_str());
    if (!pStmt) return -1;
    sqlite3_bind_int64(pStmt, 1, nOccurTime);
    sqlite3_bind_int(pStmt, 2, nType);
    sqlite3_bind_text(pStmt, 3, strAlarmDevId.c_str(), static_cast<int>(strAlarmDevId.size()),
                      SQLITE_STATIC);
    return StepAll(pStmt, 7);
}

}  // namespace picrec_bench
