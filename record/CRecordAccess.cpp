#include "record/CRecordAccess.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "base/NTime.h"
#include "file/FileNaming.h"
#include "record/RecordMessages.h"

namespace ZNT {

using nox::NRefPtr;
using nox::NStr;

namespace {

const int kMaxIdleSessions = 5;
// The component's one timer: status ticks and the rows' retries.
const int kTickMs = 1000;
// How long a shut-down waits for the catalogue to take the rows.
const int kFinishRowsMs = 1000;

const char* Extension(int nProvider) {
    switch (nProvider) {
        case 1: return ".kvr";
        case 2: return ".kvq";
        default: return nullptr;
    }
}

}  // namespace

CRecordAccess::CRecordAccess()
    : NMessageQueueTpl<CRecordAccess>(1, 1024),
      m_ticker(kTickMs),
      m_sessions(CRecordSessionCatalogue::kMaxHeld, &m_ticker) {
    m_pSessionMgr = new CRecordSessionMgr(kMaxIdleSessions, &m_ticker);
    // Every report of the manager and its sessions comes back here.
    m_pSessionMgr->SetListener(static_cast<IRecordAccessListen*>(this));
    // Each tick's durable lengths reach the notes, where recovery after a
    // power cut finds them.
    m_pSessionMgr->SetDurableSink(
        [this](const std::vector<std::pair<uint32_t, uint64_t>>& sizes) {
            m_sessions.RecordDurable(sizes);
        });
    // Stop and alarm rows travel through the row writer, never this queue.
    RegisterMsgHandler(MSG_RECORD_NOTICE, &CRecordAccess::OnRecordNotice);
    Start();
}

CRecordAccess::~CRecordAccess() {
    ShutDown();
    // Joins the session threads and leaves the ticker; a report they make
    // meanwhile finds the queue stopped and is dropped.
    m_pSessionMgr.reset();
}

void CRecordAccess::ShutDown() {
    if (IsHandlerThread()) {
        // From a listener callback: the notices still queued are handled
        // here, and no listener is called again.
        m_listeners.Clear();
    }
    // What still records is catalogued as a stop would; then the notices and
    // rows asked for so far are handled.
    StopAllRecords();
    DrainQueue();
    // What the catalogue has not taken by then stays in the durable record
    // for the next Init.
    m_sessions.FinishRows(kFinishRowsMs);
    Stop();
    m_listeners.Clear();
}

bool CRecordAccess::WaitIdle() {
    const uint64_t nRows = m_sessions.LastPosted();
    const bool bDrained = NMessageQueueTpl<CRecordAccess>::WaitIdle();
    m_sessions.WaitWritten(nRows);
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
    const std::vector<uint32_t> vecSessionID = m_sessions.SessionIDs();
    if (vecSessionID.size() <= 1) {
        for (uint32_t nSessionID : vecSessionID) StopRecord(nSessionID);
        return;
    }
    // Side by side: each stop drains, syncs and closes its own file.
    std::vector<std::thread> vecStop;
    vecStop.reserve(vecSessionID.size());
    for (uint32_t nSessionID : vecSessionID)
        vecStop.emplace_back([this, nSessionID] { StopRecord(nSessionID); });
    for (std::thread& stop : vecStop) stop.join();
}

std::unique_ptr<LocalRecordInfo> CRecordAccess::ForgetSession(uint32_t nSessionID) {
    std::unique_ptr<LocalRecordInfo> pInfo = m_sessions.Take(nSessionID);
    if (pInfo) m_namer.Release(pInfo->szFileName);
    return pInfo;
}

int CRecordAccess::Init(const char* szDBPath, const char* szDBName) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    if (!pDBHandler) return -1;
    return pDBHandler->Init(szDBPath, szDBName, nullptr);
}

