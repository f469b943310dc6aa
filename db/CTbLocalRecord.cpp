#include "db/CTbLocalRecord.h"

#include <memory>
#include <string>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "db/PathCollation.h"
#include "file/CFileSave.h"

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

// The rows of channel ?1 with nStartTime >= ?2 AND nEndTime <= ?3, in two
// disjoint halves so that neither reads the channel's rows past the window:
// those starting inside it (index _idx_ChnlTime, bounded on both sides), and
// those starting after it, which then end before they start (the partial
// index _idx_ChnlEndBeforeStart; its condition "nEndTime < nStartTime" must
// stand here as written there). %s twice: the table.
const char* const CTbLocalRecord::kChannelQuerySql =
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName, nAlarmType FROM %s "
    "WHERE szChnlID = ?1 AND nStartTime >= ?2 AND nStartTime <= ?3 AND nEndTime <= ?3 "
    "UNION ALL "
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName, nAlarmType FROM %s "
    "WHERE szChnlID = ?1 AND nStartTime >= ?2 AND nStartTime > ?3 AND nEndTime <= ?3 "
    "AND nEndTime < nStartTime;";

const char* const CTbLocalRecord::kAlarmQuerySql =
    "SELECT MAX(szDevID), szChnlID, MAX(szDevTitle), MAX(szChnlTitle), MAX(szFilePath), "
    "MAX(szFileName), IFNULL(AVG(nLenth), 0) AS len FROM %s "
    "WHERE AlarmOccurTime = ? AND bIsAlarm = 1 AND nAlarmType = ? AND szAlarmDevId = ? "
    "GROUP BY szAlarmDevId, szChnlID;";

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

const char* const kQueryByIdSql =
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime,szDeptID,szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName FROM %s WHERE nID = %d ;";

// The rows of the file named ?1 in the folder ?2 (as the file storage joins
// it), the folder compared as the file system compares it. %s: the table,
// CTbLocalRecord::kFolderOfRow, kPathCollation.
const char* const kDeleteOfFileSql =
    "DELETE FROM %s WHERE szFileName = ?1 AND %s = ?2 COLLATE %s;";

