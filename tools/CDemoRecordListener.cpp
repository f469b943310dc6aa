/*
 * Copies session statuses and results out of the library's callbacks under one mutex, so that
 * another thread can wait for progress or read them later.
 */
#include "CDemoRecordListener.h"

namespace picrec_tools {

int CDemoRecordListener::OnRecordStatus(uint32_t, ZNT::RecordStatus* pRecordStatus) {
    if (!pRecordStatus) return -1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Keyed by the id inside the notice, not by the first argument; each notice overwrites the
        // session's previous one.
        m_mapStatus[pRecordStatus->nSessionID] = *pRecordStatus;
    }
    m_cvStatus.notify_all();
    return 0;
}

int CDemoRecordListener::OnRecordResult(uint32_t, ZNT::RecordResult* pRecordResult) {
    if (!pRecordResult) return -1;
    std::lock_guard<std::mutex> guard(m_mutex);
    // No notification here: WaitForSeconds looks at statuses only, and Results returns what has
    // come so far without waiting.
    m_lstResults.push_back(*pRecordResult);
    return 0;
}

bool CDemoRecordListener::WaitForSeconds(const std::vector<uint32_t>& vecSessions,
                                         uint32_t nSeconds,
                                         std::chrono::steady_clock::time_point tDeadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A session without any status holds the wait even for nSeconds 0. With nSeconds 5 and
    // sessions at 5 and 4, it goes on until the second reports 5.
    return m_cvStatus.wait_until(lock, tDeadline, [&] {
        for (uint32_t nSession : vecSessions) {
            auto it = m_mapStatus.find(nSession);
            if (it == m_mapStatus.end() || it->second.nRecordSeconds < nSeconds) return false;
        }
        return true;
    });
}

bool CDemoRecordListener::LatestStatus(uint32_t nSessionID, ZNT::RecordStatus* pStatus) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_mapStatus.find(nSessionID);
    if (it == m_mapStatus.end()) return false;
    *pStatus = it->second;
    return true;
}

std::vector<ZNT::RecordResult> CDemoRecordListener::Results() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lstResults;
}

}  // namespace picrec_tools
