#ifndef NOX_NLOCK_H
#define NOX_NLOCK_H

#include <condition_variable>
#include <mutex>

#include "NThreadAnnotations.h"

namespace nox {

// A plain (not re-entrant) lock whose holders the compiler can check
// (NThreadAnnotations.h). Locking it twice on one thread deadlocks.
class NOX_CAPABILITY("mutex") NLock {
public:
    NLock() = default;
    NLock(const NLock&) = delete;
    NLock& operator=(const NLock&) = delete;

    void Lock() NOX_ACQUIRE() { m_mutex.lock(); }
    void Unlock() NOX_RELEASE() { m_mutex.unlock(); }

private:
    friend class NLockGuard;
    std::mutex m_mutex;
};

// Holds an NLock for its scope. Unlock and Lock let go of it and take it
// again inside the scope (around a callback that must run unlocked); Native
// is the held lock for a condition variable's wait, which gives it back
// before returning.
class NOX_SCOPED_CAPABILITY NLockGuard {
public:
    explicit NLockGuard(NLock* pLock) NOX_ACQUIRE(pLock) : m_lock(pLock->m_mutex) {}
    ~NLockGuard() NOX_RELEASE() {}
    NLockGuard(const NLockGuard&) = delete;
    NLockGuard& operator=(const NLockGuard&) = delete;

    void Unlock() NOX_RELEASE() { m_lock.unlock(); }
    void Lock() NOX_ACQUIRE() { m_lock.lock(); }
    std::unique_lock<std::mutex>& Native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace nox

#endif  // NOX_NLOCK_H
