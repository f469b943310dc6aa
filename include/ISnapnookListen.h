#ifndef PICREC_ISNAPNOOKLISTEN_H
#define PICREC_ISNAPNOOKLISTEN_H

#include <cstdint>
#include <vector>

#include "CatalogueRecords.h"
#include "picrec_export.h"

namespace ZNT {

// Results of one capture (CapRetInfo::nResult) and of a continuous request.
constexpr int PIC_CAPTURE_OK = 0;      // picture present / every picture stored
constexpr int PIC_CAPTURE_NONE = 1;    // no result
constexpr int PIC_CAPTURE_FAILED = 6;  // the capture (or a picture of the request) failed

// The result of one capture, as the listener receives it.
struct CapRetInfo {
    int32_t nResult = PIC_CAPTURE_NONE;
    int32_t nType = 1;                // picture type of the data: 0 BMP, 1 JPEG, 2 TIFF
    int32_t nLen = 0;                 // bytes at pData
    unsigned char* pData = nullptr;   // the library's copy; valid only during the call
};

// The host's picture listener, named in every capture call. Called with no
// library lock held, normally on the render component's thread; a completion
// that came before its capture was recorded, and a request whose last picture
// could not be started, are reported on the thread that started the capture
// (the host's or the library's timer thread); a capture whose completion has
// not come within 10 s counts as a failed picture, reported on the library's
// timer thread (a completion coming later is dropped). The pointed-to data is valid
// only during the call; results are ignored. A listener must stay valid until
// the results it was named for are delivered.
class PICREC_API ISnapnookListen {
public:
    virtual ~ISnapnookListen();

    // The picture of the single capture `nSeq` (no data when it failed).
    virtual int OnSingleCapture(int nSeq, CapRetInfo* pRetInfo) = 0;
    // Request `nIndex` is done: `nResult` PIC_CAPTURE_OK when every picture
    // was stored and catalogued, else PIC_CAPTURE_FAILED; one record per
    // picture in order of completion (nID 0: the row id is not handed back).
    virtual int OnContinuousCapture(int nIndex, int nResult,
                                    std::vector<PicCaptureInfo>* pInfos) = 0;
};

}  // namespace ZNT

#endif  // PICREC_ISNAPNOOKLISTEN_H
