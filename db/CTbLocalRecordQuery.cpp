#include <memory>
#include <string>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "db/CTbLocalRecord.h"

namespace ZNT {

using nox::NStr;

namespace {

const char* const kQuerySql =
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName, nAlarmType FROM %s "
    "WHERE szChnlID = ? AND nStartTime >= ? AND nEndTime <= ?;";

const char* const kAlarmQuerySql =
    "SELECT MAX(szDevID), szChnlID, MAX(szDevTitle), MAX(szChnlTitle), MAX(szFilePath), "
    "MAX(szFileName), IFNULL(AVG(nLenth), 0) AS len FROM %s "
    "WHERE AlarmOccurTime = ? AND bIsAlarm = 1 AND nAlarmType = ? AND szAlarmDevId = ? "
    "GROUP BY szAlarmDevId, szChnlID;";

const char* const kQueryByIdSql =
    "SELECT nID, nProvider, nLenth, nStartTime, nEndTime,szDeptID,szDevID, szDevTitle, "
    "szChnlID, szChnlTitle, szFilePath, szFileName FROM %s WHERE nID = %d ;";

const char* const kFileOfIdSql = "SELECT szFilePath, szFileName FROM %s WHERE nID = %d;";
const char* const kDeleteByNameSql = "DELETE FROM %s WHERE szFileName = ?;";
const char* const kDeleteByIdSql = "DELETE FROM %s WHERE nID = %d;";
// %s twice: the table and the device id formatted as a decimal integer.
const char* const kFilesOfDevSql = "SELECT szFilePath, szFileName FROM %s WHERE szDevID = %s";
const char* const kDeleteByDevSql = "DELETE FROM %s WHERE szDevID = %s";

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

    char szSql[512] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kQuerySql, m_szTableName);

    std::unique_ptr<LocalRecordInfo> pWork(new LocalRecordInfo());
    for (const std::string& strChnlID : pParam->vecChnlID) {
        int nKey = static_cast<int>(pResult->size());
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) continue;
        stmt.BindTextLen(1, strChnlID.c_str(), static_cast<int>(strChnlID.size()));
        stmt.BindInt64(2, pParam->nStartTime);
        stmt.BindInt64(3, pParam->nEndTime);
        while (stmt.Step() == SQLITE_ROW) {
            FillFromRow(stmt, pWork.get());
            pWork->nAlarmType = static_cast<int32_t>(stmt.ColumnInt64(12));
            pWork->bIsAlarm = pParam->bIsAlarm;
            NStr::strcpy_x(pWork->szAlarmDevId, sizeof(pWork->szAlarmDevId), pParam->szAlarmDevId);
            (*pResult)[nKey] = *pWork;
            ++nKey;
        }
    }
    return 0;
}

int CTbLocalRecord::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int32_t nAlarmType,
                                         const char* szAlarmDevId,
                                         std::list<LocalRecordInfo>* pResult) {
    if (!szAlarmDevId || !pResult) return -1;

    char szSql[512] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kAlarmQuerySql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return 0;
    stmt.BindInt64(1, nAlarmOccurTime);
    stmt.BindInt(2, nAlarmType);
    stmt.BindText(3, szAlarmDevId);
    while (stmt.Step() == SQLITE_ROW) {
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
    return 0;
}

int CTbLocalRecord::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    if (nID < 1 || !pInfo) return -1;

    char szSql[500] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kQueryByIdSql, m_szTableName, nID);
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return -1;
    while (stmt.Step() == SQLITE_ROW) FillFromRow(stmt, pInfo);
    return stmt.Finalize();
}

int CTbLocalRecord::DeleteRecordInfoByID(int nID) {
    if (nID < 1) return -1;

    char szFolder[512] = {};
    char szName[256] = {};
    bool bFound = false;
    std::string strStoredName;  // whole, so that a name longer than szName still matches
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kFileOfIdSql, m_szTableName, nID);
    {
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        while (stmt.Step() == SQLITE_ROW) {
            bFound = true;
            stmt.CopyColumn(0, szFolder);
            stmt.CopyColumn(1, szName);
            strStoredName = stmt.ColumnText(1);
        }
    }

    // Row first: a rejected delete keeps the file. The rows of one file go
    // together; a row without a file name shares no file and goes alone.
    if (bFound) {
        bool bDeleted;
        if (!strStoredName.empty()) {
            NStr::sprintf_x(szSql, sizeof(szSql), kDeleteByNameSql, m_szTableName);
            CSqlStatement stmt(m_pDB, szSql);
            stmt.BindTextLen(1, strStoredName.c_str(), static_cast<int>(strStoredName.size()));
            bDeleted = stmt.Execute();
        } else {
            NStr::sprintf_x(szSql, sizeof(szSql), kDeleteByIdSql, m_szTableName, nID);
            bDeleted = ExecSql(szSql) == SQLITE_OK;
        }
        if (!bDeleted) return -2;
    }

    if (!m_pFileSave) return 0;
    return m_pFileSave->RemoveFile(szFolder, szName, 0);
}

int CTbLocalRecord::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                          std::list<std::string>* pDeletedFiles) {
    if (nDevID < 1 || !pDeletedFiles) return -1;
    pDeletedFiles->clear();

    char szDevID[64] = {};
    NStr::sprintf_x(szDevID, sizeof(szDevID), "%d", nDevID);

    std::list<std::string> lstFolders;
    std::list<std::string> lstNames;
    char szSql[256] = {};
    if (bDelFile) {
        NStr::sprintf_x(szSql, sizeof(szSql), kFilesOfDevSql, m_szTableName, szDevID);
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        char szFolder[512];
        char szName[256];
        while (stmt.Step() == SQLITE_ROW) {
            stmt.CopyColumn(0, szFolder);
            stmt.CopyColumn(1, szName);
            lstFolders.push_back(szFolder);
            lstNames.push_back(szName);
        }
    }

    NStr::sprintf_x(szSql, sizeof(szSql), kDeleteByDevSql, m_szTableName, szDevID);
    if (ExecSql(szSql) != SQLITE_OK) return -2;

    if (!bDelFile || !m_pFileSave) return 0;

    const int kPathCap = 1024;
    std::unique_ptr<char[]> pPath(new char[kPathCap]());
    int nResult = 0;
    auto itFolder = lstFolders.begin();
    auto itName = lstNames.begin();
    for (; itFolder != lstFolders.end() && itName != lstNames.end(); ++itFolder, ++itName) {
        if (BuildFilePath(itFolder->c_str(), itName->c_str(), "", pPath.get(), kPathCap) == 0) {
            pDeletedFiles->push_back(pPath.get());
        }
        nResult = m_pFileSave->RemoveFile(itFolder->c_str(), itName->c_str(), 0);
    }
    return nResult;
}

}  // namespace ZNT
