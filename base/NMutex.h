#ifndef NOX_NMUTEX_H
#define NOX_NMUTEX_H

#include <mutex>

#include "NThreadAnnotations.h"

namespace nox {

// Re-entrant lock: the holder may lock again; each Lock needs its Unlock.
// The compiler's lock analysis does not follow re-entry: code that runs both
// with and without the lock held is split into an outer function that locks
// and an inner `...Locked` one that requires it.
class NOX_CAPABILITY("mutex") NMutex {
public:
    NMutex() = default;
    NMutex(const NMutex&) = delete;
    NMutex& operator=(const NMutex&) = delete;

    void Lock() NOX_ACQUIRE() { m_mutex.lock(); }
    void Unlock() NOX_RELEASE() { m_mutex.unlock(); }

    // For condition variables that wait on this lock (std::condition_variable_any).
    std::recursive_mutex& native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

// Locks on construction, unlocks on destruction.
class NOX_SCOPED_CAPABILITY NMutexGuard {
public:
    explicit NMutexGuard(NMutex* pMutex) NOX_ACQUIRE(pMutex) : m_pMutex(pMutex) {
        m_pMutex->Lock();
    }
    ~NMutexGuard() NOX_RELEASE() { m_pMutex->Unlock(); }
    NMutexGuard(const NMutexGuard&) = delete;
    NMutexGuard& operator=(const NMutexGuard&) = delete;

private:
    NMutex* m_pMutex;
};

}  // namespace nox

#endif  // NOX_NMUTEX_H
