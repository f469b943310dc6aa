/*
 * Shares one timer among several handlers: the first Join creates and starts it, Fire passes its
 * ticks on, and the last Leave destroys it. m_lock covers the list, the timer id and the handler
 * being called, but is released around a handler's call, so a handler may join or leave from
 * inside it. Leave and Fire meet over m_pCalling: a handler leaving from another thread waits
 * until its running call has returned.
 */
#include "NTicker.h"

#include <algorithm>

namespace nox {

NTicker::NTicker(int nPeriodMs, NClock* pClock)
    : m_nPeriodMs(std::max(nPeriodMs, 1)), m_relay(this), m_timerMgr(pClock) {}

bool NTicker::IsJoined(const NTimerHandler* pHandler) const {
    return std::any_of(m_vecJoined.begin(), m_vecJoined.end(),
                       [pHandler](const std::pair<NTimerHandler*, int>& entry) {
                           return entry.first == pHandler;
                       });
}

uint32_t NTicker::Join(NTimerHandler* pHandler, bool bRestart) {
    if (!pHandler) return NTimerMgr::kInvalidTimer;
    NLockGuard lock(&m_lock);
    auto it = std::find_if(m_vecJoined.begin(), m_vecJoined.end(),
                           [pHandler](const std::pair<NTimerHandler*, int>& entry) {
                               return entry.first == pHandler;
                           });
    if (it == m_vecJoined.end()) {
        m_vecJoined.emplace_back(pHandler, 1);
    } else {
        ++it->second;
    }
    // The id doubles as the running flag: the last Leave sets it back to kInvalidTimer, and the
    // next Join makes a new timer.
    if (m_nTimerID == NTimerMgr::kInvalidTimer) {
        m_nTimerID = m_timerMgr.CreateTimer(&m_relay);
        m_timerMgr.StartTimer(m_nTimerID, m_nPeriodMs);
    } else if (bRestart) {
        m_timerMgr.StartTimer(m_nTimerID, m_nPeriodMs);
    }
    return m_nTimerID;
}

void NTicker::Leave(NTimerHandler* pHandler) {
    uint32_t nTimerToDestroy = NTimerMgr::kInvalidTimer;
    {
        NLockGuard lock(&m_lock);
        auto it = std::find_if(m_vecJoined.begin(), m_vecJoined.end(),
                               [pHandler](const std::pair<NTimerHandler*, int>& entry) {
                                   return entry.first == pHandler;
                               });
        if (it == m_vecJoined.end()) return;
        if (--it->second > 0) return;
        m_vecJoined.erase(it);
        // On the ticking thread the wait is left out: a handler leaving from inside its own call
        // would wait for itself.
        if (m_callThread != std::this_thread::get_id()) {
            while (m_pCalling == pHandler) m_condCallEnded.wait(lock.Native());
        }
        // Tested after the wait, which releases m_lock: a Join made meanwhile keeps the timer. The
        // swap clears m_nTimerID at once, so Fire drops a late tick.
        if (m_vecJoined.empty()) std::swap(nTimerToDestroy, m_nTimerID);
    }
    // With m_lock released: the destruction waits for a tick in progress,
    // which takes it.
    if (nTimerToDestroy != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerToDestroy);
}

void NTicker::Fire(uint32_t nTimerID) {
    NLockGuard lock(&m_lock);
    // A tick of a timer stopped meanwhile (its last handler left).
    if (nTimerID != m_nTimerID) return;
    m_callThread = std::this_thread::get_id();
    // A copy, since a Join or Leave while m_lock is released can invalidate iterators into
    // m_vecJoined. A handler that joins during the tick is not in it and waits for the next.
    std::vector<NTimerHandler*> vecCall;
    vecCall.reserve(m_vecJoined.size());
    for (const auto& entry : m_vecJoined) vecCall.push_back(entry.first);
    for (NTimerHandler* pHandler : vecCall) {
        // One that left before its turn is skipped.
        if (!IsJoined(pHandler)) continue;
        m_pCalling = pHandler;
        lock.Unlock();
        pHandler->OnTimer(nTimerID);
        lock.Lock();
        m_pCalling = nullptr;
        m_condCallEnded.notify_all();
    }
}

}  // namespace nox
