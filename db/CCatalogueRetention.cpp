#include "db/CCatalogueRetention.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "IFileSave.h"
#include "base/NPlatform.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

namespace {

bool IsSet(int64_t n) { return n >= 0; }

}  // namespace

int CCatalogueRetention::ReadCandidates(std::vector<Candidate>* pOut, int64_t* pnTotalBytes,
                                        CatalogueRetentionResult* pResult) {
    pOut->clear();
    m_mapPictureRows.clear();
    *pnTotalBytes = 0;
    int r = m_pConn->ScanById(
        "PicCapture", "nFinishTime, nLenth, szFilePath, szFileName",
        [&](const CSqlStatement& stmt) {
            Candidate c{stmt.ColumnInt64(1), UPKEEP_TABLE_PICTURE, stmt.ColumnInt64(0),
                        std::max<int64_t>(0, stmt.ColumnInt64(2)), false};
            const uint64_t nKey = FileKey(stmt.ColumnText(3), stmt.ColumnText(4));
            c.bInProgress = m_setInProgress.count(nKey) > 0;
            ++m_mapPictureRows[nKey];
            if (m_chooser && !m_chooser(UPKEEP_TABLE_PICTURE, nKey, c.nID)) return;
            pOut->push_back(c);
        },
        nullptr);
    if (r != 0) return -1;

    // A recording's rows share its file: one candidate per file, at the
    // latest time any of its rows gives, with the longest length they give.
    std::unordered_map<uint64_t, size_t> mapFiles;
    r = m_pConn->ScanById(
        "LocalRec", "nStartTime, nEndTime, nLenth, szFilePath, szFileName",
        [&](const CSqlStatement& stmt) {
            const int64_t nTime = std::max(stmt.ColumnInt64(1), stmt.ColumnInt64(2));
            const int64_t nBytes = std::max<int64_t>(0, stmt.ColumnInt64(3));
            const uint64_t nKey = FileKey(stmt.ColumnText(4), stmt.ColumnText(5));
            auto it = mapFiles.find(nKey);
            if (it != mapFiles.end()) {
                if (it->second == SIZE_MAX) return;  // not chosen
                Candidate& c = (*pOut)[it->second];
                c.nTime = std::max(c.nTime, nTime);
                c.nBytes = std::max(c.nBytes, nBytes);
                return;
            }
            if (m_chooser && !m_chooser(UPKEEP_TABLE_RECORD, nKey, stmt.ColumnInt64(0))) {
                mapFiles.emplace(nKey, SIZE_MAX);
                return;
            }
            mapFiles.emplace(nKey, pOut->size());
            pOut->push_back(Candidate{nTime, UPKEEP_TABLE_RECORD, stmt.ColumnInt64(0), nBytes,
                                      m_setInProgress.count(nKey) > 0});
        },
        nullptr);
    if (r != 0) return -1;
    for (const Candidate& c : *pOut) {
        *pnTotalBytes += c.nBytes;
        if (c.bInProgress) ++pResult->nInProgress;
    }
    std::sort(pOut->begin(), pOut->end(), [](const Candidate& a, const Candidate& b) {
        if (a.nTime != b.nTime) return a.nTime < b.nTime;
        if (a.nTable != b.nTable) return a.nTable < b.nTable;
        return a.nID < b.nID;
    });
    return 0;
}

bool CCatalogueRetention::RowsOf(const Candidate& c, std::vector<UpkeepRowRef>* pRows) {
    pRows->clear();
    const char* szTable = c.nTable == UPKEEP_TABLE_PICTURE ? "PicCapture" : "LocalRec";
    UpkeepRowRef first;
    {
        const std::string strSql =
            std::string("SELECT szFilePath, szFileName FROM ") + szTable + " WHERE nID = ?;";
        CSqlStatement stmt(m_pConn->Get(), strSql.c_str());
        stmt.BindInt64(1, c.nID);
        if (stmt.Step() != SQLITE_ROW) return false;
        first.nID = c.nID;
        first.strFolder = stmt.ColumnText(0);
        first.strName = stmt.ColumnText(1);
    }
    if (c.nTable == UPKEEP_TABLE_PICTURE) {
        pRows->push_back(std::move(first));
        return true;
    }
    // Every row of the file: the recording's own and its alarm rows.
    const std::string strFolder = FolderKey(first.strFolder);
    CSqlStatement stmt(m_pConn->Get(),
                       "SELECT nID, szFilePath FROM LocalRec WHERE szFileName = ?;");
    stmt.BindTextLen(1, first.strName.data(), static_cast<int>(first.strName.size()));
    while (stmt.Step() == SQLITE_ROW) {
        UpkeepRowRef ref;
        ref.strFolder = stmt.ColumnText(1);
        if (FolderKey(ref.strFolder) != strFolder) continue;
        ref.nID = stmt.ColumnInt64(0);
        ref.strName = first.strName;
        pRows->push_back(std::move(ref));
    }
    return !pRows->empty();
}

