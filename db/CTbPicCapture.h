#ifndef PICREC_DB_CTBPICCAPTURE_H
#define PICREC_DB_CTBPICCAPTURE_H

#include <list>
#include <map>
#include <string>

#include "CatalogueRecords.h"
#include "db/ITableBase.h"

namespace ZNT {

// The picture catalogue: one row per stored picture in table PicCapture.
// Results: 0 success; -1 a bad argument or a query that does not prepare;
// -2 a change that SQLite rejects. Every text of a caller or a row is a bound
// parameter. Thread use as ITableBase says.
class CTbPicCapture : public ITableBase {
public:
    static const char* const kBaseName;
    static const char* const kCreateSql;  // %s: table name
    static const char* const kVerifySql;  // %s: table name

    CTbPicCapture() = default;
    ~CTbPicCapture() override = default;

    // Verifies or creates the table, then makes sure its two indexes exist
    // (an index failure does not fail the table).
    bool CreateTable(sqlite3* pDB, const char* szSuffix) override;

    // Adds a row with id MAX(nID)+1; the stored file name has / : * ? " \ < >
    // and | replaced by '_' (the record is not changed).
    int AddPicInfo(PicCaptureInfo* pInfo);
    // Appends the rows of each channel of the request under keys continuing
    // from the map's size. Not cleared; 0 also when a channel does not
    // prepare; -1 when reading a channel's rows fails.
    int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult);
    // Fills `pInfo` from row `nID`; 0 (also for an id without a row, `pInfo`
    // then unchanged), or -1 when the row cannot be read.
    int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo);
    // Sets reason, remark, folder and name (not cleaned) of row `pInfo->nID`.
    int UpdatePicInfo(PicCaptureInfo* pInfo);
    // Deletes row `nID`, then asks the file storage to remove its file and
    // gives that result (0 without file storage).
    int DeletePicInfoByID(int nID);
    // Deletes every row of device `nDevID`; with `bDelFile` then removes each
    // of their files once and lists the full path of every row; -1 when the
    // removal of a file failed.
    int DeletePicInfoByDev(int nDevID, bool bDelFile, std::list<std::string>* pDeletedFiles);
};

}  // namespace ZNT

#endif  // PICREC_DB_CTBPICCAPTURE_H
