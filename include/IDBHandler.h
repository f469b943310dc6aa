#ifndef PICREC_IDBHANDLER_H
#define PICREC_IDBHANDLER_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "CatalogueRecords.h"
#include "picrec_export.h"

namespace ZNT {

/// The local resource catalogue. The slot order is part of the calling
/// contract. Every operation returns 0 for success and a negative value for
/// failure (-1 a missing argument, table or row; -2 a rejected change).
/// Safe to call from several threads at once once Init has returned.
class PICREC_API IDBHandler {
public:
    virtual ~IDBHandler();

    virtual int Reserved(void* pParam) = 0;
    /// Opens (creating when missing) the catalogue file `szDBPath` + `szDBName`
    /// + ".db"; null texts give "<current directory>\LocalRes\" and "LocalResDB".
    virtual int Init(const char* szDBPath, const char* szDBName, void* pReserved) = 0;

    virtual int AddPicInfo(PicCaptureInfo* pInfo) = 0;
    virtual int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) = 0;
    virtual int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) = 0;
    virtual int UpdatePicInfo(PicCaptureInfo* pInfo) = 0;
    virtual int DeletePicInfoByID(int nID) = 0;
    virtual int DeletePicInfoByDev(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles) = 0;

    virtual int AddRecordInfo(LocalRecordInfo* pInfo) = 0;
    virtual int QueryRecordInfo(RecordQueryParam* pParam,
                                std::map<int, LocalRecordInfo>* pResult) = 0;
    virtual int QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType,
                                     const char* szAlarmDevId,
                                     std::list<LocalRecordInfo>* pResult) = 0;
    virtual int QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) = 0;
    virtual int DeleteRecordInfoByID(int nID) = 0;
    virtual int DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                      std::list<std::string>* pDeletedFiles) = 0;
    virtual int UpdateRecordPath(LocalRecordInfo* pInfo) = 0;
    /// The updates by name set one column on every recording row whose file
    /// name is `szFileName`, whatever its folder.
    virtual int SetRecordEndTime(const char* szFileName, int64_t nEndTime) = 0;
    virtual int SetRecordLength(const char* szFileName, int64_t nLenth) = 0;
    virtual int SetRecordFilePath(const char* szFileName, const char* szFilePath) = 0;
};

}  // namespace ZNT

#endif  // PICREC_IDBHANDLER_H
