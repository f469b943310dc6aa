/*
 * Defines the upkeep interfaces' destructors and judges a check result: one nonzero problem count
 * makes the catalogue inconsistent.
 */
#include "ICatalogueUpkeep.h"

namespace ZNT {

ICatalogueUpkeep::~ICatalogueUpkeep() = default;

ICatalogueUpkeepListen::~ICatalogueUpkeepListen() = default;

bool CatalogueCheckResult::IsConsistent() const {
    return nMissingFiles == 0 && nOrphanFiles == 0 && nWrongLengths == 0 && nUnreadable == 0 &&
           nDamaged == 0 && nDuplicateRows == 0;
}

}  // namespace ZNT
