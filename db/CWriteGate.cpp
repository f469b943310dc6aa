/*
 * Ties SQLite's busy, commit and rollback callbacks to one shared gate. A busy call stamps its
 * wait and sleeps one short step in WaitStep. Released raises a counter under m_mutex and wakes
 * the sleepers, and a commit or rollback ends the wait and wakes LetWaitersIn. WaitingSinceMs
 * reads only the two atomics, so it takes no lock.
 */
#include "db/CWriteGate.h"

#include <algorithm>
#include <chrono>

#include "base/NClock.h"

namespace ZNT {

void CWriteGate::Attach(sqlite3* pDB, int nTimeoutMs) {
    if (!pDB) return;
    // Asked before m_mutex is taken: SQLite's calls into the gate hold the
    // connection's mutex and then take m_mutex, never the other way round.
    const bool bReadOnly = sqlite3_db_readonly(pDB, "main") == 1;
    // SQLite keeps this pointer as callback data, so it must stay valid; a std::list does not move
    // its elements when others are added.
    Waiter* pWaiter = nullptr;
    {
        nox::NLockGuard lock(&m_mutex);
        for (Waiter& w : m_lstWaiters) {
            if (w.pDB == pDB) pWaiter = &w;
        }
        if (!pWaiter) {
            m_lstWaiters.emplace_back();
            pWaiter = &m_lstWaiters.back();
            pWaiter->pGate = this;
            pWaiter->pDB = pDB;
        }
        // Atomic because OnBusy reads it without m_mutex, perhaps while another thread attaches
        // the same connection again.
        pWaiter->nTimeoutMs.store(nTimeoutMs);
        StateOf(*pWaiter).bReadOnly = bReadOnly;
    }
    sqlite3_busy_handler(pDB, &CWriteGate::OnBusy, pWaiter);
    sqlite3_commit_hook(pDB, &CWriteGate::OnCommit, pWaiter);
    sqlite3_rollback_hook(pDB, &CWriteGate::OnRollback, pWaiter);
}

int64_t CWriteGate::WaitingSinceMs() const {
    const int64_t nStart = m_nWaitStartMs.load();
    // kNoWait is half of INT64_MIN so that this subtraction cannot overflow; the huge difference
    // then reads as stale and gives -1.
    if (nox::NClock::System().MonoMs() - m_nLastWaitMs.load() > kFreshMs) return -1;
    return nStart;
}

void CWriteGate::Acquired() { m_nLastWaitMs.store(kNoWait); }

void CWriteGate::Released() {
    m_nLastWaitMs.store(kNoWait);
    {
        nox::NLockGuard lock(&m_mutex);
        // A counter rather than a flag: each sleeper compares it with the value it saw itself, so
        // nobody has to reset it.
        ++m_nReleases;
    }
    m_cond.notify_all();
}

int CWriteGate::OnBusy(void* pWaiter, int nCount) {
    Waiter* w = static_cast<Waiter*>(pWaiter);
    const int64_t nNow = nox::NClock::System().MonoMs();
    // SQLite passes 0 on the first call for a lock, so later calls measure from the same start.
    // With a timeout of 500 and a start at 1000, the call at 1500 has 0 left and gives up.
    if (nCount == 0) w->nStartMs = nNow;
    const int64_t nLeft = w->nTimeoutMs.load() - (nNow - w->nStartMs);
    if (nLeft <= 0) {
        EndWait(w);
        // Zero tells SQLite to stop trying, and the statement fails as busy; 1 asks for another
        // try.
        return 0;
    }
    {
        // This block must end before WaitStep, which takes m_mutex itself.
        nox::NLockGuard lock(&w->pGate->m_mutex);
        w->state.bWaiting = true;
        w->state.nLastBusyMs = nNow;
    }
    w->pGate->m_nWaitStartMs.store(w->nStartMs);
    w->pGate->m_nLastWaitMs.store(nNow);
    w->pGate->WaitStep(static_cast<int>(std::min<int64_t>(kStepMs, nLeft)));
    return 1;
}

int CWriteGate::OnCommit(void* pWaiter) {
    EndWait(static_cast<Waiter*>(pWaiter));
    return 0;  // the commit goes on
}

void CWriteGate::OnRollback(void* pWaiter) { EndWait(static_cast<Waiter*>(pWaiter)); }

void CWriteGate::EndWait(Waiter* pWaiter) {
    {
        nox::NLockGuard lock(&pWaiter->pGate->m_mutex);
        // Commits and rollbacks that never waited leave here, without waking LetWaitersIn.
        if (!pWaiter->state.bWaiting) return;
        pWaiter->state.bWaiting = false;
    }
    pWaiter->pGate->m_condEnded.notify_all();
}

void CWriteGate::LetWaitersIn(int nMaxMs) {
    nox::NLockGuard lock(&m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMs);
    // Checked before the first sleep and after each wake, so a wait that ended earlier or a
    // spurious wake does no harm. A stamp that goes stale wakes nobody; that is noticed at the
    // next wake or the deadline ends the loop.
    while (!AllWritersIn()) {
        if (m_condEnded.wait_until(lock.Native(), deadline) == std::cv_status::timeout) break;
    }
}

bool CWriteGate::AllWritersIn() {
    // A writer that got past its wait without ending a transaction (a
    // statement refused after its lock) stops counting once its stamp is
    // stale.
    const int64_t nNow = nox::NClock::System().MonoMs();
    for (Waiter& w : m_lstWaiters) {
        const WaitState& state = StateOf(w);
        if (state.bWaiting && !state.bReadOnly && nNow - state.nLastBusyMs <= kFreshMs)
            return false;
    }
    return true;
}

CWriteGate::WaitState& CWriteGate::StateOf(Waiter& w) { return w.state; }

void CWriteGate::WaitStep(int nMs) {
    nox::NLockGuard lock(&m_mutex);
    // A release just before this read goes unseen and costs at most one step of nMs.
    const uint64_t nSeen = m_nReleases;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (m_nReleases == nSeen) {
        if (m_cond.wait_until(lock.Native(), deadline) == std::cv_status::timeout) break;
    }
}

}  // namespace ZNT
