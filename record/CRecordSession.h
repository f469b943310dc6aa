#ifndef PICREC_RECORD_CRECORDSESSION_H
#define PICREC_RECORD_CRECORDSESSION_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "IRecordAccessListen.h"
#include "base/NClock.h"
#include "base/NEvent.h"
#include "base/NLock.h"
#include "base/NRefObj.h"
#include "base/NThread.h"
#include "base/NThreadAnnotations.h"
#include "record/CBlockPool.h"
#include "record/CRecordFile.h"

namespace ZNT {

// What the 1 s tick needs of a session, read in one pass under its lock: the
// status in the shape the host's listeners receive it, which the notice
// carries to them as it is, and what the tick does besides.
struct RecordTick : RecordStatus {
    uint64_t nDurableSize;  // bytes at the file's start synced to stable storage
    bool bStatusReport;
    bool bLimitReached;  // this tick ended the recording at the time limit
};

// A session's state, read in one pass under its lock.
struct RecordSnapshot {
    uint32_t nSessionID;
    uint32_t nStreamID;
    uint32_t nRecordSeconds;  // as of the last tick
    uint64_t nRecordSize;     // bytes the file took
    uint64_t nDurableSize;    // as RecordTick's
    uint64_t nUserData;
    bool bStatusReport;
    bool bRecording;  // takes stream data
    bool bNoTimeLimit;
};

// One local recording: an open file, a queue of stream data and a writer
// thread that moves the queue into the file. Driven by CRecordSessionMgr,
// which holds it through counted handles: a stream-data call keeps it alive
// while it copies, without the manager's lock (lock order: docs/design.md).
//
// The writer gathers a stream's bytes into few large writes: it sleeps until
// kBatchBytes are queued (the stream-data call that crosses the mark wakes
// it) or until kMaxDelayMs after it last wrote or first saw data, then hands
// everything queued to the file in gather writes. A stop wakes it at once
// and it writes what is left. When a bound passes with nothing queued it
// waits until data or a stop wakes it, so an idle session costs no
// processor time. A process crash so loses at most what is queued: less
// than kBatchBytes plus the last piece, and no more than kMaxDelayMs of the
// stream (longer only while the file does not take the writes). The thread
// runs from Start; until then the owner may drive the writer itself, one
// WritePass at a time. The file, its syncs and its refusal after a failed
// write are a CRecordFile's.
class CRecordSession : public nox::NThread, public virtual nox::NRefObj {
public:
    CRecordSession();
    // Stops the thread (if the manager did not), closes the file, frees blocks.
    ~CRecordSession() override;

    // Both wake a waiting writer. Stop returns once the writer has written
    // everything queued: 0, or -1 when called from the writer itself.
    int SignalStop() override;
    int Stop() override;

    // Once, before the first Init; `pListener` (not owned) gets results on the
    // writer thread (write failed) and on the starting thread (no file),
    // never with m_mutex held.
    void SetListener(IRecordAccessListen* pListener);
    // The clock the writer's time bound is measured on (not owned; the
    // system clock unless set). Only while the thread is not running.
    void SetClock(nox::NClock* pClock);
    // Resets the session, then, when `pFile` is set, binds it: the session
    // owns `pFile` from here on. Only while the thread is not running.
    void Init(uint32_t nSessionID, uint32_t nStreamID, FILE* pFile, uint64_t nUserData)
        NOX_EXCLUDES(m_mutex);
    // Reports RECORD_RESULT_NO_FILE when no file is bound, then records from
    // `nStartTick` on; after a write failure the file takes data at its end
    // again. The writer runs once Start is called (the manager calls it
    // right after).
    void BeginRecord(uint32_t nStartTick) NOX_EXCLUDES(m_mutex);
    // The stream-data path: queues the bytes only while the session records
    // under `nSessionID` (a handle taken before a stop and a reuse must not
    // feed the next recording). The copy is made under m_mutex, which also
    // orders it against EndIntake. False when nothing or not all was queued
    // (the queue was full part-way, see CBlockPool, or no memory was left).
    bool AcceptData(uint32_t nSessionID, const uint8_t* pData, uint32_t nLen)
        NOX_EXCLUDES(m_mutex);
    // Takes no more data from here on (a stream-data call copying now
    // finishes first). For a stop.
    void EndIntake() NOX_EXCLUDES(m_mutex);
    // Stops the writer (a running thread writes all queued data first; one
    // that never ran leaves the queue to the reset), then syncs and
    // closes the file (a failure is reported as RECORD_RESULT_WRITE_FAILED,
    // once per file). Then, unless `bForDelete`, resets for reuse. Returns Stop's
    // result; on a non-zero one nothing else is done. `pnWritten`, when
    // given, receives the bytes written to the file once the queue is out.
    int StopThread(bool bForDelete, uint64_t* pnWritten = nullptr) NOX_EXCLUDES(m_mutex);

