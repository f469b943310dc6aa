#ifndef PICREC_PIC_CAPTURECOMPLETION_H
#define PICREC_PIC_CAPTURECOMPLETION_H

#include <cstdint>
#include <memory>

#include "IRenderComponent.h"
#include "ISnapnookListen.h"
#include "pic/CaptureRequest.h"
#include "pic/PicBuffer.h"

namespace ZNT {

// One completion on its way from the render component to its listener: the
// result with its own copy of the bytes, and, once matched to its pending
// capture, everything needed to deliver it without taking an engine lock.
// Movable; ret.pData points into data, which moves with it.
struct CaptureCompletion {
    int nSeq = 0;
    bool bOk = false;  // the render component reported a picture (nError 0)
    int64_t timeCapture = 0;  // when it came (seconds since 1970, UTC); it names the picture
    CapRetInfo ret;
    std::unique_ptr<unsigned char[]> data;

    // Filled when it is matched to its pending capture:
    ISnapnookListen* pListener = nullptr;
    std::unique_ptr<PicBuffer> pBuffer;  // released once handled
    int nIndex = -1;                     // request id; -1 for a single capture
    // For a picture of a request: its parameters and the picture folder as
    // they were when it was matched.
    CaptureRequest request;
    char szFolder[512] = {};

    // The completion of capture `nSeq` from the render component's record,
    // its bytes copied (they are valid only during the callback). A copy
    // that cannot be allocated makes a failed picture, never an exception.
    // -1 when a successful record has no data (nothing is filled), else 0.
    int CopyFrom(int nCbSeq, const CaptureCallbackInfo& info);
    // A capture that failed without a record from the render component.
    void SetFailed(int nCbSeq);
};

}  // namespace ZNT

#endif  // PICREC_PIC_CAPTURECOMPLETION_H
