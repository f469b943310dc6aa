#ifndef PICREC_IPICCAPTURE_H
#define PICREC_IPICCAPTURE_H

#include "IRenderComponent.h"
#include "picrec_export.h"

namespace ZNT {

/// The narrow interface through which the picture engine reaches the render
/// component. The slot order is part of the calling contract: a host may hand
/// in its own implementation through ISnapnookComponent::SetPicCapture.
/// Results pass the render component's through; -1 for a refused argument.
class PICREC_API IPicCapture {
public:
    virtual ~IPicCapture();

    /// Binds `pRender` and registers `pfnCallback` (with `pUser`) with it.
    /// -1 for a null render component (nothing changes), else 0.
    virtual int Init(IRenderComponent* pRender, CaptureCallbackFn pfnCallback, void* pUser) = 0;
    /// Keeps an untyped pointer the library never reads; -1 for null.
    virtual int SetContext(void* pContext) = 0;
    /// The render component's video size of `nPort`; -1 before Init.
    virtual int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) = 0;
    /// Starts a capture; the render component's sequence number, or -1 before
    /// Init or for a port below 1, a null buffer or length, or a size below 1.
    /// Note the order: the type comes second here and last at the render
    /// component.
    virtual int CapturePicture(int nPort, int nType, unsigned char* pBuf, int nBufSize,
                               int* pnDataLen) = 0;
};

}  // namespace ZNT

#endif  // PICREC_IPICCAPTURE_H
