// The queue handlers that catalogue recordings, and the operations that
// forward to the catalogue.

#include "record/CRecordAccess.h"
#include "record/RecordMessages.h"

namespace ZNT {

// Returns -1 when the handler for the message reports a refused row and 0 when the message is
// finished with. A message of another type counts as finished, so it never reads as a failure.
int CRecordAccess::WriteRow(nox::NMessage* pMsg) {
    switch (pMsg->GetType()) {
        case MSG_RECORD_STOP_SESSION: return OnStopSession(pMsg);
        case MSG_RECORD_APPEND_SESSION: return OnAppendSession(pMsg);
        case MSG_RECORD_NOTE_ADD:
        case MSG_RECORD_NOTE_DROP: return OnRecordNote(pMsg);
        default: return 0;
    }
}

// Progress is kept in the message itself. If SetRecordEndTime fails, nStepsDone stays at 1, and a
// second call with the same message skips AddRecordInfo and so adds no duplicate row.
int CRecordAccess::OnStopSession(nox::NMessage* pMsg) {
    RecordStopSessionMsg* pStop = static_cast<RecordStopSessionMsg*>(pMsg);
    IDBHandler* pDBHandler = m_pDBHandler.load();
    // Without a handler there is nowhere to put the row, so the message counts as done, not as
    // refused.
    if (!pDBHandler) return 0;
    const LocalRecordInfo& info = pStop->stuInfo;
    // One call covers the whole stop here, so nStepsDone plays no part on this path.
    if (IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load())
        return pCatalogue->CompleteRecord(&info) < 0 ? -1 : 0;
    // A host's handler: the three steps one by one, each made once. The
    // updates reach every row of this file: the one just added and the
    // alarm rows.
    if (pStop->nStepsDone == 0) {
        if (AddRecordInfo(&pStop->stuInfo) < 0) return -1;
        pStop->nStepsDone = 1;
    }
    // A separate test, not an else branch: a message that starts at 0 passes through all three
    // steps in one call, and one that starts at 2 sets just the length.
    if (pStop->nStepsDone == 1) {
        if (pDBHandler->SetRecordEndTime(info.szFileName, info.nEndTime) < 0) return -1;
        pStop->nStepsDone = 2;
    }
    if (pStop->nStepsDone == 2) {
        if (pDBHandler->SetRecordLength(info.szFileName, info.nLenth) < 0) return -1;
        pStop->nStepsDone = 3;
    }
    return 0;
}

// The handler is tested first because AddRecordInfo answers -1 without one, which would make a row
// that has nowhere to go look refused.
int CRecordAccess::OnAppendSession(nox::NMessage* pMsg) {
    RecordAppendSessionMsg* pAppend = static_cast<RecordAppendSessionMsg*>(pMsg);
    if (!m_pDBHandler.load()) return 0;
    return AddRecordInfo(&pAppend->stuInfo) < 0 ? -1 : 0;
}

// Notes need an IRecordCatalogue; with a handler that is not one, both note messages succeed with
// nothing written. Adding passes the whole record, while dropping finds the note by file path and
// name.
int CRecordAccess::OnRecordNote(nox::NMessage* pMsg) {
    RecordNoteMsg* pNote = static_cast<RecordNoteMsg*>(pMsg);
    IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load();
    if (!pCatalogue) return 0;
    const LocalRecordInfo& info = pNote->stuInfo;
    const int nResult = pMsg->GetType() == MSG_RECORD_NOTE_ADD
                            ? pCatalogue->AddRecordNote(&info)
                            : pCatalogue->DropRecordNote(info.szFilePath, info.szFileName);
    return nResult < 0 ? -1 : 0;
}

// The pointer is loaded once into a local, so the null test and the call use the same handler even
// if another thread replaces it in between. The operations below follow this pattern: -1 without a
// handler, else the handler's own result unchanged.
int CRecordAccess::AddRecordInfo(LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    return pDBHandler ? pDBHandler->AddRecordInfo(pInfo) : -1;
}

// Without a handler pResult is left as the caller passed it, so the -1 has to be checked before
// the map is read.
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

// No file is touched here: bDelFile and the list go to the handler as they are.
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
