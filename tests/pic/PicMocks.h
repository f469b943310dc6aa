#ifndef PICREC_TESTS_PIC_PICMOCKS_H
#define PICREC_TESTS_PIC_PICMOCKS_H

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IPicCapture.h"
#include "IRenderComponent.h"
#include "pic/CSnapnook.h"
#include "support/CatalogueMocks.h"

namespace picrec_test {

class MockPicCapture : public ZNT::IPicCapture {
public:
    MOCK_METHOD(int, Init, (ZNT::IRenderComponent*, ZNT::CaptureCallbackFn, void*), (override));
    MOCK_METHOD(int, SetContext, (void*), (override));
    MOCK_METHOD(int, GetVideoSize, (int, int*, int*), (override));
    MOCK_METHOD(int, CapturePicture, (int, int, unsigned char*, int, int*), (override));
};

class MockRenderComponent : public ZNT::IRenderComponent {
public:
    MOCK_METHOD(int, SetCaptureCallback, (ZNT::CaptureCallbackFn, void*), (override));
    MOCK_METHOD(int, GetVideoSize, (int, int*, int*), (override));
    MOCK_METHOD(int, CapturePicture, (int, unsigned char*, int, int*, int), (override));
};

// One call of IFileSave::SavePicture, with its texts and bytes copied.
struct SavedPicture {
    int nType;
    std::string folder;
    std::string name;
    int nCodeFlag;
    std::vector<unsigned char> bytes;
    bool bHadData;
};

// Checks, from inside a collaborator or listener call, that no thread holds
// the engine's capture lock: another thread must be able to take it. A probe
// thread that cannot is joined later (when the lock is free again), so a
// failing check does not hang the test.
class EngineLockProbe {
public:
    explicit EngineLockProbe(ZNT::CSnapnook* pEngine) : m_pEngine(pEngine) {}
    ~EngineLockProbe() { JoinAll(); }

    void Probe() {
        auto pState = std::make_shared<State>();
        ZNT::CSnapnook* pEngine = m_pEngine;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.emplace_back([pEngine, pState] {
                pEngine->GetPendingCaptureCount();
                std::lock_guard<std::mutex> stateLock(pState->mutex);
                pState->bDone = true;
                pState->cond.notify_all();
            });
        }
        std::unique_lock<std::mutex> stateLock(pState->mutex);
        if (!pState->cond.wait_for(stateLock, std::chrono::seconds(2),
                                   [&] { return pState->bDone; }))
            ++m_nBlocked;
        ++m_nProbes;
    }

    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads) t.join();
    }

    int Probes() const { return m_nProbes.load(); }
    int Blocked() const { return m_nBlocked.load(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cond;
        bool bDone = false;
    };

    ZNT::CSnapnook* m_pEngine;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;  // guarded by m_mutex
    std::atomic<int> m_nProbes{0};
    std::atomic<int> m_nBlocked{0};
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_PIC_PICMOCKS_H
