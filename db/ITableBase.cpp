/*
 * Holds what the catalogue tables share: binding to a connection and table name, bringing the
 * schema up to date, and deleting rows with their files. Binding comes first, since the other SQL
 * is built from m_szTableName and runs on m_pDB. Schema checks work by running a small statement
 * and seeing whether it compiles. Rows are deleted before their files, so a refused delete leaves
 * the files alone.
 */
#include "db/ITableBase.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "file/CFileSave.h"

namespace ZNT {

using nox::NStr;

namespace {

// The statements on a row by id and on the rows of a device that both
// tables share. %s the table; %d the id, or %s the device id formatted as a
// decimal integer.
const char* const kFileOfIdSql = "SELECT szFilePath, szFileName FROM %s WHERE nID = %d;";
const char* const kDeleteByIdSql = "DELETE FROM %s WHERE nID = %d;";
// The rows' files come out of the delete itself: a row another connection
// commits for the device meanwhile is either deleted and listed, or neither.
const char* const kDeleteFilesOfDevSql =
    "DELETE FROM %s WHERE szDevID = %s RETURNING szFilePath, szFileName;";
const char* const kDeleteByDevSql = "DELETE FROM %s WHERE szDevID = %s;";

// Only success or failure comes out: an error text is freed here, and the caller's pointer is null
// on return. A missing connection counts as failure.
bool RunProbe(sqlite3* pDB, const char* szSql, char** ppErrMsg) {
    char* pLocal = nullptr;
    char** ppErr = ppErrMsg ? ppErrMsg : &pLocal;
    *ppErr = nullptr;
    int nResult = pDB ? sqlite3_exec(pDB, szSql, nullptr, nullptr, ppErr) : SQLITE_MISUSE;
    if (*ppErr) {
        sqlite3_free(*ppErr);
        *ppErr = nullptr;
    }
    return nResult == SQLITE_OK;
}

}  // namespace

ITableBase::ITableBase()
    : m_szTableName{}, m_pDB(nullptr), m_pReadDB(nullptr), m_pFileSave(nullptr) {}

ITableBase::~ITableBase() = default;

bool ITableBase::SetFileSave(IFileSave* pFileSave) {
    // A null saver is refused and the earlier one stays in use.
    if (!pFileSave) return false;
    m_pFileSave = pFileSave;
    return true;
}

void ITableBase::SetReadConnection(sqlite3* pReadDB) {
    if (m_pReadDB != pReadDB) m_pReadDB = pReadDB;
}

bool ITableBase::BindConnection(sqlite3* pDB, const char* szBaseName, const char* szSuffix) {
    if (!pDB) return false;
    // Built in a local buffer so that it can be compared with the current name before the shared
    // one is touched.
    char szName[sizeof(m_szTableName)] = {};
    if (szSuffix) {
        NStr::sprintf_x(szName, sizeof(szName), "%s%s", szBaseName, szSuffix);
    } else {
        NStr::sprintf_x(szName, sizeof(szName), "%s", szBaseName);
    }
    // Other threads may be using the table: the same binding is not written
    // again.
    if (m_pDB != pDB) m_pDB = pDB;
    if (std::strcmp(m_szTableName, szName) != 0) {
        NStr::strcpy_x(m_szTableName, sizeof(m_szTableName), szName);
    }
    return true;
}

bool ITableBase::BindAndVerifyTable(sqlite3* pDB, const char* szBaseName, const char* szSuffix,
                                    const char* szCreateSql, const char* szVerifySql,
                                    char** ppErrMsg) {
    if (!BindConnection(pDB, szBaseName, szSuffix)) return false;

    char szVerify[256] = {};
    char szCreate[500] = {};
    // Both texts are used as format strings with the table name as their one argument, and must
    // fit these buffers once it is filled in.
    NStr::sprintf_x(szVerify, sizeof(szVerify), szVerifySql, m_szTableName);
    NStr::sprintf_x(szCreate, sizeof(szCreate), szCreateSql, m_szTableName);
    return VerifyTable(szCreate, szVerify, ppErrMsg);
}

bool ITableBase::VerifyTable(const char* szCreateSql, const char* szVerifySql, char** ppErrMsg) {
    // Three steps: the caller's own check, then whether the table can be read at all, and only
    // then the create. A table that exists but fails the caller's check still passes at the second
    // step; differences in columns are left to VerifyColumn and SetAsideUnlessColumns.
    if (RunProbe(m_pDB, szVerifySql, ppErrMsg)) return true;

    char szSql[128] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "SELECT 1 FROM %s WHERE 1 = 2 ", m_szTableName);
    if (RunProbe(m_pDB, szSql, ppErrMsg)) return true;

    return RunProbe(m_pDB, szCreateSql, ppErrMsg);
}

