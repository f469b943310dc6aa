#ifndef PICREC_RECORD_CRECORDSESSIONMGR_H
#define PICREC_RECORD_CRECORDSESSIONMGR_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "IRecordAccessListen.h"
#include "base/NMutex.h"
#include "base/NRefPtr.h"
#include "base/NTimerMgr.h"
#include "record/CRecordSession.h"
#include "record/CRecordSessionIndex.h"

namespace ZNT {


// Every recording session of one record component, by id (1, 2, 3, ... for
// the manager's life). Keeps up to nMaxIdle stopped sessions for reuse,
// routes stream data by stream id and runs a 1000 ms timer, only while
// sessions exist, that counts recording time, sends status reports and ends
// sessions at the time limit. Reference counted: held through NRefPtr.
//
// Sessions are held through counted handles. Stream data and status take a
// handle from m_index under one of its shard locks, never m_mutex: the copy
// into a queue happens under that session's own lock. A stop holds m_mutex
// only to take the session out; it drains the queue and joins the writer
// with no manager lock held, so it holds up no other session.
//
// Lock order: m_mutex, then an index shard's lock, then a session's lock,
// then its pool's; never the other way. Listener calls from the timer and from StartSession are made
// with m_mutex held, so the listener must only queue the report. The timer
// is always destroyed with m_mutex released.
class CRecordSessionMgr : public nox::NTimerHandler {
public:
    explicit CRecordSessionMgr(int nMaxIdle);
    // Stops and deletes every session, then destroys the timer.
    ~CRecordSessionMgr() override;
    CRecordSessionMgr(const CRecordSessionMgr&) = delete;
    CRecordSessionMgr& operator=(const CRecordSessionMgr&) = delete;

    // Binds a new or reused session to the stream and `pFile` (owned by the
    // session from here on). The id, or 0 when no session could be made (the
    // caller keeps `pFile`).
    uint32_t CreateSession(uint32_t nStreamID, FILE* pFile, uint64_t nUserData,
                           uint32_t nProvider);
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

    // The 1 s tick, on the timer thread; takes m_mutex, and each session's
    // lock once.
    void OnTimer(uint32_t nTimerID) override;

    // For tests: the running timer's id (NTimerMgr::kInvalidTimer: none) and
    // the number of stopped sessions kept.
    uint32_t GetTimerID();
    size_t GetIdleCount();

private:
    using SessionRef = nox::NRefPtr<CRecordSession>;

    CRecordSession* FindSession(uint32_t nSessionID);  // takes m_mutex
    // The tick of every session, m_mutex held; the durable lengths into
    // `pDurable`.
    void TickSessions(std::vector<std::pair<uint32_t, uint64_t>>* pDurable);
    void DestroyAllSessions();
    void ClearListener();

    // guarded by m_mutex:
    std::map<uint32_t, SessionRef> m_mapSession;
    nox::NMutex m_mutex;
    IRecordAccessListen* m_pListener;  // not owned
    uint32_t m_nMaxDuration;
    uint32_t m_nNextSessionID;
    std::list<SessionRef> m_lstIdle;
    const int m_nMaxIdle;                  // constant after construction
    DurableSink m_fnDurable;               // constant after SetDurableSink
    uint32_t m_nTimerID;
    nox::NTimerMgr m_timerMgr;  // locks itself
    // The sessions of m_mapSession again, by stream id (as the session holds
    // it) and by session id, for stream data and status. Locks itself;
    // changed under m_mutex wherever a session enters or leaves m_mapSession.
    CRecordSessionIndex m_index;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDSESSIONMGR_H
