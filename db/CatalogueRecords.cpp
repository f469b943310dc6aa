#include "CatalogueRecords.h"

#include <cstring>

#include "base/NStr.h"

namespace ZNT {

using nox::NStr;

namespace {

template <size_t N>
void CopyText(char (&dst)[N], const char (&src)[N]) {
    NStr::strcpy_x(dst, static_cast<int>(N), src);
}

}  // namespace

PicCaptureInfo::PicCaptureInfo(int32_t nPicType) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    nType = nPicType;
    nStreamType = 1;
}

PicCaptureInfo::PicCaptureInfo(const PicCaptureInfo& other) : PicCaptureInfo(other.nType) {
    *this = other;
}

PicCaptureInfo& PicCaptureInfo::operator=(const PicCaptureInfo& other) {
    if (this == &other) return *this;
    nType = other.nType;
    nID = other.nID;
    nLenth = other.nLenth;
    nFinishTime = other.nFinishTime;
    nStreamType = other.nStreamType;
    CopyText(szFilePath, other.szFilePath);
    CopyText(szFileName, other.szFileName);
    CopyText(szDeptID, other.szDeptID);
    CopyText(szDevID, other.szDevID);
    CopyText(szChnlID, other.szChnlID);
    CopyText(szCatchReason, other.szCatchReason);
    CopyText(szRemark, other.szRemark);
    CopyText(szDevTitle, other.szDevTitle);
    CopyText(szChnlTitle, other.szChnlTitle);
    return *this;
}

PicQueryParam::PicQueryParam() : nStartTime(0), nEndTime(0), szRemark{}, szCatchReason{} {}

LocalRecordInfo::LocalRecordInfo() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    nProvider = 1;
    bIsAlarm = false;
}

LocalRecordInfo::LocalRecordInfo(const LocalRecordInfo& other) : LocalRecordInfo() {
    *this = other;
}

LocalRecordInfo& LocalRecordInfo::operator=(const LocalRecordInfo& other) {
    if (this == &other) return *this;
    nProvider = other.nProvider;
    nID = other.nID;
    nLenth = other.nLenth;
    nStartTime = other.nStartTime;
    nEndTime = other.nEndTime;
    AlarmOccurTime = other.AlarmOccurTime;
    CopyText(szFilePath, other.szFilePath);
    CopyText(szFileName, other.szFileName);
    CopyText(szDeptID, other.szDeptID);
    CopyText(szDevID, other.szDevID);
    CopyText(szChnlID, other.szChnlID);
    CopyText(szDevTitle, other.szDevTitle);
    CopyText(szChnlTitle, other.szChnlTitle);
    bIsAlarm = other.bIsAlarm;
    nAlarmType = other.nAlarmType;
    CopyText(szAlarmDevId, other.szAlarmDevId);
    return *this;
}

RecordQueryParam::RecordQueryParam()
    : nStartTime(0), nEndTime(0), bIsAlarm(false), nReserved(0), szAlarmDevId{} {}

}  // namespace ZNT
