#ifndef PICREC_DB_ITABLEBASE_H
#define PICREC_DB_ITABLEBASE_H

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "IFileSave.h"
#include "db/CSqlStatement.h"
#include "db/CStatementCache.h"

namespace ZNT {

// Common base of the catalogue tables.
//
// Rows and the files they point at (docs/design.md has the whole picture):
//  - The tables only store rows; which file exists when a row is added is
//    the caller's affair. A picture's row is added even when its file could
//    not be written, a recording's only at its stop.
//  - A delete removes the rows first and asks the file storage to remove the
//    file afterwards. A delete that SQLite rejects removes no file; a file
//    whose removal fails has lost its row all the same and stays on disk.
//  - Every statement commits by itself, except a recording's stop: its row,
//    the end of its alarm rows and the removal of its note are one
//    transaction (CDBHandler::CompleteRecord).
//
// Threads: CreateTable, SetReadConnection and SetFileSave run at the
// handler's start-up; after that the name, the connections and the file
// storage are constant (a repeated CreateTable on the same connection writes
// none of them) and every operation may run on any thread. The connections
// are shared in SQLite's serialized mode; the tables take no lock.
//
// Queries by channel and by id read through the read connection when one is
// set, so that they never wait behind a change that waits for another
// process's lock; a query that fails there (for example on a journal that
// only a writer may roll back) is read again through the writing
// connection. Listings that a delete acts on read through the writing one.
class ITableBase {
public:
    ITableBase();
    // Releases nothing: the connection and the file storage are borrowed.
    virtual ~ITableBase();
    ITableBase(const ITableBase&) = delete;
    ITableBase& operator=(const ITableBase&) = delete;

    // Binds the table to `pDB` (borrowed), names it base name + `szSuffix`
    // and makes sure it exists. False for a null connection (nothing
    // changes) or a table that is missing and cannot be created.
    virtual bool CreateTable(sqlite3* pDB, const char* szSuffix) = 0;

    // Borrows the file storage that removes files on delete. False for null.
    bool SetFileSave(IFileSave* pFileSave);
    // Borrows a read-only connection to the same file for the queries; null
    // reads through the writing connection. Setting the same again changes
    // nothing.
    void SetReadConnection(sqlite3* pReadDB);

    // Accepts an existing table (with or without every first-version column)
    // and creates a missing one with `szCreateSql`. `ppErrMsg` receives
    // SQLite's error text of a failed step, released at once and reset to
    // null before the next one.
    bool VerifyTable(const char* szCreateSql, const char* szVerifySql, char** ppErrMsg);
    // Adds column `szColumn` with `szAlterSql` when the table lacks it.
    bool VerifyColumn(const char* szAlterSql, const char* szColumn, char** ppErrMsg);

    // The full path of a stored file, by the file storage's rule.
    static int BuildFilePath(const char* szFolder, const char* szName, const char* szExt,
                             char* szOut, int nOutCap);

    const char* GetTableName() const { return m_szTableName; }

protected:
    // Binds the connection and sets the table's name (base name + suffix);
    // false for a null connection. Rebinding the same connection under the
    // same name writes nothing, so it may run while other threads use the
    // table.
    bool BindConnection(sqlite3* pDB, const char* szBaseName, const char* szSuffix);
    // BindConnection, then VerifyTable with `szCreateSql` and `szVerifySql`
    // formatted with the table name (%s) into 500 and 256 bytes. False for a
    // null connection or a table that is missing and cannot be created.
    bool BindAndVerifyTable(sqlite3* pDB, const char* szBaseName, const char* szSuffix,
                            const char* szCreateSql, const char* szVerifySql, char** ppErrMsg);

    // A library table of another shape (a column missing, another added, by
    // another program or a version of its own) would refuse every change:
    // when table `m_szTableName` exists and its columns are not exactly
    // `arrColumns` in order, it is renamed to `<name>_aside_<n>` (kept for
    // whoever wants it) and the rename logged. The last `nAddedLater`
    // columns may be missing: an older shape that the table's set-up adds
    // them to. 0: the table is missing or of this shape; 1: set aside; -1: it
    // could not be read or renamed.
    int SetAsideUnlessColumns(const char* const* arrColumns, int nCount, int nAddedLater = 0);

    // sqlite3_exec without callback; the error text is released exactly once.
    // SQLite's result code; SQLITE_MISUSE without a connection.
    int ExecSql(const char* szSql);

    // Creates index `m_szTableName` + `szNameSuffix` on `szColumns` unless
    // sqlite_master already names it; with `szWhere` a partial index of the
    // rows it holds for. A failure is ignored, since an index changes no
    // result.
    void EnsureIndex(const char* szNameSuffix, const char* szColumns,
                     const char* szWhere = nullptr);

    // `attempt(connection)` (0, or negative) on the read connection, then,
    // when that failed, on the writing one; the last attempt's result. An
    // attempt must leave what a second one can redo.
    template <class Attempt>
    int ReadWithFallback(Attempt attempt) {
        const int nResult = attempt(m_pReadDB ? m_pReadDB : m_pDB);
        if (nResult == 0 || !m_pReadDB || m_pReadDB == m_pDB) return nResult;
        return attempt(m_pDB);
    }