    // The host's choices for the recording, read by the tick.
    void SetStatusReport(bool bReport) NOX_EXCLUDES(m_mutex);
    void SetNoTimeLimit(bool bNoTimeLimit) NOX_EXCLUDES(m_mutex);

    // The tick at `nTick`: updates the seconds ((nTick - start) / 1000 in
    // 32-bit arithmetic, so a wrap is harmless) and, unless exempt, ends the
    // recording once they reach `nMaxDuration`; fills `pOut` with the
    // counters as they are then. All under one lock of m_mutex. False (and
    // nothing changed or filled) when the session does not record.
    bool Tick(uint32_t nTick, uint32_t nMaxDuration, RecordTick* pOut) NOX_EXCLUDES(m_mutex);
    // The session's state in one pass under m_mutex.
    RecordSnapshot Snapshot() NOX_EXCLUDES(m_mutex);

    // Most blocks one pass takes: the queue's limit plus the stock, so a pass
    // takes every queued block.
    static constexpr size_t kPassBlocks = 2020;
    // Most bytes and blocks handed to the file in one gather write; the
    // blocks of each write are released as soon as it returns.
    static constexpr size_t kRunBytes = 256 * 1024;
    static constexpr size_t kRunBlocks = CRecordFile::kMaxBlocks;
    // The writer writes once this much is queued, or once kMaxDelayMs passed
    // since it last wrote or first saw data after a quiet spell.
    static constexpr uint64_t kBatchBytes = 128 * 1024;
    static constexpr int64_t kMaxDelayMs = 200;
    // While data flows the stock is cut back once per window to what the
    // window's largest pass needed (twice that, and at least the idle stock):
    // the blocks a stalled file made the queue take are given back while
    // the stream goes on.
    static constexpr int64_t kStockWindowMs = 1000;

    // What one pass did, which decides how the writer waits before the next.
    enum class Pass {
        kBusy,       // wrote, and kBatchBytes are queued again: the next at once
        kWrote,      // wrote: waits for the next batch or the bound
        kGather,     // less than a batch queued, not yet due: waits as kWrote
        kWait,       // idle or without a file: waits until data or a stop wakes it
        kWaitQuiet,  // as kWait, and gives back a stock grown while data flowed
                     // once 200 ms pass without data
    };
    // One pass of the writer: writes every block queued when it begins (see
    // WriteBlocks) once a batch is queued or the bound is due, else leaves the
    // queue to grow. Waits for nothing. On the writer thread, or by the owner
    // while no thread runs.
    Pass WritePass() NOX_EXCLUDES(m_mutex);
    // The wait after a pass as `ePass` chose it: none; until a batch is
    // queued, the bound is due (on the session's clock) or a stop; or until data
    // or a stop wakes the writer, for kWaitQuiet at most 200 ms, after which
    // the stock is trimmed. A wake-up that came before the wait is
    // remembered. As WritePass.
    void WaitAfter(Pass ePass);

