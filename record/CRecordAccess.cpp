#include "record/CRecordAccess.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "base/NTime.h"
#include "file/CFileSave.h"
#include "file/FileNaming.h"
#include "record/RecordMessages.h"

namespace ZNT {

using nox::NMutexGuard;
using nox::NRefPtr;
using nox::NStr;

namespace {

const int kMaxIdleSessions = 5;
// Device and channel names are cut to 99 bytes in file names.
const int kTitleCap = 100;

const char* Extension(int nProvider) {
    switch (nProvider) {
        case 1: return ".kvr";
        case 2: return ".kvq";
        default: return nullptr;
    }
}

// The alarm fields of a catalogue row; a null device id is stored as "".
void SetAlarmFields(LocalRecordInfo* pInfo, int nAlarmType, const char* szAlarmDevId,
                    int64_t nAlarmOccurTime) {
    pInfo->bIsAlarm = true;
    pInfo->nAlarmType = nAlarmType;
    NStr::strcpy_x(pInfo->szAlarmDevId, sizeof(pInfo->szAlarmDevId),
                   szAlarmDevId ? szAlarmDevId : "");
    pInfo->AlarmOccurTime = nAlarmOccurTime;
}

}  // namespace

CRecordAccess::CRecordAccess()
    : NMessageQueueTpl<CRecordAccess>(1, 1024),
      m_pDBHandler(nullptr),
      m_pRecordCatalogue(nullptr),
      m_pFileSave(nullptr) {
    m_pRowWriter = new CRecordRowWriter([this](nox::NMessage* pMsg) { return WriteRow(pMsg); });
    m_pSessionMgr = new CRecordSessionMgr(kMaxIdleSessions);
    // Every report of the manager and its sessions comes back here.
    m_pSessionMgr->SetListener(static_cast<IRecordAccessListen*>(this));
    {
        NMutexGuard guard(&m_mutexFileSave);
        m_pFileSave = new CFileSave;
    }
    // Stop and alarm rows travel through the row writer, never this queue.
    RegisterMsgHandler(MSG_RECORD_NOTICE, &CRecordAccess::OnRecordNotice);
    Start();
}

CRecordAccess::~CRecordAccess() {
    // What still records is catalogued as a stop would; then the notices and
    // rows asked for so far are handled.
    StopAllRecords();
    DrainQueue();
    m_pRowWriter->Finish();
    Stop();
    ClearListeners();
    // Joins the session threads and the timer; a report they make meanwhile
    // finds the queue stopped and is dropped.
    m_pSessionMgr.reset();
    m_pRowWriter.reset();
    NMutexGuard guard(&m_mutexFileSave);
    delete m_pFileSave;
    m_pFileSave = nullptr;
}

bool CRecordAccess::WaitIdle() {
    const uint64_t nRows = m_pRowWriter->LastPosted();
    const bool bDrained = NMessageQueueTpl<CRecordAccess>::WaitIdle();
    m_pRowWriter->WaitWritten(nRows);
    return bDrained;
}

void CRecordAccess::DrainQueue() {
    if (IsHandlerThread()) {
        // Inside a listener callback: the queue's thread cannot wait for
        // itself, so it handles here what was queued at the call (and no
        // more: sessions may keep reporting).
        for (int n = QueueSize(); n > 0 && RunOnce(); --n) {
        }
    } else {
        NMessageQueueTpl<CRecordAccess>::WaitIdle();
    }
}

void CRecordAccess::StopAllRecords() {
    std::vector<uint32_t> vecSessionID;
    {
        NMutexGuard guard(&m_mutexSessionInfo);
        for (const auto& entry : m_mapSessionInfo) vecSessionID.push_back(entry.first);
    }
    for (uint32_t nSessionID : vecSessionID) StopRecord(nSessionID);
}

void CRecordAccess::AddNote(const LocalRecordInfo& info) {
    IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load();
    if (!pCatalogue) return;
    if (pCatalogue->AddRecordNote(&info) == 0) return;
    // Busy or failing now: the writer adds it as soon as it can.
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_ADD);
    pMsg->stuInfo = info;
    m_pRowWriter->Post(pMsg.get());
}

void CRecordAccess::DropNote(const LocalRecordInfo& info) {
    if (!m_pRecordCatalogue.load()) return;
    // Through the writer, after a note add it may still hold.
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_DROP);
    pMsg->stuInfo = info;
    m_pRowWriter->Post(pMsg.get());
}

int CRecordAccess::Init(const char* szDBPath, const char* szDBName) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->Init(szDBPath, szDBName, nullptr);
}

int CRecordAccess::SetDBHandler(IDBHandler* pDBHandler) {
    m_pRecordCatalogue.store(dynamic_cast<IRecordCatalogue*>(pDBHandler));
    m_pDBHandler.store(pDBHandler);
    return 0;
}

void CRecordAccess::SetMaxDuration(uint32_t nSeconds) { m_pSessionMgr->SetMaxDuration(nSeconds); }

RecordDataCallbackFn CRecordAccess::GetDataCallback() { return &CRecordAccess::OnStreamData; }

