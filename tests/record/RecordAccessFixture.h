#ifndef PICREC_TESTS_RECORD_RECORDACCESSFIXTURE_H
#define PICREC_TESTS_RECORD_RECORDACCESSFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RecordMocks.h"
#include "RecordTestUtil.h"
#include "support/NTestClock.h"
#include "record/CRecordAccess.h"
#include "support/TempDir.h"

namespace picrec_test {

// 2024-05-06 07:08:09 UTC.
const int64_t kStartMs = 1714979289000LL;
const char kStartText[] = "20240506070809";

// A record component with the real file storage, an in-memory catalogue and
// the test clock, recording under a fresh folder.
class RecordAccessFixture : public ::testing::Test {
protected:
    RecordAccessFixture()
        : timeZone("UTC"), clock(kStartMs), scopedClock(&clock), access(new ZNT::CRecordAccess) {
        access->SetDBHandler(&catalogue);
        folder = dir.Join("rec");
    }
    ~RecordAccessFixture() override { access.reset(); }

    // A recording of stream `nStreamID` under `folder`, device "Gate2",
    // channel "Door", main stream, ".kvr".
    int Create(uint32_t nStreamID, uint64_t nUserData = 0, const std::string& strDev = "Gate2") {
        return access->CreateRecord(nStreamID, "105$1$0$3", 1, folder.c_str(), strDev, "Door",
                                    nUserData, 1);
    }
    // Feeds through the stream-data function, as a host does.
    int Feed(uint32_t nStreamID, const std::string& data) {
        void* pUser = static_cast<ZNT::IRecordAccessComponent*>(access.get());
        return access->GetDataCallback()(nStreamID, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(data.data()),
                                         static_cast<uint32_t>(data.size()), pUser);
    }
    uint64_t Written(uint32_t nSessionID) {
        ZNT::RecordStatus status{};
        return access->GetRecordStatus(nSessionID, &status) == 0 ? status.nRecordSize : 0;
    }
    // The native path of a file of the recording folder.
    std::string NativeFile(const std::string& name) { return folder + "/" + name; }

    ScopedTimeZone timeZone;
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;  // before any timer thread starts
    TempDir dir;
    std::string folder;
    FakeCatalogue catalogue;
    RecordingListener listener;
    std::unique_ptr<ZNT::CRecordAccess> access;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_RECORD_RECORDACCESSFIXTURE_H
