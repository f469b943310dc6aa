#ifndef PICREC_PIC_CCAPTUREREQUESTTABLE_H
#define PICREC_PIC_CCAPTUREREQUESTTABLE_H

#include <cstddef>
#include <cstdint>
#include <map>

#include "CatalogueRecords.h"
#include "pic/CaptureRequest.h"
#include "pic/CaptureRequestState.h"

namespace ZNT {

// The continuous requests by id (1 to kMaxRequests). An id is free again once
// its request is reported; a record whose request is reported stays until
// its timing has ended or a new request takes the id.
// Not locked: its owner serialises every call (CSnapnook: m_mutexCapture).
class CCaptureRequestTable {
public:
    static constexpr int kMaxRequests = 100;

    // Starts a request of `nSlots` pictures: its id, the next free one after
    // the last given (wrapping after kMaxRequests), or -1 when every id runs.
    // `*pnSerial` tells this request apart from later ones of the same id.
    int Start(const CaptureRequest& request, size_t nSlots, uint64_t* pnSerial);
    // The record of id `nId`, running or only timed; null for none.
    CaptureRequestState* Find(int nId);
    // Starts the timing of request `nId` if it is still the one of `nSerial`.
    void StartTiming(int nId, uint64_t nSerial);
    // Requests not reported yet.
    int RunningCount() const { return m_nRunning; }

    // The running request whose slot holds `nSeq`, which becomes handled (in
    // id order); -1 for none.
    int ClaimSlot(int nSeq);
    // Counts one tick for the timed requests in id order, up to the first that
    // reaches `nInterval`: its id (its count starts again); the requests after
    // it are not counted. -1 when none reaches it.
    int CountTick(int nInterval);
    // The slot of request `nId`'s next picture into `*pnSlot`. False when
    // every slot is taken (its timing ends) or no request is timed under `nId`.
    bool TakeNextSlot(int nId, int* pnSlot);
    // Slot `nSlot` of running request `nId` holds `nSeq`; false for no such
    // running request or slot.
    bool SetSlot(int nId, int nSlot, int nSeq);
    // Counts one picture of running request `nId`. True when it was the last
    // and its report, in `pReport`, has a listener.
    bool RecordResult(int nId, bool bOk, const PicCaptureInfo& info,
                      CaptureRequestState::Report* pReport);

private:
    // Erases the record of `it` once it is reported and its timing has ended.
    void EraseIfDone(std::map<int, CaptureRequestState>::iterator it);

    std::map<int, CaptureRequestState> m_mapRequest;
    int m_nLastId = 0;        // last id given
    int m_nRunning = 0;       // records whose request runs
    uint64_t m_nLastSerial = 0;
};

}  // namespace ZNT

#endif  // PICREC_PIC_CCAPTUREREQUESTTABLE_H