bool CCatalogueRetention::OnTargetVolume(const std::string& strFolder) {
    const std::string strKey = NormalizedFolder(strFolder);
    auto it = m_mapOnVolume.find(strKey);
    if (it != m_mapOnVolume.end()) return it->second;
    std::string strPath;
    NFileStat st;
    const bool bOn = SystemFilePath(strFolder.empty() ? "." : strFolder, "", &strPath) &&
                     NPlatform::Current().StatPath(strPath.c_str(), &st) == 0 &&
                     st.nVolume == m_nVolume;
    m_mapOnVolume.emplace(strKey, bOn);
    return bOn;
}

int CCatalogueRetention::Run(const CatalogueRetentionParam& param,
                             CatalogueRetentionResult* pResult) {
    *pResult = CatalogueRetentionResult();
    m_mapOnVolume.clear();
    NPlatform& platform = NPlatform::Current();

    const int nLimits = (IsSet(param.nBeforeTime) ? 1 : 0) + (IsSet(param.nMaxBytes) ? 1 : 0) +
                        (IsSet(param.nMinFreeBytes) ? 1 : 0);
    if (nLimits != 1) return -1;
    std::string strFreePath;
    if (IsSet(param.nMinFreeBytes)) {
        NFileStat st;
        if (param.strFolder.empty() || !SystemFilePath(param.strFolder, "", &strFreePath) ||
            platform.StatPath(strFreePath.c_str(), &st) != 0 || st.bIsFile ||
            platform.FreeSpace(strFreePath.c_str()) < 0) {
            return -1;
        }
        m_nVolume = st.nVolume;
    }

    if (m_pConn->ReadInProgressKeys(&m_setInProgress) != 0) return -1;
    if (!param.bDryRun) {
        // What an earlier run left listed goes first; a catalogue that
        // cannot hold the list is not pruned at all.
        if (!m_removals.Ensure()) return -2;
        int64_t nLeftRemoved = 0, nLeftKept = 0;
        if (m_removals.FinishAll(&nLeftRemoved, &nLeftKept) == -1) return -1;
        pResult->nFilesRemoved += nLeftRemoved;
        pResult->nFilesKept += nLeftKept;
    }
    std::vector<Candidate> vecCandidates;
    int64_t nTotalBytes = 0;
    if (ReadCandidates(&vecCandidates, &nTotalBytes, pResult) != 0) return -1;

    int64_t nFree = IsSet(param.nMinFreeBytes) ? platform.FreeSpace(strFreePath.c_str()) : 0;
    // Is more to go, after `nPlanned` bytes more than removed so far?
    auto needMore = [&](const Candidate& c, int64_t nPlanned) {
        if (IsSet(param.nBeforeTime)) return c.nTime < param.nBeforeTime;
        if (IsSet(param.nMaxBytes))
            return nTotalBytes - pResult->nBytesRemoved - nPlanned > param.nMaxBytes;
        return nFree + nPlanned < param.nMinFreeBytes;
    };
    auto reached = [&]() {
        if (IsSet(param.nMaxBytes)) return nTotalBytes - pResult->nBytesRemoved <= param.nMaxBytes;
        return nFree >= param.nMinFreeBytes;
    };

    // Rows before files: one candidate per step, inside the batch's
    // transaction, its rows are read again and deleted and its file is
    // listed in UpkeepRemoval; once the batch has committed its files are
    // removed, and the entries of those gone are dropped in the next
    // transaction (or a last one). The batch's figures count once it
    // commits.
    size_t nNext = 0;
    int64_t nBatchRows = 0, nBatchBytes = 0, nDryFiles = 0;
    std::vector<CCatalogueRemovals::Entry> vecListed;  // this batch's entries
    std::vector<int64_t> vecToDrop;                    // entries whose file is gone
    std::vector<UpkeepRowRef> vecRows;
    auto step = [&](int* pnRows) {
        if (!vecToDrop.empty()) {
            for (int64_t nEntry : vecToDrop) {
                if (m_removals.Drop(nEntry) != 0) return BatchStep::kFailed;
            }
            *pnRows += static_cast<int>(vecToDrop.size());
            vecToDrop.clear();
            return BatchStep::kMore;
        }
        // One candidate a call, skipped ones too: the time bound of the
        // transaction is checked between any two.
        if (nNext >= vecCandidates.size()) return BatchStep::kDone;
        if (m_stopper && m_stopper()) return BatchStep::kDone;
        const Candidate& c = vecCandidates[nNext];
        if (!needMore(c, nBatchBytes)) {
            // In time order nothing later is older. By size or space the
            // batch's bytes meet the limit: after the commit the catalogue
            // or the volume is asked again.
            if (IsSet(param.nBeforeTime) || nBatchBytes == 0) return BatchStep::kDone;
            return BatchStep::kCommitNow;
        }
        ++nNext;
        if (c.bInProgress || !RowsOf(c, &vecRows)) return BatchStep::kMore;
        const UpkeepRowRef& file = vecRows.front();
        const uint64_t nKey = FileKey(file.strFolder, file.strName);
        if (m_setInProgress.count(nKey)) return BatchStep::kMore;
        if (IsSet(param.nMinFreeBytes) && !OnTargetVolume(file.strFolder))
            return BatchStep::kMore;
        if (m_keeper && m_keeper(file)) return BatchStep::kMore;
        // Nothing the library did not write is pruned: its rows stay.
        if (!IsUpkeepMediaFile(file.strFolder, file.strName)) {
            ++pResult->nFilesKept;
            return BatchStep::kMore;
        }
        // A picture file other rows name too stays until the last of them
        // goes.
        bool bLastRow = true;
        if (c.nTable == UPKEEP_TABLE_PICTURE) {
            auto it = m_mapPictureRows.find(nKey);
            if (it != m_mapPictureRows.end() && --it->second > 0) bLastRow = false;
        }
        nBatchBytes += c.nBytes;
        *pnRows += static_cast<int>(vecRows.size());
        if (param.bDryRun) {
            nBatchRows += static_cast<int64_t>(vecRows.size());
            if (bLastRow) ++nDryFiles;
            return BatchStep::kMore;
        }
        const char* szTable = c.nTable == UPKEEP_TABLE_PICTURE ? "PicCapture" : "LocalRec";
        for (const UpkeepRowRef& row : vecRows) {
            const int n = m_pConn->DeleteRow(szTable, row);
            if (n < 0) return BatchStep::kFailed;
            nBatchRows += n;
        }
        if (bLastRow) {
            CCatalogueRemovals::Entry entry;
            entry.nEntryID = m_removals.Add(file.strFolder, file.strName);
            if (entry.nEntryID < 0) return BatchStep::kFailed;
            entry.strFolder = file.strFolder;
            entry.strName = file.strName;
            vecListed.push_back(std::move(entry));
        }
        return BatchStep::kMore;
    };
    auto committed = [&]() {
        for (const CCatalogueRemovals::Entry& entry : vecListed) {
            const int r = m_removals.RemoveFile(entry);
            if (r < 0) {
                ++pResult->nFilesKept;  // listed: the next upkeep tries again
                continue;
            }
            if (r > 0) ++pResult->nFilesRemoved;
            vecToDrop.push_back(entry.nEntryID);
        }
        vecListed.clear();
        pResult->nRowsRemoved += nBatchRows;
        pResult->nFilesRemoved += nDryFiles;
        pResult->nBytesRemoved += nBatchBytes;
        if (IsSet(param.nMinFreeBytes)) {
            // A dry run frees nothing: the catalogued lengths stand in.
            nFree = param.bDryRun ? nFree + nBatchBytes : platform.FreeSpace(strFreePath.c_str());
        }
        if (param.pListener && nBatchRows > 0) {
            param.pListener->OnUpkeepProgress(pResult->nRowsRemoved, pResult->nBytesRemoved);
        }
        nBatchRows = nBatchBytes = nDryFiles = 0;
    };

    if (param.bDryRun) {
        // No transaction: a dry run takes no write lock.
        const int nRowsPerBatch = m_pConn->RowsPerTransaction();
        for (int nRows = 0;;) {
            const BatchStep eStep = step(&nRows);
            if (eStep != BatchStep::kMore || nRows >= nRowsPerBatch) {
                committed();
                nRows = 0;
            }
            if (eStep == BatchStep::kDone) break;
        }
    } else {
        // A rejected batch is rolled back whole: its rows stay and its
        // files were not touched.
        if (m_pConn->WriteInBatches(step, committed) != 0) return -2;
        if (!vecToDrop.empty()) {
            nNext = vecCandidates.size();
            if (m_pConn->WriteInBatches(step, nullptr) != 0) return -2;
        }
    }
    if (IsSet(param.nBeforeTime)) {
        // Only what is older than the limit counts against it.
        bool bOldInProgress = false;
        for (const Candidate& c : vecCandidates) {
            if (c.bInProgress && c.nTime < param.nBeforeTime) bOldInProgress = true;
        }
        pResult->bTargetReached = pResult->nFilesKept == 0 && !bOldInProgress;
    } else {
        pResult->bTargetReached = reached();
    }
    return 0;
}

}  // namespace ZNT
