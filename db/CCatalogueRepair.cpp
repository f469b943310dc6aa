/*
 * Turns the findings of a catalogue check into changes: it deletes rows whose file is missing,
 * corrects stored lengths, adopts recordings, and removes or quarantines files no row names. Run
 * takes the steps in that order and stops at the first that fails. Findings may be out of date, so
 * the steps here test them again against the disk, the files in progress and the folder and file
 * keys that ReadNamed collects from the rows. Those two key sets are shared by the steps and read
 * anew before orphans are judged. A dry run makes the same tests and only counts.
 */
#include "db/CCatalogueRepair.h"

#include <map>
#include <utility>
#include <vector>

#include "IFileSave.h"
#include "base/NPlatform.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"
#include "db/CRecordingAdoption.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

const char* const CCatalogueRepair::kQuarantineSql =
    "CREATE TABLE IF NOT EXISTS UpkeepQuarantine(nEntryID INTEGER PRIMARY KEY, "
    "szQuarantineName TEXT, szFilePath TEXT, szFileName TEXT, nFileSize BIGINT, nTime BIGINT);";

namespace {

// Up to this many rows may always go; more only while they are at most a
// tenth of the rows checked.
const int64_t kRowsAlwaysAllowed = 2;

// Gives 0 when the path was found, -1 when nothing is there and -2 when no path can be built.
// Callers tell -1 from the rest, so a file that cannot be judged is not taken for missing.
int StatFile(const std::string& strFolder, const std::string& strName, NFileStat* pStat) {
    std::string strPath;
    if (!SystemFilePath(strFolder, strName, &strPath)) return -2;
    return NPlatform::Current().StatPath(strPath.c_str(), pStat);
}

// Listing is the test, not a stat: a folder that exists but cannot be read fails it, while an
// empty one passes.
bool FolderReadable(const std::string& strFolder) {
    std::string strPath;
    std::vector<nox::NFolderEntry> vecEntries;
    return SystemFilePath(strFolder, "", &strPath) &&
           NPlatform::Current().ListFolder(strPath.c_str(), &vecEntries) == 0;
}

}  // namespace

// The keys are built from the folder and name as the rows store them. Both sets start empty on
// each call, and after -1 they may be half filled, so the caller has to give up.
int CCatalogueRepair::ReadNamed() {
    m_setFolders.clear();
    m_setNamed.clear();
    for (const char* szTable : {"PicCapture", "LocalRec"}) {
        const int r = m_pConn->ScanById(
            szTable, "szFilePath, szFileName",
            [&](const CSqlStatement& stmt) {
                m_setFolders.insert(FolderKey(stmt.ColumnText(1)));
                m_setNamed.insert(FileKey(stmt.ColumnText(1), stmt.ColumnText(2)));
            },
            nullptr);
        if (r != 0) return -1;
    }
    return 0;
}

// The steps in this class give -1 when the catalogue cannot be read, -2 when a write is rejected
// and -3 when DeleteMissing refuses. A refusal comes before any row is changed; after a -2 the
// counts in pResult can already hold work that was done.
int CCatalogueRepair::Run(const CatalogueCheckResult& findings, const CatalogueRepairParam& param,
                          CatalogueRepairResult* pResult) {
    *pResult = CatalogueRepairResult();
    if (ReadNamed() != 0) return -1;
    int r = DeleteMissing(findings, param, pResult);
    if (r == 0 && param.bLengths) r = SetLengths(findings, param, pResult);
    if (r != 0) return r;
    // Adopted recordings are orphans no more: what is left of the orphans
    // is judged against the rows as they are now, and in a dry run as they
    // would be.
    std::unordered_set<uint64_t> setAdopted;
    if (param.bAdopt) {
        if (ReadNamed() != 0) return -1;
        r = CRecordingAdoption(m_pConn).Run(findings, param, m_setFolders, m_setNamed, pResult,
                                            &setAdopted);
        if (r != 0) return r;
    }
    if (param.nOrphans == UPKEEP_ORPHANS_KEEP) return 0;
    // Rows deleted above no longer vouch for their folder: one that has lost its last row drops
    // out of m_setFolders, and its orphans are then skipped.
    if (ReadNamed() != 0) return -1;
    m_setNamed.insert(setAdopted.begin(), setAdopted.end());
    return DealWithOrphans(findings, param, pResult);
}

