/*
 * Defines the defaulted destructors of both query interfaces out of line.
 */
#include "ICatalogueQuery.h"

namespace ZNT {

ICatalogueQuery::~ICatalogueQuery() = default;

ICatalogueScanListen::~ICatalogueScanListen() = default;

}  // namespace ZNT
