#ifndef PICREC_DB_CDBHANDLER_H
#define PICREC_DB_CDBHANDLER_H

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

#include "IDBHandler.h"
#include "IFileSave.h"
#include "base/NMutex.h"
#include "db/IRecordCatalogue.h"

namespace ZNT {

class CTbPicCapture;
class CTbLocalRecord;
class CTbLocalRecPending;
class CTbLocalRecJournal;
class CWriteGate;

// The catalogue handler: owns the connection that writes, a read-only one
// for the queries, both table objects and the file storage they borrow for
// removals.
//
// Threads: Init and destruction belong to the host's start-up and shut-down
// (one thread, no component running). After Init every catalogue slot may
// run on any thread at once: the slots take no lock, the connections are
// opened in SQLite's serialized mode and every member is constant until
// destruction. A repeated Init after a failed set-up may run while other
// threads use the catalogue: it keeps the connections and table objects and
// only runs the set-up again.
//
// Recordings in progress (IRecordCatalogue) use a third connection of their
// own, so that the stop's transaction holds no statement of another thread
// and none of theirs can be rolled back with it; m_mutexRecord serialises
// its users.
class CDBHandler : public IDBHandler, public IRecordCatalogue {
public:
    CDBHandler();
    // Closes the connections, then destroys the picture table, the record
    // table and the file storage, in this order.
    ~CDBHandler() override;

    int Reserved(void* pParam) override;
    // 0 once the file is open and both tables exist (or already initialised).
    // -1: a folder that cannot be created, a path that does not convert, a
    // file that does not open, or a table that cannot be created or verified
    // (the connection and the table objects then stay; a later Init on the
    // same file runs the set-up again on that connection, a later Init on
    // another file gives -1 and changes nothing). Before it returns 0, the
    // notes of recordings whose process is gone are completed: each file's
    // row is added with the file's size and modification time, its alarm
    // rows get the same end time and length, and the note goes; a note whose
    // file is missing is dropped. Notes of a running process are left alone.
    // Before that, and at a repeated Init once set up, the durable records
    // (CRecordJournal) beside the catalogue whose owner is gone, or that no
    // component of this process holds open any more, are applied, each
    // record once; a journal whose every record is in goes. A journal the
    // catalogue does not take (locked by another process) stays for a later
    // Init.
    int Init(const char* szDBPath, const char* szDBName, void* pReserved) override;

    int AddPicInfo(PicCaptureInfo* pInfo) override;
    int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) override;
    int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) override;
    int UpdatePicInfo(PicCaptureInfo* pInfo) override;
    int DeletePicInfoByID(int nID) override;
    int DeletePicInfoByDev(int nDevID, bool bDelFile,
                           std::list<std::string>* pDeletedFiles) override;

    int AddRecordInfo(LocalRecordInfo* pInfo) override;
    int QueryRecordInfo(RecordQueryParam* pParam, std::map<int, LocalRecordInfo>* pResult) override;
    int QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType, const char* szAlarmDevId,
                             std::list<LocalRecordInfo>* pResult) override;
    int QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) override;
    int DeleteRecordInfoByID(int nID) override;
    int DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                              std::list<std::string>* pDeletedFiles) override;
    int UpdateRecordPath(LocalRecordInfo* pInfo) override;
    int SetRecordEndTime(const char* szFileName, int64_t nEndTime) override;
    int SetRecordLength(const char* szFileName, int64_t nLenth) override;
    int SetRecordFilePath(const char* szFileName, const char* szFilePath) override;

    // The catalogue file of the open connection (native, UTF-8); "" before
    // a successful Init.
    std::string CatalogueFile() const;
    // How this handler's connections wait for another connection's lock;
    // the upkeep on the same file shares it (see CWriteGate).
    std::shared_ptr<CWriteGate> WriteGate() const { return m_pGate; }

    // Creates every missing folder of the first `nLen` characters of
    // `szPath` that ends before a separator ('\' or '/'; position 0 does
    // not count). 0, or -1 when a folder cannot be made.
    static int MakeDirPath(const char* szPath, int nLen);

    // IRecordCatalogue.
    int AddRecordNote(const LocalRecordInfo* pInfo) override;
    int DropRecordNote(const char* szFilePath, const char* szFileName) override;
    int CompleteRecord(const LocalRecordInfo* pRow) override;
    std::string JournalBase() override;
    int ApplyJournal(const char* szJournal, int64_t nOwnerPid, int64_t nOwnerStart,
                     const CRecordJournal::Entry* pEntries, int nCount, int* pResults,
                     int nBusyMs) override;
    int DropJournalMarks(const char* szJournal) override;

    // How long a statement waits for another connection's lock before it
    // fails (5000 ms unless set); applies to the connections open now and
    // to those a later Init opens.
    void SetBusyTimeoutMs(int nMs);

private:
    // Creates the owned objects still missing, then both tables; sets
    // m_bInit when both exist.
    void SetUpCatalogue();
    // The set-up, then the completion of the notes of processes that are
    // gone; Init's result.
    int SetUpAndRecover();
    // The stop's transaction on the recording connection; m_mutexRecord held.
    int CompleteRecordLocked(const LocalRecordInfo& row);
    // Completes the notes of processes that are gone; m_mutexRecord held.
    void RecoverRecordings();
    // Applies the closed journals of gone or closed owners; m_mutexRecord held.
    void ReplayJournals();
    void ReplayJournal(const CRecordJournal::Found& found);
    // One change of a journal inside the open transaction; m_mutexRecord held.
    int ApplyEntry(const CRecordJournal::Entry& entry, int64_t nOwnerPid, int64_t nOwnerStart);

    // Written only by Init and the destructor (start-up and shut-down); the
    // connections and the table objects once each, by the first Init that
    // gets that far.
    bool m_bInit;
    sqlite3* m_pDB;
    sqlite3* m_pReadDB;            // null when the read-only open failed
    std::string m_strOpenedPath;   // the native path m_pDB was opened on
    CTbPicCapture* m_pTbPicCapture;
    CTbLocalRecord* m_pTbLocalRecord;
    IFileSave* m_pFileSave;

    // The recording connection and the tables bound to it; written as the
    // members above, used under m_mutexRecord.
    sqlite3* m_pDBRecord;
    CTbLocalRecord* m_pTbRecordRows;
    CTbLocalRecPending* m_pTbPending;
    CTbLocalRecJournal* m_pTbJournal;
    bool m_bNotes;  // the catalogue holds LocalRecPending; guarded by m_mutexRecord
    bool m_bMarks;  // it holds LocalRecJournal; guarded by m_mutexRecord
    // The catalogue file as Init built it (library form, system code page);
    // guarded by m_mutexRecord.
    std::string m_strCatalogueLib;
    nox::NMutex m_mutexRecord;
    std::atomic<int> m_nBusyTimeoutMs;
    // Constant; the destructor closes the connections attached to it first.
    const std::shared_ptr<CWriteGate> m_pGate;
};

}  // namespace ZNT

#endif  // PICREC_DB_CDBHANDLER_H
