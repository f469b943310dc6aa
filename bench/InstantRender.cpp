/*
 * Answers capture requests from a queue on a thread of its own. CapturePicture hands out a number
 * and queues it; CompletionLoop takes the numbers in order, calls the registered callback with the
 * prepared picture and notes how long the call took. One mutex guards the queue, the callback, the
 * times and the stop flag, and it is not held while the callback runs.
 */
#include "InstantRender.h"

#include <random>
#include <utility>

#include "BenchMeasure.h"

namespace picrec_bench {

// A size of zero or less becomes one byte, so that the first byte can be set below.
InstantRender::InstantRender(int nPictureBytes, int nType)
    : m_nType(nType), m_vecPicture(static_cast<size_t>(nPictureBytes > 0 ? nPictureBytes : 1)) {
    // Incompressible bytes after a JPEG start marker: the library copies a
    // picture only when its first byte is not 0.
    std::mt19937 rng(7);
    for (unsigned char& byte : m_vecPicture) byte = static_cast<unsigned char>(rng());
    m_vecPicture[0] = 0xFF;
    if (m_vecPicture.size() > 1) m_vecPicture[1] = 0xD8;
    // Started last, when the picture is complete: the thread reads it without the lock.
    m_thread = std::thread([this] { CompletionLoop(); });
}

InstantRender::~InstantRender() { StopCompletions(); }

// Swapping empties the stored list. A callback still running is reported by a later call.
std::vector<double> InstantRender::TakeCallbackSeconds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<double> vecOut;
    vecOut.swap(m_vecCallbackSeconds);
    return vecOut;
}

// Once this returns no callback runs, and requests still queued are dropped. A second call finds
// nothing to join. It must not be called from a callback, where the thread would be joining
// itself.
void InstantRender::StopCompletions() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvWork.notify_all();
    // Joined without the lock, which the loop needs in order to finish.
    if (m_thread.joinable()) m_thread.join();
}

// A completion already taken from the queue still uses the earlier callback and user pointer.
int InstantRender::SetCaptureCallback(ZNT::CaptureCallbackFn pfnCallback, void* pUser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnCallback = pfnCallback;
    m_pUser = pUser;
    return 0;
}

int InstantRender::GetVideoSize(int /*nPort*/, int* pnHeight, int* pnWidth) {
    if (!pnHeight || !pnWidth) return -1;
    *pnHeight = 1080;
    *pnWidth = 1920;
    return 0;
}

int InstantRender::CapturePicture(int /*nPort*/, unsigned char* /*pBuf*/, int /*nBufSize*/,
                                  int* pnDataLen, int /*nType*/) {
    int nSeq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) return -1;
        // Numbering and queueing under one lock keep the queue in number order.
        nSeq = m_nNextSeq++;
        m_dequePending.push_back(nSeq);
    }
    // Nothing is written to the caller's buffer; the picture arrives through the callback.
    if (pnDataLen) *pnDataLen = 0;
    // The callback may run before the caller has received nSeq.
    m_cvWork.notify_one();
    return nSeq;
}

void InstantRender::CompletionLoop() {
    for (;;) {
        int nSeq = 0;
        ZNT::CaptureCallbackFn pfnCallback = nullptr;
        void* pUser = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvWork.wait(lock, [this] { return m_bStop || !m_dequePending.empty(); });
            if (m_bStop) return;
            nSeq = m_dequePending.front();
            m_dequePending.pop_front();
            pfnCallback = m_pfnCallback;
            pUser = m_pUser;
        }
        // Without a callback the request is used up and no time is noted.
        if (!pfnCallback) continue;
        ZNT::CaptureCallbackInfo info{};
        info.nError = 0;
        info.nSeq = nSeq;
        info.nEvent = 1;
        info.nState = 2;
        info.pData = m_vecPicture.data();
        info.nLen = static_cast<int>(m_vecPicture.size());
        info.nType = m_nType;
        const double dStart = WallSeconds();
        // Called without the lock, so the callback may itself ask for another capture.
        pfnCallback(0, &info, pUser);
        const double dSeconds = WallSeconds() - dStart;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecCallbackSeconds.push_back(dSeconds);
    }
}

}  // namespace picrec_bench