// Gathers the rows first and decides on the whole batch before touching any, so a refusal or a dry
// run leaves the rows as they were.
int CCatalogueRepair::DeleteMissing(const CatalogueCheckResult& findings,
                                    const CatalogueRepairParam& param,
                                    CatalogueRepairResult* pResult) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    std::vector<UpkeepRowRef> vecPictures, vecRecords;
    std::map<std::string, std::string> mapFolders;  // FolderKey -> a stored spelling
    for (const CatalogueFinding& f : findings.vecFindings) {
        // Folders the check found missing are noted as well: they give no rows to delete
        // themselves, but they can make the test below refuse the others.
        if (f.nKind == UPKEEP_MISSING_FOLDER) mapFolders.emplace(FolderKey(f.strFolder), f.strFolder);
        if (f.nKind != UPKEEP_MISSING_FILE) continue;
        NFileStat st;
        const int r = StatFile(f.strFolder, f.strName, &st);
        // Something other than a file under that name counts as missing too. An answer of -2 is
        // neither case, so such a finding is skipped.
        const bool bStillMissing = r == -1 || (r == 0 && !st.bIsFile);
        const bool bOurs = (f.nTable == UPKEEP_TABLE_PICTURE || f.nTable == UPKEEP_TABLE_RECORD) &&
                           m_setFolders.count(FolderKey(f.strFolder)) &&
                           IsUpkeepMediaFile(f.strFolder, f.strName);
        if (!bStillMissing || !bOurs || setInProgress.count(FileKey(f.strFolder, f.strName))) {
            ++pResult->nSkipped;
            continue;
        }
        mapFolders.emplace(FolderKey(f.strFolder), f.strFolder);
        UpkeepRowRef ref;
        ref.nID = f.nID;
        ref.strFolder = f.strFolder;
        ref.strName = f.strName;
        (f.nTable == UPKEEP_TABLE_PICTURE ? vecPictures : vecRecords).push_back(std::move(ref));
    }

    const int64_t nToDelete = static_cast<int64_t>(vecPictures.size() + vecRecords.size());
    // An unreadable folder makes its files look missing when they may only be out of reach, so it
    // refuses the whole batch, not just its own rows. bForce sets aside this test and the share
    // test below.
    if (!param.bForce && nToDelete > 0) {
        for (const auto& folder : mapFolders) {
            if (FolderReadable(folder.second)) continue;
            pResult->nRefused = UPKEEP_REFUSED_MISSING_FOLDER;
            pResult->strRefusedFolder = folder.second;
            pResult->nSkipped = 0;
            return -3;
        }
        const int64_t nChecked = findings.nPictureRows + findings.nRecordRows;
        // With 3 rows to delete, 29 checked rows refuse (30 > 29) and 30 checked rows allow it (30
        // > 30 is false). One or two rows pass however few were checked.
        if (nToDelete > kRowsAlwaysAllowed && nToDelete * 10 > nChecked) {
            pResult->nRefused = UPKEEP_REFUSED_TOO_MANY;
            pResult->nSkipped = 0;
            return -3;
        }
    }
    if (param.bDryRun) {
        pResult->nRowsRemoved = nToDelete;
        return 0;
    }

    auto progress = [&](int64_t nPictures, int64_t nRecords) {
        if (param.pListener) param.pListener->OnUpkeepProgress(nPictures + nRecords, 0);
    };
    // The tables are worked one after the other, and LocalRec is not begun when PicCapture fails.
    // The counts are taken over before the error return, so pResult still tells what was deleted.
    int64_t nPictures = 0, nRecords = 0;
    int r = m_pConn->DeleteRows("PicCapture", vecPictures, [&](int64_t n) { progress(n, 0); },
                                &nPictures);
    if (r == 0) {
        r = m_pConn->DeleteRows("LocalRec", vecRecords, [&](int64_t n) { progress(nPictures, n); },
                                &nRecords);
    }
    pResult->nRowsRemoved = nPictures + nRecords;
    if (r != 0) return -2;
    // Rows deleted or changed by the host since the check.
    pResult->nSkipped += nToDelete - pResult->nRowsRemoved;
    return 0;
}

