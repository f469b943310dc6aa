#include "record/CRecordRowWriter.h"

#include <chrono>
#include <utility>

#include "base/NPrintLog.h"

namespace ZNT {

using nox::NTimerMgr;

namespace {
const int kRetryMs = 1000;
}  // namespace

CRecordRowWriter::CRecordRowWriter(Handler handler, Drained drained)
    : m_handler(std::move(handler)), m_drained(std::move(drained)) {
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
    // Only the writer's passes made the timer; none runs any more.
    if (m_nTimerID != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(m_nTimerID);
    for (Item& item : m_queue) item.pMsg->release();
    m_queue.clear();
}

uint64_t CRecordRowWriter::Post(nox::NMessage* pMsg, const std::string& strKey) {
    if (!pMsg) return 0;
    pMsg->addref();
    uint64_t nSeq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nSeq = ++m_nPosted;
        m_queue.push_back(Item{pMsg, strKey, nSeq, 0});
        m_setOpen.insert(nSeq);
    }
    m_cond.notify_all();
    return nSeq;
}

uint64_t CRecordRowWriter::LastPosted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPosted;
}

size_t CRecordRowWriter::Queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void CRecordRowWriter::WaitWritten(uint64_t nSeq) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condWritten.wait(lock, [this, nSeq] {
        return m_setOpen.empty() || *m_setOpen.begin() > nSeq || m_bStop;
    });
}

bool CRecordRowWriter::Finish(int nMaxMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bFinishing = true;
    const uint64_t nSeq = m_nPosted;
    m_cond.notify_all();
    return m_condWritten.wait_until(lock, deadline, [this, nSeq] {
        return m_setOpen.empty() || *m_setOpen.begin() > nSeq || m_bStop;
    });
}

size_t CRecordRowWriter::Drop() {
    std::list<Item> dropped;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // No new attempt starts meanwhile: a writer retrying at once (while
        // finishing) would otherwise keep this wait from ever seeing its end.
        m_bDropping = true;
        m_cond.wait(lock, [this] { return !m_bAttempting; });
        m_bDropping = false;
        dropped.swap(m_queue);
        m_setHeld.clear();
        m_setOpen.clear();
        m_bGroupRefused = false;
        m_bFinishing = false;
    }
    m_condWritten.notify_all();
    for (Item& item : dropped) item.pMsg->release();
    return dropped.size();
}

void CRecordRowWriter::OnTimer(uint32_t) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_setHeld.clear();
        m_bGroupRefused = false;
        ++m_nTicks;
    }
    m_cond.notify_all();
}

std::vector<std::list<CRecordRowWriter::Item>::iterator> CRecordRowWriter::TakeDue() {
    std::vector<std::list<Item>::iterator> due;
    // A key with a change left behind keeps the rest of its changes behind it.
    std::set<std::string> setBehind = m_setHeld;
    for (auto it = m_queue.begin(); it != m_queue.end() && due.size() < kMaxGroup; ++it) {
        if (setBehind.count(it->strKey)) continue;
        due.push_back(it);
    }
    return due;
}

bool CRecordRowWriter::IsDue() const {
    if (m_queue.empty() || m_bAttempting || m_bDropping) return false;
    if (m_bGroupRefused && !m_bFinishing) return false;
    if (m_setHeld.empty()) return true;
    for (const Item& item : m_queue)
        if (!m_setHeld.count(item.strKey)) return true;
    return false;
}

