/*
 * Tracks one continuous request from its first slot to its single report. Slots are taken in
 * order, filled with sequence numbers and claimed as completions arrive, while each outcome goes
 * through RecordResult. The tick counter is separate from this and only paces the captures.
 */
#include "pic/CaptureRequestState.h"

#include <utility>

namespace ZNT {

CaptureRequestState::CaptureRequestState(const CaptureRequest& request, size_t nSlots,
                                         uint64_t nSerial)
    : m_request(request), m_nSerial(nSerial), m_vecSlot(nSlots, kSlotUnfilled) {}

bool CaptureRequestState::TakeNextSlot(int* pnSlot) {
    // The request's own slots decide, whatever the engine's count is now.
    if (m_nNextSlot >= static_cast<int>(m_vecSlot.size())) return false;
    *pnSlot = m_nNextSlot++;
    return true;
}

bool CaptureRequestState::SetSlot(int nSlot, int nSeq) {
    if (nSlot < 0 || nSlot >= static_cast<int>(m_vecSlot.size())) return false;
    m_vecSlot[static_cast<size_t>(nSlot)] = nSeq;
    return true;
}

bool CaptureRequestState::ClaimSlot(int nSeq) {
    if (nSeq < 0) return false;
    for (int& nSlotSeq : m_vecSlot) {
        if (nSlotSeq == nSeq) {
            nSlotSeq = kSlotHandled;
            return true;
        }
    }
    return false;
}

bool CaptureRequestState::RecordResult(int nIndex, bool bOk, const PicCaptureInfo& info,
                                       Report* pReport) {
    if (!m_bRunning) return false;
    // One failure is enough to make the whole report PIC_CAPTURE_FAILED.
    m_bAllOk = m_bAllOk && bOk;
    m_vecInfo.push_back(info);
    // Failed pictures count too: with 3 slots, the third result completes the request whatever the
    // outcomes were.
    if (m_vecInfo.size() < m_vecSlot.size()) return false;

    pReport->pListener = m_request.pListener;
    pReport->nIndex = nIndex;
    pReport->nResult = m_bAllOk ? PIC_CAPTURE_OK : PIC_CAPTURE_FAILED;
    pReport->vecInfo = std::move(m_vecInfo);
    m_vecInfo.clear();
    // Without slots, TakeNextSlot, SetSlot and ClaimSlot all return false from here on.
    m_vecSlot.clear();
    m_bRunning = false;
    return true;
}

void CaptureRequestState::StartTiming() {
    m_bTiming = true;
    m_nTicks = 0;
}

bool CaptureRequestState::CountTick(int nInterval) {
    // With an interval of 5, ticks 1 to 4 return false and the fifth returns true.
    if (++m_nTicks < nInterval) return false;
    m_nTicks = 0;
    return true;
}

void CaptureRequestState::EndTiming() {
    m_bTiming = false;
    m_bTimingEnded = true;
}

}  // namespace ZNT
