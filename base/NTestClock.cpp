/*
 * Simulated wall and monotonic time: Advance moves both together, stopping at each timer deadline
 * on the way so the registry can catch up.
 */
#include "NTestClock.h"

#include "NTimerRegistry.h"

namespace nox {

NTestClock::NTestClock(int64_t nStartMs, uint32_t nStartTick)
    : m_nWallMs(nStartMs), m_nMonoMs(0), m_nStartTick(nStartTick) {}

int64_t NTestClock::NowMs() { return m_nWallMs.load(); }

int64_t NTestClock::MonoMs() { return m_nMonoMs.load(); }

uint32_t NTestClock::TickMs() {
    // Wraps modulo 2^32: start tick 4294967290 plus 10 ms gives 4.
    return static_cast<uint32_t>(m_nStartTick + static_cast<uint64_t>(m_nMonoMs.load()));
}

void NTestClock::WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                         int64_t) {
    // Time moves only through Advance, which wakes every timer manager.
    cond.wait(lock);
}

void NTestClock::SetWallMs(int64_t nMs) { m_nWallMs.store(nMs); }

void NTestClock::Advance(int64_t nMs) {
    if (nMs < 0) return;
    const int64_t target = m_nMonoMs.load() + nMs;
    for (;;) {
        int64_t now = m_nMonoMs.load();
        int64_t next = timer_registry::NextDeadline();
        // Going from 0 to 100 with a deadline at 30 steps to 30 first; an overdue deadline gives a
        // zero step, not a backward one.
        int64_t step = (next < 0 || next > target) ? target : (next > now ? next : now);
        m_nWallMs.fetch_add(step - now);
        m_nMonoMs.store(step);
        timer_registry::SyncAll(step);
        if (step >= target) {
            // A deadline may still be due after the sync at the target, so the loop ends only when
            // none is.
            next = timer_registry::NextDeadline();
            if (next < 0 || next > target) break;
        }
    }
}

}  // namespace nox
