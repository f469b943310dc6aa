/*
 * Enters each session in two maps, one keyed by stream and session id, the other by session id
 * alone, each in the shard its leading id hashes to. Changes take one shard lock at a time, so a
 * concurrent look-up may briefly find a session under one id only. Look-ups return counted
 * handles, which outlast a removal.
 */
#include "record/CRecordSessionIndex.h"

namespace ZNT {

using nox::NLockGuard;
using nox::NRefPtr;

void CRecordSessionIndex::Add(uint32_t nStreamID, uint32_t nSessionID, CRecordSession* pSession) {
    {
        Shard& shard = m_arrShards[ShardOf(nStreamID)];
        NLockGuard guard(&shard.mutex);
        shard.mapStream[{nStreamID, nSessionID}] = pSession;
    }
    // The first guard has ended, so both ids may fall in one shard.
    Shard& shard = m_arrShards[ShardOf(nSessionID)];
    NLockGuard guard(&shard.mutex);
    shard.mapSession[nSessionID] = pSession;
}

// Needs the stream id given to Add; with another, the stream entry stays.
void CRecordSessionIndex::Remove(uint32_t nStreamID, uint32_t nSessionID) {
    // The handles go after the shard's lock is released.
    NRefPtr<CRecordSession> pByStream, pBySession;
    {
        Shard& shard = m_arrShards[ShardOf(nStreamID)];
        NLockGuard guard(&shard.mutex);
        auto it = shard.mapStream.find({nStreamID, nSessionID});
        if (it != shard.mapStream.end()) {
            // Moved out first, so that the erase cannot drop the last handle under the lock.
            pByStream = std::move(it->second);
            shard.mapStream.erase(it);
        }
    }
    Shard& shard = m_arrShards[ShardOf(nSessionID)];
    NLockGuard guard(&shard.mutex);
    auto it = shard.mapSession.find(nSessionID);
    if (it != shard.mapSession.end()) {
        pBySession = std::move(it->second);
        shard.mapSession.erase(it);
    }
}

void CRecordSessionIndex::Clear() {
    for (Shard& shard : m_arrShards) {
        NLockGuard guard(&shard.mutex);
        shard.mapStream.clear();
        shard.mapSession.clear();
    }
}

NRefPtr<CRecordSession> CRecordSessionIndex::FindStream(uint32_t nStreamID,
                                                        uint32_t* pnSessionID) {
    Shard& shard = m_arrShards[ShardOf(nStreamID)];
    NLockGuard guard(&shard.mutex);
    // Session ids start at 1: the stream's first entry is its lowest id.
    auto it = shard.mapStream.lower_bound({nStreamID, 0u});
    // With keys (7,3) and (7,9), stream 7 gets session 3; stream 6 also lands on (7,3) and is
    // refused here, `pnSessionID` untouched.
    if (it == shard.mapStream.end() || it->first.first != nStreamID) return nullptr;
    *pnSessionID = it->first.second;
    // The handle is copied before the guard unlocks.
    return it->second;
}

NRefPtr<CRecordSession> CRecordSessionIndex::FindSession(uint32_t nSessionID) {
    Shard& shard = m_arrShards[ShardOf(nSessionID)];
    NLockGuard guard(&shard.mutex);
    auto it = shard.mapSession.find(nSessionID);
    if (it == shard.mapSession.end()) return nullptr;
    return it->second;
}

}  // namespace ZNT
