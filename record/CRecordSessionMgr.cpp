#include "record/CRecordSessionMgr.h"

#include <new>

#include "base/NTime.h"
#include "record/CRecordSession.h"

namespace ZNT {

using nox::NMutexGuard;
using nox::NTimerMgr;

CRecordSessionMgr::CRecordSessionMgr(int nMaxIdle)
    : m_pListener(nullptr),
      m_nMaxDuration(0),
      m_nNextSessionID(1),
      m_nMaxIdle(nMaxIdle < 0 ? 0 : nMaxIdle),
      m_nTimerID(NTimerMgr::kInvalidTimer) {}

CRecordSessionMgr::~CRecordSessionMgr() {
    DestroyAllSessions();
    ClearListener();
}

CRecordSession* CRecordSessionMgr::FindSession(uint32_t nSessionID) {
    NMutexGuard guard(&m_mutex);
    auto it = m_mapSession.find(nSessionID);
    return it == m_mapSession.end() ? nullptr : it->second;
}

uint32_t CRecordSessionMgr::CreateSession(uint32_t nStreamID, FILE* pFile, uint64_t nUserData,
                                          uint32_t nProvider) {
    NMutexGuard guard(&m_mutex);
    uint32_t nSessionID = m_nNextSessionID++;
    if (m_nNextSessionID == 0) m_nNextSessionID = 1;  // 0 means "no session"

    CRecordSession* pSession = nullptr;
    if (m_lstIdle.empty()) {
        pSession = new (std::nothrow) CRecordSession;
        if (!pSession) return 0;
        pSession->SetListener(m_pListener);
    } else {
        pSession = m_lstIdle.front();
        m_lstIdle.pop_front();
    }
    pSession->Init(nSessionID, nStreamID, pFile, nUserData, nProvider);
    m_mapSession[nSessionID] = pSession;
    // Init without a file leaves the session's stream id 0: indexed as it is.
    m_mapStreamSession[{pSession->GetStreamID(), nSessionID}] = pSession;
    return nSessionID;
}

int CRecordSessionMgr::StartSession(uint32_t nSessionID, bool bNoTimeLimit) {
    // Held throughout, so that a StopSession on another thread cannot delete
    // the session between the look-up and the start.
    NMutexGuard guard(&m_mutex);
    CRecordSession* pSession = FindSession(nSessionID);
    if (!pSession) return -1;
    if (pSession->IsRecording()) return 0;
    pSession->SetNoTimeLimit(bNoTimeLimit);
    if (!m_mapSession.empty() && m_nTimerID == NTimerMgr::kInvalidTimer) {
        m_nTimerID = m_timerMgr.CreateTimer(this);
        m_timerMgr.StartTimer(m_nTimerID, 1000);
    }
    pSession->BeginRecord(true, nox::NTime::GetTick());
    return 0;
}

int CRecordSessionMgr::StopSession(uint32_t nSessionID, uint64_t* pnWritten) {
    int nResult = -1;
    uint32_t nTimerToDestroy = NTimerMgr::kInvalidTimer;
    {
        NMutexGuard guard(&m_mutex);
        auto it = m_mapSession.find(nSessionID);
        if (it != m_mapSession.end()) {
            nResult = 0;
            CRecordSession* pSession = it->second;
            // Before the stop: the reset clears the session's stream id.
            m_mapStreamSession.erase({pSession->GetStreamID(), nSessionID});
            pSession->StopThread(false, pnWritten);
            if (static_cast<int>(m_lstIdle.size()) >= m_nMaxIdle) {
                delete pSession;
            } else {
                m_lstIdle.push_back(pSession);
            }
            m_mapSession.erase(it);
        }
        // The id is taken out under the lock, so a StartSession racing with
        // this stop makes a timer of its own instead of losing this one.
        if (m_mapSession.empty()) {
            nTimerToDestroy = m_nTimerID;
            m_nTimerID = NTimerMgr::kInvalidTimer;
        }
    }
    // Outside the lock: a tick waiting for m_mutex must not hold this up.
    if (nTimerToDestroy != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerToDestroy);
    return nResult;
}

void CRecordSessionMgr::SetMaxDuration(uint32_t nSeconds) {
    NMutexGuard guard(&m_mutex);
    m_nMaxDuration = nSeconds;
}

int CRecordSessionMgr::SetStatusReport(uint32_t nSessionID, bool bReport) {
    NMutexGuard guard(&m_mutex);
    CRecordSession* pSession = FindSession(nSessionID);
    if (!pSession) return -1;
    pSession->SetStatusReport(bReport);
    return 0;
}

int CRecordSessionMgr::GetSessionStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) {
    if (!pRecordStatus) return -1;
    NMutexGuard guard(&m_mutex);
    CRecordSession* pSession = FindSession(nSessionID);
    if (!pSession) return -1;
    pRecordStatus->nStreamID = pSession->GetStreamID();
    pRecordStatus->nSessionID = pSession->GetSessionID();
    pRecordStatus->nRecordSeconds = pSession->GetRecordSeconds();
    pRecordStatus->nRecordSize = pSession->GetRecordSize();
    return 0;
}