    // The query by channel of both tables. For each id of `vecChnlID` in
    // order, `szSql` is taken from m_statements (ReadWithFallback; an id whose
    // statement prepares on neither connection is skipped) with ?1 the id,
    // ?2 `nStartTime`, ?3 `nEndTime`; `bindMore(stmt)` binds the rest. Each
    // row is read by `fillRow(stmt, pWork)` and `*pWork` copied into
    // `pResult` under keys counting on from the map's size before the id's
    // statement. 0, or -1 when a step fails (the rows read before it stay in
    // `pResult`).
    template <class Info, class BindMore, class FillRow>
    int QueryEachChannel(const char* szSql, const std::vector<std::string>& vecChnlID,
                         int64_t nStartTime, int64_t nEndTime, Info* pWork,
                         std::map<int, Info>* pResult, BindMore bindMore, FillRow fillRow) {
        const int kNotPrepared = -2;
        for (const std::string& strChnlID : vecChnlID) {
            const int nFirstKey = static_cast<int>(pResult->size());
            int nKey = nFirstKey;
            const int nResult = ReadWithFallback([&](sqlite3* pDB) {
                // A retry keeps nothing of the attempt that failed part-way.
                while (nKey > nFirstKey) pResult->erase(--nKey);
                CSqlStatement stmt(pDB, szSql, &m_statements);
                if (!stmt.IsPrepared()) return kNotPrepared;
                stmt.BindTextLen(1, strChnlID.c_str(), static_cast<int>(strChnlID.size()));
                stmt.BindInt64(2, nStartTime);
                stmt.BindInt64(3, nEndTime);
                bindMore(stmt);
                int nStep;
                while ((nStep = stmt.Step()) == SQLITE_ROW) {
                    fillRow(stmt, pWork);
                    (*pResult)[nKey] = *pWork;
                    ++nKey;
                }
                // A kept statement may find out only now that it no longer
                // prepares.
                if (!stmt.IsPrepared()) return kNotPrepared;
                return nStep == SQLITE_DONE ? 0 : -1;
            });
            if (nResult == -1) return -1;
        }
        return 0;
    }

    // Runs the query `szSql` (ReadWithFallback) and calls `fillRow(stmt)` for
    // every row. 0 when every step succeeded; -1 when it does not prepare or
    // a step fails.
    template <class FillRow>
    int QueryRows(const char* szSql, FillRow fillRow) {
        return ReadWithFallback([&](sqlite3* pDB) {
            CSqlStatement stmt(pDB, szSql);
            if (!stmt.IsPrepared()) return -1;
            int nStep;
            while ((nStep = stmt.Step()) == SQLITE_ROW) fillRow(stmt);
            if (nStep != SQLITE_DONE) return -1;
            return stmt.Finalize() == SQLITE_OK ? 0 : -1;
        });
    }

    // The stored file of row `nID` (the last row wins) into `szFolder` and
    // `szName`, each cut to its capacity and unchanged without a row;
    // `pWholeFolder` and `pWholeName` (optional) receive them uncut. -1 when
    // the query does not prepare or a step fails, else the number of rows.
    int ReadStoredFileOfId(int nID, char (&szFolder)[512], char (&szName)[256],
                           std::string* pWholeFolder, std::string* pWholeName);
    // Deletes row `nID`: ExecSql's result.
    int DeleteRowOfId(int nID);
    // The last step of a delete by id, after its rows are gone: the file
    // storage's RemoveFile of the file (code flag 0), or 0 without storage.
    int RemoveStoredFile(const char* szFolder, const char* szName);

    // Where the delete by device lists a file's path: after the file's
    // removal or before it.
    enum class ListOrder { kAfterRemove, kBeforeRemove };

    // The delete by device of both tables. With `bDelFile` the folder and
    // name of each row of device `nDevID` are read first (-1 when that
    // listing does not prepare or a step fails: nothing is deleted), then
    // the rows are deleted (-2 when SQLite rejects it), then each distinct
    // file is removed once, while the full path of every row is appended to
    // `pDeletedFiles` (cleared first), in `eOrder` to its file's removal.
    // The result is 0 when every removal succeeded (also without files or
    // file storage), else the result of the last one that failed. -1 for
    // `nDevID` below 1 or a null list.
    int DeleteRowsOfDevice(int nDevID, bool bDelFile, std::list<std::string>* pDeletedFiles,
                           ListOrder eOrder);

    char m_szTableName[256];  // constant after CreateTable
    sqlite3* m_pDB;           // borrowed; constant after CreateTable
    sqlite3* m_pReadDB;       // borrowed, may be null; constant after SetReadConnection
    IFileSave* m_pFileSave;   // borrowed; constant after SetFileSave
    // Locks itself. The statements the table runs on every call (queries by
    // channel and alarm, inserts), kept per connection; texts with values
    // written into them are prepared afresh. Goes with the table, which the
    // handler deletes after closing its connections with sqlite3_close_v2.
    CStatementCache m_statements;
};

}  // namespace ZNT

#endif  // PICREC_DB_ITABLEBASE_H
