/*
 * Gives continuous capture requests reusable ids and follows each to two separate ends, its last
 * result and the end of its timing. Start enters a record and StartTiming sets it ticking;
 * CountTick and TakeNextSlot then pick the next picture, SetSlot and ClaimSlot tie sequence
 * numbers to it, and RecordResult closes it. EraseIfDone drops the record when both ends have
 * come, in either order.
 */
#include "pic/CCaptureRequestTable.h"

namespace ZNT {

int CCaptureRequestTable::Start(const CaptureRequest& request, size_t nSlots,
                                uint64_t* pnSerial) {
    for (int i = 0; i < kMaxRequests; ++i) {
        // After id 99 comes 100, then the counter restarts and 1 follows; the loop tries each id
        // at most once.
        if (m_nLastId >= kMaxRequests) m_nLastId = 0;
        const int nId = ++m_nLastId;
        auto it = m_mapRequest.find(nId);
        if (it != m_mapRequest.end()) {
            if (it->second.IsRunning()) continue;
            // Timing left from an earlier request of this id must not advance
            // this one before its first picture is taken.
            m_mapRequest.erase(it);
        }
        *pnSerial = ++m_nLastSerial;
        m_mapRequest.emplace(nId, CaptureRequestState(request, nSlots, *pnSerial));
        ++m_nRunning;
        return nId;
    }
    return -1;
}

CaptureRequestState* CCaptureRequestTable::Find(int nId) {
    auto it = m_mapRequest.find(nId);
    return it != m_mapRequest.end() ? &it->second : nullptr;
}

void CCaptureRequestTable::StartTiming(int nId, uint64_t nSerial) {
    CaptureRequestState* pState = Find(nId);
    // An id alone is ambiguous once reused: if request 5 was reported and 5 given out again, the
    // old serial no longer matches and the new request stays untimed.
    if (pState && pState->Serial() == nSerial && !pState->IsTimingEnded()) pState->StartTiming();
}

int CCaptureRequestTable::ClaimSlot(int nSeq) {
    if (nSeq < 0) return -1;
    for (auto& entry : m_mapRequest) {
        if (entry.second.IsRunning() && entry.second.ClaimSlot(nSeq)) return entry.first;
    }
    return -1;
}

int CCaptureRequestTable::CountTick(int nInterval) {
    for (auto& entry : m_mapRequest) {
        if (entry.second.IsTiming() && entry.second.CountTick(nInterval)) return entry.first;
    }
    return -1;
}

bool CCaptureRequestTable::TakeNextSlot(int nId, int* pnSlot) {
    auto it = m_mapRequest.find(nId);
    if (it == m_mapRequest.end() || !it->second.IsTiming()) return false;
    if (it->second.TakeNextSlot(pnSlot)) return true;
    it->second.EndTiming();
    EraseIfDone(it);
    return false;
}

bool CCaptureRequestTable::SetSlot(int nId, int nSlot, int nSeq) {
    CaptureRequestState* pState = Find(nId);
    return pState && pState->IsRunning() && pState->SetSlot(nSlot, nSeq);
}

bool CCaptureRequestTable::RecordResult(int nId, bool bOk, const PicCaptureInfo& info,
                                        CaptureRequestState::Report* pReport) {
    auto it = m_mapRequest.find(nId);
    if (it == m_mapRequest.end() || !it->second.RecordResult(nId, bOk, info, pReport))
        return false;
    --m_nRunning;
    // May invalidate `it`; the report lies in the caller's object, so it can still be read below.
    EraseIfDone(it);
    return pReport->pListener != nullptr;
}

void CCaptureRequestTable::EraseIfDone(std::map<int, CaptureRequestState>::iterator it) {
    if (!it->second.IsRunning() && it->second.IsTimingEnded()) m_mapRequest.erase(it);
}

}  // namespace ZNT
