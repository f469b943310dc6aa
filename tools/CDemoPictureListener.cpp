/*
 * Hands the final report of each continuous capture from the calling thread to a waiting one,
 * through a map guarded by a mutex and a condition variable.
 */
#include "CDemoPictureListener.h"

namespace picrec_tools {

int CDemoPictureListener::OnSingleCapture(int, ZNT::CapRetInfo*) {
    // The demo takes continuous captures only.
    return 0;
}

int CDemoPictureListener::OnContinuousCapture(int nIndex, int nResult,
                                              std::vector<ZNT::PicCaptureInfo>* pInfos) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A later report for the same id replaces the earlier one; a null `pInfos` is kept as an
        // empty picture list.
        Report& report = m_mapReports[nIndex];
        report.nResult = nResult;
        report.vecPictures = pInfos ? *pInfos : std::vector<ZNT::PicCaptureInfo>();
    }
    m_cvReport.notify_all();
    return 0;
}

bool CDemoPictureListener::WaitForReports(const std::vector<int>& vecRequests,
                                          std::chrono::steady_clock::time_point tDeadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only arrival counts, not nResult, so a failed capture also ends the wait; an empty request
    // list is true at once.
    return m_cvReport.wait_until(lock, tDeadline, [&] {
        for (int n : vecRequests) {
            if (m_mapReports.count(n) == 0) return false;
        }
        return true;
    });
}

std::map<int, CDemoPictureListener::Report> CDemoPictureListener::Reports() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_mapReports;
}

}  // namespace picrec_tools
