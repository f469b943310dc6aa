#include "db/CCatalogueUpkeep.h"

#include "db/CCatalogueCheck.h"
#include "db/CCatalogueRepair.h"
#include "db/CCatalogueRetention.h"

namespace ZNT {

int CCatalogueUpkeep::Check(const CatalogueCheckParam* pParam, CatalogueCheckResult* pResult) {
    if (!pParam || !pResult || pParam->nRecentSeconds < 0) return -1;
    return CCatalogueCheck(&m_conn).Run(*pParam, pResult);
}

int CCatalogueUpkeep::Repair(const CatalogueCheckResult* pFindings, bool bRemoveOrphans,
                             ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult) {
    if (!pFindings || !pResult) return -1;
    return CCatalogueRepair(&m_conn, &m_fileSave).Run(*pFindings, bRemoveOrphans, pListener,
                                                       pResult);
}

int CCatalogueUpkeep::Prune(const CatalogueRetentionParam* pParam,
                            CatalogueRetentionResult* pResult) {
    if (!pParam || !pResult) return -1;
    return CCatalogueRetention(&m_conn, &m_fileSave).Run(*pParam, pResult);
}

int CCatalogueUpkeep::SetBatchLimits(int nRows, int nTransactionMs, int nPauseMs) {
    return m_conn.SetLimits(nRows, nTransactionMs, nPauseMs);
}

void CCatalogueUpkeep::Release() { delete this; }

}  // namespace ZNT
