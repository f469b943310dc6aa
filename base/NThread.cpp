#include "NThread.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

namespace nox {

NThread::~NThread() { JoinOnDestroy(); }

void NThread::JoinOnDestroy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning.store(false, std::memory_order_release);
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        std::fputs("NThread destroyed from its own thread\n", stderr);
        std::terminate();
    }
    m_thread.join();
}

int NThread::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning.load(std::memory_order_acquire)) return 0;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) return -1;
        m_thread.join();  // stopped from inside; collect it before a restart
    }
    m_bRunning.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        m_bRunning.store(false, std::memory_order_release);
        return -1;
    }
    return 0;
}

int NThread::SignalStop() {
    m_bRunning.store(false, std::memory_order_release);
    return 0;
}

int NThread::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning.store(false, std::memory_order_release);
    if (!m_thread.joinable()) return 0;
    if (m_thread.get_id() == std::this_thread::get_id()) return -1;
    m_thread.join();
    return 0;
}

void NThread::SleepMs(int nMs) {
    if (nMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

}  // namespace nox
