#ifndef PICREC_TESTS_RECORD_RECORDTESTUTIL_H
#define PICREC_TESTS_RECORD_RECORDTESTUTIL_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IRecordAccessListen.h"
#include "base/NPlatform.h"
#include "support/LimitedStream.h"

namespace picrec_test {

// One report as a listener saw it.
struct RecordEvent {
    bool bStatus;           // RecordStatus (else RecordResult)
    uint32_t nSessionID;    // the argument
    ZNT::RecordStatus status;  // when bStatus
    ZNT::RecordResult result;  // otherwise
    std::thread::id thread;
};

// Records every report; thread-safe. `onEvent` (optional) runs inside the
// callback, after the report is recorded.
class RecordingListener : public ZNT::IRecordAccessListen {
public:
    int OnRecordStatus(uint32_t nSessionID, ZNT::RecordStatus* pStatus) override {
        RecordEvent e{};
        e.bStatus = true;
        e.nSessionID = nSessionID;
        if (pStatus) e.status = *pStatus;
        e.thread = std::this_thread::get_id();
        Add(e);
        return 0;
    }
    int OnRecordResult(uint32_t nSessionID, ZNT::RecordResult* pResult) override {
        RecordEvent e{};
        e.bStatus = false;
        e.nSessionID = nSessionID;
        if (pResult) e.result = *pResult;
        e.thread = std::this_thread::get_id();
        Add(e);
        return 0;
    }

    std::vector<RecordEvent> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // Waits (real time, generous) until at least `n` reports came.
    bool WaitForCount(size_t n, int nTimeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                               [&] { return m_events.size() >= n; });
    }
    size_t CountResults(uint32_t nType) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const RecordEvent& e : m_events) {
            if (!e.bStatus && e.result.nResultType == nType) ++n;
        }
        return n;
    }

    std::function<void(const RecordEvent&)> onEvent;  // set before use

private:
    using RecordStatus = ZNT::RecordStatus;
    using RecordResult = ZNT::RecordResult;

    void Add(const RecordEvent& e) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
        m_cond.notify_all();
        if (onEvent) onEvent(e);
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<RecordEvent> m_events;
};

// Polls `cond` until true or a generous real-time limit passes.
inline bool WaitUntil(const std::function<bool()>& cond, int nTimeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A one-shot gate: Wait blocks until Open.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bOpen = true;
        }
        m_cond.notify_all();
    }
    bool Wait(int nTimeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return m_bOpen; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bOpen;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bOpen = false;
};

// Deterministic test data.
inline std::string MakeBytes(size_t n, uint32_t nSeed) {
    std::string s(n, '\0');
    uint32_t x = nSeed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

// Keeps a producer's backlog inside a session's queue (2000 blocks; every
// call takes whole blocks): before each chunk, waits until the chunks not yet
// written leave room for it. `written` reports the bytes in the file so far.
class Backlog {
public:
    explicit Backlog(std::function<uint64_t()> written, size_t nMaxBlocks = 1500)
        : m_written(std::move(written)), m_nMaxBlocks(nMaxBlocks) {}

    // False when the writer did not catch up in time.
    bool WaitForRoom(size_t nLen) {
        const size_t nBlocks = (nLen + 8191) / 8192;
        bool bOk = WaitUntil([&] {
            const uint64_t nWritten = m_written();
            while (!m_pending.empty() && m_pending.front().first <= nWritten) {
                m_nPendingBlocks -= m_pending.front().second;
                m_pending.pop_front();
            }
            return m_nPendingBlocks + nBlocks <= m_nMaxBlocks;
        });
        if (bOk) {
            m_nFed += nLen;
            m_pending.emplace_back(m_nFed, nBlocks);
            m_nPendingBlocks += nBlocks;
        }
        return bOk;
    }

private:
    std::function<uint64_t()> m_written;
    size_t m_nMaxBlocks;
    uint64_t m_nFed = 0;
    std::deque<std::pair<uint64_t, size_t>> m_pending;  // end offset, blocks
    size_t m_nPendingBlocks = 0;
};

// Opens `path` (ASCII, native) for writing through the platform layer.
inline FILE* OpenForWrite(const std::string& path) {
    std::wstring wide(path.begin(), path.end());
    return nox::NPlatform::Current().OpenWriteW(wide.c_str());
}

}  // namespace picrec_test

#endif  // PICREC_TESTS_RECORD_RECORDTESTUTIL_H
