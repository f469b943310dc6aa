#ifndef PICREC_PIC_CAPTUREREQUESTSTATE_H
#define PICREC_PIC_CAPTUREREQUESTSTATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CatalogueRecords.h"
#include "ISnapnookListen.h"
#include "pic/CaptureRequest.h"

namespace ZNT {

// One continuous request from its start until it is reported and its timing
// has ended: its parameters, one sequence-number slot per picture, the
// results so far and the ticks since its last capture.
//
// Its two parts end apart: the request runs until every slot is resolved
// (completed, given up or not started) and it is reported; its timing runs
// from its first capture until the first interval after its last one.
// Not locked: its owner serialises every call (CSnapnook: m_mutexCapture).
class CaptureRequestState {
public:
    // The final report of a request.
    struct Report {
        ISnapnookListen* pListener = nullptr;
        int nIndex = 0;
        int nResult = PIC_CAPTURE_FAILED;
        std::vector<PicCaptureInfo> vecInfo;  // in order of completion
    };

    // `nSlots` pictures (1 or more), the first of them, slot 0, taken at
    // once; `nSerial` tells it apart from another request of the same id.
    CaptureRequestState(const CaptureRequest& request, size_t nSlots, uint64_t nSerial);

    const CaptureRequest& Request() const { return m_request; }
    uint64_t Serial() const { return m_nSerial; }
    // Not reported yet.
    bool IsRunning() const { return m_bRunning; }
    // Pictures of the request; 0 once reported.
    size_t SlotCount() const { return m_vecSlot.size(); }

    // The slot of the next picture to take, into `*pnSlot`; false once every
    // slot has been taken (or the request is reported).
    bool TakeNextSlot(int* pnSlot);
    // Slot `nSlot` holds capture `nSeq` (negative: not started). False for a
    // slot outside the request.
    bool SetSlot(int nSlot, int nSeq);
    // The slot holding `nSeq` (0 or more) becomes handled, so a later capture
    // that gets the number again is not taken for it; false when none holds it.
    bool ClaimSlot(int nSeq);
    // Counts one picture, stored or not. True when it was the last: `pReport`
    // is filled (id `nIndex`) and the request stops running.
    bool RecordResult(int nIndex, bool bOk, const PicCaptureInfo& info, Report* pReport);

    // Timing: started after the first capture, counted per tick, ended
    // after the last.
    void StartTiming();
    bool IsTiming() const { return m_bTiming; }
    // Counts one tick; true, and the count starts again, when it reaches
    // `nInterval`.
    bool CountTick(int nInterval);
    void EndTiming();
    bool IsTimingEnded() const { return m_bTimingEnded; }

private:
    // Slot values that are not pending captures. Failed starts keep their
    // negative number; only numbers of 0 or more are matched.
    static constexpr int kSlotUnfilled = INT32_MIN;
    static constexpr int kSlotHandled = INT32_MIN + 1;

    CaptureRequest m_request;
    uint64_t m_nSerial = 0;
    std::vector<int> m_vecSlot;  // sequence numbers, one per picture
    int m_nNextSlot = 1;         // slots taken so far: slot 0 at the start
    bool m_bRunning = true;
    bool m_bAllOk = true;        // every picture so far was stored
    std::vector<PicCaptureInfo> m_vecInfo;
    bool m_bTiming = false;
    bool m_bTimingEnded = false;
    int m_nTicks = 0;            // since the last capture
};

}  // namespace ZNT

#endif  // PICREC_PIC_CAPTUREREQUESTSTATE_H
