/*
 * Constructs and copies the plain records that carry catalogue rows and query limits. The two row
 * types start from zeroed memory and copy field by field; their copy constructors build a default
 * object first and then assign. A field added to either type must also be added to its assignment
 * operator.
 */
#include "CatalogueRecords.h"

#include <cstring>

#include "base/NStr.h"

namespace ZNT {

using nox::NStr;

PicCaptureInfo::PicCaptureInfo(int32_t nPicType) {
    // Clears the text arrays and padding along with the numbers, so the defaults must be set after
    // it. It is valid only while the members are plain data: a std::string here would be destroyed
    // by it.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    nType = nPicType;
    nStreamType = 1;
}

// Delegating first gives the assignment zeroed arrays to write into; a field the assignment left
// out would be zero here, but would keep its old value in a plain assignment.
PicCaptureInfo::PicCaptureInfo(const PicCaptureInfo& other) : PicCaptureInfo(other.nType) {
    *this = other;
}

PicCaptureInfo& PicCaptureInfo::operator=(const PicCaptureInfo& other) {
    // Keeps the text copies below from running with the same array as source and target.
    if (this == &other) return *this;
    nType = other.nType;
    nID = other.nID;
    nLenth = other.nLenth;
    nFinishTime = other.nFinishTime;
    nStreamType = other.nStreamType;
    NStr::CopyText(szFilePath, other.szFilePath);
    NStr::CopyText(szFileName, other.szFileName);
    NStr::CopyText(szDeptID, other.szDeptID);
    NStr::CopyText(szDevID, other.szDevID);
    NStr::CopyText(szChnlID, other.szChnlID);
    NStr::CopyText(szCatchReason, other.szCatchReason);
    NStr::CopyText(szRemark, other.szRemark);
    NStr::CopyText(szDevTitle, other.szDevTitle);
    NStr::CopyText(szChnlTitle, other.szChnlTitle);
    return *this;
}

PicQueryParam::PicQueryParam() : nStartTime(0), nEndTime(0), szRemark{}, szCatchReason{} {}

LocalRecordInfo::LocalRecordInfo() {
    // The same rule as in PicCaptureInfo: plain members only, and the defaults that are not zero
    // follow it.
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
    NStr::CopyText(szFilePath, other.szFilePath);
    NStr::CopyText(szFileName, other.szFileName);
    NStr::CopyText(szDeptID, other.szDeptID);
    NStr::CopyText(szDevID, other.szDevID);
    NStr::CopyText(szChnlID, other.szChnlID);
    NStr::CopyText(szDevTitle, other.szDevTitle);
    NStr::CopyText(szChnlTitle, other.szChnlTitle);
    bIsAlarm = other.bIsAlarm;
    nAlarmType = other.nAlarmType;
    NStr::CopyText(szAlarmDevId, other.szAlarmDevId);
    return *this;
}

RecordQueryParam::RecordQueryParam()
    : nStartTime(0), nEndTime(0), bIsAlarm(false), nReserved(0), szAlarmDevId{} {}

}  // namespace ZNT
