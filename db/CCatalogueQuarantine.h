#ifndef PICREC_DB_CCATALOGUEQUARANTINE_H
#define PICREC_DB_CCATALOGUEQUARANTINE_H

#include <string>

#include "ICatalogueUpkeep.h"

namespace ZNT {

class CUpkeepConnection;

// Emptying the quarantine folder that repairs move orphan files into
// (CCatalogueRepair): only files its table UpkeepQuarantine notes, each
// file removed before its note is dropped, so a crash leaves at worst a
// note whose file is gone (dropped by the next emptying). Borrowed
// connection; the thread of the upkeep.
class CCatalogueQuarantine {
public:
    // `strQuarantine`: the quarantine folder (UTF-8).
    CCatalogueQuarantine(CUpkeepConnection* pConn, std::string strQuarantine)
        : m_pConn(pConn), m_strQuarantine(std::move(strQuarantine)) {}

    // As ICatalogueUpkeep::EmptyQuarantine, its argument checked.
    int Empty(int64_t nBeforeTime, CatalogueQuarantineResult* pResult);

private:
    CUpkeepConnection* m_pConn;  // borrowed
    const std::string m_strQuarantine;
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEQUARANTINE_H
