#include "NMessageQueue.h"

#include <system_error>

namespace nox {

NMessageQueue::NMessageQueue(uint32_t, uint32_t nMaxQueued)
    : m_nMaxQueued(nMaxQueued ? nMaxQueued : 1024) {}

NMessageQueue::~NMessageQueue() { Stop(); }

int NMessageQueue::Start() {
    NLockGuard lock(&m_mutex);
    if (m_bRunning) return 0;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) return -1;
        m_thread.join();  // stopped from a handler; collect it first
    }
    m_bStop = false;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return -1;
    }
    m_bRunning = true;
    return 0;
}

int NMessageQueue::SignalStop() {
    {
        NLockGuard lock(&m_mutex);
        m_bStop = true;
        m_bRunning = false;
    }
    m_cond.notify_all();
    m_condIdle.notify_all();
    return 0;
}

int NMessageQueue::Stop() {
    std::deque<NMessage*> dropped;
    std::thread toJoin;
    {
        NLockGuard lock(&m_mutex);
        m_bStop = true;
        m_bRunning = false;
        dropped.swap(m_queue);
        m_nFinished += dropped.size();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            toJoin = std::move(m_thread);
    }
    m_cond.notify_all();
    m_condIdle.notify_all();
    if (toJoin.joinable()) toJoin.join();
    for (NMessage* pMsg : dropped) pMsg->release();
    return 0;
}

int NMessageQueue::PushMsg(NMessage* pMsg) {
    if (!pMsg) return -1;
    {
        NLockGuard lock(&m_mutex);
        if (!m_bRunning) return -2;
        if (m_queue.size() >= m_nMaxQueued) return -3;
        pMsg->addref();
        m_queue.push_back(pMsg);
        ++m_nPushed;
    }
    m_cond.notify_one();
    return 0;
}

int NMessageQueue::QueueSize() {
    NLockGuard lock(&m_mutex);
    return static_cast<int>(m_queue.size());
}

bool NMessageQueue::RunOnce() {
    NMessage* pMsg = nullptr;
    {
        NLockGuard lock(&m_mutex);
        if (m_queue.empty()) return false;
        pMsg = m_queue.front();
        m_queue.pop_front();
        m_bHandling = true;
    }
    HandleMsg(pMsg);
    pMsg->release();
    {
        NLockGuard lock(&m_mutex);
        m_bHandling = false;
        ++m_nFinished;
    }
    m_condIdle.notify_all();
    return true;
}

bool NMessageQueue::WaitIdle() {
    NLockGuard lock(&m_mutex);
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return false;
    const uint64_t nTarget = m_nPushed;
    while (!(m_bStop || !m_bRunning || m_nFinished >= nTarget)) m_condIdle.wait(lock.Native());
    return m_nFinished >= nTarget;
}

void NMessageQueue::ThreadMain() {
    for (;;) {
        {
            NLockGuard lock(&m_mutex);
            m_threadId = std::this_thread::get_id();
            while (!m_bStop && m_queue.empty()) m_cond.wait(lock.Native());
            if (m_bStop) break;
        }
        RunOnce();
    }
    m_condIdle.notify_all();
}

}  // namespace nox
