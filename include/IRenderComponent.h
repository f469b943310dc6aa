#ifndef PICREC_IRENDERCOMPONENT_H
#define PICREC_IRENDERCOMPONENT_H

#include <cstddef>
#include <cstdint>

#include "picrec_export.h"

namespace ZNT {

/// The record the render component passes to the completion callback. Its
/// layout is the render component's; the library reads only the named fields
/// below, at these byte offsets.
struct CaptureCallbackInfo {
    int64_t nReserved0;       ///< not read
    int32_t nError;           ///< 0: the capture produced a picture; else it failed
    int32_t nSeq;             ///< the sequence number CapturePicture returned
    int32_t nEvent;           ///< kind of report; only 1 is handled
    int32_t nState;           ///< stage of the capture; only 2 is handled
    int64_t nReserved24;      ///< not read
    unsigned char* pData;     ///< the picture bytes, valid during the call
    int32_t nReserved40;      ///< not read
    int32_t nLen;             ///< bytes at pData
    int32_t nType;            ///< picture type of the data: 0 BMP, 1 JPEG, 2 TIFF
};

static_assert(sizeof(void*) == 8, "the callback record is laid out for 64-bit hosts");
static_assert(offsetof(CaptureCallbackInfo, nError) == 8, "nError at byte 8");
static_assert(offsetof(CaptureCallbackInfo, nSeq) == 12, "nSeq at byte 12");
static_assert(offsetof(CaptureCallbackInfo, nEvent) == 16, "nEvent at byte 16");
static_assert(offsetof(CaptureCallbackInfo, nState) == 20, "nState at byte 20");
static_assert(offsetof(CaptureCallbackInfo, pData) == 32, "pData at byte 32");
static_assert(offsetof(CaptureCallbackInfo, nLen) == 44, "nLen at byte 44");
static_assert(offsetof(CaptureCallbackInfo, nType) == 48, "nType at byte 48");

/// The completion callback: (not read by the library, the record, the user
/// pointer given at registration). Returns 0, or -1 for a null record or user
/// pointer.
typedef int (*CaptureCallbackFn)(int, CaptureCallbackInfo*, void*);

/// The host's video render component. The slot order is part of the calling
/// contract: slot 0 is the destructor and the library calls slots 35, 37 and
/// 38 only. Every other slot has a default body (returning -1), so a host's
/// component needs to override only those three and the destructor.
class PICREC_API IRenderComponent {
public:
    IRenderComponent();
    IRenderComponent(const IRenderComponent& other);
    IRenderComponent& operator=(const IRenderComponent& other);
    virtual ~IRenderComponent();

