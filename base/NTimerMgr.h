#ifndef NOX_NTIMERMGR_H
#define NOX_NTIMERMGR_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>

#include "NClock.h"
#include "NLock.h"
#include "NRefObj.h"

namespace nox {

class NTimerHandler : public virtual NRefObj {
public:
    // Called on the timer manager's thread, with no lock of the manager held.
    virtual void OnTimer(uint32_t nTimerID) = 0;
};

// Periodic timers served by one thread of the manager's own, started with the
// first timer. The manager does not own or reference its handlers.
//
// The thread is never detached: the destructor joins it, so the destructor
// must not run on that thread (from inside a callback). Doing so is a
// programming error that stops the process, as a joinable std::thread would,
// rather than leave a thread running in freed memory. A callback may destroy
// its own timer (DestroyTimer), not the manager.
class NTimerMgr final : private NClockWaiter {
public:
    static constexpr uint32_t kInvalidTimer = 0xFFFFFFFFu;

    // `pClock` (not owned; outlives the manager): the clock its timers
    // follow. Null: the process clock as it is now (NClock::Current(), the
    // system clock unless one was installed).
    explicit NTimerMgr(NClock* pClock = nullptr);
    // Destroys every timer (waiting for a callback in progress) and joins
    // the thread. Not on the manager's own thread (see above).
    ~NTimerMgr();
    NTimerMgr(const NTimerMgr&) = delete;
    NTimerMgr& operator=(const NTimerMgr&) = delete;

    // Returns a new id (1 or more, never kInvalidTimer), or kInvalidTimer for
    // a null handler. The timer does not run until StartTimer.
    uint32_t CreateTimer(NTimerHandler* pHandler);
    // Runs the timer every `nMs` ms (at least 1) from now on. 0, or -1 for an
    // unknown id or a thread that cannot be started.
    int StartTimer(uint32_t nTimerID, int nMs);
    // Removes the timer. Returns once no callback of it is running (unless
    // called from inside that callback). 0, or -1 for an unknown id.
    int DestroyTimer(uint32_t nTimerID);

private:
    // For a clock that moves only when told to: returns once every timer due
    // at or before monotonic time `nMonoMs` has fired and no callback is
    // running (at once when called on the manager's own thread).
    void SyncTo(int64_t nMonoMs) override;
    // Earliest deadline of a running timer, or -1 when none.
    int64_t NextDeadline() override;

    struct Timer {
        NTimerHandler* pHandler = nullptr;
        int64_t nPeriodMs = 0;    // 0: created, not started
        int64_t nDeadlineMs = 0;  // monotonic
    };

    void ThreadMain();
    bool EnsureThread() NOX_REQUIRES(m_mutex);

    NClock& m_clock;  // constant after construction
    NLock m_mutex;
    std::condition_variable m_cond;       // wakes the thread
    std::condition_variable m_condIdle;   // wakes waiters on callbacks/sync
    std::map<uint32_t, Timer> m_mapTimer NOX_GUARDED_BY(m_mutex);
    uint32_t m_nNextID NOX_GUARDED_BY(m_mutex) = 1;
    uint32_t m_nFiringID NOX_GUARDED_BY(m_mutex) = 0;  // timer whose callback runs, or 0
    int64_t m_nSyncedMs NOX_GUARDED_BY(m_mutex) = -1;  // monotonic time fully processed
    uint64_t m_nWakeGen NOX_GUARDED_BY(m_mutex) = 0;   // bumped by every wake request
    uint64_t m_nSeenGen NOX_GUARDED_BY(m_mutex) = 0;   // last generation the thread saw
    bool m_bStop NOX_GUARDED_BY(m_mutex) = false;
    // Started under m_mutex by the first StartTimer; joined by the destructor
    // once m_bStop is set.
    std::thread m_thread;
    std::thread::id m_threadId NOX_GUARDED_BY(m_mutex);  // set by the thread
};

}  // namespace nox

#endif  // NOX_NTIMERMGR_H
