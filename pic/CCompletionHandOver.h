#ifndef PICREC_PIC_CCOMPLETIONHANDOVER_H
#define PICREC_PIC_CCOMPLETIONHANDOVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "pic/CaptureCompletion.h"
#include "pic/PicBuffer.h"

namespace ZNT {

// The hand-over of completions that come before their capture is recorded.
//
// A render component may complete a capture from inside CapturePicture or on
// another thread at once, before the engine has registered the number it
// returns. While a capture is in flight (between BeginIssue and EndIssue)
// such a completion is held, and handed over by the thread that records the
// number; once no capture in flight when it came can claim it, it is dropped.
//
// It also keeps the buffers the render component may still write into
// while no capture waits for them any more: those of captures refused
// because their number was still pending, and those of captures given up
// for want of a completion. Each goes with its number's completion, or with
// ReleaseAllStale once the render component no longer calls back.
//
// Not locked: its owner serialises every call (CSnapnook: m_mutexCapture).
class CCompletionHandOver {
public:
    // A capture goes in flight; the token names it in EndIssue (never 0).
    uint64_t BeginIssue();
    // Holds `c`, which found nothing pending, for the captures in flight
    // now. False, and `c` untouched, when none is in flight.
    bool Hold(CaptureCompletion& c);
    // Capture `nToken` was recorded as `nSeq` (negative: not recorded). Each
    // held completion of `nSeq` that `claim` accepts moves to `pReady`; held
    // completions that no capture still in flight can claim are dropped.
    void EndIssue(uint64_t nToken, int nSeq, const std::function<bool(CaptureCompletion&)>& claim,
                  std::vector<CaptureCompletion>* pReady);

    // Keeps `pBuffer`, lent to the render component for capture `nSeq`,
    // until that number's completion comes.
    void KeepStale(int nSeq, std::unique_ptr<PicBuffer> pBuffer);
    // Releases the kept buffers of `nSeq`: its completion has come.
    void ReleaseStale(int nSeq);
    // Releases every kept buffer: the render component writes no more.
    void ReleaseAllStale();

    // Completions held, buffers kept, and the bytes those buffers hold.
    size_t HeldCount() const;
    size_t StaleCount() const;
    size_t StaleBytes() const;

private:
    struct Held {
        CaptureCompletion completion;
        std::set<uint64_t> setWaitFor;  // captures in flight when it came, not yet recorded
    };
    struct StaleBuffer {
        int nSeq = 0;
        std::unique_ptr<PicBuffer> pBuffer;
    };

    uint64_t m_nLastToken = 0;
    std::set<uint64_t> m_setIssuing;  // captures between their render call and their record
    std::list<Held> m_lstHeld;
    std::vector<StaleBuffer> m_vecStale;
    size_t m_nStaleBytes = 0;  // capacity of the buffers in m_vecStale
};

}  // namespace ZNT

#endif  // PICREC_PIC_CCOMPLETIONHANDOVER_H
