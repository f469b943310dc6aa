#include "NEvent.h"

#include <chrono>

namespace nox {

void NEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSet = true;
    }
    m_cond.notify_one();
}

bool NEvent::Wait(int nMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (nMs < 0) {
        m_cond.wait(lock, [this] { return m_bSet; });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bSet; })) {
        return false;
    }
    m_bSet = false;
    return true;
}

bool NEvent::Wait(NClock& clock, int64_t nMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bSet) clock.WaitFor(m_cond, lock, nMs);
    if (!m_bSet) return false;
    m_bSet = false;
    return true;
}

}  // namespace nox
