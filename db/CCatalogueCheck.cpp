#include "db/CCatalogueCheck.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/NPlatform.h"
#include "db/CCatalogueIntegrity.h"
#include "db/CCatalogueRemovals.h"
#include "db/CSqlStatement.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

namespace {

struct RowSeen {
    int32_t nID;
    int64_t nLenth;
    std::string strFolder;
    std::string strName;
    bool bMain;  // a LocalRec row that is not an alarm's
};

// True when the file at `strPath` has bytes after `nDurable` and every one
// of them is zero: what a power cut leaves of bytes the disk never got.
bool TailAfterIsZeros(const std::string& strPath, int64_t nDurable, int64_t nSize) {
    if (nDurable < 0 || nSize <= nDurable) return false;
    const int64_t kChunk = 64 * 1024;
    std::vector<unsigned char> buf(static_cast<size_t>(kChunk));
    for (int64_t nAt = nDurable; nAt < nSize; nAt += kChunk) {
        const size_t nWant = static_cast<size_t>(std::min(kChunk, nSize - nAt));
        if (NPlatform::Current().ReadFileAt(strPath.c_str(), nAt, buf.data(), nWant) !=
            static_cast<int64_t>(nWant))
            return false;
        for (size_t i = 0; i < nWant; ++i)
            if (buf[i] != 0) return false;
    }
    return true;
}

// The recordings in progress whose notes record a durable length, with it.
// None when the notes keep no such length (an older file, or no notes).
std::vector<std::pair<UpkeepRowRef, int64_t>> ReadDurableLengths(sqlite3* pDB) {
    std::vector<std::pair<UpkeepRowRef, int64_t>> out;
    CSqlStatement stmt(pDB,
                       "SELECT szFilePath, szFileName, nDurableLen FROM LocalRecPending "
                       "WHERE nDurableLen IS NOT NULL;");
    if (!stmt.IsPrepared()) return out;
    while (stmt.Step() == SQLITE_ROW) {
        UpkeepRowRef ref;
        ref.strFolder = stmt.ColumnText(0);
        ref.strName = stmt.ColumnText(1);
        out.emplace_back(std::move(ref), stmt.ColumnInt64(2));
    }
    return out;
}

}  // namespace

