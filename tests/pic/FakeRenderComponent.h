#ifndef PICREC_TESTS_PIC_FAKERENDERCOMPONENT_H
#define PICREC_TESTS_PIC_FAKERENDERCOMPONENT_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "IRenderComponent.h"
#include "base/NClock.h"

namespace picrec_test {

// Picture bytes of the asked type: a valid 32-bit BMP of w x h, or a small
// JPEG- or TIFF-shaped byte string. The first byte is never 0; `nSalt` makes
// the bytes of two captures differ.
inline std::vector<unsigned char> MakePictureBytes(int nType, int nWidth, int nHeight,
                                                   int nSalt) {
    std::vector<unsigned char> out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&out](uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    const uint32_t nPixels = static_cast<uint32_t>(nWidth > 0 ? nWidth : 1) *
                             static_cast<uint32_t>(nHeight > 0 ? nHeight : 1);
    if (nType == 0) {
        out = {'B', 'M'};
        put32(54 + nPixels * 4);  // file size
        put32(0);                 // reserved
        put32(54);                // pixel data offset
        put32(40);                // info header size
        put32(static_cast<uint32_t>(nWidth));
        put32(static_cast<uint32_t>(nHeight));
        put16(1);   // planes
        put16(32);  // bits per pixel
        put32(0);   // no compression
        put32(nPixels * 4);
        put32(2835);
        put32(2835);
        put32(0);
        put32(0);
        for (uint32_t i = 0; i < nPixels * 4; ++i)
            out.push_back(static_cast<unsigned char>(i + static_cast<uint32_t>(nSalt)));
    } else if (nType == 1) {
        out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
        for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(nSalt + i));
        out.push_back(0xFF);
        out.push_back(0xD9);
    } else {
        out = {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
        for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(nSalt * 3 + i));
    }
    return out;
}

// A render component for tests. It hands out sequence numbers from
// `SetFirstSeq` on, fills the engine's buffer with picture bytes of the
// asked type and calls the registered callback (nEvent 1, nState 2) with
// its own copy of the bytes, in the way the mode says:
//   kAsync        on one of its worker threads, after `SetDelayMs` of real time
//   kBeforeReturn on a worker thread while CapturePicture waits for it to finish
//   kSync         from inside CapturePicture, on the caller's thread
//   kManual       only when the test calls Complete(seq) (any order)
//   kNever        never
// `SetError` puts a value into nError; `FailCapture(n)` makes the n-th call
// of CapturePicture (0-based) return `nResult` without starting anything.
// `SetLateFill` (kManual): the lent buffer is filled only when the capture
// is completed, as a component that keeps `pBuf` does. Every callback is
// timed in real time (`CallbackMicros`).
class FakeRenderComponent : public ZNT::IRenderComponent {
public:
    enum Mode { kAsync, kBeforeReturn, kSync, kManual, kNever };

    struct CaptureCall {
        int nPort;
        int nType;
        int nBufSize;
        int nSeq;
        int64_t nMonoMs;  // clock time of the call
    };

    explicit FakeRenderComponent(Mode mode = kAsync, int nWorkers = 1) : m_mode(mode) {
        for (int i = 0; i < nWorkers; ++i) m_workers.emplace_back([this, i] { WorkerMain(i); });
    }

    ~FakeRenderComponent() override { Stop(); }

