#ifndef PICREC_RECORD_CRECORDROWWRITER_H
#define PICREC_RECORD_CRECORDROWWRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NMessage.h"
#include "base/NOrderedLane.h"
#include "base/NRefObj.h"
#include "base/NTicker.h"

namespace ZNT {

// The catalogue changes of the record component (stop rows, alarm rows,
// notes of recordings in progress), written in groups on a lane of their
// own (an ordered lane that keeps and retries), apart from the host's
// notices: a catalogue that is busy or failing holds up rows, never notices.
//
// Each change carries a key (its recording's file): changes of one key are
// made in the order posted; a change the catalogue refuses holds up the
// later changes of its key only, and is tried again at each tick of the
// component's 1 s ticker (tests drive it with the test clock), however long
// that takes. A group the catalogue refuses as a whole (busy, locked by
// another process) waits for the tick likewise. Nothing is dropped: what is
// still queued at destruction is released unwritten, and stays in the
// durable record the caller keeps. The log says when a key's change is first
// refused (with its key) and when it is written after all.
// Reference counted: held through NRefPtr.
class CRecordRowWriter : public virtual nox::NRefObj {
public:
    // The most changes handed to one call of the handler.
    static const int kMaxGroup = 4000;

    // Called on the writer thread with no lock held, with the changes due,
    // oldest first (several of one key in their order). Sets
    // `(*pResults)[i]` (sized to the group, all 0): 0 made; negative refused
    // (its key waits for the tick); positive not tried (waits as well).
    // Returns 0 when the results stand, negative when nothing was made.
    typedef nox::NOrderedLane::Handler Handler;

    // Called on the writer thread with no lock held after each of its passes
    // that took changes off the queue: the owner's chance to post what it
    // keeps elsewhere while the queue is full.
    typedef nox::NOrderedLane::Drained Drained;

    // `handler` and `drained` (may be empty) are constant from here on; the
    // thread starts at once. Retries follow `pTicker` (not owned; outlives
    // the writer), or a 1 s ticker of the writer's own when null.
    explicit CRecordRowWriter(Handler handler, Drained drained = Drained(),
                              nox::NTicker* pTicker = nullptr);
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
    // Changes still queued (those being tried among them).
    size_t Queued();
    // Waits until every change up to number `nSeq` has been written. Not
    // from the writer thread.
    void WaitWritten(uint64_t nSeq);
    // For shut-down: waits until every change posted before the call is
    // written, at most `nMaxMs` of the steady system clock (a real bound on
    // the host's wait, whatever clock the ticks follow); meanwhile a group
    // refused as a whole is tried again at once. True when all were.
    bool Finish(int nMaxMs);

    // Waits for an attempt in progress, then releases every change still
    // queued unwritten (the caller keeps them in its durable record); the
    // writer takes new changes afterwards. The number released.
    size_t Drop();

    // One attempt at the changes due, on the calling thread: none while
    // nothing is due or another attempt is in progress. True when a change
    // left the queue. The writer thread's pass; another thread may call it
    // too (the handler then runs there).
    bool RunOnce();

private:
    // Logs the first refusal of a change and its write after refusals.
    static void Log(const std::vector<nox::NOrderedLane::Note>& notes);

    // Before the lane, which joins it. Null when a ticker was given.
    const std::unique_ptr<nox::NTicker> m_pOwnTicker;
    nox::NOrderedLane m_lane;  // locks itself
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDROWWRITER_H
