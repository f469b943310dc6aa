#ifndef PICREC_RECORD_CRECORDACCESS_H
#define PICREC_RECORD_CRECORDACCESS_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IFileSave.h"
#include "IRecordAccessComponent.h"
#include "IRecordAccessListen.h"
#include "base/NMessage.h"
#include "base/NMutex.h"
#include "base/NRefPtr.h"
#include "db/IRecordCatalogue.h"
#include "record/CRecordRowWriter.h"
#include "record/CRecordSessionMgr.h"
#include "record/NMessageQueueTpl.h"

namespace ZNT {

// The record access component. Host threads call the interface; the
// session manager and the sessions report to the component's listener side,
// which queues notices; the queue's thread delivers them to the host's
// listeners. Catalogue rows (stopped recordings, alarms, notes of
// recordings in progress) go to a writer of their own (CRecordRowWriter),
// which never refuses one and retries one that the catalogue did not take.
//
// Files and rows: a recording's note is in the catalogue before its file is
// opened (with the library's own handler); its file is written out, synced
// and closed before its row is asked for; the row, the end of its alarm rows
// and the removal of the note are one transaction. A crash at any point
// leaves the note, which the handler's next Init completes.
//
// Locks: m_mutexFileSave, then m_mutexSessionInfo, then the manager's lock
// (CRecordSessionMgr); the catalogue handler's own lock for notes is taken
// under m_mutexFileSave and under no other lock of the component. m_mutexListener is taken only on its own (host
// listeners run under it, on the queue thread). No lock of the component is
// held while the manager is called from StopRecord; the manager holds its
// own lock while the session's queue drains into its file, so a stop holds
// up every call that reaches the manager (stream data, creations, starts,
// stops, status, the 1 s tick) until the file has everything. Calls that
// need only the component's own locks (catalogue calls, listeners) go on.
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
    // Starts the queue's thread; creates the session manager and the file
    // storage.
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
    // timer, session and starting threads. Each queues a notice: -1 for a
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
    // The generated name, with "_1", "_2", ... before the extension when a
    // file in `szPath` or a live session in any folder has it already. False
    // when none is free. m_mutexFileSave held; takes m_mutexSessionInfo.
    bool ChooseFileName(const char* szPath, const char* szBase, const char* szExt,
                        char* szOut, int nOutCap);
    int RemoveSessionInfo(uint32_t nSessionID);
    void ClearListeners();
    // Handles the notices queued at the call, on the calling thread or by
    // waiting for the queue's thread.
    void DrainQueue();
    // StopRecord of every session that has a record (shut-down).
    void StopAllRecords();
    // The note of a recording in progress, added at once when the catalogue
    // takes it, else through the row writer. No lock needed.
    void AddNote(const LocalRecordInfo& info);
    void DropNote(const LocalRecordInfo& info);

    // Queue handler, on the queue's thread.
    void OnRecordNotice(nox::NMessage* pMsg);
    // Row writer handlers, on its thread: 0 done, negative to retry.
    int WriteRow(nox::NMessage* pMsg);
    int OnStopSession(nox::NMessage* pMsg);
    int OnAppendSession(nox::NMessage* pMsg);
    int OnRecordNote(nox::NMessage* pMsg);

    nox::NRefPtr<CRecordSessionMgr> m_pSessionMgr;  // never empty until destruction
    std::atomic<IDBHandler*> m_pDBHandler;          // borrowed
    // The same handler when it is the library's own (notes, one-transaction
    // stops); null for a host's handler.
    std::atomic<IRecordCatalogue*> m_pRecordCatalogue;
    nox::NRefPtr<CRecordRowWriter> m_pRowWriter;  // never empty until destruction
    IFileSave* m_pFileSave;                         // owned; guarded by m_mutexFileSave
    // guarded by m_mutexFileSave: names chosen whose session record is not
    // yet in m_mapSessionInfo.
    std::set<std::string> m_setClaimedNames;
    nox::NMutex m_mutexFileSave;

    // guarded by m_mutexListener:
    std::map<IRecordAccessListen*, uint64_t> m_mapListener;  // value 0: every session
    nox::NMutex m_mutexListener;

    // guarded by m_mutexSessionInfo: one catalogue record per session
    // created and not yet stopped.
    std::map<uint32_t, std::unique_ptr<LocalRecordInfo>> m_mapSessionInfo;
    nox::NMutex m_mutexSessionInfo;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDACCESS_H
