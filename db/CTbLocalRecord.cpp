#include "db/CTbLocalRecord.h"

#include <string>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "db/PathCollation.h"

namespace ZNT {

using nox::NStr;

const char* const CTbLocalRecord::kBaseName = "LocalRec";

const char* const CTbLocalRecord::kCreateSql =
    "CREATE TABLE %s(nID BIGINT not null primary key,  nProvider INT,szDeptID varchar(128), "
    "szDevID varchar(32), szDevTitle varchar(128),szChnlID varchar(32), "
    "szChnlTitle varchar(128),nStartTime BIGINT, nEndTime BIGINT, nLenth BIGINT,"
    "szFilePath varchar(256), szFileName varchar(128));";

const char* const CTbLocalRecord::kFolderOfRow =
    "(CASE WHEN IFNULL(szFilePath, '') = '' OR substr(szFilePath, -1) = '\\' "
    "THEN IFNULL(szFilePath, '') ELSE szFilePath || '\\' END)";

const char* const CTbLocalRecord::kVerifySql =
    "SELECT nID, nProvider, szDeptID, szDevID, szDevTitle, szChnlID, szChnlTitle,nStartTime, "
    "nEndTime, nLenth,szFilePath, szFileName FROM %s WHERE 1 = 2";

namespace {

// Columns added after the first version, in the order they are added.
struct AddedColumn {
    const char* szName;
    const char* szAlterSql;  // %s: table name
};

const AddedColumn kAddedColumns[] = {
    {"bIsAlarm", "Alter table %s add column bIsAlarm INT"},
    {"nAlarmType", "Alter table %s add column nAlarmType INT"},
    {"szAlarmDevId", "Alter table %s add column szAlarmDevId varchar(32)"},
    {"AlarmOccurTime", "Alter table %s add column AlarmOccurTime BIGINT"},
};

const char* const kInsertSql =
    "INSERT INTO %s(nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, "
    "szDevTitle, szChnlID, szChnlTitle, szFilePath, szFileName, bIsAlarm, nAlarmType, "
    "szAlarmDevId, AlarmOccurTime) "
    "VALUES((select IFNULL(MAX(nID),0) + 1 from %s), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?);";

// The host's updates by name set a column to ?1 on every row whose file name
// is ?2, in whichever folder. %s: the table, the column.
const char* const kSetByNameSql = "UPDATE %s SET %s = ?1 WHERE szFileName = ?2;";
// The stop's update of the rows of one recording: they all carry the folder
// text of the recording's own record and the name the library gave the
// file, so the name matches exactly (through its index) and the folder as
// the file system compares it (a host may have stored it in another case).
// %s: the table, kPathCollation.
const char* const kSetFileEndSql =
    "UPDATE %s SET nEndTime = ?, nLenth = ? WHERE szFileName = ? AND szFilePath = ? COLLATE %s;";

// One of the updates by name: sets `szColumn` to ?1, which
// `bindValue(stmt)` binds. 0, or -1 when the statement does not run to its
// end.
template <class BindValue>
int SetByFileName(sqlite3* pDB, const char* szTable, const char* szColumn,
                  const char* szFileName, BindValue bindValue) {
    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kSetByNameSql, szTable, szColumn);
    CSqlStatement stmt(pDB, szSql);
    bindValue(stmt);
    stmt.BindText(2, szFileName);
    return stmt.Execute() ? 0 : -1;
}

}  // namespace

