/*
 * Implements the event as a flag under a mutex with a condition variable; a successful Wait clears
 * the flag, so one Set lets one Wait through.
 */
#include "NEvent.h"

#include <chrono>

namespace nox {

void NEvent::Set() {
    {
        NLockGuard lock(&m_mutex);
        m_bSet = true;
    }
    m_cond.notify_one();
}

bool NEvent::Wait(int nMs) {
    NLockGuard lock(&m_mutex);
    // Fixed once, so early wakeups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!m_bSet) {
        if (nMs < 0) {
            m_cond.wait(lock.Native());
        } else if (m_cond.wait_until(lock.Native(), deadline) == std::cv_status::timeout) {
            // A Set that lands just at the timeout still counts.
            if (!m_bSet) return false;
        }
    }
    m_bSet = false;
    return true;
}

bool NEvent::Wait(NClock& clock, int64_t nMs) {
    NLockGuard lock(&m_mutex);
    if (!m_bSet) clock.WaitFor(m_cond, lock.Native(), nMs);
    if (!m_bSet) return false;
    m_bSet = false;
    return true;
}

}  // namespace nox
