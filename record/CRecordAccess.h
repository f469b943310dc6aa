#ifndef PICREC_RECORD_CRECORDACCESS_H
#define PICREC_RECORD_CRECORDACCESS_H

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IRecordAccessComponent.h"
#include "IRecordAccessListen.h"
#include "base/NMessage.h"
#include "base/NRefPtr.h"
#include "base/NTicker.h"
#include "record/CRecordFileNamer.h"
#include "record/CRecordListenerRegistry.h"
#include "record/CRecordSessionCatalogue.h"
#include "record/CRecordSessionMgr.h"
#include "record/NMessageQueueTpl.h"

namespace ZNT {

// The record access component. Host threads call the interface; the
// session manager and the sessions report to the component's listener side,
// which queues notices; the queue's thread hands them to the listener
// registry, which calls the host's listeners. The component wires its
// collaborators, each with one job:
//   nox::NTicker             the component's one 1 s timer: the manager's tick
//                            and the row writer's retries;
//   CRecordSessionMgr        the sessions, their writer threads, the status
//                            tick;
//   CRecordFileNamer         free file names and the file storage;
//   CRecordSessionCatalogue  the record of each recording in progress and its
//                            rows (notes, alarm rows, the stop's row), written
//                            by a row writer that never refuses one;
//   CRecordListenerRegistry  the host's listeners and the delivery of notices.
//
// Files and rows: a recording's note is in the catalogue before its file is
// opened (with the library's own handler); its file is written out, synced
// and closed before its row is asked for; the row, the end of its alarm rows
// and the removal of the note are one transaction. A crash at any point
// leaves the note, which the handler's next Init completes.
//
// A recording's name is claimed from its choice until its record leaves the
// session catalogue (the stop, a failed start or creation).
//
// Locks: their order is in docs/design.md, "Threads and locks". None of the
// component's is held while it calls the session manager, the catalogue
// handler or a host listener. A stop holds the manager's lock only to take
// its session out; the session's queue drains into its file and its writer
// is joined with no manager lock held, so a stop holds up no other session.
//
// When the file and the rows of a recording are written, and what a failure
// or a crash leaves: docs/design.md, "Recordings".
//
// Owned by CRecordAccessInstance, which deletes it directly: its reference
// count (from the queue base) does not govern its life.
class CRecordAccess : public IRecordAccessComponent,
                      public IRecordAccessListen,
                      public NMessageQueueTpl<CRecordAccess> {
public:
    // Starts the queue's thread, the row writer and the session manager.
    CRecordAccess();
    // Stops and catalogues every recording still running (as StopRecord),
    // handles the notices and rows asked for before the call, stops the
    // queue, then deletes every session. Not from inside a listener
    // callback.
    ~CRecordAccess() override;

    // Waits until the notices queued and the catalogue rows asked for before
    // the call have been handled (a row that the catalogue refuses keeps
    // this waiting until it is taken). Not from inside a listener callback.
    // True when the notice queue was drained.
    bool WaitIdle();

    // IRecordAccessComponent, in slot order.
    int Init(const char* szDBPath, const char* szDBName) override;
    int AddListener(IRecordAccessListen* pListener, uint64_t nUserData) override;
    int RemoveListener(IRecordAccessListen* pListener) override;
    int SetDBHandler(IDBHandler* pDBHandler) override;
    void SetMaxDuration(uint32_t nSeconds) override;
    RecordDataCallbackFn GetDataCallback() override;
    int CreateAlarmRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                          int nAlarmType, int64_t nAlarmOccurTime, const char* szAlarmDevId,
                          const char* szPath, std::string strDevName, std::string strChnlName,
                          uint64_t nUserData, int nProvider) override;
    int CreateRecord(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                     const char* szPath, std::string strDevName, std::string strChnlName,
                     uint64_t nUserData, int nProvider) override;
    int StartRecord(uint32_t nSessionID, bool bNoTimeLimit) override;
    int StartRecord(uint32_t nSessionID) override;
    int StopRecord(uint32_t nSessionID) override;
    int AppendAlarmRecord(uint32_t nSessionID, int nAlarmType, const char* szAlarmDevId,
                          int64_t nAlarmOccurTime) override;
    int EnableStatusReport(uint32_t nSessionID) override;
    int DisableStatusReport(uint32_t nSessionID) override;
    int GetRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) override;
    int AddRecordInfo(LocalRecordInfo* pInfo) override;
    int QueryRecordInfo(RecordQueryParam* pParam,
                        std::map<int, LocalRecordInfo>* pResult) override;
    int QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType, const char* szAlarmDevId,
                             std::list<LocalRecordInfo>* pResult) override;
    int QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) override;
    int DeleteRecordInfoByID(int nID) override;
    int DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                              std::list<std::string>* pDeletedFiles) override;
    int UpdateRecordPath(LocalRecordInfo* pInfo) override;
    int Uninit() override;
    std::string GetRecordFilePath(uint32_t nSessionID) override;
    FILE* OpenFile(const char* szFolder, const char* szName) override;
    void GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                     unsigned char* pBuf, int nBufLen) override;

    // IRecordAccessListen: reports of the manager and the sessions, on the
    // ticker's, session and starting threads. Each queues a notice: -1 for a
    // null record or a result type outside 0 to 2, else PushMsg's result.
    int OnRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) override;
    int OnRecordResult(uint32_t nSessionID, RecordResult* pRecordResult) override;

    // The stream-data function (RecordDataCallbackFn); `pUser` is the
    // component as IRecordAccessComponent*. 0, or -1 for a null `pUser`.
    static int OnStreamData(uint32_t nStreamID, uint32_t, uint64_t, uint32_t,
                            const unsigned char* pData, uint32_t nLen, void* pUser);

    // The part of `szChnlID` before its first '$' (all of it without one).
    static std::string GetDevIdByChnlId(const char* szChnlID);

private:
    int CreateRecordImpl(uint32_t nStreamID, const char* szChnlID, int nStreamType,
                         const char* szPath, const std::string& strDevName,
                         const std::string& strChnlName, uint64_t nUserData, int nProvider,
                         const LocalRecordInfo* pAlarm);
    // Takes the session's record out of the catalogue and releases its
    // name; null when it has none.
    std::unique_ptr<LocalRecordInfo> ForgetSession(uint32_t nSessionID);
    // Handles the notices queued at the call, on the calling thread or by
    // waiting for the queue's thread.
    void DrainQueue();
    // StopRecord of every session that has a record (shut-down).
    void StopAllRecords();
    // Uninit and the destruction: every recording stopped and catalogued,
    // the notices and rows asked for handled, the queue stopped, no
    // listener left.
    void ShutDown();

    // Queue handler, on the queue's thread.
    void OnRecordNotice(nox::NMessage* pMsg);

    // Each locks itself; constant after construction. The ticker first: the
    // catalogue's row writer and the manager are joined to it until they go.
    nox::NTicker m_ticker;
    CRecordFileNamer m_namer;
    CRecordSessionCatalogue m_sessions;
    CRecordListenerRegistry m_listeners;
    nox::NRefPtr<CRecordSessionMgr> m_pSessionMgr;  // never empty until destruction
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDACCESS_H
