#ifndef PICREC_TOOLS_CDEMOPICTURELISTENER_H
#define PICREC_TOOLS_CDEMOPICTURELISTENER_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <picrec.h>

namespace picrec_tools {

// The demo's picture listener: keeps the final report of each continuous
// request for the main thread. Called on the render component's thread.
class CDemoPictureListener : public ZNT::ISnapnookListen {
public:
    struct Report {
        int nResult;
        std::vector<ZNT::PicCaptureInfo> vecPictures;
    };

    int OnSingleCapture(int nSeq, ZNT::CapRetInfo* pRetInfo) override;
    int OnContinuousCapture(int nIndex, int nResult,
                            std::vector<ZNT::PicCaptureInfo>* pInfos) override;

    // Waits until every request of `vecRequests` has reported, or until
    // `tDeadline`; true when all have.
    bool WaitForReports(const std::vector<int>& vecRequests,
                        std::chrono::steady_clock::time_point tDeadline);
    std::map<int, Report> Reports();

private:
    std::mutex m_mutex;
    std::condition_variable m_cvReport;
    std::map<int, Report> m_mapReports;  // guarded by m_mutex; by request id
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMOPICTURELISTENER_H