int CRecordAccess::SetDBHandler(IDBHandler* pDBHandler) {
    m_sessions.SetHandler(pDBHandler);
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
    CRecordSessionCatalogue::SetAlarmFields(&alarm, nAlarmType, szAlarmDevId, nAlarmOccurTime);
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
                       kRecordTitleCap, nStreamType, fileTime);

    std::unique_ptr<LocalRecordInfo> pInfo(new LocalRecordInfo);
    if (pAlarm) *pInfo = *pAlarm;
    pInfo->nProvider = nProvider;
    NStr::strcpy_x(pInfo->szChnlID, sizeof(pInfo->szChnlID), szChnlID);
    NStr::strcpy_x(pInfo->szFilePath, sizeof(pInfo->szFilePath), szPath);
    NStr::strcpy_x(pInfo->szChnlTitle, sizeof(pInfo->szChnlTitle), strChnlName.c_str());
    NStr::strcpy_x(pInfo->szDevID, sizeof(pInfo->szDevID), GetDevIdByChnlId(szChnlID).c_str());
    NStr::strcpy_x(pInfo->szDevTitle, sizeof(pInfo->szDevTitle), strDevName.c_str());

    // Chosen into the record itself: the name released at the stop is the
    // name claimed.
    char* szFileName = pInfo->szFileName;
    pInfo->nStartTime = nox::NTime::GetTime() / 1000;
    FILE* pFile = nullptr;
    // A name whose file another process made since the choice is left to it
    // (its file exists now, so the next choice passes it by).
    for (int nTry = 0; nTry < kMaxNameCounter && !pFile; ++nTry) {
        if (!m_namer.Claim(szPath, szBaseName, szExt, szFileName, sizeof(pInfo->szFileName)))
            return -1;
        // Before the file: a crash from here on leaves a note that the next
        // start completes, or drops when the file was never made.
        m_sessions.AddNote(*pInfo);
        const int nCreated = m_namer.CreateNewFile(szPath, szFileName, &pFile);
        if (nCreated == 0) break;
        m_namer.Release(szFileName);
        m_sessions.DropNote(*pInfo);
        if (nCreated != -1) return -1;
    }
    if (!pFile) return -1;

    const uint32_t nSessionID =
        m_pSessionMgr->CreateSession(nStreamID, pFile, nUserData);
    if (nSessionID == 0) {
        nox::NPlatform::Current().CloseFile(pFile);
        m_namer.Release(szFileName);
        m_sessions.DropNote(*pInfo);
        return 0;
    }
    // The name stays claimed until the record leaves the catalogue.
    m_sessions.Add(nSessionID, std::move(pInfo));
    return static_cast<int>(nSessionID);
}

int CRecordAccess::StartRecord(uint32_t nSessionID, bool bNoTimeLimit) {
    const int nResult = m_pSessionMgr->StartSession(nSessionID, bNoTimeLimit);
    if (nResult == -1) ForgetSession(nSessionID);
    return nResult;
}

int CRecordAccess::StartRecord(uint32_t nSessionID) { return StartRecord(nSessionID, false); }

int CRecordAccess::StopRecord(uint32_t nSessionID) {
    std::unique_ptr<LocalRecordInfo> pInfo = ForgetSession(nSessionID);
    const int64_t nEndTime = nox::NTime::GetTime() / 1000;
    // The session is stopped first, so the catalogued length is the size of
    // the whole file, the bytes still queued at this call included.
    uint64_t nWritten = 0;
    const int nResult = m_pSessionMgr->StopSession(nSessionID, &nWritten);
    if (pInfo) {
        // The file is synced and closed by now: its row may point at it.
        pInfo->nEndTime = nEndTime;
        if (nResult == 0) pInfo->nLenth = static_cast<int64_t>(nWritten);
        m_sessions.PostStop(*pInfo);
    }
    return nResult;
}

int CRecordAccess::AppendAlarmRecord(uint32_t nSessionID, int nAlarmType,
                                     const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    return m_sessions.PostAlarm(nSessionID, nAlarmType, szAlarmDevId, nAlarmOccurTime);
}

std::string CRecordAccess::GetRecordFilePath(uint32_t nSessionID) {
    // The path the file was opened under.
    return m_sessions.GetFilePath(nSessionID);
}

int CRecordAccess::Uninit() {
    ShutDown();
    m_sessions.SetHandler(nullptr);
    m_namer.Close();
    return 0;
}

FILE* CRecordAccess::OpenFile(const char* szFolder, const char* szName) {
    return m_namer.OpenFile(szFolder, szName);
}

