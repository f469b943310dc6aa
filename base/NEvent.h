#ifndef NOX_NEVENT_H
#define NOX_NEVENT_H

#include <condition_variable>
#include <cstdint>

#include "NLock.h"

#include "NClock.h"

namespace nox {

// Auto-reset event: Set wakes one waiter (or the next one to wait); a Set
// with nobody waiting is remembered once.
class NEvent {
public:
    NEvent() = default;
    NEvent(const NEvent&) = delete;
    NEvent& operator=(const NEvent&) = delete;

    void Set();
    // Waits until set or `nMs` milliseconds of real time have passed
    // (negative: no limit). True when it was set; the event is reset.
    bool Wait(int nMs);
    // As Wait, on `clock`'s time (a test clock's wait ends only when set), and
    // it may end early: false then, and the caller looks again.
    bool Wait(NClock& clock, int64_t nMs);

private:
    NLock m_mutex;
    std::condition_variable m_cond;
    bool m_bSet NOX_GUARDED_BY(m_mutex) = false;
};

}  // namespace nox

#endif  // NOX_NEVENT_H
