#include "NThread.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

namespace nox {

namespace {
// The thread object whose procedure runs on this thread, if any. Lets a call
// from inside the procedure know it without taking m_mutex, which an outside
// Stop holds while it joins.
thread_local const NThread* t_pSelf = nullptr;
}  // namespace

NThread::~NThread() { JoinOnDestroy(); }

void NThread::JoinOnDestroy() {
    if (t_pSelf == this) {
        std::fputs("NThread destroyed from its own thread\n", stderr);
        std::terminate();
    }
    NLockGuard lock(&m_mutex);
    m_bRunning.store(false, std::memory_order_release);
    if (m_thread.joinable()) m_thread.join();
}

int NThread::Start() {
    if (t_pSelf == this) return IsRunning() ? 0 : -1;
    NLockGuard lock(&m_mutex);
    if (m_bRunning.load(std::memory_order_acquire)) return 0;
    if (m_thread.joinable()) m_thread.join();  // stopped from inside; collect it
    m_bRunning.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this] {
            t_pSelf = this;
            ThreadProc();
        });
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
    m_bRunning.store(false, std::memory_order_release);
    if (t_pSelf == this) return -1;
    NLockGuard lock(&m_mutex);
    if (m_thread.joinable()) m_thread.join();
    return 0;
}

void NThread::SleepMs(int nMs) {
    if (nMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

}  // namespace nox