int CRecordAccess::OnStreamData(uint32_t nStreamID, uint32_t, uint64_t, uint32_t,
                                const unsigned char* pData, uint32_t nLen, void* pUser) {
    if (!pUser) return -1;
    // The host hands back the pointer it got as IRecordAccessComponent*.
    CRecordAccess* pThis =
        static_cast<CRecordAccess*>(static_cast<IRecordAccessComponent*>(pUser));
    return pThis->m_pSessionMgr->InputData(nStreamID, pData, nLen);
}

std::string CRecordAccess::GetDevIdByChnlId(const char* szChnlID) {
    if (!szChnlID) return std::string();
    const char* pDollar = std::strchr(szChnlID, '$');
    return pDollar ? std::string(szChnlID, pDollar) : std::string(szChnlID);
}

int CRecordAccess::CreateAlarmRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                                     int nAlarmType, int64_t nAlarmOccurTime,
                                     const char* szAlarmDevId, const char* szPath,
                                     std::string strDevName, std::string strChnlName,
                                     uint64_t nUserData, int nProvider) {
    LocalRecordInfo alarm;
    SetAlarmFields(&alarm, nAlarmType, szAlarmDevId, nAlarmOccurTime);
    return CreateRecordImpl(nStreamID, szChnlID, nStreamType, szPath, strDevName, strChnlName,
                            nUserData, nProvider, &alarm);
}

int CRecordAccess::CreateRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                                const char* szPath, std::string strDevName,
                                std::string strChnlName, uint64_t nUserData, int nProvider) {
    return CreateRecordImpl(nStreamID, szChnlID, nStreamType, szPath, strDevName, strChnlName,
                            nUserData, nProvider, nullptr);
}

int CRecordAccess::CreateRecordImpl(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                                    const char* szPath, const std::string& strDevName,
                                    const std::string& strChnlName, uint64_t nUserData,
                                    int nProvider, const LocalRecordInfo* pAlarm) {
    if (!szPath) return -1;
    if (!szChnlID) szChnlID = "";
    const char* szExt = Extension(nProvider);
    if (!szExt) return -1;

    nox::NTime now;
    now.SetNow();
    FileTime fileTime;
    fileTime.nYear = now.nYear;
    fileTime.nMonth = now.nMonth;
    fileTime.nDay = now.nDay;
    fileTime.nHour = now.nHour;
    fileTime.nMinute = now.nMinute;
    fileTime.nSecond = now.nSecond;
    char szBaseName[512];
    BuildMediaBaseName(szBaseName, sizeof(szBaseName), strDevName.c_str(), strChnlName.c_str(),
                       kTitleCap, nStreamType, fileTime);

    std::unique_ptr<LocalRecordInfo> pInfo(new LocalRecordInfo);
    if (pAlarm) *pInfo = *pAlarm;
    pInfo->nProvider = nProvider;
    NStr::strcpy_x(pInfo->szChnlID, sizeof(pInfo->szChnlID), szChnlID);
    NStr::strcpy_x(pInfo->szFilePath, sizeof(pInfo->szFilePath), szPath);
    NStr::strcpy_x(pInfo->szChnlTitle, sizeof(pInfo->szChnlTitle), strChnlName.c_str());
    NStr::strcpy_x(pInfo->szDevID, sizeof(pInfo->szDevID), GetDevIdByChnlId(szChnlID).c_str());
    NStr::strcpy_x(pInfo->szDevTitle, sizeof(pInfo->szDevTitle), strDevName.c_str());

    char szFileName[512];
    FILE* pFile = nullptr;
    {
        // Held from the choice of the name until the file exists, so two
        // creations in the same second cannot pick the same name; the name
        // stays claimed until its session's record is in m_mapSessionInfo,
        // which covers the other folders.
        NMutexGuard guard(&m_mutexFileSave);
        if (!m_pFileSave) return -1;
        if (!ChooseFileName(szPath, szBaseName, szExt, szFileName, sizeof(szFileName)))
            return -1;
        NStr::strcpy_x(pInfo->szFileName, sizeof(pInfo->szFileName), szFileName);
        pInfo->nStartTime = nox::NTime::GetTime() / 1000;
        // Before the file: a crash from here on leaves a note that the next
        // start completes, or drops when the file was never made.
        AddNote(*pInfo);
        pFile = m_pFileSave->OpenFile(szPath, szFileName, 0);
        if (pFile) m_setClaimedNames.insert(szFileName);
    }
    if (!pFile) {
        DropNote(*pInfo);
        return -1;
    }
    auto releaseClaim = [this, &szFileName] {
        NMutexGuard guard(&m_mutexFileSave);
        m_setClaimedNames.erase(szFileName);
    };

    const uint32_t nSessionID =
        m_pSessionMgr->CreateSession(nStreamID, pFile, nUserData, static_cast<uint32_t>(nProvider));
    if (nSessionID == 0) {
        nox::NPlatform::Current().CloseFile(pFile);
        releaseClaim();
        DropNote(*pInfo);
        return 0;
    }

    {
        NMutexGuard guard(&m_mutexSessionInfo);
        m_mapSessionInfo[nSessionID] = std::move(pInfo);
    }
    releaseClaim();
    return static_cast<int>(nSessionID);
}

