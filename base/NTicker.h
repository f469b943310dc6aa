#ifndef NOX_NTICKER_H
#define NOX_NTICKER_H

#include <condition_variable>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "NClock.h"
#include "NLock.h"
#include "NTimerMgr.h"

namespace nox {

// One periodic timer that several handlers of a component share (its 1 s
// tick): it runs only while a handler is joined, and each tick calls every
// joined handler once, in the order they joined, on the timer's thread,
// with no lock of the ticker held. It follows the clock of its timer
// manager, so a test clock moved by hand steps every handler's tick.
//
// Joins are counted per handler: a handler joined twice is called once a
// tick and leaves with its second Leave.
//
// No lock of the ticker is held while a handler runs (lock order:
// docs/design.md, "Threads and locks").
class NTicker {
public:
    // `pClock` (not owned): as NTimerMgr's (null: the process clock now).
    explicit NTicker(int nPeriodMs = 1000, NClock* pClock = nullptr);
    // Every handler must have left.
    ~NTicker() = default;
    NTicker(const NTicker&) = delete;
    NTicker& operator=(const NTicker&) = delete;

    // Joins `pHandler` (not owned; it stays valid until its last Leave) and
    // returns the timer's id (never NTimerMgr::kInvalidTimer but for a null
    // handler). With `bRestart` the period starts again from now, for every
    // handler: the first tick comes a whole period later (a handler that
    // counts seconds from its join); the others' next tick is delayed by
    // what remained of theirs.
    uint32_t Join(NTimerHandler* pHandler, bool bRestart) NOX_EXCLUDES(m_lock);
    // Undoes one Join. Once the handler's last join is undone it gets no
    // further call: this waits for a call to it in progress, unless called
    // from that call. The timer stops with the last handler. Nothing for a
    // handler not joined.
    void Leave(NTimerHandler* pHandler) NOX_EXCLUDES(m_lock);

private:
    struct Relay final : NTimerHandler {
        explicit Relay(NTicker* pOwner) : pTicker(pOwner) {}
        void OnTimer(uint32_t nTimerID) override { pTicker->Fire(nTimerID); }
        NTicker* const pTicker;
    };

    // A tick, on the timer's thread.
    void Fire(uint32_t nTimerID) NOX_EXCLUDES(m_lock);
    bool IsJoined(const NTimerHandler* pHandler) const NOX_REQUIRES(m_lock);

    const int m_nPeriodMs;  // constant after construction
    Relay m_relay;          // constant after construction

    NLock m_lock;
    std::condition_variable m_condCallEnded;  // a handler's call returned
    // The joined handlers with their join counts, in the order they joined.
    std::vector<std::pair<NTimerHandler*, int>> m_vecJoined NOX_GUARDED_BY(m_lock);
    uint32_t m_nTimerID NOX_GUARDED_BY(m_lock) = NTimerMgr::kInvalidTimer;
    NTimerHandler* m_pCalling NOX_GUARDED_BY(m_lock) = nullptr;  // the handler being called
    std::thread::id m_callThread NOX_GUARDED_BY(m_lock);         // the timer's thread, once it ticked

    // Last: destroyed first, so that its thread is joined before the members
    // a tick uses go. Locks itself.
    NTimerMgr m_timerMgr;
};

}  // namespace nox

#endif  // NOX_NTICKER_H
