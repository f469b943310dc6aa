#ifndef PICREC_DB_CRECORDINGADOPTION_H
#define PICREC_DB_CRECORDINGADOPTION_H

#include <cstdint>
#include <string>
#include <unordered_set>

#include "ICatalogueUpkeep.h"

namespace ZNT {

class CUpkeepConnection;

// Catalogues orphan recordings again from their names. A recording file is
// named "<device>_<channel>_<stream word>_<yyyymmddhhmmss>[_N].kvr|.kvq"
// from the titles and the local start time; titles may hold '_' themselves,
// so a name is taken as the library's only when it is exactly the name the
// library would build for the titles of a device and channel some LocalRec
// row already has. That row gives the ids the titles stand for; a file whose
// titles no row has cannot be given ids and is left (not adoptable).
// Borrowed connection.
class CRecordingAdoption {
public:
    explicit CRecordingAdoption(CUpkeepConnection* pConn) : m_pConn(pConn) {}

    // Adds a main LocalRec row for each orphan recording of `findings` that
    // is still an orphan as the repair judges one (`setFolders`: FolderKey
    // of the folders rows name; `setNamed`: FileKey of the files they name)
    // and whose name is the library's. `*pAdopted` receives the FileKey of
    // each file adopted (in a dry run: that would be). Counts into
    // nAdopted, nNotAdoptable and nSkipped. 0; -1 the catalogue cannot be
    // read; -2 an insert was rejected (earlier ones stay, counted).
    int Run(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
            const std::unordered_set<std::string>& setFolders,
            const std::unordered_set<uint64_t>& setNamed, CatalogueRepairResult* pResult,
            std::unordered_set<uint64_t>* pAdopted);

    // The seconds since 1970 of the local time `nYear`..`nSecond`, found
    // through NPlatform::LocalTime; false for a time that no second has
    // (out of range, skipped by a clock change).
    static bool EpochOfLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                                 int nSecond, int64_t* pOut);

private:
    CUpkeepConnection* m_pConn;  // borrowed
};

}  // namespace ZNT

#endif  // PICREC_DB_CRECORDINGADOPTION_H