bool CRecordAccess::ChooseFileName(const char* szPath, const char* szBase, const char* szExt,
                                   char* szOut, int nOutCap) {
    return ChooseFreeName(szBase, szExt, szOut, nOutCap, [this, szPath](const char* szCandidate) {
        // The path as the file storage opens it.
        char szFullPath[1024];
        if (CFileSave::BuildFilePath(szPath, szCandidate, "", szFullPath, sizeof(szFullPath)) < 0)
            return false;  // a path the file storage refuses: its open fails
        if (nox::NPlatform::Current().PathExists(szFullPath)) return true;
        // A live session's name is taken in every folder: the stop's
        // catalogue updates find a recording's rows by its name.
        if (m_setClaimedNames.count(szCandidate) != 0) return true;
        NMutexGuard guard(&m_mutexSessionInfo);
        for (const auto& entry : m_mapSessionInfo) {
            if (std::strncmp(entry.second->szFileName, szCandidate,
                             sizeof(entry.second->szFileName)) == 0) {
                return true;
            }
        }
        return false;
    });
}

int CRecordAccess::StartRecord(uint32_t nSessionID, bool bNoTimeLimit) {
    const int nResult = m_pSessionMgr->StartSession(nSessionID, bNoTimeLimit);
    if (nResult == -1) RemoveSessionInfo(nSessionID);
    return nResult;
}

int CRecordAccess::StartRecord(uint32_t nSessionID) { return StartRecord(nSessionID, false); }

int CRecordAccess::StopRecord(uint32_t nSessionID) {
    std::unique_ptr<LocalRecordInfo> pInfo;
    {
        NMutexGuard guard(&m_mutexSessionInfo);
        auto it = m_mapSessionInfo.find(nSessionID);
        if (it != m_mapSessionInfo.end()) {
            pInfo = std::move(it->second);
            m_mapSessionInfo.erase(it);
        }
    }
    const int64_t nEndTime = nox::NTime::GetTime() / 1000;
    // The session is stopped first, so the catalogued length is the size of
    // the whole file, the bytes still queued at this call included.
    uint64_t nWritten = 0;
    const int nResult = m_pSessionMgr->StopSession(nSessionID, &nWritten);
    if (pInfo) {
        // The file is synced and closed by now: its row may point at it.
        NRefPtr<RecordStopSessionMsg> pMsg = new RecordStopSessionMsg(MSG_RECORD_STOP_SESSION);
        pMsg->stuInfo = *pInfo;
        pMsg->stuInfo.nEndTime = nEndTime;
        if (nResult == 0) pMsg->stuInfo.nLenth = static_cast<int64_t>(nWritten);
        m_pRowWriter->Post(pMsg.get());
    }
    return nResult;
}

int CRecordAccess::AppendAlarmRecord(uint32_t nSessionID, int nAlarmType,
                                     const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    NRefPtr<RecordAppendSessionMsg> pMsg = new RecordAppendSessionMsg(MSG_RECORD_APPEND_SESSION);
    LocalRecordInfo& stuInfo = pMsg->stuInfo;
    {
        NMutexGuard guard(&m_mutexSessionInfo);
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

int CRecordAccess::RemoveSessionInfo(uint32_t nSessionID) {
    NMutexGuard guard(&m_mutexSessionInfo);
    m_mapSessionInfo.erase(nSessionID);
    return 0;
}

std::string CRecordAccess::GetRecordFilePath(uint32_t nSessionID) {
    NMutexGuard guard(&m_mutexSessionInfo);
    auto it = m_mapSessionInfo.find(nSessionID);
    if (it == m_mapSessionInfo.end()) return std::string();
    // The path the file was opened under.
    return CFileSave::JoinPath(it->second->szFilePath, it->second->szFileName);
}

int CRecordAccess::Uninit() {
    if (IsHandlerThread()) {
        // From a listener callback: the notices still queued are handled
        // here, and no listener is called again.
        ClearListeners();
    }
    StopAllRecords();
    DrainQueue();
    m_pRowWriter->Finish();
    Stop();
    ClearListeners();
    m_pRecordCatalogue.store(nullptr);
    m_pDBHandler.store(nullptr);
    NMutexGuard guard(&m_mutexFileSave);
    delete m_pFileSave;
    m_pFileSave = nullptr;
    return 0;
}

FILE* CRecordAccess::OpenFile(const char* szFolder, const char* szName) {
    NMutexGuard guard(&m_mutexFileSave);
    if (!m_pFileSave) return nullptr;
    return m_pFileSave->OpenFile(szFolder, szName, 0);
}

void CRecordAccess::GetWidePath(const char* szFolder, const char* szName, char* szOut,
                                int nOutLen, unsigned char* pBuf, int nBufLen) {
    NMutexGuard guard(&m_mutexFileSave);
    if (!m_pFileSave) return;
    m_pFileSave->GetWidePath(szFolder, szName, szOut, nOutLen, pBuf, nBufLen, 0);
}

}  // namespace ZNT
