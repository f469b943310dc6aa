#include <memory>
#include <string>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "db/CTbLocalRecord.h"
#include "db/PathCollation.h"
#include "file/CFileSave.h"

namespace ZNT {

using nox::NStr;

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