int CCatalogueRepair::SetLengths(const CatalogueCheckResult& findings,
                                 const CatalogueRepairParam& param,
                                 CatalogueRepairResult* pResult) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    const int64_t nNow = NPlatform::Current().TimeSeconds();
    // Still the size the check saw, still old enough that no writer is at
    // it, not in progress: a file being written or completed is not judged.
    std::vector<const CatalogueFinding*> vecToSet;
    for (const CatalogueFinding& f : findings.vecFindings) {
        if (f.nKind != UPKEEP_WRONG_LENGTH) continue;
        NFileStat st;
        const bool bOurs = (f.nTable == UPKEEP_TABLE_PICTURE || f.nTable == UPKEEP_TABLE_RECORD) &&
                           f.nFileSize >= 0 && m_setFolders.count(FolderKey(f.strFolder)) &&
                           IsUpkeepMediaFile(f.strFolder, f.strName);
        // A size other than the one the check noted means the file has changed since, so the
        // finding no longer holds. With nRecentSeconds at 60, a file modified 59 seconds ago is
        // skipped and one modified 60 seconds ago is taken.
        if (!bOurs || setInProgress.count(FileKey(f.strFolder, f.strName)) ||
            StatFile(f.strFolder, f.strName, &st) != 0 || !st.bIsFile ||
            st.nSize != f.nFileSize || nNow - st.nModified < findings.nRecentSeconds) {
            ++pResult->nSkipped;
            continue;
        }
        vecToSet.push_back(&f);
    }
    if (param.bDryRun) {
        pResult->nLengthsSet = static_cast<int64_t>(vecToSet.size());
        return 0;
    }
    // Counted once their transaction has committed.
    int64_t nSet = 0, nUnchanged = 0;
    const int r = m_pConn->WriteEach(
        vecToSet.size(),
        [&](size_t i) {
            const CatalogueFinding& f = *vecToSet[i];
            // Only the row as checked: one the host changed since keeps
            // the host's length.
            CSqlStatement stmt(m_pConn->Get(),
                               f.nTable == UPKEEP_TABLE_PICTURE
                                   ? "UPDATE PicCapture SET nLenth = ? WHERE nID = ? AND "
                                     "nLenth = ? AND szFilePath = ? AND szFileName = ?;"
                                   : "UPDATE LocalRec SET nLenth = ? WHERE nID = ? AND "
                                     "nLenth = ? AND szFilePath = ? AND szFileName = ?;");
            stmt.BindInt64(1, f.nFileSize);
            stmt.BindInt64(2, f.nID);
            stmt.BindInt64(3, f.nLenth);
            stmt.BindText(4, f.strFolder.c_str());
            stmt.BindText(5, f.strName.c_str());
            if (!stmt.Execute()) return false;
            // An UPDATE that matches no row still succeeds in SQLite, so the change count is what
            // tells a length that was set from a row that differs by now.
            ++(sqlite3_changes(m_pConn->Get()) > 0 ? nSet : nUnchanged);
            return true;
        },
        [&]() {
            pResult->nLengthsSet += nSet;
            pResult->nSkipped += nUnchanged;
            // Start the next transaction from zero, or these rows would be added again.
            nSet = nUnchanged = 0;
            if (param.pListener) param.pListener->OnUpkeepProgress(pResult->nLengthsSet, 0);
        });
    return r == 0 ? 0 : -2;
}

// Moves the file by renaming it and returns its new name, or "" when it was not moved. The origin
// is not noted here; DealWithOrphans does that once the moves are over.
std::string CCatalogueRepair::Quarantine(const CatalogueFinding& f) {
    NPlatform& platform = NPlatform::Current();
    std::string strFolderPath, strFrom;
    if (!SystemFilePath(m_strQuarantine, "", &strFolderPath) ||
        !SystemFilePath(f.strFolder, f.strName, &strFrom)) {
        return "";
    }
    NFileStat st;
    if (platform.StatPath(strFolderPath.c_str(), &st) != 0) platform.MakeDir(strFolderPath.c_str());
    // A name of its own in the quarantine: the time and a counter before the
    // file's name, so that equal names from two folders never meet.
    const int64_t nNow = platform.TimeSeconds();
    for (int n = 0; n < 1000; ++n) {
        // At time 5000 a file a.jpg becomes 5000_0_a.jpg, and another a.jpg moved in the same
        // second becomes 5000_1_a.jpg.
        const std::string strName = std::to_string(nNow) + "_" + std::to_string(n) + "_" + f.strName;
        std::string strTo;
        if (!SystemFilePath(m_strQuarantine, strName, &strTo)) return "";
        // Only -1 says the name is free. When the stat cannot tell, the next number is tried,
        // since a rename could replace an existing file.
        if (platform.StatPath(strTo.c_str(), &st) != -1) continue;
        return platform.RenameFile(strFrom.c_str(), strTo.c_str()) == 0 ? strName : "";
    }
    return "";
}

