#ifndef PICREC_DB_CCATALOGUEBACKUP_H
#define PICREC_DB_CCATALOGUEBACKUP_H

#include <sqlite3.h>

#include <string>

#include "ICatalogueUpkeep.h"

namespace ZNT {

// A copy of a catalogue in use, through SQLite's online backup.
//
// Each step copies a few pages under the source's shared lock and lets it
// go, so the host's inserts wait at most for one step. A change of the
// source by another connection (the host's) makes SQLite start the copy
// again; each time it does, the steps double, so the copy ends even beside
// a host that never stops writing (at worst in one step, as long as the
// whole copy takes). The copy is made in "<to>.part" beside the target,
// committed (and so synced) by SQLite, checked with integrity_check, and
// only then put in the target's place, the folder synced after.
// Borrowed source connection; the caller's thread.
class CCatalogueBackup {
public:
    // `pSource`: a connection to the catalogue; `strCatalogue` its file
    // (native, UTF-8), so that the catalogue is never its own target.
    CCatalogueBackup(sqlite3* pSource, std::string strCatalogue)
        : m_pSource(pSource), m_strCatalogue(std::move(strCatalogue)) {}

    // As ICatalogueUpkeep::Backup.
    int Run(const CatalogueBackupParam& param, CatalogueBackupResult* pResult);

private:
    sqlite3* m_pSource;  // borrowed
    const std::string m_strCatalogue;
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEBACKUP_H
