/*
 * Defines the retention interface's defaulted destructor out of line.
 */
#include "IRetentionKeeper.h"

namespace ZNT {

IRetentionKeeper::~IRetentionKeeper() = default;

}  // namespace ZNT
