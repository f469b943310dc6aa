#ifndef PICREC_TOOLS_CDEMORENDER_H
#define PICREC_TOOLS_CDEMORENDER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <picrec.h>

namespace picrec_tools {

// The demo's render component: it "shows" a moving test pattern on ports 1
// to 4 and answers snapshot requests with real BMP, JPEG or TIFF pictures of
// the current frame. Each capture completes on the component's own render
// thread two frames (80 ms) after the request, as a video renderer takes its
// snapshot from a coming frame: first a report of the capture's start
// (state 1), then the picture (state 2).
class CDemoRender : public ZNT::IRenderComponent {
public:
    CDemoRender();
    // Stops the render thread (Stop).
    ~CDemoRender() override;
    CDemoRender(const CDemoRender&) = delete;
    CDemoRender& operator=(const CDemoRender&) = delete;

    // Ends completions: captures not yet delivered are dropped and the
    // render thread is joined. Once it returns the callback is never called
    // again. Not from inside the callback.
    void Stop();

    int SetCaptureCallback(ZNT::CaptureCallbackFn pfnCallback, void* pUser) override;
    // Ports 1 to 4; -1 for any other.
    int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) override;
    // -1 for an unknown port or type, a missing callback, or after Stop.
    // The picture comes with the completion; `pBuf` is not written.
    int CapturePicture(int nPort, unsigned char* pBuf, int nBufSize, int* pnDataLen,
                       int nType) override;

private:
    struct Job {
        int nSeq;
        int nPort;
        int nType;
        std::chrono::steady_clock::time_point tDue;
    };

    void Run();
    // Renders and delivers one job; called on the render thread, no lock held.
    void Deliver(const Job& job, ZNT::CaptureCallbackFn pfnCallback, void* pUser);

    const std::chrono::steady_clock::time_point m_tStart;  // constant after construction

    std::mutex m_mutex;
    std::condition_variable m_cvJobs;
    // guarded by m_mutex
    std::deque<Job> m_lstJobs;
    bool m_bStop = false;
    ZNT::CaptureCallbackFn m_pfnCallback = nullptr;
    void* m_pUser = nullptr;
    int m_nLastSeq = 0;

    std::thread m_thread;  // the render thread; last, so it starts after the members
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMORENDER_H
