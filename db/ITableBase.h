#ifndef PICREC_DB_ITABLEBASE_H
#define PICREC_DB_ITABLEBASE_H

#include <sqlite3.h>

#include "IFileSave.h"

namespace ZNT {

// Common base of the catalogue tables.
//
// Catalogue rows and stored files: rows come first, files second.
//  - A file is written before its row is added (pictures, recordings), so a
//    failure in between leaves a file without a row, never a row that points
//    nowhere the writer knew of.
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
    // Steps 1 to 3 of CreateTable: false for a null connection.
    bool BindConnection(sqlite3* pDB, const char* szBaseName, const char* szSuffix);

    // sqlite3_exec without callback; the error text is released exactly once.
    // SQLite's result code; SQLITE_MISUSE without a connection.
    int ExecSql(const char* szSql);

    // Creates index `m_szTableName` + `szNameSuffix` on `szColumns` unless
    // sqlite_master already names it; a failure is ignored, since an index
    // changes no result.
    void EnsureIndex(const char* szNameSuffix, const char* szColumns);

    char m_szTableName[256];  // constant after CreateTable
    sqlite3* m_pDB;           // borrowed; constant after CreateTable
    IFileSave* m_pFileSave;   // borrowed; constant after SetFileSave
};

}  // namespace ZNT

#endif  // PICREC_DB_ITABLEBASE_H
