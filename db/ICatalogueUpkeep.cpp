#include "ICatalogueUpkeep.h"

#include "db/CCatalogueUpkeep.h"
#include "db/CDBHandler.h"

namespace ZNT {

ICatalogueUpkeep::~ICatalogueUpkeep() = default;

ICatalogueUpkeepListen::~ICatalogueUpkeepListen() = default;

bool CatalogueCheckResult::IsConsistent() const {
    return nMissingFiles == 0 && nOrphanFiles == 0 && nWrongLengths == 0 && nUnreadable == 0 &&
           nDamaged == 0 && nDuplicateRows == 0;
}

ICatalogueUpkeep* ICatalogueUpkeep::Create(IDBHandler* pDBHandler) {
    // Only this library's handler knows its file.
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CCatalogueUpkeep* pUpkeep = new CCatalogueUpkeep();
    if (!pUpkeep->Open(strFile, pHandler->WriteGate())) {
        pUpkeep->Release();
        return nullptr;
    }
    return pUpkeep;
}

}  // namespace ZNT
