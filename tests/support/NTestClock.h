#ifndef PICREC_TESTS_NTESTCLOCK_H
#define PICREC_TESTS_NTESTCLOCK_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "base/NClock.h"

namespace picrec_test {

// A clock for tests: time stands still until Advance moves it. Advance steps
// through every timer deadline on the way and returns only after each due
// timer callback has run, on its timer's own thread, and returned. So a test
// reads: Advance(1000); check what the 1 s tick did.
//
// Timer managers made while it is installed (ScopedTestClock) follow it; it
// must outlive them. Do not call Advance from a timer callback.
class NTestClock : public nox::NClock {
public:
    // `nStartMs`: wall time at the start (ms since 1970 UTC);
    // `nStartTick`: the 32-bit tick count at the start (choose a value near
    // 2^32 to test wrapping).
    explicit NTestClock(int64_t nStartMs = 1614780309000LL, uint32_t nStartTick = 1000);

    int64_t NowMs() override;
    int64_t MonoMs() override;
    uint32_t TickMs() override;
    void WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                 int64_t nMs) override;
    void AddWaiter(nox::NClockWaiter* pWaiter) override;
    void RemoveWaiter(nox::NClockWaiter* pWaiter) override;

    // Moves time on by `nMs` milliseconds (wall, monotonic and tick alike).
    void Advance(int64_t nMs);
    // Sets the wall time only (for example to name files at a known moment).
    void SetWallMs(int64_t nMs);

    // Earliest deadline of any waiter, or -1: a test waits for a timer to
    // be armed before it moves the clock past it.
    int64_t NextDeadline();

private:
    void SyncAll(int64_t nMonoMs);

    std::atomic<int64_t> m_nWallMs;
    std::atomic<int64_t> m_nMonoMs;
    const uint32_t m_nStartTick;
    // Held through a whole SyncAll, so a waiter is not removed while it
    // catches up.
    std::mutex m_mutex;
    std::set<nox::NClockWaiter*> m_setWaiter;  // guarded by m_mutex
};

// Installs a test clock as the process clock for one scope and restores the
// system clock after.
class ScopedTestClock {
public:
    explicit ScopedTestClock(NTestClock* pClock) { nox::NClock::Install(pClock); }
    ~ScopedTestClock() { nox::NClock::Install(nullptr); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_NTESTCLOCK_H