// Columns 0 to 11 of the record queries.
void FillFromRow(const CSqlStatement& stmt, LocalRecordInfo* pInfo) {
    pInfo->nID = stmt.ColumnInt(0);
    pInfo->nProvider = stmt.ColumnInt(1);
    pInfo->nLenth = stmt.ColumnInt64(2);
    pInfo->nStartTime = stmt.ColumnInt64(3);
    pInfo->nEndTime = stmt.ColumnInt64(4);
    stmt.CopyColumn(5, pInfo->szDeptID);
    stmt.CopyColumn(6, pInfo->szDevID);
    stmt.CopyColumn(7, pInfo->szDevTitle);
    stmt.CopyColumn(8, pInfo->szChnlID);
    stmt.CopyColumn(9, pInfo->szChnlTitle);
    stmt.CopyColumn(10, pInfo->szFilePath);
    stmt.CopyColumn(11, pInfo->szFileName);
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

int CTbLocalRecord::QueryRecordInfo(RecordQueryParam* pParam,
                                    std::map<int, LocalRecordInfo>* pResult) {
    if (!pParam || !pResult) return -1;

    char szSql[1280] = {};  // room for the statement with two table names of 255
    NStr::sprintf_x(szSql, sizeof(szSql), kChannelQuerySql, m_szTableName, m_szTableName);

    std::unique_ptr<LocalRecordInfo> pWork(new LocalRecordInfo());
    return QueryEachChannel(
        szSql, pParam->vecChnlID, pParam->nStartTime, pParam->nEndTime, pWork.get(), pResult,
        [](CSqlStatement&) {},
        [pParam](const CSqlStatement& stmt, LocalRecordInfo* pRow) {
            FillFromRow(stmt, pRow);
            pRow->nAlarmType = static_cast<int32_t>(stmt.ColumnInt64(12));
            pRow->bIsAlarm = pParam->bIsAlarm;
            NStr::strcpy_x(pRow->szAlarmDevId, sizeof(pRow->szAlarmDevId), pParam->szAlarmDevId);
        });
}

int CTbLocalRecord::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int32_t nAlarmType,
                                         const char* szAlarmDevId,
                                         std::list<LocalRecordInfo>* pResult) {
    if (!szAlarmDevId || !pResult) return -1;

    char szSql[512] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kAlarmQuerySql, m_szTableName);
    const size_t nFirst = pResult->size();
    const int nResult = ReadWithFallback([&](sqlite3* pDB) {
        CSqlStatement stmt(pDB, szSql, &m_statements);
        if (!stmt.IsPrepared()) return -2;  // still 0 for the caller
        stmt.BindInt64(1, nAlarmOccurTime);
        stmt.BindInt(2, nAlarmType);
        stmt.BindText(3, szAlarmDevId);
        int nStep;
        while ((nStep = stmt.Step()) == SQLITE_ROW) {
            LocalRecordInfo info;
            stmt.CopyColumn(0, info.szDevID);
            stmt.CopyColumn(1, info.szChnlID);
            stmt.CopyColumn(2, info.szDevTitle);
            stmt.CopyColumn(3, info.szChnlTitle);
            stmt.CopyColumn(4, info.szFilePath);
            stmt.CopyColumn(5, info.szFileName);
            info.nLenth = stmt.ColumnInt64(6);  // the average, truncated toward zero
            pResult->push_back(info);
        }
        if (nStep == SQLITE_DONE) return 0;
        while (pResult->size() > nFirst) pResult->pop_back();
        return stmt.IsPrepared() ? -1 : -2;  // a kept statement that no longer prepares
    });
    return nResult == -1 ? -1 : 0;
}

int CTbLocalRecord::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    if (nID < 1 || !pInfo) return -1;

    char szSql[500] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kQueryByIdSql, m_szTableName, nID);
    return QueryRows(szSql, [pInfo](const CSqlStatement& stmt) { FillFromRow(stmt, pInfo); });
}

int CTbLocalRecord::DeleteRecordInfoByID(int nID) {
    if (nID < 1) return -1;

    char szFolder[512] = {};
    char szName[256] = {};
    // Whole, so that texts longer than the buffers still match.
    std::string strStoredFolder;
    std::string strStoredName;
    const int nRows = ReadStoredFileOfId(nID, szFolder, szName, &strStoredFolder, &strStoredName);
    if (nRows < 0) return -1;

    // Row first: a rejected delete keeps the file. The rows of one file (its
    // name in its folder) go together; a row without a file name shares no
    // file and goes alone.
    if (nRows > 0) {
        bool bDeleted;
        if (!strStoredName.empty()) {
            char szSql[512] = {};
            NStr::sprintf_x(szSql, sizeof(szSql), kDeleteOfFileSql, m_szTableName, kFolderOfRow,
                            kPathCollation);
            const std::string strFolder = CFileSave::JoinPath(strStoredFolder, "");
            CSqlStatement stmt(m_pDB, szSql);
            stmt.BindTextLen(1, strStoredName.c_str(), static_cast<int>(strStoredName.size()));
            stmt.BindTextLen(2, strFolder.c_str(), static_cast<int>(strFolder.size()));
            bDeleted = stmt.Execute();
        } else {
            bDeleted = DeleteRowOfId(nID) == SQLITE_OK;
        }
        if (!bDeleted) return -2;
    }

    return RemoveStoredFile(szFolder, szName);
}

int CTbLocalRecord::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                          std::list<std::string>* pDeletedFiles) {
    // Each file is listed, then removed.
    return DeleteRowsOfDevice(nDevID, bDelFile, pDeletedFiles, ListOrder::kBeforeRemove);
}

}  // namespace ZNT
