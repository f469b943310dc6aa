// The queue handlers that catalogue recordings, and the operations that
// forward to the catalogue.

#include "record/CRecordAccess.h"
#include "record/RecordMessages.h"

namespace ZNT {

void CRecordAccess::OnStopSession(nox::NMessage* pMsg) {
    RecordStopSessionMsg* pStop = static_cast<RecordStopSessionMsg*>(pMsg);
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return;
    AddRecordInfo(&pStop->stuInfo);
    // Every row of this file: the one just added and the alarm rows.
    pDBHandler->SetRecordEndTime(pStop->stuInfo.szFileName, pStop->stuInfo.nEndTime);
    pDBHandler->SetRecordLength(pStop->stuInfo.szFileName, pStop->stuInfo.nLenth);
}

void CRecordAccess::OnAppendSession(nox::NMessage* pMsg) {
    RecordAppendSessionMsg* pAppend = static_cast<RecordAppendSessionMsg*>(pMsg);
    AddRecordInfo(&pAppend->stuInfo);
}

int CRecordAccess::AddRecordInfo(LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->AddRecordInfo(pInfo) : -1;
}

int CRecordAccess::QueryRecordInfo(RecordQueryParam* pParam,
                                   std::map<int, LocalRecordInfo>* pResult) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->QueryRecordInfo(pParam, pResult) : -1;
}

int CRecordAccess::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType,
                                        const char* szAlarmDevId,
                                        std::list<LocalRecordInfo>* pResult) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler
               ? pDBHandler->QueryAlarmRecordInfo(nAlarmOccurTime, nAlarmType, szAlarmDevId,
                                                  pResult)
               : -1;
}

int CRecordAccess::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->QueryRecordInfoByID(nID, pInfo) : -1;
}

int CRecordAccess::DeleteRecordInfoByID(int nID) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->DeleteRecordInfoByID(nID) : -1;
}

int CRecordAccess::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                         std::list<std::string>* pDeletedFiles) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->DeleteRecordInfoByDev(nDevID, bDelFile, pDeletedFiles) : -1;
}

int CRecordAccess::UpdateRecordPath(LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->UpdateRecordPath(pInfo) : -1;
}

}  // namespace ZNT
