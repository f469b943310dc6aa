#ifndef PICREC_PIC_CPICTURELANE_H
#define PICREC_PIC_CPICTURELANE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "base/NLock.h"

namespace ZNT {

// One ordered thread of the picture engine: the jobs posted to it run one at
// a time, in the order posted, on the lane's thread. The engine stores
// pictures (file, sync, row) and calls its listeners there, so that neither
// the render component's thread nor a host thread ever waits for the
// catalogue or runs a listener inside its own call.
//
// Its queue is bounded by the bytes its jobs hold (the picture copies): a
// job that names bytes is refused while what is queued would pass the bound,
// unless nothing is queued; a job of 0 bytes is always taken.
//
// No job runs with a lock of the lane held. Lock order: docs/design.md,
// "Threads and locks".
class CPictureLane {
public:
    typedef std::function<void()> Job;

    static constexpr size_t kDefaultMaxQueuedBytes = size_t(64) << 20;

    explicit CPictureLane(size_t nMaxQueuedBytes = kDefaultMaxQueuedBytes);
    // Finish.
    ~CPictureLane();
    CPictureLane(const CPictureLane&) = delete;
    CPictureLane& operator=(const CPictureLane&) = delete;

    // Starts the thread; 0 when it runs (also when it ran already), -1 when
    // no thread could be made.
    int Start() NOX_EXCLUDES(m_mutexThread, m_mutex);
    // Runs every job queued, then stops and joins the thread. On the lane's
    // own thread (from inside a job) it only asks for the stop. A lane not
    // started runs what is queued on the calling thread.
    void Finish() NOX_EXCLUDES(m_mutexThread, m_mutex);

    // Queues `job`, which holds `nBytes` until it has run. False, and `job`
    // dropped, only when the bound refuses it. Called on a stopped lane
    // (after Finish), it starts the thread again; when no thread can be made
    // the queue is run on the calling thread rather than left behind. Takes
    // m_mutex (and m_mutexThread for a restart): call with no lock of the
    // caller's that a job takes.
    bool Post(Job job, size_t nBytes) NOX_EXCLUDES(m_mutexThread, m_mutex);

    // Runs the oldest job on the calling thread. False when none is queued.
    // The thread's pass; a test steps a lane it has not started with it.
    bool RunOnce() NOX_EXCLUDES(m_mutex);
    // Returns once every job posted before the call has run. At once on the
    // lane's own thread, or when the lane runs no thread.
    void Drain() NOX_EXCLUDES(m_mutex);

    // Diagnostics.
    size_t QueuedCount() NOX_EXCLUDES(m_mutex);
    size_t QueuedBytes() NOX_EXCLUDES(m_mutex);

private:
    struct Entry {
        Job job;
        size_t nBytes = 0;
    };

    void ThreadMain() NOX_EXCLUDES(m_mutex);
    bool OnLaneThread() NOX_REQUIRES(m_mutex);

    const size_t m_nMaxQueuedBytes;

    nox::NLock m_mutex;
    std::condition_variable m_cond;      // a job or the stop; waits on m_mutex
    std::condition_variable m_condDone;  // a job has run; waits on m_mutex
    std::deque<Entry> m_queue NOX_GUARDED_BY(m_mutex);
    size_t m_nQueuedBytes NOX_GUARDED_BY(m_mutex) = 0;  // of the jobs queued or running
    uint64_t m_nPosted NOX_GUARDED_BY(m_mutex) = 0;
    uint64_t m_nDone NOX_GUARDED_BY(m_mutex) = 0;
    // Start has run: a stopped lane starts again on Post.
    bool m_bStarted NOX_GUARDED_BY(m_mutex) = false;
    // A thread serves the queue and no stop is asked.
    bool m_bRunning NOX_GUARDED_BY(m_mutex) = false;
    std::thread::id m_threadId NOX_GUARDED_BY(m_mutex);  // of the thread until it ends

    // Start and Finish only.
    nox::NLock m_mutexThread;
    std::thread m_thread NOX_GUARDED_BY(m_mutexThread);
};

}  // namespace ZNT

#endif  // PICREC_PIC_CPICTURELANE_H
