#include "ICatalogueQuery.h"

#include "db/CCatalogueQuery.h"
#include "db/CDBHandler.h"

namespace ZNT {

ICatalogueQuery::~ICatalogueQuery() = default;

ICatalogueScanListen::~ICatalogueScanListen() = default;

ICatalogueQuery* ICatalogueQuery::Create(IDBHandler* pDBHandler) {
    // Only this library's handler knows its file.
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CCatalogueQuery* pQuery = new CCatalogueQuery();
    if (!pQuery->Open(strFile)) {
        pQuery->Release();
        return nullptr;
    }
    return pQuery;
}

}  // namespace ZNT
