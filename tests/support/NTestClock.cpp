/*
 * Holds wall and monotonic time as atomics that Advance moves together from one waiter deadline to
 * the next. At each stop the new time is stored first, then SyncAll brings every registered waiter
 * up to it before the next deadline is looked up.
 */
#include "support/NTestClock.h"

namespace picrec_test {

NTestClock::NTestClock(int64_t nStartMs, uint32_t nStartTick)
    : m_nWallMs(nStartMs), m_nMonoMs(0), m_nStartTick(nStartTick) {}

int64_t NTestClock::NowMs() { return m_nWallMs.load(); }

int64_t NTestClock::MonoMs() { return m_nMonoMs.load(); }

uint32_t NTestClock::TickMs() {
    // The cast wraps at 2^32: a start tick of 4294967000 reads 704 after 1000 ms.
    return static_cast<uint32_t>(m_nStartTick + static_cast<uint64_t>(m_nMonoMs.load()));
}

void NTestClock::WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                         int64_t) {
    // Time moves only through Advance, which wakes every waiter.
    cond.wait(lock);
}

void NTestClock::AddWaiter(nox::NClockWaiter* pWaiter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setWaiter.insert(pWaiter);
}

void NTestClock::RemoveWaiter(nox::NClockWaiter* pWaiter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setWaiter.erase(pWaiter);
}

int64_t NTestClock::NextDeadline() {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t next = -1;
    for (nox::NClockWaiter* pWaiter : m_setWaiter) {
        int64_t d = pWaiter->NextDeadline();
        if (d >= 0 && (next < 0 || d < next)) next = d;
    }
    return next;
}

void NTestClock::SyncAll(int64_t nMonoMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (nox::NClockWaiter* pWaiter : m_setWaiter) pWaiter->SyncTo(nMonoMs);
}

void NTestClock::SetWallMs(int64_t nMs) { m_nWallMs.store(nMs); }

void NTestClock::Advance(int64_t nMs) {
    if (nMs < 0) return;
    const int64_t target = m_nMonoMs.load() + nMs;
    for (;;) {
        int64_t now = m_nMonoMs.load();
        int64_t next = NextDeadline();
        // Goes to the earliest deadline or the target, whichever is sooner; an overdue deadline
        // gives a step of zero length. With deadlines at 400 and 800, Advance(1000) from 0 stops
        // at 400, 800 and 1000.
        int64_t step = (next < 0 || next > target) ? target : (next > now ? next : now);
        m_nWallMs.fetch_add(step - now);
        m_nMonoMs.store(step);
        SyncAll(step);
        if (step >= target) {
            // Callbacks run at the target may have armed timers that are due already, so they get
            // another round.
            next = NextDeadline();
            if (next < 0 || next > target) break;
        }
    }
}

}  // namespace picrec_test
