#ifndef PICREC_DB_CDBHANDLER_H
#define PICREC_DB_CDBHANDLER_H

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IDBHandler.h"
#include "IFileSave.h"
#include "base/NLock.h"
#include "base/NThreadAnnotations.h"
#include "db/IRecordCatalogue.h"

namespace ZNT {

class CTbPicCapture;
class CTbLocalRecord;
class CTbLocalRecPending;
class CTbLocalRecJournal;
class CWriteGate;
class ITableBase;

// The catalogue handler: owns the connection that writes, a read-only one
// for the queries, both table objects and the file storage they borrow for
// removals.
//
// Threads: Init and destruction belong to the host's start-up and shut-down
// (one thread, no component running). After Init every catalogue slot may
// run on any thread at once: the slots take no lock, the connections are
// opened in SQLite's serialized mode. A repeated Init after a failed set-up
// may run while other threads use the catalogue: it opens the file afresh
// beside the connections in use and then hands the slots the new tables; the
// ones it replaced are closed once no slot runs on them (at that Init, a
// later one or the destruction).
//
// Recordings in progress (IRecordCatalogue) use a third connection of their
// own, so that the stop's transaction holds no statement of another thread
// and none of theirs can be rolled back with it; m_mutexRecord serialises
// its users (a plain lock: none of its holders locks it again).
class CDBHandler : public IDBHandler, public IRecordCatalogue {
public:
    CDBHandler();
    // Closes the connections, then destroys the picture table, the record
    // table and the file storage, in this order.
    ~CDBHandler() override;

    int Reserved(void* pParam) override;
    // 0 once the file is open and both tables exist (or already initialised).
    // -1: a folder that cannot be created, a path that does not convert, a
    // file that does not open, or a table that cannot be created or verified.
    // A set-up that made no table (a file that is not a catalogue) keeps
    // nothing open and changes nothing; one that made the picture table
    // serves it until a later Init replaces it. A later Init sets up the
    // file found then on the path it is given. Before it returns 0, the
    // notes of recordings whose process is gone are completed: each file's
    // row is added with the file's size and modification time, its alarm
    // rows get the same end time and length, and the note goes; a note whose
    // file is missing is dropped; a note naming no media file of the
    // library's (IsUpkeepMediaFile) is left and logged, never catalogued.
    // Notes of a running process are left alone.
    // Before that, and at a repeated Init once set up, the durable records
    // (CRecordJournal) beside the catalogue whose owner is gone, or that no
    // component of this process holds open any more, are applied, each
    // record once; a journal whose every record is in goes. A journal the
    // catalogue does not take (locked by another process) stays for a later
    // Init. Last, at every Init that returns 0, the files a prune left listed
    // to remove are removed, for at most about half a second.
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
    // Opens `strNative` (the catalogue's path `szSystemPath` as SQLite takes
    // it) afresh and sets up the catalogue on it; publishes the new
    // connections and tables unless not even the picture table was made.
    // Init's result.
    int OpenAndSetUp(const std::string& strNative, const char* szSystemPath);
    // Removes the files a prune took the rows of and left listed
    // (CCatalogueRemovals), within a bounded time; what fails or is left
    // stays listed and never fails Init. Init only.
    void FinishRemovals();
    // Closes the connections and deletes the tables that a repeated Init
    // replaced; only while no slot runs (m_nSlotsRunning 0).
    void CloseRetired();
    // The stop's transaction on the recording connection.
    int CompleteRecordLocked(const LocalRecordInfo& row) NOX_REQUIRES(m_mutexRecord);
    // ApplyJournal once its arguments are checked.
    int ApplyJournalLocked(const char* szJournal, int64_t nOwnerPid, int64_t nOwnerStart,
                           const CRecordJournal::Entry* pEntries, int nCount, int* pResults,
                           int nBusyMs) NOX_REQUIRES(m_mutexRecord);
    // Completes the notes of processes that are gone.
    void RecoverRecordings() NOX_REQUIRES(m_mutexRecord);
    // Applies the closed journals of gone or closed owners.
    void ReplayJournals() NOX_REQUIRES(m_mutexRecord);
    void ReplayJournal(const CRecordJournal::Found& found) NOX_REQUIRES(m_mutexRecord);
    // Drops the marks of journals whose file is gone.
    void SweepJournalMarks() NOX_REQUIRES(m_mutexRecord);
    // One change of a journal inside the open transaction.
    int ApplyEntry(const CRecordJournal::Entry& entry, int64_t nOwnerPid, int64_t nOwnerStart)
        NOX_REQUIRES(m_mutexRecord);

    // Written only by Init and the destructor (start-up and shut-down).
    bool m_bInit;
    sqlite3* m_pDB;
    sqlite3* m_pReadDB;            // null when the read-only open failed
    IFileSave* m_pFileSave;        // created by the first Init, shared by every table
    // What a repeated Init replaced while a slot may still have run on it.
    std::vector<sqlite3*> m_vecRetiredDBs;
    std::vector<std::unique_ptr<ITableBase>> m_vecRetiredTables;
    // The tables the slots use: written by Init, read by every slot while
    // counted in m_nSlotsRunning (lock-free: the slots take no lock).
    std::atomic<CTbPicCapture*> m_pTbPicCapture;
    std::atomic<CTbLocalRecord*> m_pTbLocalRecord;
    std::atomic<int> m_nSlotsRunning;

    nox::NLock m_mutexRecord;
    // The recording connection and the tables bound to it; written by Init.
    sqlite3* m_pDBRecord NOX_GUARDED_BY(m_mutexRecord);
    CTbLocalRecord* m_pTbRecordRows NOX_GUARDED_BY(m_mutexRecord);
    CTbLocalRecPending* m_pTbPending NOX_GUARDED_BY(m_mutexRecord);
    CTbLocalRecJournal* m_pTbJournal NOX_GUARDED_BY(m_mutexRecord);
    bool m_bNotes NOX_GUARDED_BY(m_mutexRecord);  // the catalogue holds LocalRecPending
    bool m_bMarks NOX_GUARDED_BY(m_mutexRecord);  // it holds LocalRecJournal
    // The catalogue file as Init built it (library form, system code page).
    std::string m_strCatalogueLib NOX_GUARDED_BY(m_mutexRecord);
    // Notes recovery left as naming no media file, each logged once.
    std::set<std::string> m_setForeignNotes NOX_GUARDED_BY(m_mutexRecord);
    std::atomic<int> m_nBusyTimeoutMs;
    // Constant; the destructor closes the connections attached to it first.
    const std::shared_ptr<CWriteGate> m_pGate;
};

}  // namespace ZNT

#endif  // PICREC_DB_CDBHANDLER_H