bool CRecordRowWriter::RunOnce() {
    std::vector<std::list<Item>::iterator> due;
    std::vector<nox::NMessage*> group;
    uint64_t nTicksAtStart = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsDue()) return false;
        due = TakeDue();
        if (due.empty()) return false;
        m_bAttempting = true;
        nTicksAtStart = m_nTicks;
    }
    group.reserve(due.size());
    // The items stay in the list while it is tried: only this pass removes
    // them, and Post only appends.
    for (const auto& it : due) group.push_back(it->pMsg);
    std::vector<int> results(group.size(), 0);
    const int nGroup = m_handler(group, &results);

    // Logged before the changes count as written, so that a waiter who
    // returns finds the line; and with no lock held, since the sink is the
    // host's.
    nox::NPrintLog& log = *nox::NPrintLog::instance();
    std::vector<nox::NMessage*> released;
    bool bNeedTimer = false;
    bool bEnded = false;
    uint32_t nTimerToDestroy = NTimerMgr::kInvalidTimer;
    struct Line {
        int nType;
        std::string strKey;
        int nResult;
        uint32_t nRefusals;
    };
    std::vector<Line> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAttempting = false;
        // A tick that came while it was tried is the next try's: a second
        // has passed since this one began.
        const bool bTickCame = m_nTicks != nTicksAtStart;
        if (nGroup < 0) {
            m_bGroupRefused = !bTickCame;
            bNeedTimer = true;
            if (m_nGroupRefusals++ == 0)
                lines.push_back(Line{due.front()->pMsg->GetType(), "a group of " +
                                     std::to_string(due.size()) + " changes", nGroup, 0});
        } else {
            if (m_nGroupRefusals > 0)
                lines.push_back(Line{due.front()->pMsg->GetType(), "a group of " +
                                     std::to_string(due.size()) + " changes", 0,
                                     m_nGroupRefusals});
            m_nGroupRefusals = 0;
            for (size_t i = 0; i < due.size(); ++i) {
                Item& item = *due[i];
                if (results[i] == 0) {
                    if (item.nRefusals > 0)
                        lines.push_back(Line{item.pMsg->GetType(), item.strKey, 0, item.nRefusals});
                    released.push_back(item.pMsg);
                    m_setOpen.erase(item.nSeq);
                    m_queue.erase(due[i]);
                    bEnded = true;
                    continue;
                }
                if (results[i] < 0) {
                    if (item.nRefusals == 0)
                        lines.push_back(Line{item.pMsg->GetType(), item.strKey, results[i], 0});
                    ++item.nRefusals;
                }
                if (!bTickCame) m_setHeld.insert(item.strKey);
                bNeedTimer = true;
            }
        }
        if (m_queue.empty()) {
            std::swap(nTimerToDestroy, m_nTimerID);
            bNeedTimer = false;
        } else if (m_nTimerID != NTimerMgr::kInvalidTimer) {
            bNeedTimer = false;
        }
    }
    for (const Line& line : lines) {
        if (line.nResult < 0) {
            log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
                    "catalogue change of type %d for %s not taken (result %d); kept and tried "
                    "again every second, the other files' changes go on",
                    line.nType, line.strKey.c_str(), line.nResult);
        } else {
            log.Log(__FILE__, __LINE__, __func__, "record", nox::NLOG_PROGRESS,
                    "catalogue change of type %d for %s written at attempt %u", line.nType,
                    line.strKey.c_str(), line.nRefusals + 1);
        }
    }
    for (nox::NMessage* pMsg : released) pMsg->release();
    if (bEnded) m_condWritten.notify_all();
    // The writer thread waits while another thread's attempt is in progress.
    m_cond.notify_all();
    // The timer is made and destroyed with m_mutex released: its callback
    // takes it.
    if (nTimerToDestroy != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerToDestroy);
    if (bNeedTimer) {
        uint32_t nTimerID = m_timerMgr.CreateTimer(this);
        m_timerMgr.StartTimer(nTimerID, kRetryMs);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Another thread's pass may have made one meanwhile.
            if (m_nTimerID == NTimerMgr::kInvalidTimer) std::swap(m_nTimerID, nTimerID);
        }
        if (nTimerID != NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerID);
    }
    return bEnded;
}

void CRecordRowWriter::ThreadMain() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_bStop || IsDue(); });
            if (m_bStop) return;
        }
        if (RunOnce() && m_drained) m_drained();
    }
}

}  // namespace ZNT
