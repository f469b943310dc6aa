#include "IDBHandler.h"

namespace ZNT {

IDBHandler::~IDBHandler() = default;

}  // namespace ZNT
