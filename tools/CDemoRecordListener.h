#ifndef PICREC_TOOLS_CDEMORECORDLISTENER_H
#define PICREC_TOOLS_CDEMORECORDLISTENER_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <picrec.h>

namespace picrec_tools {

// The demo's recording listener: keeps the latest status notice of each
// session and every result notice, for the main thread to read. Called on
// the record component's queue thread; returns at once.
class CDemoRecordListener : public ZNT::IRecordAccessListen {
public:
    int OnRecordStatus(uint32_t nSessionID, ZNT::RecordStatus* pRecordStatus) override;
    int OnRecordResult(uint32_t nSessionID, ZNT::RecordResult* pRecordResult) override;

    // Waits until every session of `vecSessions` has reported at least
    // `nSeconds` recorded seconds, or until `tDeadline`. True when they have.
    bool WaitForSeconds(const std::vector<uint32_t>& vecSessions, uint32_t nSeconds,
                        std::chrono::steady_clock::time_point tDeadline);
    // The latest status of `nSessionID`; false when none came yet.
    bool LatestStatus(uint32_t nSessionID, ZNT::RecordStatus* pStatus);
    std::vector<ZNT::RecordResult> Results();

private:
    std::mutex m_mutex;
    std::condition_variable m_cvStatus;
    // guarded by m_mutex
    std::map<uint32_t, ZNT::RecordStatus> m_mapStatus;
    std::vector<ZNT::RecordResult> m_lstResults;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMORECORDLISTENER_H
