/*
 * Empties the quarantine of files noted before a given time. The notes are read into memory first,
 * then each file is removed, and only then are the notes of files that are gone deleted. A run cut
 * short in between leaves notes without files, which the next run clears. A result of -1 means
 * reading failed before a file was touched, -2 that deleting the notes failed after files may have
 * gone.
 */
#include "db/CCatalogueQuarantine.h"

#include <vector>

#include "base/NPlatform.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

namespace {

struct Noted {
    int64_t nEntryID;
    std::string strName;
    int64_t nSize;
};

}  // namespace

int CCatalogueQuarantine::Empty(int64_t nBeforeTime, CatalogueQuarantineResult* pResult) {
    *pResult = CatalogueQuarantineResult();
    std::vector<Noted> vecNoted;
    {
        // Asked first because a SELECT on an absent table fails to prepare, which would look like
        // a read error.
        CSqlStatement probe(m_pConn->Get(),
                            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                            "name = 'UpkeepQuarantine';");
        if (!probe.IsPrepared()) return -1;
        const int nStep = probe.Step();
        if (nStep == SQLITE_DONE) return 0;  // nothing was ever quarantined
        if (nStep != SQLITE_ROW) return -1;
    }
    {
        CSqlStatement stmt(m_pConn->Get(),
                           "SELECT nEntryID, szQuarantineName, nFileSize FROM UpkeepQuarantine "
                           "WHERE nTime < ? ORDER BY nEntryID;");
        if (!stmt.IsPrepared()) return -1;
        stmt.BindInt64(1, nBeforeTime);
        int nStep;
        while ((nStep = stmt.Step()) == SQLITE_ROW)
            vecNoted.push_back(Noted{stmt.ColumnInt64(0), stmt.ColumnText(1), stmt.ColumnInt64(2)});
        // A read that broke off part-way ends here, before its partial list removes a file.
        if (nStep != SQLITE_DONE) return -1;
    }
    nox::NPlatform& platform = nox::NPlatform::Current();
    std::vector<int64_t> vecGone;
    for (const Noted& n : vecNoted) {
        // The repair gave each a plain media name in that folder; a note
        // naming anything else is not acted on.
        std::string strPath;
        if (!IsUpkeepMediaFile(m_strQuarantine, n.strName) ||
            !SystemFilePath(m_strQuarantine, n.strName, &strPath)) {
            ++pResult->nFailed;
            continue;
        }
        nox::NFileStat st;
        if (platform.RemoveFile(strPath.c_str()) == 0) {
            ++pResult->nFilesRemoved;
            // The size comes from the note, not from the disk.
            pResult->nBytesRemoved += n.nSize;
        } else if (platform.StatPath(strPath.c_str(), &st) != -1) {
            ++pResult->nFailed;  // still there: its note stays
            continue;
        }
        vecGone.push_back(n.nEntryID);
    }
    const int r = m_pConn->WriteEach(
        vecGone.size(),
        [&](size_t i) {
            CSqlStatement stmt(m_pConn->Get(), "DELETE FROM UpkeepQuarantine WHERE nEntryID = ?;");
            stmt.BindInt64(1, vecGone[i]);
            return stmt.Execute();
        },
        nullptr);
    return r == 0 ? 0 : -2;
}

}  // namespace ZNT
