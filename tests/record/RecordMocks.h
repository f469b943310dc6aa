/*
 * Gives recording tests a database handler that remembers what it is told. Default actions on
 * three mocked methods write to one vector under a mutex, and tests read it back as a snapshot.
 * The other methods keep gmock's defaults, and NiceMock silences warnings about calls without
 * expectations.
 */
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
#include "support/ScopedTimeZone.h"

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
            // The hook runs before the lock is taken, so it can call Rows() without deadlocking on
            // the non-recursive mutex, and it sees the catalogue still without this row.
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
    // Runs f with the mutex held, so f must not call Rows(). The result is 0 even when no row has
    // the name.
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

}  // namespace picrec_test

#endif  // PICREC_TESTS_RECORD_RECORDMOCKS_H
