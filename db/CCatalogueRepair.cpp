#include "db/CCatalogueRepair.h"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "IFileSave.h"
#include "base/NPlatform.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

namespace {

int StatFile(const std::string& strFolder, const std::string& strName, NFileStat* pStat) {
    std::string strPath;
    if (!SystemFilePath(strFolder, strName, &strPath)) return -2;
    return NPlatform::Current().StatPath(strPath.c_str(), pStat);
}

}  // namespace

int CCatalogueRepair::Run(const CatalogueCheckResult& findings, bool bRemoveOrphans,
                          ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult) {
    *pResult = CatalogueRepairResult();
    const int r = DeleteMissing(findings, pListener, pResult);
    if (r != 0 || !bRemoveOrphans) return r;
    return RemoveOrphans(findings, pListener, pResult);
}

int CCatalogueRepair::DeleteMissing(const CatalogueCheckResult& findings,
                                    ICatalogueUpkeepListen* pListener,
                                    CatalogueRepairResult* pResult) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    std::vector<UpkeepRowRef> vecPictures, vecRecords;
    for (const CatalogueFinding& f : findings.vecFindings) {
        if (f.nKind != UPKEEP_MISSING_FILE) continue;
        NFileStat st;
        const int r = StatFile(f.strFolder, f.strName, &st);
        const bool bStillMissing = r == -1 || (r == 0 && !st.bIsFile);
        if (!bStillMissing || setInProgress.count(FileKey(f.strFolder, f.strName)) ||
            (f.nTable != UPKEEP_TABLE_PICTURE && f.nTable != UPKEEP_TABLE_RECORD)) {
            ++pResult->nSkipped;
            continue;
        }
        UpkeepRowRef ref;
        ref.nID = f.nID;
        ref.strFolder = f.strFolder;
        ref.strName = f.strName;
        (f.nTable == UPKEEP_TABLE_PICTURE ? vecPictures : vecRecords).push_back(std::move(ref));
    }
    auto progress = [&](int64_t nPictures, int64_t nRecords) {
        if (pListener) pListener->OnUpkeepProgress(nPictures + nRecords, 0);
    };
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
    pResult->nSkipped += static_cast<int64_t>(vecPictures.size() + vecRecords.size()) -
                         pResult->nRowsRemoved;
    return 0;
}

int CCatalogueRepair::RemoveOrphans(const CatalogueCheckResult& findings,
                                    ICatalogueUpkeepListen* pListener,
                                    CatalogueRepairResult* pResult) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    const int64_t nNow = NPlatform::Current().TimeSeconds();

    // Still there, still old enough, not in progress; by key.
    std::map<uint64_t, const CatalogueFinding*> mapOrphans;
    for (const CatalogueFinding& f : findings.vecFindings) {
        if (f.nKind != UPKEEP_ORPHAN_FILE) continue;
        NFileStat st;
        const uint64_t nKey = FileKey(f.strFolder, f.strName);
        if (StatFile(f.strFolder, f.strName, &st) != 0 || !st.bIsFile ||
            nNow - st.nModified < findings.nRecentSeconds || setInProgress.count(nKey)) {
            ++pResult->nSkipped;
            continue;
        }
        mapOrphans.emplace(nKey, &f);
    }
    if (mapOrphans.empty()) return 0;

    // A row added since the check names the file: it stays. One pass over
    // both tables, however many orphans there are; a key shared by another
    // file only keeps an orphan.
    for (const char* szTable : {"PicCapture", "LocalRec"}) {
        const int r = m_pConn->ScanById(
            szTable, "szFilePath, szFileName",
            [&](const CSqlStatement& stmt) {
                auto it = mapOrphans.find(FileKey(stmt.ColumnText(1), stmt.ColumnText(2)));
                if (it == mapOrphans.end()) return;
                ++pResult->nSkipped;
                mapOrphans.erase(it);
            },
            nullptr);
        if (r != 0) return -1;
    }

    for (const auto& orphan : mapOrphans) {
        const CatalogueFinding& f = *orphan.second;
        NFileStat st;
        const int64_t nSize = StatFile(f.strFolder, f.strName, &st) == 0 ? st.nSize : 0;
        if (m_pFileSave->RemoveFile(f.strFolder.c_str(), f.strName.c_str(), 0) == 0) {
            ++pResult->nOrphansRemoved;
            pResult->nOrphanBytes += nSize;
        } else if (StatFile(f.strFolder, f.strName, &st) == -1) {
            ++pResult->nSkipped;  // gone by itself meanwhile
        } else {
            ++pResult->nFailed;
        }
    }
    if (pListener) pListener->OnUpkeepProgress(pResult->nOrphansRemoved, pResult->nOrphanBytes);
    return 0;
}

}  // namespace ZNT