    // Blocks the session keeps for reuse beside its queue, so that a test
    // can see the stock given back.
    size_t StockBlocksForTest() { return m_blockPool.GetFreeCount(); }

protected:
    int ThreadProc() override;

private:
    // The writer's part, as WritePass. WriteBlocks writes every block queued
    // when the pass begins in gather writes, releasing the blocks of each
    // as it returns, and counts the bytes the file took; the first short
    // write (or failed sync or close) stops the recording, reports
    // RECORD_RESULT_WRITE_FAILED and ends the writing of the file until the
    // recording is started again, when the file takes data at its end once
    // more (OnWriteFailed).
    void WriteBlocks() NOX_EXCLUDES(m_mutex);
    void OnWriteFailed() NOX_EXCLUDES(m_mutex);
    // Syncs the file when a sync is due (see CRecordFile::SyncIfDue; the
    // writer goes idle as `ePass` says) and records the durable length.
    // Once per pass.
    void SyncIfDue(Pass ePass) NOX_EXCLUDES(m_mutex);
    // WritePass without the sync: gathers, or writes what is queued.
    Pass GatherOrWrite() NOX_EXCLUDES(m_mutex);
    // True when the queue is empty, and then tells the producers to wake the
    // writer with their next bytes.
    bool GoIdle() NOX_EXCLUDES(m_mutex);
    // Cuts the stock back once per kStockWindowMs while data flows; `nBlocks`
    // is what the pass at `nNowMs` wrote.
    void TrimStockInFlow(int64_t nNowMs, size_t nBlocks);

    // Closes the file unchecked and empties the queue: a new session.
    void ResetSession() NOX_EXCLUDES(m_mutex);
    void ReportResult(uint32_t nResultType) NOX_EXCLUDES(m_mutex);
    // Queues the bytes and wakes the writer when it waits for them.
    bool PushDataLocked(const uint8_t* pData, uint32_t nLen) NOX_REQUIRES(m_mutex);

    // After the manager's lock and an index shard's, before the pool's.
    nox::NLock m_mutex;
    uint32_t m_nSessionID NOX_GUARDED_BY(m_mutex);
    uint32_t m_nStreamID NOX_GUARDED_BY(m_mutex);
    uint32_t m_nStartTick NOX_GUARDED_BY(m_mutex);
    uint32_t m_nRecordSeconds NOX_GUARDED_BY(m_mutex);
    uint64_t m_nRecordSize NOX_GUARDED_BY(m_mutex);
    uint64_t m_nDurableSize NOX_GUARDED_BY(m_mutex);
    uint64_t m_nUserData NOX_GUARDED_BY(m_mutex);
    bool m_bStatusReport NOX_GUARDED_BY(m_mutex);
    bool m_bRecording NOX_GUARDED_BY(m_mutex);
    bool m_bNoTimeLimit NOX_GUARDED_BY(m_mutex);
    bool m_bWriterIdle NOX_GUARDED_BY(m_mutex);  // the writer waits to be woken by the next bytes

    // Locks itself; filled under m_mutex, so producers of one session queue
    // in turn and a stop's EndIntake waits for a copy in progress.
    CBlockPool m_blockPool;
    IRecordAccessListen* m_pListener;  // constant after SetListener; not owned
    nox::NEvent m_eventWake;           // data queued or a stop asked
    // Set only while the thread is not running; not owned.
    nox::NClock* m_pClock;

    // Used by the writer only: its thread, or the owner stepping WritePass while
    // no thread runs (bound and reset while it does not run, so BeginRecord
    // may look whether a file is bound):
    CRecordFile m_file;
    const DataBlock* m_arrPass[kPassBlocks];  // the blocks of the pass in progress
    int64_t m_nDueMs;        // when the queue is written whatever its size; -1: idle
    int64_t m_nWindowEndMs;  // end of the stock's window; -1: none begun
    size_t m_nWindowPeak;    // most blocks one pass of the window wrote

    // Counts BeginRecord calls, so that the writer learns of a restart after
    // a write failure without a lock; lock-free.
    std::atomic<uint32_t> m_nStarts;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDSESSION_H
