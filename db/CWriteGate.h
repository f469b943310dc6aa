#ifndef PICREC_DB_CWRITEGATE_H
#define PICREC_DB_CWRITEGATE_H

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>

#include "base/NLock.h"
#include "base/NThreadAnnotations.h"

namespace ZNT {

// How the handler's connections wait for a catalogue lock that another
// connection holds, and how the upkeep learns that they wait.
//
// SQLite's own busy wait sleeps ever longer (25 ms steps in its first 78 ms,
// then 50 and 100 ms), so a waiting insert may sleep far past the moment the
// lock came free, and the connection that holds the lock cannot tell that
// anyone waits. A connection attached here waits in steps of at most
// kStepMs, wakes at once when the upkeep ends a transaction, and stamps the
// time it last waited; the upkeep asks WaitingSinceMs between two rows and
// commits early for a writer that has waited a while.
//
// Waits count real time: the lock belongs to the file, whatever clock the
// process runs on. Any thread; the gate outlives every connection attached.
class CWriteGate {
public:
    // Longest sleep between two tries of a waiting connection (the system's
    // timer may make it longer: about 16 ms on Windows).
    static constexpr int kStepMs = 1;
    // A stamp older than this is a wait that ended some other way (it got
    // its lock from another connection, or gave up); well above any
    // system's sleep granularity.
    static constexpr int64_t kFreshMs = 100;

    CWriteGate() = default;
    CWriteGate(const CWriteGate&) = delete;
    CWriteGate& operator=(const CWriteGate&) = delete;

    // Makes the gate `pDB`'s busy handler, giving up after `nTimeoutMs`
    // (below 1: at once) of one wait. Again for the same connection: only
    // the timeout changes.
    void Attach(sqlite3* pDB, int nTimeoutMs);

    // When the wait of an attached connection that is waiting now began
    // (monotonic ms, real time), or -1 when none has tried since the last
    // Acquired or Released, or within kFreshMs. With several waiting, one of
    // them.
    int64_t WaitingSinceMs() const;
    // The upkeep holds the write lock from now on: only a wait stamped
    // after this counts as waiting for it.
    void Acquired();
    // A lock that attached connections may wait for was just released:
    // wakes them for another try, and forgets who waited.
    void Released();
    // After Released, before the upkeep takes the lock again: waits until
    // every attached writer that was in a wait has got past it (its
    // transaction ended) or given up, or `nMaxMs` passed. A woken writer
    // needs a moment to be scheduled; without this an upkeep that begins
    // its next transaction at once takes the lock before it. Read-only
    // connections are not waited for: a reader waits only for a commit,
    // and goes on beside the next transaction.
    void LetWaitersIn(int nMaxMs);

private:
    // What the gate knows of a waiting connection.
    struct WaitState {
        // In a wait that has not ended yet: set by the busy call that goes
        // on waiting, cleared when it gives up and when the connection's
        // transaction ends (commit or rollback).
        bool bWaiting = false;
        int64_t nLastBusyMs = 0;  // the latest busy call
        bool bReadOnly = false;
    };
    struct Waiter {
        CWriteGate* pGate = nullptr;
        sqlite3* pDB = nullptr;
        std::atomic<int> nTimeoutMs{0};
        // Start of the current wait; written only by SQLite's busy call,
        // which runs under the connection's own mutex.
        int64_t nStartMs = 0;
        WaitState state NOX_GUARDED_BY(pGate->m_mutex);
    };

    static int OnBusy(void* pWaiter, int nCount);
    // The connection's transaction ended: its wait, if any, is over.
    static int OnCommit(void* pWaiter);
    static void OnRollback(void* pWaiter);
    static void EndWait(Waiter* pWaiter);
    // Sleeps until Released or `nMs` ms.
    void WaitStep(int nMs) NOX_EXCLUDES(m_mutex);
    // Whether no attached writer is in a fresh wait (LetWaitersIn).
    bool AllWritersIn() NOX_REQUIRES(m_mutex);
    // The state of `w`, one of m_lstWaiters. Its body goes unchecked: the
    // state names its waiter's gate's lock, and the analysis cannot tell
    // that the gate of every waiter in the list is this one (Attach makes it
    // so), whose m_mutex the caller holds.
    WaitState& StateOf(Waiter& w) NOX_REQUIRES(m_mutex) NOX_NO_THREAD_SAFETY_ANALYSIS;

    // Taken inside SQLite's connection mutex (busy calls, hooks): nothing
    // calls into SQLite while holding it.
    nox::NLock m_mutex;
    std::condition_variable m_cond;      // Released; with m_mutex
    std::condition_variable m_condEnded;  // a wait ended; with m_mutex
    std::list<Waiter> m_lstWaiters NOX_GUARDED_BY(m_mutex);  // stable addresses
    uint64_t m_nReleases NOX_GUARDED_BY(m_mutex) = 0;
    // The latest busy call: its time and its wait's start (monotonic, real
    // time).
    static constexpr int64_t kNoWait = INT64_MIN / 2;
    std::atomic<int64_t> m_nLastWaitMs{kNoWait};
    std::atomic<int64_t> m_nWaitStartMs{0};
};

}  // namespace ZNT

#endif  // PICREC_DB_CWRITEGATE_H
