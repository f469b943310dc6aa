#include "IPicCapture.h"

namespace ZNT {

IPicCapture::~IPicCapture() = default;

}  // namespace ZNT
