/*
 * Hands a host the upkeep object for one catalogue file and passes its calls on. The arguments are
 * checked first, and bad ones give -1 before any work starts. A worker is then built for that
 * single call over the connection, file storage and paths this object owns. Workers keep nothing
 * between calls, so findings get from a check to a repair only through the caller.
 */
#include "db/CCatalogueUpkeep.h"

#include "db/CCatalogueBackup.h"
#include "db/CCatalogueCheck.h"
#include "db/CCatalogueQuarantine.h"
#include "db/CCatalogueRepair.h"
#include "db/CCatalogueRetention.h"
#include "db/CDBHandler.h"

namespace ZNT {

ICatalogueUpkeep* ICatalogueUpkeep::Create(IDBHandler* pDBHandler) {
    // Only this library's handler knows its file.
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    // The cast also gives null for a null handler, so that case ends here too.
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CCatalogueUpkeep* pUpkeep = new CCatalogueUpkeep();
    if (!pUpkeep->Open(strFile, pHandler->WriteGate())) {
        // The destructor is private, so even a half-opened object goes through Release.
        pUpkeep->Release();
        return nullptr;
    }
    return pUpkeep;
}

int CCatalogueUpkeep::Check(const CatalogueCheckParam* pParam, CatalogueCheckResult* pResult) {
    if (!pParam || !pResult || pParam->nRecentSeconds < 0) return -1;
    return CCatalogueCheck(&m_conn).Run(*pParam, pResult);
}

// With bRemoveOrphans set, orphans are moved to quarantine, not deleted; deleting them takes
// RepairWith and UPKEEP_ORPHANS_REMOVE. Null findings or result are caught there as well.
int CCatalogueUpkeep::Repair(const CatalogueCheckResult* pFindings, bool bRemoveOrphans,
                             ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult) {
    CatalogueRepairParam param;
    param.nOrphans = bRemoveOrphans ? UPKEEP_ORPHANS_QUARANTINE : UPKEEP_ORPHANS_KEEP;
    param.pListener = pListener;
    return RepairWith(pFindings, &param, pResult);
}

int CCatalogueUpkeep::RepairWith(const CatalogueCheckResult* pFindings,
                                 const CatalogueRepairParam* pParam,
                                 CatalogueRepairResult* pResult) {
    // The range test relies on KEEP being the lowest and REMOVE the highest of the orphan values.
    if (!pFindings || !pParam || !pResult || pParam->nOrphans < UPKEEP_ORPHANS_KEEP ||
        pParam->nOrphans > UPKEEP_ORPHANS_REMOVE) {
        return -1;
    }
    return CCatalogueRepair(&m_conn, &m_fileSave, m_strQuarantine).Run(*pFindings, *pParam, pResult);
}

int CCatalogueUpkeep::Prune(const CatalogueRetentionParam* pParam,
                            CatalogueRetentionResult* pResult) {
    if (!pParam || !pResult) return -1;
    return CCatalogueRetention(&m_conn, &m_fileSave).Run(*pParam, pResult);
}

int CCatalogueUpkeep::Backup(const CatalogueBackupParam* pParam,
                             CatalogueBackupResult* pResult) {
    if (!pParam || !pResult) return -1;
    return CCatalogueBackup(m_conn.Get(), m_strFile).Run(*pParam, pResult);
}

int CCatalogueUpkeep::EmptyQuarantine(int64_t nBeforeTime, CatalogueQuarantineResult* pResult) {
    if (!pResult || nBeforeTime < 0) return -1;
    return CCatalogueQuarantine(&m_conn, m_strQuarantine).Empty(nBeforeTime, pResult);
}

int CCatalogueUpkeep::SetBatchLimits(int nRows, int nTransactionMs, int nPauseMs) {
    return m_conn.SetLimits(nRows, nTransactionMs, nPauseMs);
}

// Works only for an object made with new, as Create does; the pointer is dead afterwards.
void CCatalogueUpkeep::Release() { delete this; }

}  // namespace ZNT
