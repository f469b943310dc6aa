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
//  - Nothing opens a transaction: every statement commits by itself.
//
// Threads: CreateTable and SetFileSave run at the handler's start-up; after
// that the name, the connection and the file storage are constant and every
// operation may run on any thread. The connection is shared in SQLite's
// serialized mode; the tables take no lock.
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

    // Forgets the connection before its owner closes it; every statement then
    // fails as one that does not prepare. Start-up only.
    void DetachConnection() { m_pDB = nullptr; }

protected:
    // The first part of CreateTable: keeps `pDB` and names the table
    // `szBaseName` + `szSuffix` (cut to its capacity). False for a null
    // connection, which changes nothing.
    bool BindConnection(sqlite3* pDB, const char* szBaseName, const char* szSuffix);
    // BindConnection, then VerifyTable with `szCreateSql` and `szVerifySql`
    // formatted with the table name (%s) into 500 and 256 bytes. False for a
    // null connection or a table that is missing and cannot be created.
    bool BindAndVerifyTable(sqlite3* pDB, const char* szBaseName, const char* szSuffix,
                            const char* szCreateSql, const char* szVerifySql, char** ppErrMsg);

    // sqlite3_exec without callback; the error text is released exactly once.
    // SQLite's result code; SQLITE_MISUSE without a connection.
    int ExecSql(const char* szSql);

    // Creates index `m_szTableName` + `szNameSuffix` on `szColumns` unless
    // sqlite_master already names it; with `szWhere` a partial index of the
    // rows it holds for. A failure is ignored, since an index changes no
    // result.
    void EnsureIndex(const char* szNameSuffix, const char* szColumns,
                     const char* szWhere = nullptr);

    // The query by channel of both tables. For each id of `vecChnlID` in
    // order, `szSql` is prepared afresh (an id whose statement does not
    // prepare is skipped) with ?1 the id, ?2 `nStartTime`, ?3 `nEndTime`;
    // `bindMore(stmt)` binds the rest. Each row is read by
    // `fillRow(stmt, pWork)` and `*pWork` copied into `pResult` under keys
    // counting on from the map's size before the id's statement.
    template <class Info, class BindMore, class FillRow>
    void QueryEachChannel(const char* szSql, const std::vector<std::string>& vecChnlID,
                          int64_t nStartTime, int64_t nEndTime, Info* pWork,
                          std::map<int, Info>* pResult, BindMore bindMore, FillRow fillRow) {
        for (const std::string& strChnlID : vecChnlID) {
            int nKey = static_cast<int>(pResult->size());
            CSqlStatement stmt(m_pDB, szSql);
            if (!stmt.IsPrepared()) continue;
            stmt.BindTextLen(1, strChnlID.c_str(), static_cast<int>(strChnlID.size()));
            stmt.BindInt64(2, nStartTime);
            stmt.BindInt64(3, nEndTime);
            bindMore(stmt);
            while (stmt.Step() == SQLITE_ROW) {
                fillRow(stmt, pWork);
                (*pResult)[nKey] = *pWork;
                ++nKey;
            }
        }
    }

    // Runs the query `szSql` and calls `fillRow(stmt)` for every row. -1 when
    // it does not prepare, else sqlite3_finalize's result.
    template <class FillRow>
    int QueryRows(const char* szSql, FillRow fillRow) {
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        while (stmt.Step() == SQLITE_ROW) fillRow(stmt);
        return stmt.Finalize();
    }

    // The stored file named by the rows of the query `szSql` (column 0 the
    // folder, 1 the name; the last row wins) into `szFolder` and `szName`,
    // each cut to its capacity and unchanged without a row; `pWholeName`
    // (optional) receives the last name uncut. -1 when the query does not
    // prepare, else the number of rows.
    int ReadStoredFile(const char* szSql, char (&szFolder)[512], char (&szName)[256],
                       std::string* pWholeName);
    // The last step of a delete by id, after its rows are gone: the file
    // storage's RemoveFile of the file (code flag 0), or 0 without storage.
    int RemoveStoredFile(const char* szFolder, const char* szName);

    // Where the delete by device lists a file's path: after the file's
    // removal or before it.
    enum class ListOrder { kAfterRemove, kBeforeRemove };

    // The delete by device of both tables. `szFilesSql` and `szDeleteSql`
    // take %s twice: the table and `nDevID` as a decimal integer. With
    // `bDelFile` the folder and name of each row of the device are read
    // first (-1 when that query does not prepare), then the rows are deleted
    // (-2 when SQLite rejects it), then every file is removed and its full
    // path appended to `pDeletedFiles` (cleared first) in `eOrder`; the
    // result is the last removal's (0 without files or file storage).
    // -1 for `nDevID` below 1 or a null list.
    int DeleteRowsOfDevice(int nDevID, bool bDelFile, std::list<std::string>* pDeletedFiles,
                           const char* szFilesSql, const char* szDeleteSql, ListOrder eOrder);

    char m_szTableName[256];  // constant after CreateTable
    sqlite3* m_pDB;           // borrowed; constant after CreateTable
    IFileSave* m_pFileSave;   // borrowed; constant after SetFileSave
};

}  // namespace ZNT

#endif  // PICREC_DB_ITABLEBASE_H
