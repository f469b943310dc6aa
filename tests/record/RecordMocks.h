#ifndef PICREC_TESTS_RECORD_RECORDMOCKS_H
#define PICREC_TESTS_RECORD_RECORDMOCKS_H

#include <gmock/gmock.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IDBHandler.h"
#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "support/CatalogueMocks.h"

namespace picrec_test {

// An in-memory recording catalogue: AddRecordInfo keeps a copy of the row,
// SetRecordEndTime / SetRecordLength change every row of that file name.
// Thread-safe. `onAdd` (optional) runs at the start of each AddRecordInfo.
class FakeCatalogue : public ::testing::NiceMock<MockDBHandler> {
public:
    FakeCatalogue() {
        using ::testing::_;
        using ::testing::Invoke;
        ON_CALL(*this, AddRecordInfo(_)).WillByDefault(Invoke([this](ZNT::LocalRecordInfo* p) {
            if (onAdd) onAdd(*p);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rows.push_back(*p);
            return 0;
        }));
        ON_CALL(*this, SetRecordEndTime(_, _))
            .WillByDefault(Invoke([this](const char* szName, int64_t n) {
                return Update(szName, [n](ZNT::LocalRecordInfo& r) { r.nEndTime = n; });
            }));
        ON_CALL(*this, SetRecordLength(_, _))
            .WillByDefault(Invoke([this](const char* szName, int64_t n) {
                return Update(szName, [n](ZNT::LocalRecordInfo& r) { r.nLenth = n; });
            }));
    }

    std::vector<ZNT::LocalRecordInfo> Rows() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

    std::function<void(const ZNT::LocalRecordInfo&)> onAdd;  // set before use

private:
    int Update(const char* szName, const std::function<void(ZNT::LocalRecordInfo&)>& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ZNT::LocalRecordInfo& r : m_rows) {
            if (std::strcmp(r.szFileName, szName) == 0) f(r);
        }
        return 0;
    }

    std::mutex m_mutex;
    std::vector<ZNT::LocalRecordInfo> m_rows;
};

// Sets the time zone for one scope, so local-time names are known.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* szTZ) {
        const char* old = getenv("TZ");
        m_bHad = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", szTZ, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_bHad) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHad = false;
    std::string m_old;
};

// A platform whose recording files accept `nLimit` bytes each and then
// refuse every write, like a disk that fills. Installed for one scope.
class FillingDiskPlatform : public nox::NPlatform {
public:
    explicit FillingDiskPlatform(size_t nLimit) : m_nLimit(nLimit) { nox::NPlatform::Install(this); }
    ~FillingDiskPlatform() override { nox::NPlatform::Install(nullptr); }

    FILE* OpenWriteW(const wchar_t*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.emplace_back(new LimitedStream(m_nLimit));
        return m_streams.back()->file();
    }
    // The stream opened `i`-th (valid while this object lives).
    LimitedStream& Stream(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return *m_streams.at(i);
    }

private:
    size_t m_nLimit;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<LimitedStream>> m_streams;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_RECORD_RECORDMOCKS_H
