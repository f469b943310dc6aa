/*
 * Keeps the catalogue of stored pictures in one SQLite table: adding, searching, updating and
 * deleting its rows. CreateTable hands the connection to the base class and has to succeed first,
 * since the other methods work on the base's m_pDB and m_szTableName. Each of them formats the
 * table name into an SQL template and binds the texts as parameters. Both queries pass their rows
 * through FillFromRow, and the deletes lean on base helpers that also deal with the picture file.
 */
#include "db/CTbPicCapture.h"

#include <memory>
#include <string>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "file/FileNaming.h"

namespace ZNT {

using nox::NStr;

const char* const CTbPicCapture::kBaseName = "PicCapture";

// A BIGINT primary key is no alias of SQLite's rowid, so SQLite assigns no id by itself;
// kInsertSql has to supply one.
const char* const CTbPicCapture::kCreateSql =
    "CREATE TABLE %s(nID BIGINT not null primary key, nType INT, szDeptID varchar(128), "
    "szDevID varchar(32), szDevTitle varchar(128), szChnlID varchar(32), "
    "szChnlTitle varchar(128),nFinishTime BIGINT, nLenth BIGINT, szCatchReason varchar(256), "
    "szRemark varchar(256), szFilePath varchar(256), szFileName varchar(128));";

// Prepares only if the table has every column named here; 1 = 2 keeps it from returning rows.
const char* const CTbPicCapture::kVerifySql =
    "SELECT nID, nType, szDeptID, szDevID, szDevTitle, szChnlID, szChnlTitle,nFinishTime, "
    "nLenth, szCatchReason, szRemark,szFilePath, szFileName FROM %s WHERE 1 = 2;";

namespace {

// The id comes from a subquery in the same statement, so no other writer can get between reading
// the maximum and inserting. An empty table gives 0 + 1 = 1, a highest id of 7 gives 8; once row 8
// is deleted, the next insert uses 8 again.
const char* const kInsertSql =
    "INSERT INTO %s(nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, szChnlID, "
    "szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName) "
    "VALUES((select IFNULL(MAX(nID),0) + 1 from %s), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

// Both time bounds are inclusive. LIKE is never true for NULL, so a row whose remark or reason is
// NULL is left out even when the pattern is "%%".
const char* const kQuerySql =
    "SELECT nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, szChnlID, "
    "szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName FROM %s "
    "WHERE szChnlID = ? AND nFinishTime >= ? AND nFinishTime <= ? "
    "AND szRemark LIKE ? AND szCatchReason LIKE ?;";

const char* const kQueryByIdSql =
    "SELECT nID, nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle,szChnlID, "
    "szChnlTitle, szCatchReason, szRemark, szFilePath, szFileName FROM %s WHERE nID = %d;";

const char* const kUpdateSql =
    "UPDATE %s SET szCatchReason = ?, szRemark = ?, szFilePath = ?, szFileName = ? "
    "WHERE nID = %d;";

// "%" + the filter + "%", the filter read within its capacity.
template <size_t N>
std::string ContainsPattern(const char (&szFilter)[N]) {
    // strnlen stops at N when the array has no terminator. "door" becomes "%door%"; a % or _
    // inside the filter still acts as a wildcard.
    return "%" + std::string(szFilter, strnlen(szFilter, N)) + "%";
}

// Reads by position, so the column order of kQuerySql and kQueryByIdSql must change together with
// it; kCreateSql and kVerifySql use a different order.
void FillFromRow(const CSqlStatement& stmt, PicCaptureInfo* pInfo) {
    pInfo->nID = stmt.ColumnInt(0);
    pInfo->nType = stmt.ColumnInt(1);
    pInfo->nLenth = stmt.ColumnInt(2);  // low 32 bits of the BIGINT
    pInfo->nFinishTime = stmt.ColumnInt64(3);
    stmt.CopyColumn(4, pInfo->szDeptID);
    stmt.CopyColumn(5, pInfo->szDevID);
    stmt.CopyColumn(6, pInfo->szDevTitle);
    stmt.CopyColumn(7, pInfo->szChnlID);
    stmt.CopyColumn(8, pInfo->szChnlTitle);
    stmt.CopyColumn(9, pInfo->szCatchReason);
    stmt.CopyColumn(10, pInfo->szRemark);
    stmt.CopyColumn(11, pInfo->szFilePath);
    stmt.CopyColumn(12, pInfo->szFileName);
}

}  // namespace

bool CTbPicCapture::CreateTable(sqlite3* pDB, const char* szSuffix) {
    char* pErrMsg = nullptr;
    if (!BindAndVerifyTable(pDB, kBaseName, szSuffix, kCreateSql, kVerifySql, &pErrMsg))
        return false;

    // Matches kQuerySql: equality on the channel first, then a range on the finish time.
    EnsureIndex("_idx_ChnlTime", "szChnlID, nFinishTime");
    EnsureIndex("_idx_DevID", "szDevID");
    return true;
}

int CTbPicCapture::AddPicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo) return -1;

    // Cleaned in a copy: "a:b.jpg" is stored as "a_b.jpg" while the caller's record keeps the
    // colon.
    char szFileName[512] = {};
    NStr::strcpy_x(szFileName, sizeof(szFileName), pInfo->szFileName);
    ReplaceUnsafeNameChars(szFileName);

    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kInsertSql, m_szTableName, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql, &m_statements);
    // Parameter 1 is nType, not nID, because the subquery fills the id.
    stmt.BindInt(1, pInfo->nType);
    stmt.BindInt(2, pInfo->nLenth);
    stmt.BindInt64(3, pInfo->nFinishTime);
    stmt.BindField(4, pInfo->szDeptID);
    stmt.BindField(5, pInfo->szDevID);
    stmt.BindField(6, pInfo->szDevTitle);
    stmt.BindField(7, pInfo->szChnlID);
    stmt.BindField(8, pInfo->szChnlTitle);
    stmt.BindField(9, pInfo->szCatchReason);
    stmt.BindField(10, pInfo->szRemark);
    stmt.BindField(11, pInfo->szFilePath);
    stmt.BindField(12, szFileName);
    return stmt.Execute() ? 0 : -2;
}