    // Ends the worker threads (jobs still queued are not delivered). From the
    // test's thread only.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cond.notify_all();
        for (std::thread& t : m_workers) {
            if (t.joinable()) t.join();
        }
    }

    void SetMode(Mode mode) { Locked([&] { m_mode = mode; }); }
    void SetDelayMs(int nMs) { Locked([&] { m_nDelayMs = nMs; }); }
    void SetVideoSize(int nHeight, int nWidth, int nResult = 0) {
        Locked([&] {
            m_nHeight = nHeight;
            m_nWidth = nWidth;
            m_nSizeResult = nResult;
        });
    }
    void SetError(int nError) { Locked([&] { m_nError = nError; }); }
    void SetFirstSeq(int nSeq) { Locked([&] { m_nNextSeq = nSeq; }); }
    // Every completion reports this type instead of the asked one (-1: asked).
    void SetReportedType(int nType) { Locked([&] { m_nReportedType = nType; }); }
    // Every completion carries bytes whose first byte is 0 (not copied).
    void SetLeadingZero(bool b) { Locked([&] { m_bLeadingZero = b; }); }
    void FailCapture(int nCall, int nResult) { Locked([&] { m_mapFail[nCall] = nResult; }); }
    void SetLateFill(bool b) { Locked([&] { m_bLateFill = b; }); }

    int SetCaptureCallback(ZNT::CaptureCallbackFn pfnCallback, void* pUser) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pfnCallback = pfnCallback;
        m_pUser = pUser;
        ++m_nRegistrations;
        return 0;
    }

    int GetVideoSize(int, int* pnHeight, int* pnWidth) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nSizeResult < 0) return m_nSizeResult;
        *pnHeight = m_nHeight;
        *pnWidth = m_nWidth;
        return m_nSizeResult;
    }

    int CapturePicture(int nPort, unsigned char* pBuf, int nBufSize, int* pnDataLen,
                       int nType) override {
        Job job;
        Mode mode;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const int nCall = m_nCalls++;
            auto fail = m_mapFail.find(nCall);
            if (fail != m_mapFail.end()) {
                m_calls.push_back({nPort, nType, nBufSize, fail->second,
                                   nox::NClock::Current().MonoMs()});
                return fail->second;
            }
            job.nSeq = m_nNextSeq++;
            job.info.nError = m_nError;
            job.info.nType = m_nReportedType >= 0 ? m_nReportedType : nType;
            job.bytes = MakePictureBytes(nType, m_nWidth, m_nHeight, job.nSeq);
            if (m_bLeadingZero) job.bytes[0] = 0;
            m_calls.push_back({nPort, nType, nBufSize, job.nSeq, nox::NClock::Current().MonoMs()});
            mode = m_mode;
            if (m_bLateFill && mode == kManual) {
                job.pLentBuf = pBuf;
                job.nLentSize = nBufSize;
            }
        }
        // The component fills the buffer it was lent, as far as it holds.
        const size_t n = std::min(job.bytes.size(), static_cast<size_t>(nBufSize));
        if (!job.pLentBuf) std::memcpy(pBuf, job.bytes.data(), n);
        *pnDataLen = static_cast<int>(n);
        const int nSeq = job.nSeq;

        switch (mode) {
            case kSync:
                Deliver(job);
                break;
            case kAsync:
                Post(std::move(job), false);
                break;
            case kBeforeReturn: {
                Post(std::move(job), true);
                std::unique_lock<std::mutex> lock(m_mutex);
                // Bounded, so that an engine that blocks the callback fails the
                // test instead of hanging it.
                m_condDone.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return m_setDone.count(nSeq) != 0; });
                break;
            }
            case kManual: {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_mapHeld.emplace(nSeq, std::move(job));
                break;
            }
            case kNever:
                break;
        }
        return nSeq;
    }

    // kManual: sends the completion of `nSeq` from a worker thread. False when
    // no such capture waits.
    bool Complete(int nSeq) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_mapHeld.find(nSeq);
            if (it == m_mapHeld.end()) return false;
            job = std::move(it->second);
            m_mapHeld.erase(it);
        }
        Post(std::move(job), false);
        return true;
    }

    // Waits until `n` completions have been delivered (the callback returned).
    bool WaitDelivered(int n, int nTimeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condDone.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                   [&] { return m_nDelivered >= n; });
    }

    int Delivered() { return LockedGet([&] { return m_nDelivered; }); }
    int Registrations() { return LockedGet([&] { return m_nRegistrations; }); }
    std::vector<CaptureCall> Calls() { return LockedGet([&] { return m_calls; }); }
    // The bytes sent with the completion of `nSeq` (empty when not sent).
    std::vector<unsigned char> SentBytes(int nSeq) {
        return LockedGet([&] {
            auto it = m_mapSent.find(nSeq);
            return it == m_mapSent.end() ? std::vector<unsigned char>() : it->second;
        });
    }
    // Thread of the last callback.
    std::thread::id LastCallbackThread() { return LockedGet([&] { return m_lastThread; }); }
    // Real time each callback took, in order of return.
    std::vector<int64_t> CallbackMicros() { return LockedGet([&] { return m_callbackMicros; }); }
    bool HasCallback() { return LockedGet([&] { return m_pfnCallback != nullptr; }); }

