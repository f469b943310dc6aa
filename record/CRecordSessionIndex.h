#ifndef PICREC_RECORD_CRECORDSESSIONINDEX_H
#define PICREC_RECORD_CRECORDSESSIONINDEX_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "base/NLock.h"
#include "base/NRefPtr.h"
#include "record/CRecordSession.h"

namespace ZNT {

// The session manager's look-ups for the calls host threads make all the
// time: stream data by stream id and status by session id. Split into
// shards with a lock each, so that calls for different sessions seldom meet
// on a lock and none is shared by all sessions. The manager changes it under
// its own lock (the order: docs/design.md, "Threads and locks"); a shard's
// lock is held only for a look-up or a change of its maps.
class CRecordSessionIndex {
public:
    CRecordSessionIndex() = default;
    CRecordSessionIndex(const CRecordSessionIndex&) = delete;
    CRecordSessionIndex& operator=(const CRecordSessionIndex&) = delete;

    // Enters the session under both ids; Remove takes it out again.
    void Add(uint32_t nStreamID, uint32_t nSessionID, CRecordSession* pSession);
    void Remove(uint32_t nStreamID, uint32_t nSessionID);
    void Clear();

    // The stream's session with the lowest id, and that id in `pnSessionID`;
    // empty when the stream has none.
    nox::NRefPtr<CRecordSession> FindStream(uint32_t nStreamID, uint32_t* pnSessionID);
    // The session of the id; empty when there is none.
    nox::NRefPtr<CRecordSession> FindSession(uint32_t nSessionID);

private:
    static constexpr size_t kShards = 64;

    // A cache line or more each, so that shards do not share one.
    struct alignas(64) Shard {
        nox::NLock mutex;
        std::map<std::pair<uint32_t, uint32_t>, nox::NRefPtr<CRecordSession>> mapStream
            NOX_GUARDED_BY(mutex);
        std::map<uint32_t, nox::NRefPtr<CRecordSession>> mapSession NOX_GUARDED_BY(mutex);
    };

    static size_t ShardOf(uint32_t nID) { return (nID * 2654435761u >> 16) % kShards; }

    Shard m_arrShards[kShards];
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDSESSIONINDEX_H
