/*
 * Stores protection by folder and name instead of by row id, so it holds for the file, whichever
 * LocalRec row names it. Protect and Unprotect first look up the row's folder and name, so that
 * row must still exist; ReadKeys turns the stored pairs into file keys, and IsProtected compares
 * against those.
 */
#include "db/CRetentionProtected.h"

#include "db/CatalogueFiles.h"

namespace ZNT {

namespace {

// The key over both columns is what lets INSERT OR IGNORE pass over a file that is already there.
const char* const kCreateSql =
    "CREATE TABLE IF NOT EXISTS RetentionProtected(szFilePath TEXT NOT NULL, "
    "szFileName TEXT NOT NULL, PRIMARY KEY(szFilePath, szFileName));";

// Both statements using this take the folder as parameter 1 and the name as 2.
void BindFile(CSqlStatement* pStmt, const UpkeepRowRef& file) {
    pStmt->BindTextLen(1, file.strFolder.data(), static_cast<int>(file.strFolder.size()));
    pStmt->BindTextLen(2, file.strName.data(), static_cast<int>(file.strName.size()));
}

}  // namespace

bool CRetentionProtected::Ensure() {
    return sqlite3_exec(m_pConn->Get(), kCreateSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CRetentionProtected::FileOf(int64_t nRecordID, UpkeepRowRef* pOut) {
    // NULL is read as empty text, since the protected table refuses NULL and a comparison with =
    // never matches it.
    CSqlStatement stmt(m_pConn->Get(),
                       "SELECT IFNULL(szFilePath, ''), IFNULL(szFileName, '') FROM LocalRec "
                       "WHERE nID = ?;");
    stmt.BindInt64(1, nRecordID);
    if (stmt.Step() != SQLITE_ROW) return false;
    pOut->nID = nRecordID;
    pOut->strFolder = stmt.ColumnText(0);
    pOut->strName = stmt.ColumnText(1);
    return true;
}

int CRetentionProtected::Protect(int64_t nRecordID) {
    UpkeepRowRef file;
    if (!FileOf(nRecordID, &file)) return -1;
    CSqlStatement stmt(m_pConn->Get(),
                       "INSERT OR IGNORE INTO RetentionProtected(szFilePath, szFileName) "
                       "VALUES(?, ?);");
    BindFile(&stmt, file);
    // An ignored duplicate also runs to SQLITE_DONE, so protecting a file twice gives 0.
    return stmt.Execute() ? 0 : -2;
}

int CRetentionProtected::Unprotect(int64_t nRecordID) {
    UpkeepRowRef file;
    if (!FileOf(nRecordID, &file)) return -1;
    CSqlStatement stmt(m_pConn->Get(),
                       "DELETE FROM RetentionProtected WHERE szFilePath = ? AND szFileName = ?;");
    BindFile(&stmt, file);
    // Deleting no row counts as success too.
    return stmt.Execute() ? 0 : -2;
}

int CRetentionProtected::ReadKeys(std::unordered_set<uint64_t>* pOut) {
    pOut->clear();
    CSqlStatement stmt(m_pConn->Get(), "SELECT szFilePath, szFileName FROM RetentionProtected;");
    if (!stmt.IsPrepared()) return -1;
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW)
        pOut->insert(FileKey(stmt.ColumnText(0), stmt.ColumnText(1)));
    // The loop also ends on an error; pOut may then hold only part of the keys, hence -1.
    return nStep == SQLITE_DONE ? 0 : -1;
}

bool CRetentionProtected::IsProtected(const UpkeepRowRef& file) {
    // Few rows: compared as files are, whatever the spelling of each text.
    std::unordered_set<uint64_t> setKeys;
    if (ReadKeys(&setKeys) != 0) return true;
    return setKeys.count(FileKey(file.strFolder, file.strName)) > 0;
}

}  // namespace ZNT
