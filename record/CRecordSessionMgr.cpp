#include "record/CRecordSessionMgr.h"

#include <new>

#include "base/NTime.h"
#include "record/CRecordSession.h"

namespace ZNT {

using nox::NLockGuard;
using nox::NTimerMgr;

namespace {
const int kTickMs = 1000;
}  // namespace

CRecordSessionMgr::CRecordSessionMgr(int nMaxIdle, nox::NTicker* pTicker)
    : m_pListener(nullptr),
      m_nMaxDuration(0),
      m_nNextSessionID(1),
      m_nTimerID(NTimerMgr::kInvalidTimer),
      m_nMaxIdle(nMaxIdle < 0 ? 0 : nMaxIdle),
      m_pOwnTicker(pTicker ? nullptr : new nox::NTicker(kTickMs)),
      m_pTicker(pTicker ? pTicker : m_pOwnTicker.get()) {}

CRecordSessionMgr::~CRecordSessionMgr() {
    DestroyAllSessions();
    ClearListener();
}

CRecordSession* CRecordSessionMgr::FindSessionLocked(uint32_t nSessionID) {
    auto it = m_mapSession.find(nSessionID);
    return it == m_mapSession.end() ? nullptr : it->second.get();
}

uint32_t CRecordSessionMgr::CreateSession(uint32_t nStreamID, FILE* pFile, uint64_t nUserData) {
    NLockGuard guard(&m_mutex);
    uint32_t nSessionID = m_nNextSessionID++;
    if (m_nNextSessionID == 0) m_nNextSessionID = 1;  // 0 means "no session"

    SessionRef pSession;
    if (m_lstIdle.empty()) {
        pSession = new (std::nothrow) CRecordSession;
        if (!pSession) return 0;
        pSession->SetListener(m_pListener);
    } else {
        pSession = m_lstIdle.front();
        m_lstIdle.pop_front();
    }
    pSession->Init(nSessionID, nStreamID, pFile, nUserData);
    m_mapSession[nSessionID] = pSession;
    // Init without a file leaves the session's stream id 0: indexed as it is.
    m_index.Add(pSession->Snapshot().nStreamID, nSessionID, pSession.get());
    return nSessionID;
}

int CRecordSessionMgr::StartSession(uint32_t nSessionID, bool bNoTimeLimit) {
    // Held throughout, so that a StopSession on another thread cannot delete
    // the session between the look-up and the start.
    NLockGuard guard(&m_mutex);
    CRecordSession* pSession = FindSessionLocked(nSessionID);
    if (!pSession) return -1;
    if (pSession->Snapshot().bRecording) return 0;
    pSession->SetNoTimeLimit(bNoTimeLimit);
    // The seconds count from this start: the ticks come whole seconds after
    // it, whoever else the ticker serves.
    if (!m_mapSession.empty() && m_nTimerID == NTimerMgr::kInvalidTimer)
        m_nTimerID = m_pTicker->Join(this, true);
    pSession->BeginRecord(nox::NTime::GetTick());
    pSession->Start();
    return 0;
}

int CRecordSessionMgr::StopSession(uint32_t nSessionID, uint64_t* pnWritten) {
    SessionRef pSession;
    bool bLeave = false;
    {
        NLockGuard guard(&m_mutex);
        auto it = m_mapSession.find(nSessionID);
        if (it != m_mapSession.end()) {
            pSession = it->second;
            // Before the stop: the reset clears the session's stream id.
            m_index.Remove(pSession->Snapshot().nStreamID, nSessionID);
            m_mapSession.erase(it);
            // A stream-data call that found the session before this waits for
            // the session's lock and then finds it closed.
            pSession->EndIntake();
        }
        // The id is taken out under the lock, so a StartSession racing with
        // this stop joins again (joins are counted) instead of losing the tick.
        if (m_mapSession.empty() && m_nTimerID != NTimerMgr::kInvalidTimer) {
            m_nTimerID = NTimerMgr::kInvalidTimer;
            bLeave = true;
        }
    }
    // Outside the lock: a tick waiting for m_mutex must not hold this up.
    if (bLeave) m_pTicker->Leave(this);
    if (!pSession) return -1;
    // The drain and the join, with m_mutex released: other sessions' data,
    // ticks, starts and stops go on meanwhile.
    pSession->StopThread(false, pnWritten);
    NLockGuard guard(&m_mutex);
    // A handle still held by a stream-data call keeps the object until that
    // call returns; reused, the session has a new id, which the call's does
    // not match.
    if (static_cast<int>(m_lstIdle.size()) < m_nMaxIdle) m_lstIdle.push_back(pSession);
    return 0;
}

void CRecordSessionMgr::SetMaxDuration(uint32_t nSeconds) {
    NLockGuard guard(&m_mutex);
    m_nMaxDuration = nSeconds;
}

int CRecordSessionMgr::SetStatusReport(uint32_t nSessionID, bool bReport) {
    NLockGuard guard(&m_mutex);
    CRecordSession* pSession = FindSessionLocked(nSessionID);
    if (!pSession) return -1;
    pSession->SetStatusReport(bReport);
    return 0;
}

int CRecordSessionMgr::GetSessionStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) {
    if (!pRecordStatus) return -1;
    const SessionRef pSession = m_index.FindSession(nSessionID);
    if (!pSession) return -1;
    const RecordSnapshot counters = pSession->Snapshot();
    pRecordStatus->nStreamID = counters.nStreamID;
    pRecordStatus->nSessionID = counters.nSessionID;
    pRecordStatus->nRecordSeconds = counters.nRecordSeconds;
    pRecordStatus->nRecordSize = counters.nRecordSize;
    return 0;
}

