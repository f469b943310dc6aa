#ifndef PICREC_DB_CCATALOGUECHECK_H
#define PICREC_DB_CCATALOGUECHECK_H

#include "ICatalogueUpkeep.h"

namespace ZNT {

class CUpkeepConnection;

// The consistency check of a catalogue against the files on disk.
//
// What rows and files can disagree about, and why (rows come after files
// on the way in, before them on the way out):
//  - a picture is written before its row: a failed insert or a crash in
//    between leaves a picture without a row (orphan); a failed write still
//    gets its row (missing file).
//  - a recording's file is opened at creation and its rows are added when
//    it stops: a crash while it runs leaves a file without rows, until the
//    next Init completes what the crash-recovery table lists; the rows of a
//    stopped recording get its final length after the writer has been told
//    to finish, so for a moment the file may be shorter (recent).
//  - a delete by id or device removes rows first, then files: a failed
//    removal leaves an orphan.
//
// Read-only; chunked reads (see CUpkeepConnection). Borrowed connection.
class CCatalogueCheck {
public:
    explicit CCatalogueCheck(CUpkeepConnection* pConn) : m_pConn(pConn) {}

    // Fills `*pResult` (reset first). SQLite's check of the file comes
    // first (UPKEEP_DAMAGED). 0, or -1 when a table cannot be read (the
    // counts then cover what was read); a damaged file gives 0 with what
    // could be read.
    int Run(const CatalogueCheckParam& param, CatalogueCheckResult* pResult);

private:
    CUpkeepConnection* m_pConn;  // borrowed
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUECHECK_H
