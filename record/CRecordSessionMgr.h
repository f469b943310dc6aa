#ifndef PICREC_RECORD_CRECORDSESSIONMGR_H
#define PICREC_RECORD_CRECORDSESSIONMGR_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "IRecordAccessListen.h"
#include "base/NLock.h"
#include "base/NRefPtr.h"
#include "base/NTicker.h"
#include "base/NTimerMgr.h"
#include "record/CRecordSession.h"
#include "record/CRecordSessionIndex.h"

namespace ZNT {


// Every recording session of one record component, by id (1, 2, 3, ... for
// the manager's life). Keeps up to nMaxIdle stopped sessions for reuse,
// routes stream data by stream id and, only while sessions exist, is joined
// to the component's 1 s ticker, whose tick counts recording time, sends
// status reports and ends sessions at the time limit. Reference counted:
// held through NRefPtr.
//
// Sessions are held through counted handles. Stream data and status take a
// handle from m_index under one of its shard locks, never m_mutex: the copy
// into a queue happens under that session's own lock. A stop holds m_mutex
// only to take the session out; it drains the queue and joins the writer
// with no manager lock held, so it holds up no other session.
//
// Lock order: docs/design.md, "Threads and locks". Listener calls from the
// tick and from StartSession are made with m_mutex held, so the listener
// must only queue the report. The ticker is always left with m_mutex
// released (the leave waits for a tick in progress, which takes it).
class CRecordSessionMgr : public nox::NTimerHandler {
public:
    // `pTicker` (not owned; outlives the manager): the component's 1 s
    // ticker; null: one of the manager's own.
    explicit CRecordSessionMgr(int nMaxIdle, nox::NTicker* pTicker = nullptr);
    // Stops and deletes every session, then leaves the ticker.
    ~CRecordSessionMgr() override;
    CRecordSessionMgr(const CRecordSessionMgr&) = delete;
    CRecordSessionMgr& operator=(const CRecordSessionMgr&) = delete;

    // Binds a new or reused session to the stream and `pFile` (owned by the
    // session from here on). The id, or 0 when no session could be made (the
    // caller keeps `pFile`).
    uint32_t CreateSession(uint32_t nStreamID, FILE* pFile, uint64_t nUserData);
    // 0 started or already recording (then nothing changes); -1 no such id.
    int StartSession(uint32_t nSessionID, bool bNoTimeLimit);
    // Returns once the session's queued data is in its file and the file is
    // closed. 0, or -1 for an unknown id (also for a session another call is
    // stopping). The session takes no data once this call has it. Drains with
    // m_mutex released. `pnWritten`, when given, receives the bytes the
    // session wrote to its file, all of its queue included.
    int StopSession(uint32_t nSessionID, uint64_t* pnWritten = nullptr);
    void SetMaxDuration(uint32_t nSeconds);
    int SetStatusReport(uint32_t nSessionID, bool bReport);
    // Fills every field but nUserData, from one snapshot of the session's
    // counters. -1 for a null record or unknown id. Takes no m_mutex.
    int GetSessionStatus(uint32_t nSessionID, RecordStatus* pRecordStatus);
    // Sessions made afterwards report to `pListener` (not owned). 0.
    int SetListener(IRecordAccessListen* pListener);
    // Hands the bytes to the first recording session (lowest id) of the
    // stream; dropped when it does not record, is being stopped or its queue
    // is full. Takes no m_mutex. 0.
    int InputData(uint32_t nStreamID, const uint8_t* pData, uint32_t nLen);

    // Gets, at each tick, the durable length of every recording session
    // (session id, bytes synced) that has one, with m_mutex released. Once,
    // before the first session.
    using DurableSink = std::function<void(const std::vector<std::pair<uint32_t, uint64_t>>&)>;
    void SetDurableSink(DurableSink fnSink);

    // The 1 s tick, on the ticker's thread; takes m_mutex, and each
    // session's lock once.
    void OnTimer(uint32_t nTimerID) override NOX_EXCLUDES(m_mutex);

    // For tests: the ticker's timer id while the manager is joined to it
    // (NTimerMgr::kInvalidTimer: not joined) and the number of stopped
    // sessions kept.
    uint32_t GetTimerID();
    size_t GetIdleCount();

private:
    using SessionRef = nox::NRefPtr<CRecordSession>;

    CRecordSession* FindSessionLocked(uint32_t nSessionID) NOX_REQUIRES(m_mutex);
    // The tick of every session; the durable lengths into `pDurable`.
    void TickSessionsLocked(std::vector<std::pair<uint32_t, uint64_t>>* pDurable)
        NOX_REQUIRES(m_mutex);
    void DestroyAllSessions() NOX_EXCLUDES(m_mutex);
    void ClearListener();

    nox::NLock m_mutex;
    std::map<uint32_t, SessionRef> m_mapSession NOX_GUARDED_BY(m_mutex);
    IRecordAccessListen* m_pListener NOX_GUARDED_BY(m_mutex);  // not owned
    uint32_t m_nMaxDuration NOX_GUARDED_BY(m_mutex);
    uint32_t m_nNextSessionID NOX_GUARDED_BY(m_mutex);
    std::list<SessionRef> m_lstIdle NOX_GUARDED_BY(m_mutex);
    // The ticker's timer while joined, else NTimerMgr::kInvalidTimer.
    uint32_t m_nTimerID NOX_GUARDED_BY(m_mutex);
    const int m_nMaxIdle;     // constant after construction
    DurableSink m_fnDurable;  // constant after SetDurableSink
    // Null when a ticker was given; constant after construction.
    const std::unique_ptr<nox::NTicker> m_pOwnTicker;
    nox::NTicker* const m_pTicker;  // locks itself; constant after construction
    // The sessions of m_mapSession again, by stream id (as the session holds
    // it) and by session id, for stream data and status. Locks itself;
    // changed under m_mutex wherever a session enters or leaves m_mapSession.
    CRecordSessionIndex m_index;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDSESSIONMGR_H
