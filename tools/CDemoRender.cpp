/*
 * Simulates a video renderer's snapshots with one worker thread and a queue. CapturePicture checks
 * the request, queues a job and returns its number at once; Run waits until the job is due, and
 * Deliver renders, encodes and reports it through the callback. The queue, the stop flag and the
 * callback share one mutex, which is not held while the callback runs.
 */
#include "CDemoRender.h"

#include <climits>
#include <vector>

#include "PictureEncoder.h"
#include "TestPattern.h"

namespace picrec_tools {

namespace {

const std::chrono::milliseconds kFrame(40);  // 25 frames a second

bool PortSize(int nPort, int* pnWidth, int* pnHeight) {
    switch (nPort) {
        case 1:
            *pnWidth = 640;
            *pnHeight = 360;
            return true;
        case 2:
            *pnWidth = 352;
            *pnHeight = 288;
            return true;
        case 3:
        case 4:
            *pnWidth = 320;
            *pnHeight = 180;
            return true;
        default:
            return false;
    }
}

}  // namespace

CDemoRender::CDemoRender()
    : m_tStart(std::chrono::steady_clock::now()), m_thread([this] { Run(); }) {}

CDemoRender::~CDemoRender() { Stop(); }

void CDemoRender::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the mutex so that Run cannot miss it between testing the flag and starting to
        // wait.
        m_bStop = true;
        m_lstJobs.clear();
    }
    m_cvJobs.notify_all();
    // A delivery already under way finishes first. The joinable test lets the destructor call Stop
    // again after an explicit one.
    if (m_thread.joinable()) m_thread.join();
}

int CDemoRender::SetCaptureCallback(ZNT::CaptureCallbackFn pfnCallback, void* pUser) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pfnCallback = pfnCallback;
    m_pUser = pUser;
    return 0;
}

int CDemoRender::GetVideoSize(int nPort, int* pnHeight, int* pnWidth) {
    int nWidth = 0, nHeight = 0;
    if (!pnHeight || !pnWidth || !PortSize(nPort, &nWidth, &nHeight)) return -1;
    *pnHeight = nHeight;
    *pnWidth = nWidth;
    return 0;
}

int CDemoRender::CapturePicture(int nPort, unsigned char*, int, int*, int nType) {
    int nWidth = 0, nHeight = 0;
    if (nType < 0 || nType > 2 || !PortSize(nPort, &nWidth, &nHeight)) return -1;
    int nSeq = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_bStop || !m_pfnCallback) return -1;
        // Numbers run from 1 to INT_MAX and then start at 1 again, so they never collide with the
        // -1 of a refusal.
        m_nLastSeq = m_nLastSeq >= INT_MAX ? 1 : m_nLastSeq + 1;
        nSeq = m_nLastSeq;
        // Every job gets the same delay, so the queue stays in due order and Run needs to look
        // only at the front.
        m_lstJobs.push_back({nSeq, nPort, nType, std::chrono::steady_clock::now() + 2 * kFrame});
    }
    m_cvJobs.notify_all();
    return nSeq;
}

void CDemoRender::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        if (m_lstJobs.empty()) {
            m_cvJobs.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_lstJobs.front().tDue) {
            m_cvJobs.wait_until(lock, m_lstJobs.front().tDue);
            continue;
        }
        Job job = m_lstJobs.front();
        m_lstJobs.pop_front();
        ZNT::CaptureCallbackFn pfnCallback = m_pfnCallback;
        void* pUser = m_pUser;
        // Released so that the callback can call CapturePicture without deadlock, and new requests
        // need not wait for the encoding.
        lock.unlock();
        Deliver(job, pfnCallback, pUser);
        lock.lock();
    }
}

void CDemoRender::Deliver(const Job& job, ZNT::CaptureCallbackFn pfnCallback, void* pUser) {
    int nWidth = 0, nHeight = 0;
    PortSize(job.nPort, &nWidth, &nHeight);
    // Whole frames since construction, taken at delivery rather than at the request: 1010 ms gives
    // frame 25.
    int64_t nFrame = (std::chrono::steady_clock::now() - m_tStart) / kFrame;

    ZNT::CaptureCallbackInfo info = {};
    info.nSeq = job.nSeq;
    info.nEvent = 1;
    info.nState = 1;  // started
    pfnCallback(0, &info, pUser);

    std::vector<unsigned char> vecRgb = RenderTestPattern(job.nPort, nFrame, nWidth, nHeight);
    std::vector<unsigned char> vecPicture;
    bool bOk = false;
    switch (job.nType) {
        case 0:
            bOk = EncodeBmp(vecRgb, nWidth, nHeight, &vecPicture);
            break;
        case 1:
            bOk = EncodeJpeg(vecRgb, nWidth, nHeight, 85, &vecPicture);
            break;
        default:
            bOk = EncodeTiff(vecRgb, nWidth, nHeight, &vecPicture);
            break;
    }
    info.nState = 2;  // done
    info.nError = bOk ? 0 : 1;
    // Points into the local vector, so the receiver has to copy the bytes before it returns.
    info.pData = bOk ? vecPicture.data() : nullptr;
    info.nLen = bOk ? static_cast<int32_t>(vecPicture.size()) : 0;
    info.nType = job.nType;
    pfnCallback(0, &info, pUser);
}

}  // namespace picrec_tools
