/*
 * Drops references with acquire-release order, so the destroying thread sees the other holders'
 * earlier writes.
 */
#include "NRefObj.h"

namespace nox {

long NRefObj::release() {
    long n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) destroy();
    return n;
}

int NRefObj::GetObjInfo(NStr*) const { return 0; }

void NRefObj::Reset() {}

void NRefObj::destroy() { delete this; }

}  // namespace nox
