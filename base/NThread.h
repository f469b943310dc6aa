#ifndef NOX_NTHREAD_H
#define NOX_NTHREAD_H

#include <atomic>
#include <thread>

#include "NLock.h"

namespace nox {

// A thread object: Start runs the derived class's ThreadProc on a new thread.
// IsRunning is true from Start until a stop is asked; ThreadProc is expected
// to return soon after IsRunning turns false. The destructor of a derived
// class must Stop the thread before its own members go.
//
// The thread is never detached: it is joined by Stop, by the next Start or
// by the destructor, so the object must be destroyed from another thread
// than its own. Destroying it from inside ThreadProc is a programming error
// that stops the process, as a joinable std::thread would, rather than leave
// a thread running in freed memory.
class NThread {
public:
    NThread() = default;
    virtual ~NThread();
    NThread(const NThread&) = delete;
    NThread& operator=(const NThread&) = delete;

    // Starts the thread. On a thread already running: nothing, 0. A stopped
    // thread can start again. -1 when no thread could be made.
    virtual int Start();
    // Asks the procedure to end; does not wait. 0.
    virtual int SignalStop();
    // Asks for the stop and waits until the procedure has returned. 0, also
    // when no thread runs. Called from the thread itself it only signals
    // (the join happens at the next Start or in the destructor) and gives -1.
    virtual int Stop();

    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }

    static void SleepMs(int nMs);

protected:
    virtual int ThreadProc() = 0;

    // Derived destructors call this before their members go, so the
    // procedure never runs on a half-destroyed object. Not from the thread
    // itself (see above).
    void JoinOnDestroy();

private:
    NLock m_mutex;  // serialises Start/Stop
    std::thread m_thread NOX_GUARDED_BY(m_mutex);
    std::atomic<bool> m_bRunning{false};
};

}  // namespace nox

#endif  // NOX_NTHREAD_H
