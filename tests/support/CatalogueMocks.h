#ifndef PICREC_TESTS_CATALOGUEMOCKS_H
#define PICREC_TESTS_CATALOGUEMOCKS_H

// gmock fakes of the catalogue and of the file storage, shared by the
// catalogue, picture and recording tests.

#include <gmock/gmock.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>

#include "IDBHandler.h"
#include "IFileSave.h"

namespace picrec_test {

// Each override makes a signature change in the interface a compile error here instead of a mock
// that is silently never called.
class MockDBHandler : public ZNT::IDBHandler {
public:
    MOCK_METHOD(int, Reserved, (void*), (override));
    MOCK_METHOD(int, Init, (const char*, const char*, void*), (override));
    MOCK_METHOD(int, AddPicInfo, (ZNT::PicCaptureInfo*), (override));
    // The map type needs its own parentheses, or the macro would take its comma as the start of
    // another parameter.
    MOCK_METHOD(int, QueryPicInfo, (ZNT::PicQueryParam*, (std::map<int, ZNT::PicCaptureInfo>*)),
                (override));
    MOCK_METHOD(int, QueryPicInfoByID, (int, ZNT::PicCaptureInfo*), (override));
    MOCK_METHOD(int, UpdatePicInfo, (ZNT::PicCaptureInfo*), (override));
    MOCK_METHOD(int, DeletePicInfoByID, (int), (override));
    MOCK_METHOD(int, DeletePicInfoByDev, (int, bool, std::list<std::string>*), (override));
    // gmock passes on the pointer, not the row, so an action must copy the row if the test reads
    // it after the caller has reused or freed it.
    MOCK_METHOD(int, AddRecordInfo, (ZNT::LocalRecordInfo*), (override));
    MOCK_METHOD(int, QueryRecordInfo,
                (ZNT::RecordQueryParam*, (std::map<int, ZNT::LocalRecordInfo>*)), (override));
    MOCK_METHOD(int, QueryAlarmRecordInfo,
                (int64_t, int, const char*, std::list<ZNT::LocalRecordInfo>*), (override));
    MOCK_METHOD(int, QueryRecordInfoByID, (int, ZNT::LocalRecordInfo*), (override));
    MOCK_METHOD(int, DeleteRecordInfoByID, (int), (override));
    MOCK_METHOD(int, DeleteRecordInfoByDev, (int, bool, std::list<std::string>*), (override));
    MOCK_METHOD(int, UpdateRecordPath, (ZNT::LocalRecordInfo*), (override));
    MOCK_METHOD(int, SetRecordEndTime, (const char*, int64_t), (override));
    MOCK_METHOD(int, SetRecordLength, (const char*, int64_t), (override));
    MOCK_METHOD(int, SetRecordFilePath, (const char*, const char*), (override));
};

class MockFileSave : public ZNT::IFileSave {
public:
    MOCK_METHOD(int, SavePicture, (int, const void*, int, const char*, const char*, int),
                (override));
    MOCK_METHOD(int, RemoveFile, (const char*, const char*, int), (override));
    MOCK_METHOD(FILE*, OpenFile, (const char*, const char*, int), (override));
    // With no action set, the output buffers stay as the caller left them, so a test that relies
    // on the path must fill them itself.
    MOCK_METHOD(void, GetWidePath, (const char*, const char*, char*, int, unsigned char*, int, int),
                (override));
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_CATALOGUEMOCKS_H
