#include "IFileSave.h"

namespace ZNT {

IFileSave::~IFileSave() = default;

}  // namespace ZNT
