#ifndef PICREC_IRECORDACCESSCOMPONENT_H
#define PICREC_IRECORDACCESSCOMPONENT_H

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IRecordAccessListen.h"
#include "picrec_export.h"

namespace ZNT {

/// The stream-data function: hand it the live stream's bytes with the stream
/// id given to CreateRecord and, as `pUser`, the component pointer that
/// CRecordAccessInstance::CreateRecordAccessComponent returned. The three
/// unnamed values are ignored. Returns 0 (-1 for a null `pUser`). May be
/// called on any thread.
typedef int (*RecordDataCallbackFn)(uint32_t nStreamID, uint32_t, uint64_t, uint32_t,
                                    const unsigned char* pData, uint32_t nLen, void* pUser);

/// Local recording. The slot order is part of the calling contract. Results:
/// 0 success, -1 a missing argument, handler, file storage or session; session
/// ids are 1 or more. Created and destroyed only by CRecordAccessInstance.
class PICREC_API IRecordAccessComponent {
public:
    IRecordAccessComponent();
    IRecordAccessComponent(const IRecordAccessComponent& other);
    IRecordAccessComponent& operator=(const IRecordAccessComponent& other);
    virtual ~IRecordAccessComponent();

    /// The database handler's Init with the two texts; -1 without a handler.
    virtual int Init(const char* szDBPath, const char* szDBName) = 0;
    /// Registers `pListener` (not owned) for the notices of the sessions made
    /// with `nUserData` (0: of every session); again: the value is replaced.
    virtual int AddListener(IRecordAccessListen* pListener, uint64_t nUserData) = 0;
    /// Once it returns, `pListener` receives no further call (unless made from
    /// inside that listener's own callback). 0 in every case.
    virtual int RemoveListener(IRecordAccessListen* pListener) = 0;
    /// `pDBHandler` is borrowed and must outlive the component or the next call.
    virtual int SetDBHandler(IDBHandler* pDBHandler) = 0;
    /// Time limit in seconds for sessions started with a limit; from the next
    /// 1 s tick. 0 until the first call.
    virtual void SetMaxDuration(uint32_t nSeconds) = 0;
    virtual RecordDataCallbackFn GetDataCallback() = 0;
    /// As CreateRecord, for a recording caused by an alarm.
    virtual int CreateAlarmRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                                  int nAlarmType, int64_t nAlarmOccurTime,
                                  const char* szAlarmDevId, const char* szPath,
                                  std::string strDevName, std::string strChnlName,
                                  uint64_t nUserData, int nProvider) = 0;
    /// Opens "<dev>_<chnl>_<stream>_<yyyymmddhhmmss>.kvr" (nProvider 1) or
    /// ".kvq" (2) in `szPath` and binds it to a new session fed by `nStreamID`.
    /// Returns the session id; -1 nothing created; 0 no session could be made.
    virtual int CreateRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                             const char* szPath, std::string strDevName,
                             std::string strChnlName, uint64_t nUserData,
                             int nProvider) = 0;
    virtual int StartRecord(uint32_t nSessionID, bool bNoTimeLimit) = 0;
    virtual int StartRecord(uint32_t nSessionID) = 0;
    /// Catalogues the recording (on the queue thread) and stops the session
    /// after its queued data is in the file.
    virtual int StopRecord(uint32_t nSessionID) = 0;
    virtual int AppendAlarmRecord(uint32_t nSessionID, int nAlarmType, const char* szAlarmDevId,
                                  int64_t nAlarmOccurTime) = 0;
    virtual int EnableStatusReport(uint32_t nSessionID) = 0;
    virtual int DisableStatusReport(uint32_t nSessionID) = 0;
    /// Fills every field but nUserData.
    virtual int GetRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) = 0;

    /// Forwarded to the database handler; -1 without one.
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

    /// Stops every session still running and catalogues it as StopRecord
    /// does, handles what is queued (stop and alarm rows included), then stops
    /// the queue, drops every listener, the handler and the file storage.
    /// StopRecord and GetRecordStatus then give -1 for those sessions. 0.
    virtual int Uninit() = 0;
    /// The file path of a session not yet stopped; empty otherwise.
    virtual std::string GetRecordFilePath(uint32_t nSessionID) = 0;
    /// The file storage's OpenFile and GetWidePath (UTF-8 texts); null /
    /// nothing after Uninit.
    virtual FILE* OpenFile(const char* szFolder, const char* szName) = 0;
    virtual void GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                             unsigned char* pBuf, int nBufLen) = 0;
};

}  // namespace ZNT

#endif  // PICREC_IRECORDACCESSCOMPONENT_H