private:
    struct Job {
        int nSeq = 0;
        ZNT::CaptureCallbackInfo info{};
        std::vector<unsigned char> bytes;
        bool bImmediate = false;
        unsigned char* pLentBuf = nullptr;  // filled at completion (late fill)
        int nLentSize = 0;
    };

    template <class F>
    void Locked(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        f();
    }
    template <class F>
    auto LockedGet(F f) -> decltype(f()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }

    void Post(Job job, bool bImmediate) {
        job.bImmediate = bImmediate;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_cond.notify_all();
    }

    // Calls the callback without the component's lock held.
    void Deliver(Job& job) {
        ZNT::CaptureCallbackFn pfn;
        void* pUser;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pfn = m_pfnCallback;
            pUser = m_pUser;
            m_mapSent[job.nSeq] = job.bytes;
        }
        job.info.nSeq = job.nSeq;
        job.info.nEvent = 1;
        job.info.nState = 2;
        job.info.pData = job.bytes.data();
        job.info.nLen = static_cast<int32_t>(job.bytes.size());
        if (job.pLentBuf) {
            std::memcpy(job.pLentBuf, job.bytes.data(),
                        std::min(job.bytes.size(), static_cast<size_t>(job.nLentSize)));
        }
        const auto start = std::chrono::steady_clock::now();
        if (pfn) pfn(0, &job.info, pUser);
        const int64_t nMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_callbackMicros.push_back(nMicros);
            ++m_nDelivered;
            m_setDone.insert(job.nSeq);
            m_lastThread = std::this_thread::get_id();
        }
        m_condDone.notify_all();
    }

    void WorkerMain(int) {
        for (;;) {
            Job job;
            int nDelayMs;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cond.wait(lock, [&] { return m_bStop || !m_jobs.empty(); });
                if (m_bStop) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                nDelayMs = job.bImmediate ? 0 : m_nDelayMs;
            }
            if (nDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
            Deliver(job);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;      // a job or the stop
    std::condition_variable m_condDone;  // a completion was delivered
    // guarded by m_mutex:
    Mode m_mode;
    int m_nDelayMs = 1;
    int m_nHeight = 4;
    int m_nWidth = 4;
    int m_nSizeResult = 0;
    int m_nError = 0;
    int m_nNextSeq = 1;
    int m_nReportedType = -1;
    bool m_bLeadingZero = false;
    bool m_bLateFill = false;
    std::vector<int64_t> m_callbackMicros;
    int m_nCalls = 0;
    int m_nDelivered = 0;
    int m_nRegistrations = 0;
    std::map<int, int> m_mapFail;
    ZNT::CaptureCallbackFn m_pfnCallback = nullptr;
    void* m_pUser = nullptr;
    std::deque<Job> m_jobs;
    std::map<int, Job> m_mapHeld;
    std::map<int, std::vector<unsigned char>> m_mapSent;
    std::set<int> m_setDone;
    std::vector<CaptureCall> m_calls;
    std::thread::id m_lastThread;
    bool m_bStop = false;
    std::vector<std::thread> m_workers;  // started last, joined first
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_PIC_FAKERENDERCOMPONENT_H
