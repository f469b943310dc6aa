#ifndef PICREC_PIC_CPICCAPTURE_H
#define PICREC_PIC_CPICCAPTURE_H

#include "IPicCapture.h"
#include "IRenderComponent.h"

namespace ZNT {

// The capture adapter: forwards size queries and capture requests to the
// render component after checking arguments. Owns neither pointer. No lock:
// Init is expected before any capture; afterwards the pointers are only read.
class CPicCapture : public IPicCapture {
public:
    CPicCapture() = default;
    ~CPicCapture() override = default;

    int Init(IRenderComponent* pRender, CaptureCallbackFn pfnCallback, void* pUser) override;
    int SetContext(void* pContext) override;
    int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) override;
    int CapturePicture(int nPort, int nType, unsigned char* pBuf, int nBufSize,
                       int* pnDataLen) override;

private:
    void* m_pContext = nullptr;             // kept for the host; never read
    IRenderComponent* m_pRender = nullptr;  // the bound render component
};

}  // namespace ZNT

#endif  // PICREC_PIC_CPICCAPTURE_H
