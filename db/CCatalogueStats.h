#ifndef PICREC_DB_CCATALOGUESTATS_H
#define PICREC_DB_CCATALOGUESTATS_H

#include <cstdint>
#include <string>

#include "ICatalogueQuery.h"

namespace ZNT {

class CCatalogueReader;
class CRecordingFiles;

// Storage per device, channel and local day, and per volume: recordings as
// files (CRecordingFiles, so a file with alarm rows counts once), pictures
// as rows. Read-only; borrowed reader.
class CCatalogueStats {
public:
    explicit CCatalogueStats(CCatalogueReader* pReader) : m_pReader(pReader) {}

    // Fills `*pResult` (reset first) for the window of `param` (checked by
    // the caller). 0, or -1 when a table cannot be read.
    int Run(const CatalogueWindowParam& param, CatalogueStatsResult* pResult);

    // The local date "YYYY-MM-DD" of `nTime`; the number when it has none.
    static std::string LocalDay(int64_t nTime);

private:
    CCatalogueReader* m_pReader;  // borrowed
};

// The SQL condition on nFinishTime for the window of `param`; "" for none.
std::string PictureTimeCondition(const CatalogueWindowParam& param);

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUESTATS_H