void CRecordAccess::GetWidePath(const char* szFolder, const char* szName, char* szOut,
                                int nOutLen, unsigned char* pBuf, int nBufLen) {
    m_namer.GetWidePath(szFolder, szName, szOut, nOutLen, pBuf, nBufLen);
}

int CRecordAccess::AddListener(IRecordAccessListen* pListener, uint64_t nUserData) {
    return m_listeners.Add(pListener, nUserData);
}

int CRecordAccess::RemoveListener(IRecordAccessListen* pListener) {
    return m_listeners.Remove(pListener);
}

int CRecordAccess::EnableStatusReport(uint32_t nSessionID) {
    m_pSessionMgr->SetStatusReport(nSessionID, true);
    return 0;
}

int CRecordAccess::DisableStatusReport(uint32_t nSessionID) {
    m_pSessionMgr->SetStatusReport(nSessionID, false);
    return 0;
}

int CRecordAccess::GetRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) {
    return m_pSessionMgr->GetSessionStatus(nSessionID, pRecordStatus);
}

int CRecordAccess::OnRecordStatus(uint32_t, RecordStatus* pRecordStatus) {
    if (!pRecordStatus) return -1;
    NRefPtr<RecordNoticeMsg> pMsg = new RecordNoticeMsg(MSG_RECORD_NOTICE, *pRecordStatus);
    return PushMsg(pMsg.get());
}

int CRecordAccess::OnRecordResult(uint32_t, RecordResult* pRecordResult) {
    if (!pRecordResult) return -1;
    // A result type no listener could tell from a status.
    if (pRecordResult->nResultType > static_cast<uint32_t>(RECORD_RESULT_NO_FILE)) return -1;
    NRefPtr<RecordNoticeMsg> pMsg =
        new RecordNoticeMsg(MSG_RECORD_NOTICE, static_cast<int>(pRecordResult->nResultType));
    pMsg->nSessionID = pRecordResult->nSessionID;
    pMsg->nStreamID = pRecordResult->nStreamID;
    pMsg->nUserData = pRecordResult->nUserData;
    pMsg->nResultType = pRecordResult->nResultType;
    return PushMsg(pMsg.get());
}

void CRecordAccess::OnRecordNotice(nox::NMessage* pMsg) {
    const RecordNoticeMsg* pNotice = static_cast<const RecordNoticeMsg*>(pMsg);
    if (pNotice->subStatusType == RECORD_NOTICE_STATUS) {
        m_listeners.DeliverStatus(pNotice->Status());
    } else if (pNotice->subStatusType >= RECORD_RESULT_TIME_LIMIT &&
               pNotice->subStatusType <= RECORD_RESULT_NO_FILE) {
        RecordResult result{};
        result.nSessionID = pNotice->nSessionID;
        result.nStreamID = pNotice->nStreamID;
        result.nUserData = pNotice->nUserData;
        result.nResultType = pNotice->nResultType;
        m_listeners.DeliverResult(result);
    }
}

int CRecordAccess::AddRecordInfo(LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->AddRecordInfo(pInfo) : -1;
}

int CRecordAccess::QueryRecordInfo(RecordQueryParam* pParam,
                                   std::map<int, LocalRecordInfo>* pResult) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->QueryRecordInfo(pParam, pResult) : -1;
}

int CRecordAccess::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType,
                                        const char* szAlarmDevId,
                                        std::list<LocalRecordInfo>* pResult) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler
               ? pDBHandler->QueryAlarmRecordInfo(nAlarmOccurTime, nAlarmType, szAlarmDevId,
                                                  pResult)
               : -1;
}

int CRecordAccess::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->QueryRecordInfoByID(nID, pInfo) : -1;
}

int CRecordAccess::DeleteRecordInfoByID(int nID) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->DeleteRecordInfoByID(nID) : -1;
}

int CRecordAccess::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                         std::list<std::string>* pDeletedFiles) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->DeleteRecordInfoByDev(nDevID, bDelFile, pDeletedFiles) : -1;
}

int CRecordAccess::UpdateRecordPath(LocalRecordInfo* pInfo) {
    IDBHandler* pDBHandler = m_sessions.Handler();
    return pDBHandler ? pDBHandler->UpdateRecordPath(pInfo) : -1;
}

}  // namespace ZNT
