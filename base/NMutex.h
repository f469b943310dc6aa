#ifndef NOX_NMUTEX_H
#define NOX_NMUTEX_H

#include <mutex>

namespace nox {

// Re-entrant lock: the holder may lock again; each Lock needs its Unlock.
class NMutex {
public:
    NMutex() = default;
    NMutex(const NMutex&) = delete;
    NMutex& operator=(const NMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // For condition variables that wait on this lock (std::condition_variable_any).
    std::recursive_mutex& native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

// Locks on construction, unlocks on destruction.
class NMutexGuard {
public:
    explicit NMutexGuard(NMutex* pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }
    ~NMutexGuard() { m_pMutex->Unlock(); }
    NMutexGuard(const NMutexGuard&) = delete;
    NMutexGuard& operator=(const NMutexGuard&) = delete;

private:
    NMutex* m_pMutex;
};

}  // namespace nox

#endif  // NOX_NMUTEX_H
