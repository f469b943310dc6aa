#include "pic/CPictureLane.h"

#include <system_error>
#include <utility>

namespace ZNT {

CPictureLane::CPictureLane(size_t nMaxQueuedBytes) : m_nMaxQueuedBytes(nMaxQueuedBytes) {}

CPictureLane::~CPictureLane() { Finish(); }

int CPictureLane::Start() {
    {
        nox::NLockGuard lock(&m_mutex);
        // A job cannot wait for its own thread's join below; a stop it
        // asked for (or another thread did) stands.
        if (OnLaneThread()) return m_bRunning ? 0 : -1;
    }
    nox::NLockGuard guard(&m_mutexThread);
    {
        nox::NLockGuard lock(&m_mutex);
        if (m_bRunning) return 0;
    }
    // A thread asked to stop ends once the queue is empty.
    if (m_thread.joinable()) m_thread.join();
    nox::NLockGuard lock(&m_mutex);
    m_bStarted = true;
    m_bRunning = true;
    try {
        // Made under m_mutex, so the thread's id is known before it runs a job.
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        m_bRunning = false;
        return -1;
    }
    m_threadId = m_thread.get_id();
    return 0;
}

void CPictureLane::Finish() {
    {
        nox::NLockGuard lock(&m_mutex);
        if (OnLaneThread()) {
            m_bRunning = false;
            return;
        }
    }
    bool bHadThread = false;
    {
        nox::NLockGuard guard(&m_mutexThread);
        {
            nox::NLockGuard lock(&m_mutex);
            m_bRunning = false;
        }
        m_cond.notify_all();
        bHadThread = m_thread.joinable();
        if (bHadThread) m_thread.join();
    }
    if (!bHadThread) {
        while (RunOnce()) {
        }
    }
}

bool CPictureLane::Post(Job job, size_t nBytes) {
    bool bRestart = false;
    {
        nox::NLockGuard lock(&m_mutex);
        if (nBytes > 0 && m_nQueuedBytes > 0 && m_nQueuedBytes + nBytes > m_nMaxQueuedBytes)
            return false;
        Entry entry;
        entry.job = std::move(job);
        entry.nBytes = nBytes;
        m_queue.push_back(std::move(entry));
        m_nQueuedBytes += nBytes;
        ++m_nPosted;
        // The lane's own thread takes what it posts before it ends.
        bRestart = m_bStarted && !m_bRunning && !OnLaneThread();
    }
    m_cond.notify_one();
    if (bRestart && Start() < 0) {
        while (RunOnce()) {
        }
    }
    return true;
}

bool CPictureLane::RunOnce() {
    Entry entry;
    {
        nox::NLockGuard lock(&m_mutex);
        if (m_queue.empty()) return false;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
    }
    entry.job();
    // What the job holds goes before it counts as run.
    entry.job = nullptr;
    {
        nox::NLockGuard lock(&m_mutex);
        m_nQueuedBytes -= entry.nBytes;
        ++m_nDone;
    }
    m_condDone.notify_all();
    return true;
}

void CPictureLane::Drain() {
    nox::NLockGuard lock(&m_mutex);
    if (OnLaneThread()) return;
    const uint64_t nTarget = m_nPosted;
    // A loop rather than a predicate: the analysis sees m_mutex held here,
    // not inside a lambda.
    while (m_nDone < nTarget && m_threadId != std::thread::id()) m_condDone.wait(lock.Native());
}

size_t CPictureLane::QueuedCount() {
    nox::NLockGuard lock(&m_mutex);
    return m_queue.size();
}

size_t CPictureLane::QueuedBytes() {
    nox::NLockGuard lock(&m_mutex);
    return m_nQueuedBytes;
}

bool CPictureLane::OnLaneThread() { return m_threadId == std::this_thread::get_id(); }

void CPictureLane::ThreadMain() {
    for (;;) {
        {
            nox::NLockGuard lock(&m_mutex);
            while (m_queue.empty() && m_bRunning) m_cond.wait(lock.Native());
            if (m_queue.empty()) {
                m_threadId = std::thread::id();
                m_condDone.notify_all();
                return;
            }
        }
        RunOnce();
    }
}

}  // namespace ZNT
