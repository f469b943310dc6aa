#include "record/CRecordSessionCatalogue.h"

#include "base/NStr.h"
#include "file/CFileSave.h"
#include "record/RecordMessages.h"

namespace ZNT {

using nox::NRefPtr;
using nox::NStr;

CRecordSessionCatalogue::CRecordSessionCatalogue()
    : m_pRowWriter(new CRecordRowWriter([this](nox::NMessage* pMsg) { return WriteRow(pMsg); })) {}

CRecordSessionCatalogue::~CRecordSessionCatalogue() {
    // Joins the writer's thread before the members it uses go.
    m_pRowWriter.reset();
}

void CRecordSessionCatalogue::SetHandler(IDBHandler* pDBHandler) {
    m_pRecordCatalogue.store(dynamic_cast<IRecordCatalogue*>(pDBHandler));
    m_pDBHandler.store(pDBHandler);
}

IDBHandler* CRecordSessionCatalogue::Handler() const { return m_pDBHandler.load(); }

void CRecordSessionCatalogue::AddNote(const LocalRecordInfo& info) {
    IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load();
    if (!pCatalogue) return;
    if (pCatalogue->AddRecordNote(&info) == 0) return;
    // Busy or failing now: the writer adds it as soon as it can.
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_ADD);
    pMsg->stuInfo = info;
    m_pRowWriter->Post(pMsg.get());
}

void CRecordSessionCatalogue::DropNote(const LocalRecordInfo& info) {
    if (!m_pRecordCatalogue.load()) return;
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_DROP);
    pMsg->stuInfo = info;
    m_pRowWriter->Post(pMsg.get());
}

void CRecordSessionCatalogue::Add(uint32_t nSessionID, std::unique_ptr<LocalRecordInfo> pInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapSessionInfo[nSessionID] = std::move(pInfo);
}

std::unique_ptr<LocalRecordInfo> CRecordSessionCatalogue::Take(uint32_t nSessionID) {
    std::unique_ptr<LocalRecordInfo> pInfo;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapSessionInfo.find(nSessionID);
    if (it != m_mapSessionInfo.end()) {
        pInfo = std::move(it->second);
        m_mapSessionInfo.erase(it);
    }
    return pInfo;
}

std::vector<uint32_t> CRecordSessionCatalogue::SessionIDs() {
    std::vector<uint32_t> vecSessionID;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_mapSessionInfo) vecSessionID.push_back(entry.first);
    return vecSessionID;
}

std::string CRecordSessionCatalogue::GetFilePath(uint32_t nSessionID) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapSessionInfo.find(nSessionID);
    if (it == m_mapSessionInfo.end()) return std::string();
    return CFileSave::JoinPath(it->second->szFilePath, it->second->szFileName);
}

void CRecordSessionCatalogue::PostStop(const LocalRecordInfo& info) {
    NRefPtr<RecordStopSessionMsg> pMsg = new RecordStopSessionMsg(MSG_RECORD_STOP_SESSION);
    pMsg->stuInfo = info;
    m_pRowWriter->Post(pMsg.get());
}

int CRecordSessionCatalogue::PostAlarm(uint32_t nSessionID, int nAlarmType,
                                       const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    NRefPtr<RecordAppendSessionMsg> pMsg = new RecordAppendSessionMsg(MSG_RECORD_APPEND_SESSION);
    LocalRecordInfo& stuInfo = pMsg->stuInfo;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapSessionInfo.find(nSessionID);
        if (it == m_mapSessionInfo.end()) return -1;
        const LocalRecordInfo& info = *it->second;
        stuInfo.nProvider = info.nProvider;
        stuInfo.nLenth = info.nLenth;
        stuInfo.nStartTime = info.nStartTime;
        stuInfo.nEndTime = info.nEndTime;
        NStr::CopyText(stuInfo.szFilePath, info.szFilePath);
        NStr::CopyText(stuInfo.szFileName, info.szFileName);
        NStr::CopyText(stuInfo.szDeptID, info.szDeptID);
        NStr::CopyText(stuInfo.szDevID, info.szDevID);
        NStr::CopyText(stuInfo.szChnlID, info.szChnlID);
        NStr::CopyText(stuInfo.szDevTitle, info.szDevTitle);
        NStr::CopyText(stuInfo.szChnlTitle, info.szChnlTitle);
    }
    SetAlarmFields(&stuInfo, nAlarmType, szAlarmDevId, nAlarmOccurTime);
    m_pRowWriter->Post(pMsg.get());
    return 0;
}

uint64_t CRecordSessionCatalogue::LastPosted() { return m_pRowWriter->LastPosted(); }

void CRecordSessionCatalogue::WaitWritten(uint64_t nSeq) { m_pRowWriter->WaitWritten(nSeq); }

void CRecordSessionCatalogue::FinishRows() { m_pRowWriter->Finish(); }

void CRecordSessionCatalogue::SetAlarmFields(LocalRecordInfo* pInfo, int nAlarmType,
                                             const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    pInfo->bIsAlarm = true;
    pInfo->nAlarmType = nAlarmType;
    NStr::strcpy_x(pInfo->szAlarmDevId, sizeof(pInfo->szAlarmDevId),
                   szAlarmDevId ? szAlarmDevId : "");
    pInfo->AlarmOccurTime = nAlarmOccurTime;
}

int CRecordSessionCatalogue::WriteRow(nox::NMessage* pMsg) {
    switch (pMsg->GetType()) {
        case MSG_RECORD_STOP_SESSION: return WriteStop(pMsg);
        case MSG_RECORD_APPEND_SESSION: return WriteAlarm(pMsg);
        case MSG_RECORD_NOTE_ADD:
        case MSG_RECORD_NOTE_DROP: return WriteNote(pMsg);
        default: return 0;
    }
}

int CRecordSessionCatalogue::WriteStop(nox::NMessage* pMsg) {
    RecordStopSessionMsg* pStop = static_cast<RecordStopSessionMsg*>(pMsg);
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return 0;
    LocalRecordInfo& info = pStop->stuInfo;
    if (IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load())
        return pCatalogue->CompleteRecord(&info) < 0 ? -1 : 0;
    // A host's handler: the three steps one by one, each made once. The
    // updates reach every row of this file: the one just added and the
    // alarm rows.
    if (pStop->nStepsDone == 0) {
        if (pDBHandler->AddRecordInfo(&info) < 0) return -1;
        pStop->nStepsDone = 1;
    }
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

int CRecordSessionCatalogue::WriteAlarm(nox::NMessage* pMsg) {
    RecordAppendSessionMsg* pAppend = static_cast<RecordAppendSessionMsg*>(pMsg);
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return 0;
    return pDBHandler->AddRecordInfo(&pAppend->stuInfo) < 0 ? -1 : 0;
}

int CRecordSessionCatalogue::WriteNote(nox::NMessage* pMsg) {
    RecordNoteMsg* pNote = static_cast<RecordNoteMsg*>(pMsg);
    IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load();
    if (!pCatalogue) return 0;
    const LocalRecordInfo& info = pNote->stuInfo;
    const int nResult = pMsg->GetType() == MSG_RECORD_NOTE_ADD
                            ? pCatalogue->AddRecordNote(&info)
                            : pCatalogue->DropRecordNote(info.szFilePath, info.szFileName);
    return nResult < 0 ? -1 : 0;
}

}  // namespace ZNT
