#ifndef PICREC_CATALOGUERECORDS_H
#define PICREC_CATALOGUERECORDS_H

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "picrec_export.h"

namespace ZNT {

/// One picture row of the table PicCapture. Texts are zero-terminated within
/// their capacities; copying copies each text bounded by its capacity.
struct PICREC_API PicCaptureInfo {
    int32_t nType;        ///< 0 BMP, 1 JPEG, other TIFF
    int32_t nID;          ///< row id; ignored by AddPicInfo
    int32_t nLenth;       ///< size of the picture data in bytes
    int64_t nFinishTime;  ///< capture time, seconds since 1970-01-01 UTC
    int32_t nStreamType;  ///< 1 main, 2 sub1, 3 sub2; not stored
    char szFilePath[256];
    char szFileName[512];
    char szDeptID[32];
    char szDevID[32];
    char szChnlID[32];
    char szCatchReason[256];
    char szRemark[256];
    char szDevTitle[256];
    char szChnlTitle[256];

    explicit PicCaptureInfo(int32_t nPicType = 1);
    PicCaptureInfo(const PicCaptureInfo& other);
    PicCaptureInfo& operator=(const PicCaptureInfo& other);
};

/// The request of QueryPicInfo.
struct PICREC_API PicQueryParam {
    int64_t nStartTime;         ///< nFinishTime at least this
    int64_t nEndTime;           ///< nFinishTime at most this
    char szRemark[256];         ///< szRemark contains this (empty: any)
    char szCatchReason[256];    ///< szCatchReason contains this (empty: any)
    std::vector<std::string> vecChnlID;  ///< one query per id, in order

    PicQueryParam();
};

/// One recording row of the table LocalRec.
struct PICREC_API LocalRecordInfo {
    int32_t nProvider;  ///< 1 ".kvr" file, 2 ".kvq" file
    int32_t nID;        ///< row id; ignored by AddRecordInfo
    int64_t nLenth;     ///< size of the recording file in bytes
    int64_t nStartTime;
    int64_t nEndTime;
    int64_t AlarmOccurTime;
    char szFilePath[512];
    char szFileName[256];
    char szDeptID[32];
    char szDevID[32];
    char szChnlID[32];
    char szDevTitle[128];
    char szChnlTitle[128];
    bool bIsAlarm;
    int32_t nAlarmType;
    char szAlarmDevId[32];

    LocalRecordInfo();
    LocalRecordInfo(const LocalRecordInfo& other);
    LocalRecordInfo& operator=(const LocalRecordInfo& other);
};

/// The request of QueryRecordInfo.
struct PICREC_API RecordQueryParam {
    int64_t nStartTime;  ///< a row's nStartTime at least this
    int64_t nEndTime;    ///< a row's nEndTime at most this
    std::vector<std::string> vecChnlID;
    bool bIsAlarm;       ///< copied into every result record
    uint32_t nReserved;  ///< the host's own value; never read by the library
    char szAlarmDevId[32];  ///< copied into every result record

    RecordQueryParam();
};

typedef std::map<int, PicCaptureInfo> PicCaptureInfoMap;
typedef std::map<int, LocalRecordInfo> LocalRecordInfoMap;
typedef std::list<LocalRecordInfo> LocalRecordInfoList;
typedef std::list<std::string> FileNameList;

}  // namespace ZNT

#endif  // PICREC_CATALOGUERECORDS_H
