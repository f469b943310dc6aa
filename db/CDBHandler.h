#ifndef PICREC_DB_CDBHANDLER_H
#define PICREC_DB_CDBHANDLER_H

#include <sqlite3.h>

#include <string>

#include "IDBHandler.h"
#include "IFileSave.h"

namespace ZNT {

class CTbPicCapture;
class CTbLocalRecord;

// The catalogue handler: owns the connection that writes, a read-only one
// for the queries, both table objects and the file storage they borrow for
// removals.
//
// Threads: Init and destruction belong to the host's start-up and shut-down
// (one thread, no component running). After Init every catalogue slot may
// run on any thread at once: the handler takes no lock, the connections are
// opened in SQLite's serialized mode and every member is constant until
// destruction. A repeated Init after a failed set-up may run while other
// threads use the catalogue: it keeps the connections and table objects and
// only runs the set-up again.
class CDBHandler : public IDBHandler {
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
    // another file gives -1 and changes nothing).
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

    // Creates every missing folder of the first `nLen` characters of
    // `szPath` that ends before a separator ('\' or '/'; position 0 does
    // not count). 0, or -1 when a folder cannot be made.
    static int MakeDirPath(const char* szPath, int nLen);

private:
    // Creates the owned objects still missing, then both tables; sets
    // m_bInit when both exist.
    void SetUpCatalogue();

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
};

}  // namespace ZNT

#endif  // PICREC_DB_CDBHANDLER_H
