#ifndef NOX_NCLOCK_H
#define NOX_NCLOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nox {

// Something that waits on a clock for deadlines of its own (a timer
// manager). A clock that moves only when told to asks each of its waiters
// for the next deadline and lets it catch up before moving on; the system
// clock never calls them.
class NClockWaiter {
public:
    // Earliest deadline (monotonic ms) the waiter has pending, or -1.
    virtual int64_t NextDeadline() = 0;
    // Returns once everything due at or before monotonic `nMonoMs` is done.
    virtual void SyncTo(int64_t nMonoMs) = 0;

protected:
    ~NClockWaiter() = default;
};

// The one source of time for the base library (NTime, NTimerMgr and the
// platform's time calls). The process clock is the system clock unless a
// caller installs another one.
class NClock {
public:
    virtual ~NClock() = default;

    // Wall time, milliseconds since 1970-01-01 UTC.
    virtual int64_t NowMs() = 0;
    // Monotonic milliseconds, 64-bit; never goes back.
    virtual int64_t MonoMs() = 0;
    // Millisecond tick count as a 32-bit value that wraps; only differences
    // of two ticks mean anything.
    virtual uint32_t TickMs() = 0;

    // Waits on `cond` (its lock held through `lock`) until notified or until
    // this clock has moved `nMs` milliseconds on (negative: no limit). May
    // return early; callers re-check their condition.
    virtual void WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                         int64_t nMs) = 0;

    // A waiter announces itself for its lifetime (from construction to
    // destruction, never from its own thread). The system clock keeps no
    // list: these do nothing there.
    virtual void AddWaiter(NClockWaiter*) {}
    virtual void RemoveWaiter(NClockWaiter*) {}

    // The system clock; lives as long as the process.
    static NClock& System();
    // The process clock: the one installed, else the system clock.
    static NClock& Current();
    // Installs `pClock` (not owned) for the whole process; null restores the
    // system clock. Objects that took the process clock when they were made
    // (a timer manager) keep the one they took.
    static void Install(NClock* pClock);
};

}  // namespace nox

#endif  // NOX_NCLOCK_H
