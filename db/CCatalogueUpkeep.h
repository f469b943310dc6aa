#ifndef PICREC_DB_CCATALOGUEUPKEEP_H
#define PICREC_DB_CCATALOGUEUPKEEP_H

#include <memory>
#include <string>
#include <utility>

#include "ICatalogueUpkeep.h"
#include "db/CUpkeepConnection.h"
#include "file/CFileSave.h"

namespace ZNT {

// The upkeep a host gets from ICatalogueUpkeep::Create: its own connection
// and file storage, and the check, repair and retention working through
// them. One thread at a time, as the interface says.
class CCatalogueUpkeep : public ICatalogueUpkeep {
public:
    CCatalogueUpkeep() = default;

    // Opens the catalogue file `strFile` (native, UTF-8) beside the
    // handler whose connections wait through `pGate`; false when it does
    // not open.
    bool Open(const std::string& strFile, std::shared_ptr<CWriteGate> pGate) {
        m_strQuarantine = strFile + ".quarantine";
        m_strFile = strFile;
        return m_conn.Open(strFile, std::move(pGate));
    }

    int Check(const CatalogueCheckParam* pParam, CatalogueCheckResult* pResult) override;
    int Repair(const CatalogueCheckResult* pFindings, bool bRemoveOrphans,
               ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult) override;
    int RepairWith(const CatalogueCheckResult* pFindings, const CatalogueRepairParam* pParam,
                   CatalogueRepairResult* pResult) override;
    int Prune(const CatalogueRetentionParam* pParam, CatalogueRetentionResult* pResult) override;
    int Backup(const CatalogueBackupParam* pParam, CatalogueBackupResult* pResult) override;
    int EmptyQuarantine(int64_t nBeforeTime, CatalogueQuarantineResult* pResult) override;
    int SetBatchLimits(int nRows, int nTransactionMs, int nPauseMs) override;
    void Release() override;

private:
    ~CCatalogueUpkeep() override = default;

    CUpkeepConnection m_conn;  // opened once by Open
    CFileSave m_fileSave;      // stateless
    std::string m_strQuarantine;  // the catalogue file's name + ".quarantine"; set by Open
    std::string m_strFile;        // the catalogue file (native, UTF-8); set by Open
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEUPKEEP_H
