#include "record/CRecordRowWriter.h"

#include <utility>

#include "base/NPrintLog.h"

namespace ZNT {

using nox::NTimerMgr;

namespace {
const int kRetryMs = 1000;
}  // namespace

CRecordRowWriter::CRecordRowWriter(Handler handler) : m_handler(std::move(handler)) {
    m_thread = std::thread([this] { ThreadMain(); });
}

CRecordRowWriter::~CRecordRowWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cond.notify_all();
    m_condWritten.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Only the writer thread made the timer; it has ended.
    if (m_nTimerID != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(m_nTimerID);
    for (nox::NMessage* pMsg : m_queue) pMsg->release();
    m_queue.clear();
}

uint64_t CRecordRowWriter::Post(nox::NMessage* pMsg) {
    if (!pMsg) return 0;
    pMsg->addref();
    uint64_t nSeq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(pMsg);
        nSeq = ++m_nPosted;
    }
    m_cond.notify_all();
    return nSeq;
}

uint64_t CRecordRowWriter::LastPosted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPosted;
}

void CRecordRowWriter::WaitWritten(uint64_t nSeq) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condWritten.wait(lock, [this, nSeq] { return m_nEnded >= nSeq || m_bStop; });
}

void CRecordRowWriter::Finish() {
    uint64_t nSeq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bFinishing = true;
        nSeq = m_nPosted;
    }
    m_cond.notify_all();
    WaitWritten(nSeq);
}

void CRecordRowWriter::OnTimer(uint32_t) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWaitTick = false;
        ++m_nTicks;
    }
    m_cond.notify_all();
}

bool CRecordRowWriter::RunOnce() {
    nox::NMessage* pMsg = nullptr;
    uint64_t nTicksAtStart = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsDue()) return false;
        pMsg = m_queue.front();
        m_bAttempting = true;
        nTicksAtStart = m_nTicks;
    }
    const int nResult = m_handler(pMsg);

    bool bEnded = false;
    uint32_t nAttempts = 0;  // failed ones before this, at the first change
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bEnded = nResult >= 0 || m_bFinishing;
        nAttempts = m_nHeadAttempts;
    }
    // Logged before the change counts as written, so that a waiter who
    // returns finds the line; and with no lock held, since the sink is the
    // host's.
    nox::NPrintLog& log = *nox::NPrintLog::instance();
    if (nResult < 0 && bEnded) {
        log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
                "catalogue change of type %d given up at shut-down (result %d)",
                pMsg->GetType(), nResult);
    } else if (nResult < 0 && nAttempts == 0) {
        log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
                "catalogue change of type %d not taken (result %d); tried again every second",
                pMsg->GetType(), nResult);
    } else if (nResult >= 0 && nAttempts > 0) {
        log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_PROGRESS,
                "catalogue change of type %d written at attempt %u", pMsg->GetType(),
                nAttempts + 1);
    }

    bool bNeedTimer = false;
    uint32_t nTimerToDestroy = NTimerMgr::kInvalidTimer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAttempting = false;
        if (bEnded) {
            m_nHeadAttempts = 0;
            m_queue.pop_front();
            ++m_nEnded;
            m_bWaitTick = false;
            if (m_queue.empty()) std::swap(nTimerToDestroy, m_nTimerID);
        } else {
            ++m_nHeadAttempts;
            // A tick that came while it was tried is the next try's: a
            // second has passed since this one began.
            m_bWaitTick = m_nTicks == nTicksAtStart;
            bNeedTimer = m_nTimerID == NTimerMgr::kInvalidTimer;
        }
    }
    if (bEnded) {
        pMsg->release();
        m_condWritten.notify_all();
    }
    // The writer thread waits while another thread's attempt is in progress.
    m_cond.notify_all();
    // The timer is made and destroyed with m_mutex released: its callback
    // takes it.
    if (nTimerToDestroy != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerToDestroy);
    if (bNeedTimer) {
        const uint32_t nTimerID = m_timerMgr.CreateTimer(this);
        m_timerMgr.StartTimer(nTimerID, kRetryMs);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nTimerID = nTimerID;
    }
    return bEnded;
}

bool CRecordRowWriter::IsDue() const {
    return !m_queue.empty() && !m_bAttempting && (!m_bWaitTick || m_bFinishing);
}

void CRecordRowWriter::ThreadMain() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_bStop || IsDue(); });
            if (m_bStop) return;
        }
        RunOnce();
    }
}

}  // namespace ZNT
