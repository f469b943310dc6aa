#include "db/CCatalogueBackup.h"

#include <algorithm>
#include <vector>

#include "base/NClock.h"
#include "base/NPlatform.h"
#include "base/NThread.h"
#include "db/CCatalogueIntegrity.h"
#include "db/CatalogueFiles.h"
#include "file/FolderChain.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

namespace {

// A catalogue that another connection keeps locked this long without a
// break fails the backup rather than holding the caller forever.
const int64_t kBusyGiveUpMs = 10000;

// Splits a UTF-8 path at its last separator into folder (with it) and name.
void SplitPath(const std::string& strPath, std::string* pFolder, std::string* pName) {
    const size_t nAt = strPath.find_last_of("/\\");
    *pFolder = nAt == std::string::npos ? std::string() : strPath.substr(0, nAt + 1);
    *pName = nAt == std::string::npos ? strPath : strPath.substr(nAt + 1);
}

// Both paths (system code page) name one file that is there: by identity
// where the system tells it, else by their UTF-8 spellings as compared.
bool SameFile(const std::string& strSystemA, const std::string& strUtf8A,
              const std::string& strSystemB, const std::string& strUtf8B) {
    NPlatform& platform = NPlatform::Current();
    NFileStat a, b;
    if (platform.StatPath(strSystemA.c_str(), &a) != 0 ||
        platform.StatPath(strSystemB.c_str(), &b) != 0) {
        return false;
    }
    if (a.nFileId != 0 && b.nFileId != 0) return a.nVolume == b.nVolume && a.nFileId == b.nFileId;
    return NPlatform::PathCompareKey(strUtf8A) == NPlatform::PathCompareKey(strUtf8B);
}

int64_t PageSize(sqlite3* pDB) {
    sqlite3_stmt* pStmt = nullptr;
    int64_t nSize = 0;
    if (sqlite3_prepare_v2(pDB, "PRAGMA page_size;", -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW) {
        nSize = sqlite3_column_int64(pStmt, 0);
    }
    sqlite3_finalize(pStmt);
    return nSize;
}

}  // namespace

int CCatalogueBackup::Run(const CatalogueBackupParam& param, CatalogueBackupResult* pResult) {
    *pResult = CatalogueBackupResult();
    if (param.nPagesPerStep < 1 || param.nPauseMs < 0 || param.nPauseMs > 10000) return -1;
    std::string strFolder, strName, strTo, strPart, strCatalogue;
    SplitPath(param.strToFile, &strFolder, &strName);
    const std::string strPartName = strName + ".part";
    if (strName.empty() || !SystemFilePath(strFolder, strName, &strTo) ||
        !SystemFilePath(strFolder, strPartName, &strPart)) {
        return -1;
    }
    std::string strCatFolder, strCatName;
    SplitPath(m_strCatalogue, &strCatFolder, &strCatName);
    if (!SystemFilePath(strCatFolder, strCatName, &strCatalogue) ||
        SameFile(strTo, param.strToFile, strCatalogue, m_strCatalogue) ||
        SameFile(strPart, strFolder + strPartName, strCatalogue, m_strCatalogue)) {
        return -1;
    }
    NPlatform& platform = NPlatform::Current();
    NFileStat st;
    if (platform.StatPath(strTo.c_str(), &st) == 0 && !st.bIsFile) return -1;

    // A part file is a copy that never got checked: no one's but ours.
    platform.RemoveFile(strPart.c_str());
    sqlite3* pDest = nullptr;
    const std::string strPartNative = NPlatform::NativePath((strFolder + strPartName).c_str());
    if (sqlite3_open_v2(strPartNative.c_str(), &pDest,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(pDest, "PRAGMA synchronous=EXTRA;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(pDest);
        platform.RemoveFile(strPart.c_str());
        return -2;
    }
    bool bCopied = false;
    // The destination's lock is its own: the copy is written under it.
    if (sqlite3_backup* pBackup = sqlite3_backup_init(pDest, "main", m_pSource, "main")) {
        int nStep = param.nPagesPerStep;
        int nLastDone = 0;
        const int64_t nPageSize = PageSize(m_pSource);
        nox::NClock& clock = nox::NClock::Current();
        int64_t nBusySince = -1;
        for (;;) {
            const int r = sqlite3_backup_step(pBackup, nStep);
            if (r == SQLITE_DONE) {
                bCopied = true;
                break;
            }
            if (r != SQLITE_OK && r != SQLITE_BUSY && r != SQLITE_LOCKED) break;
            if (r == SQLITE_OK) {
                nBusySince = -1;
            } else if (nBusySince < 0) {
                nBusySince = clock.MonoMs();
            } else if (clock.MonoMs() - nBusySince > kBusyGiveUpMs) {
                break;
            }
            const int nDone = sqlite3_backup_pagecount(pBackup) - sqlite3_backup_remaining(pBackup);
            // A step that copied pages yet stands no further than the last
            // one: the host changed the catalogue and the copy began again.
            if (r == SQLITE_OK && nDone <= nLastDone) {
                ++pResult->nRestarts;
                if (nStep < (1 << 30)) nStep *= 2;
            }
            nLastDone = nDone;
            if (param.pListener) {
                param.pListener->OnUpkeepProgress(nDone, nDone * nPageSize);
            }
            nox::NThread::SleepMs(r == SQLITE_OK ? param.nPauseMs : std::max(1, param.nPauseMs));
        }
        if (sqlite3_backup_finish(pBackup) != SQLITE_OK) bCopied = false;
    }
    std::vector<std::string> vecDamage;
    if (bCopied) {
        bCopied = CCatalogueIntegrity::Run(pDest, true, &vecDamage) == 0 && vecDamage.empty();
        pResult->bChecked = bCopied;
    }
    if (bCopied) {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDest, "SELECT page_count, page_size FROM pragma_page_count, "
                                      "pragma_page_size;",
                               -1, &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW) {
            pResult->nPages = sqlite3_column_int64(pStmt, 0);
            pResult->nBytes = pResult->nPages * sqlite3_column_int64(pStmt, 1);
        }
        sqlite3_finalize(pStmt);
    }
    if (sqlite3_close(pDest) != SQLITE_OK) bCopied = false;
    // Committed by SQLite with its sync; the new name made durable with
    // the folder.
    if (!bCopied || platform.MoveFileOver(strPart.c_str(), strTo.c_str()) != 0 ||
        platform.SyncFolder(HoldingFolder(strTo.c_str()).c_str()) != 0) {
        platform.RemoveFile(strPart.c_str());
        return -2;
    }
    return 0;
}

}  // namespace ZNT
