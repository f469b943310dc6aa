#ifndef PICREC_DB_CCATALOGUEQUERY_H
#define PICREC_DB_CCATALOGUEQUERY_H

#include <string>
#include <vector>

#include "ICatalogueQuery.h"
#include "db/CCatalogueReader.h"

namespace ZNT {

// The query a host gets from ICatalogueQuery::Create: a reader of its own
// and the grouping of rows into files (CRecordingFiles) and statistics
// (CCatalogueStats) working through it. One thread at a time.
class CCatalogueQuery : public ICatalogueQuery {
public:
    CCatalogueQuery() = default;

    // Opens the catalogue file `strFile` (native, UTF-8); false when it
    // does not open.
    bool Open(const std::string& strFile) { return m_reader.Open(strFile); }
    // Rows per chunk of the reads.
    void SetChunkRows(int nRows) { m_reader.SetChunkRows(nRows); }

    int QueryRecordings(const CatalogueWindowParam* pParam,
                        std::vector<CatalogueRecording>* pResult) override;
    int QueryAlarms(const CatalogueWindowParam* pParam,
                    std::vector<CatalogueAlarmRecordings>* pResult) override;
    int QueryStats(const CatalogueWindowParam* pParam, CatalogueStatsResult* pResult) override;
    int Scan(const CatalogueWindowParam* pParam, ICatalogueScanListen* pListener) override;
    void Release() override;

    // A window the queries accept: from not after to, a known match mode.
    static bool IsValid(const CatalogueWindowParam& param);

private:
    ~CCatalogueQuery() override = default;

    CCatalogueReader m_reader;  // opened once by Open
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEQUERY_H
