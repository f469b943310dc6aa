/*
 * Turns the render component's record of one capture into a completion that owns its bytes and so
 * can outlive the callback. A record with an error becomes a failed completion.
 */
#include "pic/CaptureCompletion.h"

#include <cstring>
#include <new>

namespace ZNT {

int CaptureCompletion::CopyFrom(int nCbSeq, const CaptureCallbackInfo& info) {
    if (info.nError != 0) {
        SetFailed(nCbSeq);
        return 0;
    }
    if (!info.pData) return -1;
    nSeq = nCbSeq;
    ret.nResult = PIC_CAPTURE_OK;
    ret.nLen = info.nLen;
    ret.nType = info.nType;
    bOk = true;
    // A picture starting with a zero byte is reported without data.
    if (info.nLen > 0 && info.pData[0] != 0) {
        data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(info.nLen)]);
        if (data) {
            std::memcpy(data.get(), info.pData, static_cast<size_t>(info.nLen));
            ret.pData = data.get();
        } else {
            // Takes back the success set above; with the length at 0 and ret.pData not set, no
            // uncopied bytes are announced.
            bOk = false;
            ret.nResult = PIC_CAPTURE_FAILED;
            ret.nLen = 0;
        }
    }
    return 0;
}

void CaptureCompletion::SetFailed(int nCbSeq) {
    nSeq = nCbSeq;
    bOk = false;
    ret.nResult = PIC_CAPTURE_FAILED;
}

}  // namespace ZNT