    virtual int Reserved1(void*) { return -1; }
    virtual int Reserved2(void*) { return -1; }
    virtual int Reserved3(void*) { return -1; }
    virtual int Reserved4(void*) { return -1; }
    virtual int Reserved5(void*) { return -1; }
    virtual int Reserved6(void*) { return -1; }
    virtual int Reserved7(void*) { return -1; }
    virtual int Reserved8(void*) { return -1; }
    virtual int Reserved9(void*) { return -1; }
    virtual int Reserved10(void*) { return -1; }
    virtual int Reserved11(void*) { return -1; }
    virtual int Reserved12(void*) { return -1; }
    virtual int Reserved13(void*) { return -1; }
    virtual int Reserved14(void*) { return -1; }
    virtual int Reserved15(void*) { return -1; }
    virtual int Reserved16(void*) { return -1; }
    virtual int Reserved17(void*) { return -1; }
    virtual int Reserved18(void*) { return -1; }
    virtual int Reserved19(void*) { return -1; }
    virtual int Reserved20(void*) { return -1; }
    virtual int Reserved21(void*) { return -1; }
    virtual int Reserved22(void*) { return -1; }
    virtual int Reserved23(void*) { return -1; }
    virtual int Reserved24(void*) { return -1; }
    virtual int Reserved25(void*) { return -1; }
    virtual int Reserved26(void*) { return -1; }
    virtual int Reserved27(void*) { return -1; }
    virtual int Reserved28(void*) { return -1; }
    virtual int Reserved29(void*) { return -1; }
    virtual int Reserved30(void*) { return -1; }
    virtual int Reserved31(void*) { return -1; }
    virtual int Reserved32(void*) { return -1; }
    virtual int Reserved33(void*) { return -1; }
    virtual int Reserved34(void*) { return -1; }
    /// Registers the completion callback; from then on the component calls it
    /// once per capture event with `pUser` passed back, on any thread of its
    /// own. The callback copies the picture and returns without waiting for
    /// the catalogue or a listener. A null callback (the picture component's
    /// Uninit) ends the calls: from its return the component no longer calls
    /// back nor writes into a buffer it was lent. The library ignores the
    /// result.
    virtual int SetCaptureCallback(CaptureCallbackFn pfnCallback, void* pUser) = 0;
    virtual int Reserved36(void*) { return -1; }
    /// Current video size of `nPort`. Negative: failure, the values are not
    /// used; 0 or more: both are set.
    virtual int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) = 0;
    /// Starts a capture of type `nType` (0 BMP, 1 JPEG, 2 TIFF) into `pBuf`
    /// (zeroed, `nBufSize` bytes; kept allocated by the library until this
    /// capture's completion has been handled, also when the library gave the
    /// capture up for want of one, or until the callback is cleared; the
    /// library starts no capture while such buffers hold 64 MiB or more).
    /// Returns the capture's sequence
    /// number, which the completion carries as nSeq; negative: not started.
    virtual int CapturePicture(int nPort, unsigned char* pBuf, int nBufSize, int* pnDataLen,
                               int nType) = 0;
    virtual int Reserved39(void*) { return -1; }
    virtual int Reserved40(void*) { return -1; }
    virtual int Reserved41(void*) { return -1; }
    virtual int Reserved42(void*) { return -1; }
    virtual int Reserved43(void*) { return -1; }
    virtual int Reserved44(void*) { return -1; }
    virtual int Reserved45(void*) { return -1; }
    virtual int Reserved46(void*) { return -1; }
    virtual int Reserved47(void*) { return -1; }
    virtual int Reserved48(void*) { return -1; }
    virtual int Reserved49(void*) { return -1; }
    virtual int Reserved50(void*) { return -1; }
    virtual int Reserved51(void*) { return -1; }
    virtual int Reserved52(void*) { return -1; }
    virtual int Reserved53(void*) { return -1; }
    virtual int Reserved54(void*) { return -1; }
    virtual int Reserved55(void*) { return -1; }
    virtual int Reserved56(void*) { return -1; }
    virtual int Reserved57(void*) { return -1; }
    virtual int Reserved58(void*) { return -1; }
    virtual int Reserved59(void*) { return -1; }
    virtual int Reserved60(void*) { return -1; }
    virtual int Reserved61(void*) { return -1; }
    virtual int Reserved62(void*) { return -1; }
    virtual int Reserved63(void*) { return -1; }
    virtual int Reserved64(void*) { return -1; }
    virtual int Reserved65(void*) { return -1; }
    virtual int Reserved66(void*) { return -1; }
    virtual int Reserved67(void*) { return -1; }
    virtual int Reserved68(void*) { return -1; }
    virtual int Reserved69(void*) { return -1; }
    virtual int Reserved70(void*) { return -1; }
    virtual int Reserved71(void*) { return -1; }
    virtual int Reserved72(void*) { return -1; }
    virtual int Reserved73(void*) { return -1; }
    virtual int Reserved74(void*) { return -1; }
    virtual int Reserved75(void*) { return -1; }
    virtual int Reserved76(void*) { return -1; }
    virtual int Reserved77(void*) { return -1; }
    virtual int Reserved78(void*) { return -1; }
    virtual int Reserved79(void*) { return -1; }
    virtual int Reserved80(void*) { return -1; }
    virtual int Reserved81(void*) { return -1; }
    virtual int Reserved82(void*) { return -1; }
    virtual int Reserved83(void*) { return -1; }
    virtual int Reserved84(void*) { return -1; }
    virtual int Reserved85(void*) { return -1; }
    virtual int Reserved86(void*) { return -1; }
    virtual int Reserved87(void*) { return -1; }
    virtual int Reserved88(void*) { return -1; }
    virtual int Reserved89(void*) { return -1; }
    virtual int Reserved90(void*) { return -1; }
    virtual int Reserved91(void*) { return -1; }
    virtual int Reserved92(void*) { return -1; }
    virtual int Reserved93(void*) { return -1; }
    virtual int Reserved94(void*) { return -1; }
    virtual int Reserved95(void*) { return -1; }
    virtual int Reserved96(void*) { return -1; }
    virtual int Reserved97(void*) { return -1; }
    virtual int Reserved98(void*) { return -1; }
    virtual int Reserved99(void*) { return -1; }
    virtual int Reserved100(void*) { return -1; }
    virtual int Reserved101(void*) { return -1; }
    virtual int Reserved102(void*) { return -1; }
    virtual int Reserved103(void*) { return -1; }
    virtual int Reserved104(void*) { return -1; }
    virtual int Reserved105(void*) { return -1; }
    virtual int Reserved106(void*) { return -1; }
    virtual int Reserved107(void*) { return -1; }
};

}  // namespace ZNT

#endif  // PICREC_IRENDERCOMPONENT_H