// Chooses the orphans first, then acts on them one by one. A file that cannot be moved or removed
// is counted and does not stop the others; only trouble with the database makes the method return
// an error.
int CCatalogueRepair::DealWithOrphans(const CatalogueCheckResult& findings,
                                      const CatalogueRepairParam& param,
                                      CatalogueRepairResult* pResult) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    const int64_t nNow = NPlatform::Current().TimeSeconds();

    // Named by no row now (a row added since the check keeps its file),
    // still there, still old enough, not in progress, in a folder rows
    // name, a media file.
    std::vector<std::pair<const CatalogueFinding*, int64_t>> vecOrphans;
    for (const CatalogueFinding& f : findings.vecFindings) {
        if (f.nKind != UPKEEP_ORPHAN_FILE) continue;
        NFileStat st;
        const uint64_t nKey = FileKey(f.strFolder, f.strName);
        if (StatFile(f.strFolder, f.strName, &st) != 0 || !st.bIsFile ||
            nNow - st.nModified < findings.nRecentSeconds || setInProgress.count(nKey) ||
            m_setNamed.count(nKey) || !m_setFolders.count(FolderKey(f.strFolder)) ||
            !IsUpkeepMediaFile(f.strFolder, f.strName)) {
            ++pResult->nSkipped;
            continue;
        }
        vecOrphans.emplace_back(&f, st.nSize);
    }
    if (param.bDryRun) {
        for (const auto& orphan : vecOrphans) {
            ++pResult->nOrphansRemoved;
            pResult->nOrphanBytes += orphan.second;
        }
        return 0;
    }

    const bool bQuarantine = param.nOrphans == UPKEEP_ORPHANS_QUARANTINE;
    // Made before the first move: if the notes have no table to go to, nothing is moved and the
    // chosen files all count as failed.
    if (bQuarantine &&
        sqlite3_exec(m_pConn->Get(), kQuarantineSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        pResult->nFailed += static_cast<int64_t>(vecOrphans.size());
        return -2;
    }
    struct Moved {
        std::string strNewName;
        const CatalogueFinding* pFinding;
        int64_t nSize;
    };
    // Filled only when quarantining; after plain removals it stays empty and no notes are written.
    std::vector<Moved> vecMoved;
    for (const auto& orphan : vecOrphans) {
        const CatalogueFinding& f = *orphan.first;
        NFileStat st;
        bool bDone = false;
        if (bQuarantine) {
            std::string strNew = Quarantine(f);
            bDone = !strNew.empty();
            if (bDone) vecMoved.push_back(Moved{std::move(strNew), &f, orphan.second});
        } else {
            bDone = m_pFileSave->RemoveFile(f.strFolder.c_str(), f.strName.c_str(), 0) == 0;
        }
        if (bDone) {
            ++pResult->nOrphansRemoved;
            pResult->nOrphanBytes += orphan.second;
        } else if (StatFile(f.strFolder, f.strName, &st) == -1) {
            ++pResult->nSkipped;  // gone by itself meanwhile
        } else {
            ++pResult->nFailed;
        }
    }
    if (param.pListener) {
        param.pListener->OnUpkeepProgress(pResult->nOrphansRemoved, pResult->nOrphanBytes);
    }
    // Where each came from. A crash before this commit leaves the moved
    // files in the quarantine folder without their note: kept, not lost.
    const int r = m_pConn->WriteEach(
        vecMoved.size(),
        [&](size_t i) {
            const Moved& m = vecMoved[i];
            CSqlStatement stmt(m_pConn->Get(),
                               "INSERT INTO UpkeepQuarantine(szQuarantineName, szFilePath, "
                               "szFileName, nFileSize, nTime) VALUES(?, ?, ?, ?, ?);");
            stmt.BindText(1, m.strNewName.c_str());
            stmt.BindText(2, m.pFinding->strFolder.c_str());
            stmt.BindText(3, m.pFinding->strName.c_str());
            stmt.BindInt64(4, m.nSize);
            // The notes of one run share this time, taken before the first move. The number in a
            // quarantine name can be later, since Quarantine asks the clock again for each file.
            stmt.BindInt64(5, nNow);
            return stmt.Execute();
        },
        nullptr);
    return r == 0 ? 0 : -2;
}

}  // namespace ZNT
