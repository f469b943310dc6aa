#ifndef NOX_NCLOCK_H
#define NOX_NCLOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nox {

// The one source of time for the base library (NTime, NTimerMgr and the
// platform's time calls). Production uses the system clock; a test installs
// an NTestClock and drives time by hand.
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

    // True for a clock that moves only when told to (timers then wait for it).
    virtual bool IsManual() const { return false; }

    static NClock& Current();
    // Installs `pClock` (not owned) for the whole process; null restores the
    // system clock. Only while no timer is running.
    static void Install(NClock* pClock);
};

}  // namespace nox

#endif  // NOX_NCLOCK_H
