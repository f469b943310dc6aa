#include "IRetentionKeeper.h"

#include "base/NClock.h"
#include "db/CDBHandler.h"
#include "db/CRetentionKeeper.h"

namespace ZNT {

IRetentionKeeper::~IRetentionKeeper() = default;

IRetentionKeeper* IRetentionKeeper::Create(IDBHandler* pDBHandler) {
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CRetentionKeeper* pKeeper = new CRetentionKeeper(nox::NClock::Current());
    if (!pKeeper->Open(strFile, pHandler->WriteGate())) {
        pKeeper->Release();
        return nullptr;
    }
    return pKeeper;
}

}  // namespace ZNT