int CTbPicCapture::QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) {
    if (!pParam || !pResult) return -1;

    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kQuerySql, m_szTableName);
    // The binder below captures both patterns by reference, so they must outlive the
    // QueryEachChannel call.
    const std::string strRemark = ContainsPattern(pParam->szRemark);
    const std::string strReason = ContainsPattern(pParam->szCatchReason);

    std::unique_ptr<PicCaptureInfo> pWork(new PicCaptureInfo(1));
    return QueryEachChannel(
        szSql, pParam->vecChnlID, pParam->nStartTime, pParam->nEndTime, pWork.get(), pResult,
        [&](CSqlStatement& stmt) {
            // Slots 1 to 3 of kQuerySql are the channel and the two times, which QueryEachChannel
            // receives as arguments.
            stmt.BindTextLen(4, strRemark.c_str(), static_cast<int>(strRemark.size()));
            stmt.BindTextLen(5, strReason.c_str(), static_cast<int>(strReason.size()));
        },
        FillFromRow);
}

int CTbPicCapture::QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) {
    if (nID < 1 || !pInfo) return -1;

    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kQueryByIdSql, m_szTableName, nID);
    return QueryRows(szSql, [pInfo](const CSqlStatement& stmt) { FillFromRow(stmt, pInfo); });
}

int CTbPicCapture::UpdatePicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo || pInfo->nID < 1) return -1;

    char szSql[512] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kUpdateSql, m_szTableName, pInfo->nID);
    // The id is part of the SQL text, which thus differs from row to row; unlike the insert, this
    // statement is not given m_statements.
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindField(1, pInfo->szCatchReason);
    stmt.BindField(2, pInfo->szRemark);
    stmt.BindField(3, pInfo->szFilePath);
    stmt.BindField(4, pInfo->szFileName);
    // An UPDATE that matches no row is no error in SQLite, so an unknown id gives 0 too.
    return stmt.Execute() ? 0 : -2;
}

int CTbPicCapture::DeletePicInfoByID(int nID) {
    if (nID < 1) return -1;

    char szFolder[512] = {};
    char szName[256] = {};
    // Folder and name must be read while the row still exists, as the delete below takes them
    // away.
    if (ReadStoredFileOfId(nID, szFolder, szName, nullptr, nullptr) < 0) return -1;

    // Row first: a rejected delete keeps the file.
    if (DeleteRowOfId(nID) != SQLITE_OK) return -2;

    // The row is already gone here, so a failed removal is reported but does not bring it back.
    return RemoveStoredFile(szFolder, szName);
}

int CTbPicCapture::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                      std::list<std::string>* pDeletedFiles) {
    // Each file is removed, then listed.
    return DeleteRowsOfDevice(nDevID, bDelFile, pDeletedFiles, ListOrder::kAfterRemove);
}

}  // namespace ZNT