int CCatalogueCheck::Run(const CatalogueCheckParam& param, CatalogueCheckResult* pResult) {
    *pResult = CatalogueCheckResult();
    pResult->nRecentSeconds = param.nRecentSeconds;
    NPlatform& platform = NPlatform::Current();
    const int64_t nNow = platform.TimeSeconds();

    auto report = [&](int nKind, int nTable, const RowSeen& row, int64_t nFileSize) {
        switch (nKind) {
            case UPKEEP_MISSING_FILE: ++pResult->nMissingFiles; break;
            case UPKEEP_ORPHAN_FILE: ++pResult->nOrphanFiles; break;
            case UPKEEP_WRONG_LENGTH: ++pResult->nWrongLengths; break;
            case UPKEEP_UNREADABLE: ++pResult->nUnreadable; break;
            case UPKEEP_IN_PROGRESS: ++pResult->nInProgress; break;
            case UPKEEP_MISSING_FOLDER: ++pResult->nMissingFolders; break;
            case UPKEEP_DAMAGED: ++pResult->nDamaged; break;
            case UPKEEP_DUPLICATE_ROW: ++pResult->nDuplicateRows; break;
            case UPKEEP_LOST_TAIL: ++pResult->nLostTails; break;
            default: ++pResult->nRecent; break;
        }
        if (!param.bList) return;
        CatalogueFinding f;
        f.nKind = nKind;
        f.nTable = nTable;
        f.nID = row.nID;
        f.nLenth = row.nLenth;
        f.nFileSize = nFileSize;
        f.strFolder = row.strFolder;
        f.strName = row.strName;
        pResult->vecFindings.push_back(std::move(f));
    };
    auto stat = [&platform](const std::string& strFolder, const std::string& strName,
                            NFileStat* pStat) {
        std::string strPath;
        if (!SystemFilePath(strFolder, strName, &strPath)) return -2;
        return platform.StatPath(strPath.c_str(), pStat);
    };

    // The file first: in a damaged one the reads below may fail part-way,
    // and that damage is then what the check reports.
    std::vector<std::string> vecDamage;
    if (CCatalogueIntegrity::Run(m_pConn->Get(), param.bFullIntegrity, &vecDamage) != 0) return -1;
    for (const std::string& strMessage : vecDamage)
        report(UPKEEP_DAMAGED, UPKEEP_TABLE_NONE, RowSeen{0, -1, "", strMessage, false}, -1);
    const int nUnread = pResult->nDamaged > 0 ? 0 : -1;

    std::vector<UpkeepRowRef> vecInProgress;
    if (m_pConn->ReadInProgress(&vecInProgress) != 0) return nUnread;
    std::unordered_set<uint64_t> setInProgress;
    for (const UpkeepRowRef& ref : vecInProgress) {
        if (!setInProgress.insert(FileKey(ref.strFolder, ref.strName)).second) continue;
        NFileStat st;
        const bool bThere = stat(ref.strFolder, ref.strName, &st) == 0 && st.bIsFile;
        report(UPKEEP_IN_PROGRESS, UPKEEP_TABLE_RECORD, RowSeen{0, -1, ref.strFolder, ref.strName, false},
               bThere ? st.nSize : -1);
    }

    // A tail of zeros after the durable length is no footage: bytes a
    // recovery that trusted the whole file would catalogue.
    for (const auto& durable : ReadDurableLengths(m_pConn->Get())) {
        const UpkeepRowRef& ref = durable.first;
        std::string strPath;
        NFileStat st;
        if (!SystemFilePath(ref.strFolder, ref.strName, &strPath) ||
            platform.StatPath(strPath.c_str(), &st) != 0 || !st.bIsFile)
            continue;
        if (TailAfterIsZeros(strPath, durable.second, st.nSize))
            report(UPKEEP_LOST_TAIL, UPKEEP_TABLE_RECORD,
                   RowSeen{0, durable.second, ref.strFolder, ref.strName, true}, st.nSize);
    }

    // Files whose rows a prune has deleted and that it is still to remove:
    // no orphans, they go at the next upkeep.
    std::unordered_set<uint64_t> setListed;
    if (CCatalogueRemovals(m_pConn, nullptr).ReadKeys(&setListed) != 0) return nUnread;
    // A recording file has one main row (its alarms add rows of their
    // own): a second one counts its footage twice. By FolderKey and NameKey.
    std::unordered_set<std::string> setMainRows;

    // Keys and identities of every file a row names; the folders to list,
    // by FolderKey, each with one of its stored spellings.
    std::unordered_set<uint64_t> setNamed;
    std::set<std::pair<uint64_t, uint64_t>> setNamedIds;
    std::map<std::string, std::string> mapFolders;
    std::vector<RowSeen> vecChunk;
    auto checkChunk = [&](int nTable) {
        for (const RowSeen& row : vecChunk) {
            const uint64_t nKey = FileKey(row.strFolder, row.strName);
            setNamed.insert(nKey);
            if (row.bMain &&
                !setMainRows.insert(FolderKey(row.strFolder) + '\0' + NameKey(row.strName)).second)
                report(UPKEEP_DUPLICATE_ROW, nTable, row, -1);
            if (!row.strFolder.empty()) mapFolders.emplace(FolderKey(row.strFolder), row.strFolder);
            if (setInProgress.count(nKey)) continue;
            NFileStat st;
            const int r = stat(row.strFolder, row.strName, &st);
            if (r == 0 && st.nFileId != 0) setNamedIds.emplace(st.nVolume, st.nFileId);
            if (r == -2) {
                report(UPKEEP_UNREADABLE, nTable, row, -1);
            } else if (r == -1 || !st.bIsFile) {
                report(UPKEEP_MISSING_FILE, nTable, row, -1);
            } else if (st.nSize != row.nLenth) {
                const bool bRecent = nNow - st.nModified < param.nRecentSeconds;
                report(bRecent ? UPKEEP_RECENT : UPKEEP_WRONG_LENGTH, nTable, row, st.nSize);
            }
        }
        vecChunk.clear();
    };
    struct {
        const char* szTable;
        const char* szSelect;
        int nTable;
        int64_t* pnRows;
    } const kTables[] = {
        {"PicCapture", "nLenth, szFilePath, szFileName, 0", UPKEEP_TABLE_PICTURE,
         &pResult->nPictureRows},
        {"LocalRec", "nLenth, szFilePath, szFileName, bIsAlarm = 0", UPKEEP_TABLE_RECORD,
         &pResult->nRecordRows}};
    for (const auto& table : kTables) {
        const int r = m_pConn->ScanById(
            table.szTable, table.szSelect,
            [&](const CSqlStatement& stmt) {
                ++*table.pnRows;
                vecChunk.push_back(RowSeen{static_cast<int32_t>(stmt.ColumnInt64(0)),
                                           stmt.ColumnInt64(1), stmt.ColumnText(2),
                                           stmt.ColumnText(3), stmt.ColumnInt64(4) != 0});
            },
            [&]() { checkChunk(table.nTable); });
        if (r != 0) return nUnread;
    }

    // Only folders rows name are listed: a row with an empty folder names a
    // file of the current directory, which holds more than the catalogue's.
    std::vector<nox::NFolderEntry> vecEntries;
    for (const auto& folder : mapFolders) {
        std::string strPath;
        if (!SystemFilePath(folder.second, "", &strPath)) continue;
        // A folder that is gone or cannot be read (an unmounted volume, a
        // renamed folder): its rows were reported above, and a repair must
        // not take them for lost files.
        if (platform.ListFolder(strPath.c_str(), &vecEntries) != 0) {
            report(UPKEEP_MISSING_FOLDER, UPKEEP_TABLE_NONE, RowSeen{0, -1, folder.second, "", false}, -1);
            continue;
        }
        ++pResult->nFolders;
        for (const nox::NFolderEntry& entry : vecEntries) {
            std::string strName;
            if (!entry.stat.bIsFile || !SystemToUtf8(entry.strName, &strName)) continue;
            const int nTable = MediaTableOfName(strName);
            if (nTable == UPKEEP_TABLE_NONE) continue;
            const uint64_t nKey = FileKey(folder.second, strName);
            if (setNamed.count(nKey) || setInProgress.count(nKey) || setListed.count(nKey)) continue;
            // Another spelling of a file a row names (a link to its folder).
            if (entry.stat.nFileId != 0 &&
                setNamedIds.count({entry.stat.nVolume, entry.stat.nFileId})) {
                continue;
            }
            const bool bRecent = nNow - entry.stat.nModified < param.nRecentSeconds;
            report(bRecent ? UPKEEP_RECENT : UPKEEP_ORPHAN_FILE, nTable,
                   RowSeen{0, -1, folder.second, strName, false}, entry.stat.nSize);
        }
    }
    return 0;
}

}  // namespace ZNT
