#ifndef PICREC_RECORD_CRECORDROWWRITER_H
#define PICREC_RECORD_CRECORDROWWRITER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/NMessage.h"
#include "base/NTimerMgr.h"

namespace ZNT {

// The catalogue changes of the record component (stop rows, alarm rows,
// notes of recordings in progress), written one at a time in the order
// posted on a thread of their own, apart from the host's notices: a
// catalogue that is busy or failing holds up rows, never notices.
//
// A change that fails stays first in line and is tried again at each tick of
// a 1 s timer (so tests drive it with the test clock), however long that
// takes; nothing is ever refused or dropped, except by Finish below. The
// log says when a change first fails and when it is written after all.
// Reference counted (the timer's handler side): held through NRefPtr.
class CRecordRowWriter : public nox::NTimerHandler {
public:
    // Called on the writer thread with no lock held: 0 when the change is
    // made (or there is nothing to make), negative to be tried again.
    typedef std::function<int(nox::NMessage*)> Handler;

    // `handler` is constant from here on; the thread starts at once.
    explicit CRecordRowWriter(Handler handler);
    // Stops the thread; what is still queued is released unwritten.
    ~CRecordRowWriter() override;
    CRecordRowWriter(const CRecordRowWriter&) = delete;
    CRecordRowWriter& operator=(const CRecordRowWriter&) = delete;

    // Queues the change, keeping a reference to it until written. Its
    // number in the order of posting (1, 2, ...), or 0 for null.
    uint64_t Post(nox::NMessage* pMsg);
    // The number of the last change posted (0: none).
    uint64_t LastPosted();
    // Waits until every change up to number `nSeq` has been written (or
    // given up after Finish). Not from the writer thread.
    void WaitWritten(uint64_t nSeq);
    // For shut-down: from now on a change that fails once more is given up
    // (a stop keeps its note, which the next start of another process
    // completes) instead of waiting for the next tick. Returns once every
    // change posted before the call is written or given up.
    void Finish();

    // The retry tick, on the timer thread.
    void OnTimer(uint32_t nTimerID) override;

    // One attempt at the oldest change, on the calling thread, if one is due:
    // none while the queue is empty, another attempt is in progress, or the
    // first change failed and no tick (nor Finish) came since. True when a
    // change left the queue (written or given up). The writer thread's pass;
    // another thread may call it too (the handler then runs there).
    bool RunOnce();

private:
    void ThreadMain();
    bool IsDue() const;  // m_mutex held

    const Handler m_handler;
    std::mutex m_mutex;
    std::condition_variable m_cond;         // a change, a tick or a stop
    std::condition_variable m_condWritten;  // a change left the queue
    // guarded by m_mutex:
    std::deque<nox::NMessage*> m_queue;  // each holds one reference
    uint64_t m_nPosted = 0;
    uint64_t m_nEnded = 0;         // changes that left the queue
    uint32_t m_nHeadAttempts = 0;  // failed attempts at the first change
    bool m_bWaitTick = false;      // the first change failed; wait for a tick
    uint64_t m_nTicks = 0;         // retry ticks so far
    bool m_bFinishing = false;
    bool m_bStop = false;
    bool m_bAttempting = false;    // RunOnce is between take and result
    uint32_t m_nTimerID = nox::NTimerMgr::kInvalidTimer;

    nox::NTimerMgr m_timerMgr;  // locks itself; before m_thread, which uses it
    std::thread m_thread;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDROWWRITER_H
