#ifndef NOX_NTIMERREGISTRY_H
#define NOX_NTIMERREGISTRY_H

#include <cstdint>

namespace nox {

class NTimerMgr;

// Every live timer manager, so that a manual clock can let each one catch up
// after moving time on. Internal to the base library.
namespace timer_registry {
void Add(NTimerMgr* pMgr);
void Remove(NTimerMgr* pMgr);
// Earliest deadline of any running timer, or -1.
int64_t NextDeadline();
// Lets every manager process what is due at monotonic time `nMonoMs`.
void SyncAll(int64_t nMonoMs);
}  // namespace timer_registry

}  // namespace nox

#endif  // NOX_NTIMERREGISTRY_H