bool ITableBase::VerifyColumn(const char* szAlterSql, const char* szColumn, char** ppErrMsg) {
    char szSql[128] = {};
    // "WHERE 0" reads no row, but the statement compiles only if the column exists; otherwise the
    // ALTER runs and its result decides.
    NStr::sprintf_x(szSql, sizeof(szSql), "SELECT %s FROM %s WHERE 0 ", szColumn, m_szTableName);
    if (RunProbe(m_pDB, szSql, ppErrMsg)) return true;
    return RunProbe(m_pDB, szAlterSql, ppErrMsg);
}

int ITableBase::BuildFilePath(const char* szFolder, const char* szName, const char* szExt,
                              char* szOut, int nOutCap) {
    return CFileSave::BuildFilePath(szFolder, szName, szExt, szOut, nOutCap);
}

int ITableBase::ExecSql(const char* szSql) {
    if (!m_pDB) return SQLITE_MISUSE;
    char* pErrMsg = nullptr;
    int nResult = sqlite3_exec(m_pDB, szSql, nullptr, nullptr, &pErrMsg);
    if (pErrMsg) {
        sqlite3_free(pErrMsg);
        pErrMsg = nullptr;
    }
    return nResult;
}

// Returns 0 when there is no such table or its columns fit, 1 when it was renamed out of the way
// so that a new one can be made, and -1 when this could not be settled.
int ITableBase::SetAsideUnlessColumns(const char* const* arrColumns, int nCount,
                                      int nAddedLater) {
    if (!m_pDB) return -1;
    char szSql[400] = {};
    NStr::sprintf_x(szSql, sizeof(szSql),
                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%s';",
                    m_szTableName);
    {
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared() || stmt.Step() != SQLITE_ROW) return -1;
        if (stmt.ColumnInt(0) == 0) return 0;
    }
    NStr::sprintf_x(szSql, sizeof(szSql),
                    "SELECT name FROM pragma_table_info('%s') ORDER BY cid;", m_szTableName);
    bool bSame = true;
    {
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        int nColumns = 0;
        int nStep;
        while ((nStep = stmt.Step()) == SQLITE_ROW) {
            const char* szName = stmt.ColumnText(0);
            // The count is tested first, which keeps arrColumns from being read past its end.
            // Columns must match in order, ignoring case.
            if (nColumns >= nCount || !szName || sqlite3_stricmp(szName, arrColumns[nColumns]) != 0)
                bSame = false;
            ++nColumns;
        }
        // A listing that broke off shows only some of the columns and must not lead to a rename.
        if (nStep != SQLITE_DONE) return -1;
        // Only the last nAddedLater columns may be absent. With nCount 10 and nAddedLater 2,
        // tables of 8, 9 or 10 matching columns pass; 7 or 11 do not.
        bSame = bSame && nColumns <= nCount && nColumns >= nCount - nAddedLater;
    }
    if (bSame) return 0;
    // A taken name gives SQLITE_ERROR and the next number is tried: after "_aside_1" comes
    // "_aside_2", up to 999.
    for (int n = 1; n < 1000; ++n) {
        char szAside[300] = {};
        NStr::sprintf_x(szAside, sizeof(szAside), "%s_aside_%d", m_szTableName, n);
        NStr::sprintf_x(szSql, sizeof(szSql), "ALTER TABLE \"%s\" RENAME TO \"%s\";",
                        m_szTableName, szAside);
        const int nResult = ExecSql(szSql);
        if (nResult == SQLITE_OK) {
            nox::NPrintLog::instance()->Log(
                __FILE__, __LINE__, __func__, "db", nox::NLOG_FAILURE,
                "table %s is not of the shape this library writes: set aside as %s, a new one made",
                m_szTableName, szAside);
            return 1;
        }
        // Anything but a name already taken (busy, read-only) ends it.
        if (nResult != SQLITE_ERROR) return -1;
    }
    return -1;
}

void ITableBase::EnsureIndex(const char* szNameSuffix, const char* szColumns,
                             const char* szWhere) {
    char szIndexName[300] = {};
    NStr::sprintf_x(szIndexName, sizeof(szIndexName), "%s%s", m_szTableName, szNameSuffix);
    {
        CSqlStatement stmt(m_pDB, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?;");
        if (!stmt.IsPrepared()) return;
        stmt.BindText(1, szIndexName);
        // Found by name alone: an existing index with other columns or another condition stays as
        // it is. To change an index, give it a new suffix.
        if (stmt.Step() == SQLITE_ROW) return;
    }
    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "CREATE INDEX IF NOT EXISTS %s ON %s(%s)%s%s;",
                    szIndexName, m_szTableName, szColumns, szWhere ? " WHERE " : "",
                    szWhere ? szWhere : "");
    // The result is dropped: without this index queries give the same rows, only more slowly.
    ExecSql(szSql);
}