int CRecordSessionMgr::SetListener(IRecordAccessListen* pListener) {
    NLockGuard guard(&m_mutex);
    m_pListener = pListener;
    return 0;
}

void CRecordSessionMgr::ClearListener() {
    NLockGuard guard(&m_mutex);
    m_pListener = nullptr;
}

int CRecordSessionMgr::InputData(uint32_t nStreamID, const uint8_t* pData, uint32_t nLen) {
    if (nLen < 1) return 0;
    uint32_t nSessionID = 0;
    // The handle keeps the session alive through a concurrent stop; the copy
    // takes the session's lock only.
    const SessionRef pSession = m_index.FindStream(nStreamID, &nSessionID);
    if (!pSession) return 0;
    pSession->AcceptData(nSessionID, pData, nLen);
    return 0;
}

void CRecordSessionMgr::SetDurableSink(DurableSink fnSink) { m_fnDurable = std::move(fnSink); }

void CRecordSessionMgr::OnTimer(uint32_t) {
    std::vector<std::pair<uint32_t, uint64_t>> durable;
    {
        NLockGuard guard(&m_mutex);
        TickSessionsLocked(&durable);
    }
    // The durable record's sync is not made under m_mutex: starts and stops
    // do not wait for it.
    if (m_fnDurable && !durable.empty()) m_fnDurable(durable);
}

void CRecordSessionMgr::TickSessionsLocked(std::vector<std::pair<uint32_t, uint64_t>>* pDurable) {
    for (auto& entry : m_mapSession) {
        RecordTick tick{};
        if (!entry.second->Tick(nox::NTime::GetTick(), m_nMaxDuration, &tick)) continue;
        if (tick.nDurableSize > 0) pDurable->emplace_back(tick.nSessionID, tick.nDurableSize);
        // The tick's status goes on as it is, in the shape the host's
        // listeners receive.
        if (tick.bStatusReport && m_pListener) m_pListener->OnRecordStatus(tick.nSessionID, &tick);
        if (tick.bLimitReached && m_pListener) {
            RecordResult result{};
            result.nSessionID = tick.nSessionID;
            result.nStreamID = tick.nStreamID;
            result.nUserData = tick.nUserData;
            result.nResultType = RECORD_RESULT_TIME_LIMIT;
            m_pListener->OnRecordResult(result.nSessionID, &result);
        }
    }
}

uint32_t CRecordSessionMgr::GetTimerID() {
    NLockGuard guard(&m_mutex);
    return m_nTimerID;
}

size_t CRecordSessionMgr::GetIdleCount() {
    NLockGuard guard(&m_mutex);
    return m_lstIdle.size();
}

void CRecordSessionMgr::DestroyAllSessions() {
    bool bLeave = false;
    std::map<uint32_t, SessionRef> mapRunning;
    {
        NLockGuard guard(&m_mutex);
        mapRunning.swap(m_mapSession);
        m_index.Clear();
        for (auto& entry : mapRunning) entry.second->EndIntake();
        m_lstIdle.clear();
        bLeave = m_nTimerID != NTimerMgr::kInvalidTimer;
        m_nTimerID = NTimerMgr::kInvalidTimer;
    }
    if (bLeave) m_pTicker->Leave(this);
    // Each writes out its queue; the object goes with its last handle.
    for (auto& entry : mapRunning) entry.second->StopThread(true);
}

}  // namespace ZNT
