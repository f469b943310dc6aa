#ifndef PICREC_DB_CCATALOGUEREPAIR_H
#define PICREC_DB_CCATALOGUEREPAIR_H

#include "ICatalogueUpkeep.h"

namespace ZNT {

class CUpkeepConnection;
class IFileSave;

// Repair from a check's findings. Each finding is verified again before
// anything changes, since the host works on meanwhile: a row is deleted
// only while its file is still missing and its folder and name are still
// those checked; an orphan is removed only while no row names it, it is
// not in progress and it is still older than the check's recent bound.
// Wrong lengths are reported, never changed: which of the two is right
// cannot be told from here. Borrowed connection and file storage.
class CCatalogueRepair {
public:
    CCatalogueRepair(CUpkeepConnection* pConn, IFileSave* pFileSave)
        : m_pConn(pConn), m_pFileSave(pFileSave) {}

    // Fills `*pResult` (reset first). 0; -1 when the catalogue cannot be
    // read; -2 when a deletion is rejected (the counts say what was done).
    int Run(const CatalogueCheckResult& findings, bool bRemoveOrphans,
            ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult);

private:
    int DeleteMissing(const CatalogueCheckResult& findings,
                      ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult);
    int RemoveOrphans(const CatalogueCheckResult& findings,
                      ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult);

    CUpkeepConnection* m_pConn;  // borrowed
    IFileSave* m_pFileSave;      // borrowed
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEREPAIR_H
