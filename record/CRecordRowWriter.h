#ifndef PICREC_RECORD_CRECORDROWWRITER_H
#define PICREC_RECORD_CRECORDROWWRITER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/NMessage.h"
#include "base/NTimerMgr.h"

namespace ZNT {

// The catalogue changes of the record component (stop rows, alarm rows,
// notes of recordings in progress), written in groups on a thread of their
// own, apart from the host's notices: a catalogue that is busy or failing
// holds up rows, never notices.
//
// Each change carries a key (its recording's file): changes of one key are
// made in the order posted; a change the catalogue refuses holds up the
// later changes of its key only, and is tried again at each tick of a 1 s
// timer (tests drive it with the test clock), however long that takes. A
// group the catalogue refuses as a whole (busy, locked by another process)
// waits for the tick likewise. Nothing is dropped: what is still queued at
// destruction is released unwritten, and stays in the durable record the
// caller keeps. The log says when a key's change is first refused (with its
// key) and when it is written after all.
// Reference counted (the timer's handler side): held through NRefPtr.
class CRecordRowWriter : public nox::NTimerHandler {
public:
    // The most changes handed to one call of the handler.
    static const int kMaxGroup = 4000;

    // Called on the writer thread with no lock held, with the changes due,
    // oldest first (several of one key in their order). Sets
    // `(*pResults)[i]` (sized to the group, all 0): 0 made; negative refused
    // (its key waits for the tick); positive not tried (waits as well).
    // Returns 0 when the results stand, negative when nothing was made.
    typedef std::function<int(const std::vector<nox::NMessage*>&, std::vector<int>*)> Handler;

    // Called on the writer thread with no lock held after each of its passes
    // that took changes off the queue: the owner's chance to post what it
    // keeps elsewhere while the queue is full.
    typedef std::function<void()> Drained;

    // `handler` and `drained` (may be empty) are constant from here on; the
    // thread starts at once.
    explicit CRecordRowWriter(Handler handler, Drained drained = Drained());
    // Stops the thread (after the attempt in progress); what is still queued
    // is released unwritten.
    ~CRecordRowWriter() override;
    CRecordRowWriter(const CRecordRowWriter&) = delete;
    CRecordRowWriter& operator=(const CRecordRowWriter&) = delete;

    // Queues the change under `strKey`, keeping a reference to it until
    // written. Its number in the order of posting (1, 2, ...), or 0 for null.
    uint64_t Post(nox::NMessage* pMsg, const std::string& strKey);
    // The number of the last change posted (0: none).
    uint64_t LastPosted();
    // Changes still queued.
    size_t Queued();
    // Waits until every change up to number `nSeq` has been written. Not
    // from the writer thread.
    void WaitWritten(uint64_t nSeq);
    // For shut-down: waits until every change posted before the call is
    // written, at most `nMaxMs` of the steady system clock (a real bound on
    // the host's wait, whatever clock the timers follow); meanwhile a group
    // refused as a whole is tried again at once. True when all were.
    bool Finish(int nMaxMs);

    // Waits for an attempt in progress, then releases every change still
    // queued unwritten (the caller keeps them in its durable record); the
    // writer takes new changes afterwards. The number released.
    size_t Drop();

    // The retry tick, on the timer thread.
    void OnTimer(uint32_t nTimerID) override;

    // One attempt at the changes due, on the calling thread: none while
    // nothing is due or another attempt is in progress. True when a change
    // left the queue. The writer thread's pass; another thread may call it
    // too (the handler then runs there).
    bool RunOnce();

private:
    struct Item {
        nox::NMessage* pMsg;  // one reference
        std::string strKey;
        uint64_t nSeq;
        uint32_t nRefusals;
    };

    void ThreadMain();
    bool IsDue() const;  // m_mutex held
    // Up to kMaxGroup due changes, in order; m_mutex held.
    std::vector<std::list<Item>::iterator> TakeDue();

    const Handler m_handler;
    const Drained m_drained;
    std::mutex m_mutex;
    std::condition_variable m_cond;         // a change, a tick or a stop
    std::condition_variable m_condWritten;  // a change left the queue
    // guarded by m_mutex:
    std::list<Item> m_queue;
    std::set<std::string> m_setHeld;  // keys refused, waiting for the tick
    std::set<uint64_t> m_setOpen;     // numbers posted and not yet written
    uint64_t m_nPosted = 0;
    bool m_bGroupRefused = false;     // the last group was refused whole; wait for a tick
    uint32_t m_nGroupRefusals = 0;    // groups refused whole in a row
    uint64_t m_nTicks = 0;            // retry ticks so far
    bool m_bFinishing = false;
    bool m_bStop = false;
    bool m_bAttempting = false;       // RunOnce is between take and result
    bool m_bDropping = false;         // Drop waits for the attempt under way
    uint32_t m_nTimerID = nox::NTimerMgr::kInvalidTimer;

    nox::NTimerMgr m_timerMgr;  // locks itself; before m_thread, which uses it
    std::thread m_thread;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDROWWRITER_H
