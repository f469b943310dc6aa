#ifndef PICREC_BENCH_INSTANTRENDER_H
#define PICREC_BENCH_INSTANTRENDER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "IRenderComponent.h"

namespace picrec_bench {

// A render component that takes no time: every CapturePicture is answered
// at once, on the component's own completion thread, with the same prepared
// picture. Completions stop with StopCompletions (or the destructor), which
// joins that thread. Each callback is timed (TakeCallbackSeconds).
class InstantRender : public ZNT::IRenderComponent {
public:
    // `nPictureBytes` of picture data of type `nType` in every completion.
    InstantRender(int nPictureBytes, int nType);
    ~InstantRender() override;

    void StopCompletions();
    // The picture every completion carries.
    int PictureBytes() const { return static_cast<int>(m_vecPicture.size()); }
    const unsigned char* Picture() const { return m_vecPicture.data(); }
    // Wall seconds each callback took since the last call, in order.
    std::vector<double> TakeCallbackSeconds();

    int SetCaptureCallback(ZNT::CaptureCallbackFn pfnCallback, void* pUser) override;
    int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) override;
    int CapturePicture(int nPort, unsigned char* pBuf, int nBufSize, int* pnDataLen,
                       int nType) override;

private:
    void CompletionLoop();

    const int m_nType;
    std::vector<unsigned char> m_vecPicture;  // constant after construction

    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    // guarded by m_mutex
    ZNT::CaptureCallbackFn m_pfnCallback = nullptr;
    void* m_pUser = nullptr;
    std::deque<int> m_dequePending;
    std::vector<double> m_vecCallbackSeconds;
    int m_nNextSeq = 1;
    bool m_bStop = false;

    std::thread m_thread;
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_INSTANTRENDER_H