bool CTbLocalRecord::CreateTable(sqlite3* pDB, const char* szSuffix) {
    char* pErrMsg = nullptr;
    if (!BindAndVerifyTable(pDB, kBaseName, szSuffix, kCreateSql, kVerifySql, &pErrMsg))
        return false;
    // The stop and the delete by id compare folders with it.
    if (RegisterPathCollation(pDB) != SQLITE_OK) return false;

    // A column that cannot be added leaves the table usable by the
    // operations that do not name it.
    for (const AddedColumn& column : kAddedColumns) {
        char szAlterSql[128] = {};
        NStr::sprintf_x(szAlterSql, sizeof(szAlterSql), column.szAlterSql, m_szTableName);
        VerifyColumn(szAlterSql, column.szName, &pErrMsg);
    }

    EnsureIndex("_idx_ChnlTime", "szChnlID, nStartTime");
    // The rows whose end lies before their start (nEndTime 0 while the
    // recording runs, rows of old files): the second half of the channel
    // query reaches them without reading the channel's rows past the window.
    // Its condition is the very term of that query, so SQLite can use it.
    EnsureIndex("_idx_ChnlEndBeforeStart", "szChnlID, nStartTime", "nEndTime < nStartTime");
    EnsureIndex("_idx_FileName", "szFileName");
    EnsureIndex("_idx_DevID", "szDevID");
    EnsureIndex("_idx_AlarmTime", "AlarmOccurTime");
    return true;
}

int CTbLocalRecord::AddRecordInfo(LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;

    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kInsertSql, m_szTableName, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql, &m_statements);
    stmt.BindInt(1, pInfo->nProvider);
    stmt.BindInt64(2, pInfo->nLenth);
    stmt.BindInt64(3, pInfo->nStartTime);
    stmt.BindInt64(4, pInfo->nEndTime);
    stmt.BindField(5, pInfo->szDeptID);
    stmt.BindField(6, pInfo->szDevID);
    stmt.BindField(7, pInfo->szDevTitle);
    stmt.BindField(8, pInfo->szChnlID);
    stmt.BindField(9, pInfo->szChnlTitle);
    stmt.BindField(10, pInfo->szFilePath);
    stmt.BindField(11, pInfo->szFileName);
    stmt.BindInt(12, pInfo->bIsAlarm ? 1 : 0);
    stmt.BindInt(13, pInfo->nAlarmType);
    stmt.BindField(14, pInfo->szAlarmDevId);
    stmt.BindInt64(15, pInfo->AlarmOccurTime);
    return stmt.Execute() ? 0 : -2;
}

int CTbLocalRecord::UpdateRecordPath(LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    // The record's fields need not be zero-terminated.
    const std::string strName(pInfo->szFileName,
                              strnlen(pInfo->szFileName, sizeof(pInfo->szFileName)));
    const std::string strPath(pInfo->szFilePath,
                              strnlen(pInfo->szFilePath, sizeof(pInfo->szFilePath)));
    return SetRecordFilePath(strName.c_str(), strPath.c_str());
}

int CTbLocalRecord::SetRecordEndTime(const char* szFileName, int64_t nEndTime) {
    if (!szFileName) return -1;
    return SetByFileName(m_pDB, m_szTableName, "nEndTime", szFileName,
                         [nEndTime](CSqlStatement& stmt) { stmt.BindInt64(1, nEndTime); });
}

int CTbLocalRecord::SetRecordLength(const char* szFileName, int64_t nLenth) {
    if (!szFileName) return -1;
    return SetByFileName(m_pDB, m_szTableName, "nLenth", szFileName,
                         [nLenth](CSqlStatement& stmt) { stmt.BindInt64(1, nLenth); });
}

int CTbLocalRecord::SetRecordFilePath(const char* szFileName, const char* szFilePath) {
    if (!szFileName || !szFilePath) return -1;
    return SetByFileName(m_pDB, m_szTableName, "szFilePath", szFileName,
                         [szFilePath](CSqlStatement& stmt) { stmt.BindText(1, szFilePath); });
}

int CTbLocalRecord::SetFileEnd(const char* szFilePath, const char* szFileName, int64_t nEndTime,
                               int64_t nLenth) {
    if (!szFilePath || !szFileName) return -1;
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kSetFileEndSql, m_szTableName, kPathCollation);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindInt64(1, nEndTime);
    stmt.BindInt64(2, nLenth);
    stmt.BindText(3, szFileName);
    stmt.BindText(4, szFilePath);
    return stmt.Execute() ? 0 : -1;
}

}  // namespace ZNT
