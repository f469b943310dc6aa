#ifndef PICREC_DB_CTBLOCALRECORD_H
#define PICREC_DB_CTBLOCALRECORD_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "CatalogueRecords.h"
#include "db/ITableBase.h"

namespace ZNT {

// The recording catalogue: table LocalRec, one row per recording file and
// one more per alarm attached while it ran; rows of one file share
// szFileName and the folder szFilePath (compared as the file storage joins
// it, so "D:\rec" and "D:\rec\" are one folder). A name in another folder is
// another file, except to the updates by name, which know only the name.
// Results: 0 success; -1 a bad argument, a query that does not prepare or a
// rejected update by name; -2 a rejected insert or delete. Every text of a
// caller or a row is a bound parameter. Thread use as ITableBase says.
class CTbLocalRecord : public ITableBase {
public:
    static const char* const kBaseName;
    static const char* const kCreateSql;  // the first version; %s: table name
    static const char* const kVerifySql;  // its columns; %s: table name
    // An SQL term of a row: its folder as CFileSave::JoinPath(folder, "")
    // gives it (a backslash added unless empty or there already).
    static const char* const kFolderOfRow;
    // The statements of QueryRecordInfo (for one channel; %s twice: the
    // table) and QueryAlarmRecordInfo (%s: the table).
    static const char* const kChannelQuerySql;
    static const char* const kAlarmQuerySql;

    CTbLocalRecord() = default;
    ~CTbLocalRecord() override = default;

    // Verifies or creates the first-version table, then adds the four alarm
    // columns and the indexes that are missing; neither decides the
    // result.
    bool CreateTable(sqlite3* pDB, const char* szSuffix) override;

    // Adds a row with id MAX(nID)+1; texts stored exactly.
    int AddRecordInfo(LocalRecordInfo* pInfo);
    // SetRecordFilePath(pInfo->szFileName, pInfo->szFilePath).
    int UpdateRecordPath(LocalRecordInfo* pInfo);
    // Each sets one column of every row whose file name is `szFileName`, in
    // any folder (the host's keys; the library's own stop uses SetFileEnd).
    // 0 also when no row carries the name.
    int SetRecordEndTime(const char* szFileName, int64_t nEndTime);
    int SetRecordLength(const char* szFileName, int64_t nLenth);
    int SetRecordFilePath(const char* szFileName, const char* szFilePath);
    // Sets the end time and length of every row whose folder and file name
    // are both these (a recording's row and its alarm rows). 0, or -1.
    int SetFileEnd(const char* szFilePath, const char* szFileName, int64_t nEndTime,
                   int64_t nLenth);

    // Appends the recordings lying wholly inside the window, per channel,
    // under keys continuing from the map's size; each tagged with the
    // request's bIsAlarm and szAlarmDevId. 0 also when a channel does not
    // prepare; -1 when reading a channel's rows fails.
    int QueryRecordInfo(RecordQueryParam* pParam, std::map<int, LocalRecordInfo>* pResult);
    // Appends one summary per channel of the alarm's rows (greatest texts,
    // average length). 0 also when the query does not prepare; -1 when
    // reading its rows fails.
    int QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int32_t nAlarmType, const char* szAlarmDevId,
                             std::list<LocalRecordInfo>* pResult);
    // Fills columns nID..szFileName of row `nID` into `pInfo`; the alarm
    // fields keep their values. 0 (also without a row), or -1 when the row
    // cannot be read.
    int QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo);
    // Deletes row `nID` with every row of its file (its name in its folder),
    // then asks the file storage to remove the file once; that result (0
    // without file storage). -1 when the row cannot be read.
    int DeleteRecordInfoByID(int nID);
    // Deletes every row of device `nDevID`; with `bDelFile` lists the full
    // path of every row and removes each of their files once; -1 when the
    // removal of a file failed.
    int DeleteRecordInfoByDev(int nDevID, bool bDelFile, std::list<std::string>* pDeletedFiles);
};

}  // namespace ZNT

#endif  // PICREC_DB_CTBLOCALRECORD_H
