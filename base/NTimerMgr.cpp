/*
 * Runs periodic timers from one thread that scans the map for the earliest due timer, calls its
 * handler with m_mutex released, and sleeps until the next deadline when nothing is due.
 * StartTimer, DestroyTimer, SyncTo and the destructor wake it through m_cond. In the other
 * direction it signals m_condIdle after a callback or an idle scan, which is what DestroyTimer and
 * SyncTo wait for.
 */
#include "NTimerMgr.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

namespace nox {

NTimerMgr::NTimerMgr(NClock* pClock) : m_clock(pClock ? *pClock : NClock::Current()) {
    m_clock.AddWaiter(this);
}

NTimerMgr::~NTimerMgr() {
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        std::fputs("NTimerMgr destroyed from its own timer callback\n", stderr);
        std::terminate();
    }
    // Done before m_mutex is taken, since SyncTo and NextDeadline, through which the clock calls
    // in, lock it themselves.
    m_clock.RemoveWaiter(this);
    {
        NLockGuard lock(&m_mutex);
        m_bStop = true;
        m_mapTimer.clear();
    }
    m_cond.notify_all();
    m_condIdle.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

uint32_t NTimerMgr::CreateTimer(NTimerHandler* pHandler) {
    if (!pHandler) return kInvalidTimer;
    NLockGuard lock(&m_mutex);
    uint32_t id;
    // Id 0 stands for "no timer" in m_nFiringID and in the scan, so it is not handed out. After
    // 0xFFFFFFFE the counter goes back to 1, and ids still in the map are passed over.
    do {
        id = m_nNextID++;
        if (m_nNextID == kInvalidTimer) m_nNextID = 1;
    } while (id == 0 || id == kInvalidTimer || m_mapTimer.count(id));
    m_mapTimer[id].pHandler = pHandler;
    return id;
}

bool NTimerMgr::EnsureThread() {
    if (m_thread.joinable()) return true;
    try {
        // The caller holds m_mutex, so the new thread stops at its first lock until StartTimer has
        // finished.
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int NTimerMgr::StartTimer(uint32_t nTimerID, int nMs) {
    {
        NLockGuard lock(&m_mutex);
        auto it = m_mapTimer.find(nTimerID);
        if (it == m_mapTimer.end() || m_bStop) return -1;
        // At least 1, because a period of 0 marks a timer that was not started. Starting a running
        // timer again just replaces its period and deadline.
        it->second.nPeriodMs = std::max(nMs, 1);
        it->second.nDeadlineMs = m_clock.MonoMs() + it->second.nPeriodMs;
        if (!EnsureThread()) return -1;
    }
    m_cond.notify_all();
    return 0;
}

int NTimerMgr::DestroyTimer(uint32_t nTimerID) {
    NLockGuard lock(&m_mutex);
    if (m_mapTimer.erase(nTimerID) == 0) return -1;
    // A callback that destroys its own timer must not wait here, as m_nFiringID is cleared only
    // after it returns.
    if (std::this_thread::get_id() != m_threadId) {
        while (m_nFiringID == nTimerID) m_condIdle.wait(lock.Native());
    }
    lock.Unlock();
    m_cond.notify_all();
    return 0;
}

int64_t NTimerMgr::NextDeadline() {
    NLockGuard lock(&m_mutex);
    int64_t next = -1;
    for (const auto& entry : m_mapTimer) {
        const Timer& t = entry.second;
        if (t.nPeriodMs > 0 && (next < 0 || t.nDeadlineMs < next)) next = t.nDeadlineMs;
    }
    return next;
}

void NTimerMgr::SyncTo(int64_t nMonoMs) {
    NLockGuard lock(&m_mutex);
    // Without a thread no timer can fire, and on the manager's own thread the wait below would be
    // for itself.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_threadId) return;
    ++m_nWakeGen;
    m_cond.notify_all();
    // The thread must report a scan begun after this request; a time synced earlier could miss a
    // timer started since.
    const uint64_t gen = m_nWakeGen;
    while (!(m_bStop || (m_nSeenGen >= gen && m_nSyncedMs >= nMonoMs && m_nFiringID == 0))) {
        m_condIdle.wait(lock.Native());
    }
}

void NTimerMgr::ThreadMain() {
    NClock& clock = m_clock;
    NLockGuard lock(&m_mutex);
    m_threadId = std::this_thread::get_id();
    while (!m_bStop) {
        const uint64_t gen = m_nWakeGen;
        const int64_t now = clock.MonoMs();

        uint32_t dueID = 0;
        int64_t next = -1;
        for (auto& entry : m_mapTimer) {
            const Timer& t = entry.second;
            if (t.nPeriodMs <= 0) continue;
            // On equal deadlines the lower id wins, since the map is walked in id order and the
            // test is strict.
            if (t.nDeadlineMs <= now && (dueID == 0 || t.nDeadlineMs < m_mapTimer[dueID].nDeadlineMs))
                dueID = entry.first;
            if (next < 0 || t.nDeadlineMs < next) next = t.nDeadlineMs;
        }

        if (dueID != 0) {
            Timer& t = m_mapTimer[dueID];
            // Copied out because the callback may destroy its own timer, which leaves `t`
            // dangling.
            NTimerHandler* pHandler = t.pHandler;
            // Steps from the old deadline, not from now, so lateness does not add up: period 1000
            // and deadline 5000, fired at 5003, gives 6000. Fired at 8200, 6000 is already past
            // and the next becomes 9200.
            t.nDeadlineMs += t.nPeriodMs;
            // A clock that moved past several deadlines at once (a long
            // callback, a suspended machine) skips the missed ticks instead
            // of firing in a burst. A clock moved by hand stops at each
            // deadline and lets the manager catch up, so it never skips.
            if (t.nDeadlineMs <= now) t.nDeadlineMs = now + t.nPeriodMs;
            m_nFiringID = dueID;
            lock.Unlock();
            pHandler->OnTimer(dueID);
            lock.Lock();
            m_nFiringID = 0;
            m_condIdle.notify_all();
            continue;
        }

        // Reached only when the scan found nothing due at `now`, so SyncTo may take that time as
        // processed.
        m_nSyncedMs = now;
        m_nSeenGen = gen;
        m_condIdle.notify_all();
        if (m_nWakeGen != gen) continue;  // woken while scanning
        clock.WaitFor(m_cond, lock.Native(), next < 0 ? -1 : next - now);
    }
    m_condIdle.notify_all();
}

}  // namespace nox
