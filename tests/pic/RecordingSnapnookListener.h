/*
 * Keeps a copy of what each listener call delivers, so that a test can wait for a number of calls
 * and then examine them from its own thread. A call first runs the hook, then builds its record,
 * stores it under the mutex and wakes the waiters. One mutex guards the hook and both lists, and
 * one condition variable serves both kinds of wait. Records are never cleared, so counts run from
 * construction.
 */
#ifndef PICREC_TESTS_PIC_RECORDINGSNAPNOOKLISTENER_H
#define PICREC_TESTS_PIC_RECORDINGSNAPNOOKLISTENER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ISnapnookListen.h"

namespace picrec_test {

// A picture listener that records everything it receives (the bytes copied,
// since they are valid only during the call) and lets a test wait for it.
// `SetHook` runs a check inside every call, on the calling thread.
class RecordingSnapnookListener : public ZNT::ISnapnookListen {
public:
    // bHasData is kept apart from bytes because a non-null pData with nLen 0 also leaves bytes
    // empty.
    struct Single {
        int nSeq;
        int nResult;
        int nType;
        int nLen;
        bool bHasData;
        std::vector<unsigned char> bytes;
        std::thread::id thread;
    };
    struct Continuous {
        int nIndex;
        int nResult;
        std::vector<ZNT::PicCaptureInfo> infos;
        std::thread::id thread;
    };

    // The hook runs before the record is stored, so once a wait has counted a call, its hook has
    // finished. pRet must not be null.
    int OnSingleCapture(int nSeq, ZNT::CapRetInfo* pRet) override {
        RunHook();
        Single s{nSeq, pRet->nResult, pRet->nType, pRet->nLen, pRet->pData != nullptr, {},
                 std::this_thread::get_id()};
        // The length check keeps a negative nLen from forming a backward range.
        if (pRet->pData && pRet->nLen > 0) s.bytes.assign(pRet->pData, pRet->pData + pRet->nLen);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_singles.push_back(std::move(s));
        }
        m_cond.notify_all();
        return 0;
    }

    int OnContinuousCapture(int nIndex, int nResult,
                            std::vector<ZNT::PicCaptureInfo>* pInfos) override {
        RunHook();
        // A null pInfos is recorded as an empty list, so the two look alike to a test.
        Continuous c{nIndex, nResult, pInfos ? *pInfos : std::vector<ZNT::PicCaptureInfo>(),
                     std::this_thread::get_id()};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_continuous.push_back(std::move(c));
        }
        m_cond.notify_all();
        return 0;
    }

    // A call that has already copied the old hook may still run it after this returns.
    void SetHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    // Returns false on timeout. n is a total, so a test waiting for one more call passes the
    // earlier count plus 1; calls already recorded count at once.
    bool WaitSingles(size_t n, int nTimeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                               [&] { return m_singles.size() >= n; });
    }
    bool WaitContinuous(size_t n, int nTimeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                               [&] { return m_continuous.size() >= n; });
    }

    // Returns a copy, which stays stable while further calls arrive.
    std::vector<Single> Singles() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_singles;
    }
    std::vector<Continuous> ContinuousReports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_continuous;
    }

private:
    void RunHook() {
        // Copied under the lock but run outside it, so a hook may use this listener's own methods
        // without deadlock.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook) hook();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    // guarded by m_mutex:
    std::vector<Single> m_singles;
    std::vector<Continuous> m_continuous;
    std::function<void()> m_hook;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_PIC_RECORDINGSNAPNOOKLISTENER_H