// Returns the number of rows read, 0 for an unknown id, or -1 if the read failed, even after a row
// came. The optional strings take the stored text without the arrays' size limits.
int ITableBase::ReadStoredFileOfId(int nID, char (&szFolder)[512], char (&szName)[256],
                                   std::string* pWholeFolder, std::string* pWholeName) {
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kFileOfIdSql, m_szTableName, nID);
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return -1;
    int nRows = 0;
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        ++nRows;
        stmt.CopyColumn(0, szFolder);
        stmt.CopyColumn(1, szName);
        if (pWholeFolder) *pWholeFolder = stmt.ColumnText(0);
        if (pWholeName) *pWholeName = stmt.ColumnText(1);
    }
    return nStep == SQLITE_DONE ? nRows : -1;
}

// Deletes the row only. The file's name is stored in that row, so a caller that also wants the
// file gone must read it with ReadStoredFileOfId first. An unknown id still gives SQLITE_OK.
int ITableBase::DeleteRowOfId(int nID) {
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kDeleteByIdSql, m_szTableName, nID);
    return ExecSql(szSql);
}

int ITableBase::RemoveStoredFile(const char* szFolder, const char* szName) {
    // With no saver set there is nothing to remove with, and the call counts as done.
    if (!m_pFileSave) return 0;
    return m_pFileSave->RemoveFile(szFolder, szName, 0);
}

// Returns 0 when done, -1 for bad arguments or a listing that failed, -2 when the delete was
// refused, or else the last nonzero result of RemoveFile. In that last case the rows are already
// gone.
int ITableBase::DeleteRowsOfDevice(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles, ListOrder eOrder) {
    if (nDevID < 1 || !pDeletedFiles) return -1;
    pDeletedFiles->clear();

    char szDevID[64] = {};
    // Written from an int, so it can stand in the SQL without quoting or escaping.
    NStr::sprintf_x(szDevID, sizeof(szDevID), "%d", nDevID);

    struct StoredFile {
        std::string strFolder;
        std::string strName;
    };
    // Collected in full before any file is touched, because the delete is not certain until its
    // last step.
    std::vector<StoredFile> vecFiles;
    char szSql[256] = {};
    if (!bDelFile) {
        NStr::sprintf_x(szSql, sizeof(szSql), kDeleteByDevSql, m_szTableName, szDevID);
        return ExecSql(szSql) == SQLITE_OK ? 0 : -2;
    }
    {
        // One statement, one transaction: the delete is made at its first
        // step and committed at its last, which must say done; a delete that
        // did not commit removes no file. A failure after rows came is a
        // listing cut short (-1); before any, the delete was refused (-2).
        NStr::sprintf_x(szSql, sizeof(szSql), kDeleteFilesOfDevSql, m_szTableName, szDevID);
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        char szFolder[512];
        char szName[256];
        int nStep;
        while ((nStep = stmt.Step()) == SQLITE_ROW) {
            stmt.CopyColumn(0, szFolder);
            stmt.CopyColumn(1, szName);
            vecFiles.push_back(StoredFile{szFolder, szName});
        }
        if (nStep != SQLITE_DONE) return vecFiles.empty() ? -2 : -1;
    }

    // Without a saver the rows are deleted, but no file is removed and the list stays empty.
    if (!bDelFile || !m_pFileSave) return 0;

    const int kPathCap = 1024;
    std::unique_ptr<char[]> pPath(new char[kPathCap]());
    // Rows of one file (a recording and its alarms) remove it once, however
    // the file system lets them spell it.
    std::set<std::string> setRemoved;
    int nResult = 0;
    for (const StoredFile& file : vecFiles) {
        const bool bListed = BuildFilePath(file.strFolder.c_str(), file.strName.c_str(), "",
                                           pPath.get(), kPathCap) == 0;
        // If no path could be built, folder and name joined by a line break serve only as the key
        // for duplicates; such a file is not listed, but its removal is still tried.
        const std::string strKey = bListed ? std::string(pPath.get())
                                           : file.strFolder + '\n' + file.strName;
        // The finished list is the same for both orders; eOrder only decides whether a path is in
        // it before or after its removal is tried.
        if (bListed && eOrder == ListOrder::kBeforeRemove) pDeletedFiles->push_back(strKey);
        // insert reports true only for a new key. A recording with two alarm rows gives three list
        // entries but one RemoveFile call.
        if (setRemoved.insert(nox::NPlatform::PathCompareKey(strKey)).second) {
            const int nRemove =
                m_pFileSave->RemoveFile(file.strFolder.c_str(), file.strName.c_str(), 0);
            // A failure does not stop the loop: the remaining files are still tried, and the last
            // failure is what the caller gets. The failed path is listed all the same.
            if (nRemove != 0) nResult = nRemove;
        }
        if (bListed && eOrder == ListOrder::kAfterRemove) pDeletedFiles->push_back(strKey);
    }
    return nResult;
}

}  // namespace ZNT
