#ifndef PICREC_ISNAPNOOKLISTEN_H
#define PICREC_ISNAPNOOKLISTEN_H

#include <cstdint>
#include <vector>

#include "CatalogueRecords.h"
#include "picrec_export.h"

namespace ZNT {

/// Results of one capture (CapRetInfo::nResult) and of a continuous request.
constexpr int PIC_CAPTURE_OK = 0;      ///< picture present / every picture stored
constexpr int PIC_CAPTURE_NONE = 1;    ///< no result
constexpr int PIC_CAPTURE_FAILED = 6;  ///< the capture (or a picture of the request) failed

/// The result of one capture, as the listener receives it.
struct CapRetInfo {
    int32_t nResult = PIC_CAPTURE_NONE;
    int32_t nType = 1;                ///< picture type of the data: 0 BMP, 1 JPEG, 2 TIFF
    int32_t nLen = 0;                 ///< bytes at pData
    unsigned char* pData = nullptr;   ///< the library's copy; valid only during the call
};

/// The host's picture listener, named in every capture call. Called on one
/// thread only, the picture component's own delivery thread, one call at a
/// time in the order the results came, with no library lock held; never on a
/// host thread inside a library call (CaptureSingle, CaptureContinuous, ...)
/// and never on the render component's thread, so a host lock held across a
/// capture call may also be taken here. A request's pictures are written,
/// synced and catalogued on that thread before it is reported. A capture
/// whose completion has not come within 10 s counts as a failed picture (a
/// completion coming later is dropped), as does a picture that would take
/// the copies waiting to be stored past 64 MiB. The pointed-to data is valid
/// only during the call; results are ignored. A listener must stay valid
/// until the results it was named for are delivered (Uninit waits for them).
class PICREC_API ISnapnookListen {
public:
    virtual ~ISnapnookListen();

    /// The picture of the single capture `nSeq` (no data when it failed).
    virtual int OnSingleCapture(int nSeq, CapRetInfo* pRetInfo) = 0;
    /// Request `nIndex` is done: `nResult` PIC_CAPTURE_OK when every picture
    /// was stored and catalogued, else PIC_CAPTURE_FAILED; one record per
    /// picture in order of completion (nID 0: the row id is not handed back).
    virtual int OnContinuousCapture(int nIndex, int nResult,
                                    std::vector<PicCaptureInfo>* pInfos) = 0;
};

}  // namespace ZNT

#endif  // PICREC_ISNAPNOOKLISTEN_H
