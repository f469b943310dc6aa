#ifndef PICREC_TESTS_PIC_SNAPNOOKFIXTURE_H
#define PICREC_TESTS_PIC_SNAPNOOKFIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/NRefPtr.h"
#include "support/NTestClock.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"
#include "pic/CPicCapture.h"
#include "pic/CSnapnook.h"
#include "FakeRenderComponent.h"
#include "PicMocks.h"
#include "RecordingSnapnookListener.h"

namespace picrec_test {

// An engine on the test clock (2021-03-03 14:05:09 UTC at the start, TZ=UTC)
// with a fake render component behind the real adapter, and mock file
// storage and catalogue that record what they are given and succeed.
class SnapnookFixture : public ::testing::Test {
protected:
    explicit SnapnookFixture(FakeRenderComponent::Mode mode = FakeRenderComponent::kAsync,
                             int nWorkers = 1)
        : m_render(mode, nWorkers) {}

    void SetUp() override {
        using ::testing::_;
        using ::testing::Invoke;
        using ::testing::Return;
        ON_CALL(m_db, Init(_, _, _)).WillByDefault(Return(0));
        ON_CALL(m_db, AddPicInfo(_)).WillByDefault(Invoke([this](ZNT::PicCaptureInfo* p) {
            if (m_pProbe) m_pProbe->Probe();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rows.push_back(*p);
            return m_nAddResult;
        }));
        ON_CALL(m_files, SavePicture(_, _, _, _, _, _))
            .WillByDefault(Invoke([this](int nType, const void* pData, int nLen,
                                         const char* szFolder, const char* szName, int nFlag) {
                if (m_pProbe) m_pProbe->Probe();
                SavedPicture s{nType, szFolder ? szFolder : "", szName ? szName : "", nFlag, {},
                               pData != nullptr};
                if (pData && nLen > 0) {
                    const unsigned char* p = static_cast<const unsigned char*>(pData);
                    s.bytes.assign(p, p + nLen);
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_saved.push_back(s);
                if (m_nFailSaveAt >= 0 && static_cast<int>(m_saved.size()) - 1 == m_nFailSaveAt)
                    return -1;
                return (pData && nLen > 0) ? 0 : -1;
            }));
        m_engine->SetPicCapture(&m_adapter);
        m_engine->SetFileSave(&m_files);
        m_engine->SetDBHandler(&m_db);
        ASSERT_EQ(0, m_engine->Init(&m_render, nullptr, nullptr));
        // The name's claim makes the file: in the test's own folder.
        ASSERT_EQ(0, m_engine->SetPicturePath(LibraryPath(m_dir.path()).c_str()));
    }

    void TearDown() override {
        // Timer first, then the render component's threads, then the engine.
        m_engine->Uninit();
        m_render.Stop();
        m_engine.reset();
    }

    std::vector<SavedPicture> Saved() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_saved;
    }
    std::vector<ZNT::PicCaptureInfo> Rows() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }
    // The n-th write (0-based) fails.
    void FailSaveAt(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nFailSaveAt = n;
    }
    void SetAddResult(int r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nAddResult = r;
    }

    int StartRequest(int nPort = 1, int nType = 1, const char* szDevTitle = "Gate",
                     const char* szChnlTitle = "Cam1", int nStreamType = 1) {
        return m_engine->CaptureContinuous(&m_listener, nPort, nType, "dept", "dev", "chnl",
                                           szDevTitle, szChnlTitle, nStreamType);
    }

    TempDir m_dir;
    ScopedTimeZone m_timeZone{"UTC"};
    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scopedClock{&m_clock};
    FakeRenderComponent m_render;
    ZNT::CPicCapture m_adapter;
    ::testing::NiceMock<MockDBHandler> m_db;
    ::testing::NiceMock<MockFileSave> m_files;
    RecordingSnapnookListener m_listener;
    nox::NRefPtr<ZNT::CSnapnook> m_engine{new ZNT::CSnapnook};
    // When set (before any capture), every write and insert checks that the
    // engine's lock is free.
    EngineLockProbe* m_pProbe = nullptr;

private:
    std::mutex m_mutex;
    // guarded by m_mutex:
    std::vector<SavedPicture> m_saved;
    std::vector<ZNT::PicCaptureInfo> m_rows;
    int m_nFailSaveAt = -1;
    int m_nAddResult = 0;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_PIC_SNAPNOOKFIXTURE_H
