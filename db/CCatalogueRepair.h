#ifndef PICREC_DB_CCATALOGUEREPAIR_H
#define PICREC_DB_CCATALOGUEREPAIR_H

#include <string>
#include <unordered_set>

#include "ICatalogueUpkeep.h"

namespace ZNT {

class CUpkeepConnection;
class IFileSave;

// Repair from a check's findings. Each finding is verified again before
// anything changes, since the host works on meanwhile: a row is deleted
// only while its file is still missing and its folder and name are still
// those checked; an orphan is dealt with only while no row names it, it
// is not in progress and it is still older than the check's recent bound.
// Findings are taken as a check could have made them: a folder the rows
// name and a media file name, or they are skipped (a host's list is not
// trusted further).
//
// A missing file is a lost file only if its volume is there: a folder
// that is gone or unreadable, or a large share of the rows missing at
// once, look like an unmounted drive or renamed folders, and the repair
// then refuses unless forced. Wrong lengths are changed only on request
// (bLengths): to the file's size, while row and file are as checked.
// Orphans are moved into the quarantine folder (noted in table
// UpkeepQuarantine with where each came from) or, on request, removed.
// Borrowed connection and file storage.
class CCatalogueRepair {
public:
    static const char* const kQuarantineSql;

    // `strQuarantine`: the quarantine folder (UTF-8), made when first used.
    CCatalogueRepair(CUpkeepConnection* pConn, IFileSave* pFileSave, std::string strQuarantine)
        : m_pConn(pConn), m_pFileSave(pFileSave), m_strQuarantine(std::move(strQuarantine)) {}

    // Fills `*pResult` (reset first). 0; -1 when the catalogue cannot be
    // read; -2 when a deletion is rejected (the counts say what was done);
    // -3 refused, nothing changed.
    int Run(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
            CatalogueRepairResult* pResult);

private:
    // Reads the folders (FolderKey) and files (FileKey) the rows name now.
    int ReadNamed();
    int DeleteMissing(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
                      CatalogueRepairResult* pResult);
    int SetLengths(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
                   CatalogueRepairResult* pResult);
    int DealWithOrphans(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
                        CatalogueRepairResult* pResult);
    // Moves one orphan into the quarantine folder; its new name, or "" when
    // it could not be moved.
    std::string Quarantine(const CatalogueFinding& f);

    CUpkeepConnection* m_pConn;  // borrowed
    IFileSave* m_pFileSave;      // borrowed
    const std::string m_strQuarantine;
    std::unordered_set<std::string> m_setFolders;  // during Run
    std::unordered_set<uint64_t> m_setNamed;        // during Run
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEREPAIR_H