int CRecordSessionMgr::SetListener(IRecordAccessListen* pListener) {
    NMutexGuard guard(&m_mutex);
    m_pListener = pListener;
    return 0;
}

void CRecordSessionMgr::ClearListener() {
    NMutexGuard guard(&m_mutex);
    m_pListener = nullptr;
}

int CRecordSessionMgr::InputData(uint32_t nStreamID, const uint8_t* pData, uint32_t nLen) {
    NMutexGuard guard(&m_mutex);
    // Session ids start at 1: the stream's first entry is its lowest id.
    auto it = m_mapStreamSession.lower_bound({nStreamID, 0u});
    if (it == m_mapStreamSession.end() || it->first.first != nStreamID) return 0;
    CRecordSession* pSession = it->second;
    if (nLen >= 1 && pSession->IsRecording()) pSession->InputData(pData, nLen);
    return 0;
}

void CRecordSessionMgr::OnTimer(uint32_t) {
    NMutexGuard guard(&m_mutex);
    for (auto& entry : m_mapSession) {
        CRecordSession* pSession = entry.second;
        if (!pSession->IsRecording()) continue;
        pSession->UpdateTick(nox::NTime::GetTick());
        if (pSession->GetStatusReport() && m_pListener) {
            RecordStatus status{};
            status.nSessionID = pSession->GetSessionID();
            status.nStreamID = pSession->GetStreamID();
            status.nRecordSeconds = pSession->GetRecordSeconds();
            status.nRecordSize = pSession->GetRecordSize();
            status.nUserData = pSession->GetUserData();
            m_pListener->OnRecordStatus(status.nSessionID, &status);
        }
        if (!pSession->IsNoTimeLimit() && pSession->GetRecordSeconds() >= m_nMaxDuration) {
            pSession->SetRecording(false);
            if (m_pListener) {
                RecordResult result{};
                result.nSessionID = pSession->GetSessionID();
                result.nStreamID = pSession->GetStreamID();
                result.nUserData = pSession->GetUserData();
                result.nResultType = RECORD_RESULT_TIME_LIMIT;
                m_pListener->OnRecordResult(result.nSessionID, &result);
            }
        }
    }
}

uint32_t CRecordSessionMgr::GetTimerID() {
    NMutexGuard guard(&m_mutex);
    return m_nTimerID;
}

size_t CRecordSessionMgr::GetIdleCount() {
    NMutexGuard guard(&m_mutex);
    return m_lstIdle.size();
}

void CRecordSessionMgr::DestroyAllSessions() {
    uint32_t nTimerToDestroy = NTimerMgr::kInvalidTimer;
    {
        NMutexGuard guard(&m_mutex);
        for (auto& entry : m_mapSession) {
            entry.second->StopThread(true);
            delete entry.second;
        }
        m_mapSession.clear();
        m_mapStreamSession.clear();
        for (CRecordSession* pSession : m_lstIdle) delete pSession;
        m_lstIdle.clear();
        nTimerToDestroy = m_nTimerID;
        m_nTimerID = NTimerMgr::kInvalidTimer;
    }
    if (nTimerToDestroy != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerToDestroy);
}

}  // namespace ZNT
