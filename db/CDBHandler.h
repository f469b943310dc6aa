#ifndef PICREC_DB_CDBHANDLER_H
#define PICREC_DB_CDBHANDLER_H

#include <sqlite3.h>

#include "IDBHandler.h"
#include "IFileSave.h"

namespace ZNT {

class CTbPicCapture;
class CTbLocalRecord;

// The catalogue handler: owns the one connection, both table objects and the
// file storage they borrow for removals.
//
// Threads: Init and destruction belong to the host's start-up and shut-down
// (one thread, no component running). After Init every catalogue slot may
// run on any thread at once: the handler takes no lock, the connection is
// opened in SQLite's serialized mode and every member is constant until
// destruction.
class CDBHandler : public IDBHandler {
public:
    CDBHandler();
    // Closes the connection, then destroys the picture table, the record
    // table and the file storage, in this order.
    ~CDBHandler() override;

    int Reserved(void* pParam) override;
    // 0 once the file is open and both tables exist (or already initialised).
    // -1: a folder that cannot be created, a path that does not convert, a
    // file that does not open, or a table that cannot be created or verified
    // (the connection and the table objects then stay; a later Init closes
    // that connection and runs again).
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

    // Creates every missing folder of the first `nLen` characters of
    // `szPath` that ends before a separator ('\' or '/'; position 0 does
    // not count). 0, or -1 when a folder cannot be made.
    static int MakeDirPath(const char* szPath, int nLen);

private:
    // Creates the owned objects still missing, then both tables; sets
    // m_bInit when both exist.
    void SetUpCatalogue();
    void CloseConnection();

    // Written only by Init and the destructor (start-up and shut-down).
    bool m_bInit;
    sqlite3* m_pDB;
    CTbPicCapture* m_pTbPicCapture;
    CTbLocalRecord* m_pTbLocalRecord;
    IFileSave* m_pFileSave;
};

}  // namespace ZNT

#endif  // PICREC_DB_CDBHANDLER_H
