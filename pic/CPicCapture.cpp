/*
 * Passes size queries and captures on to the bound render component, answering -1 itself while
 * Init has bound none or when a capture argument is unusable.
 */
#include "pic/CPicCapture.h"

namespace ZNT {

int CPicCapture::Init(IRenderComponent* pRender, CaptureCallbackFn pfnCallback, void* pUser) {
    if (!pRender) return -1;
    m_pRender = pRender;
    // The render component's answer does not change what the adapter does.
    (void)pRender->SetCaptureCallback(pfnCallback, pUser);
    return 0;
}

int CPicCapture::SetContext(void* pContext) {
    if (!pContext) return -1;
    m_pContext = pContext;
    return 0;
}

int CPicCapture::GetVideoSize(int nPort, int* pnHeight, int* pnWidth) {
    if (!m_pRender) return -1;
    return m_pRender->GetVideoSize(nPort, pnHeight, pnWidth);
}

int CPicCapture::CapturePicture(int nPort, int nType, unsigned char* pBuf, int nBufSize,
                                int* pnDataLen) {
    // Port 0 is refused like negative ones. Note the order: nType is the second argument here but
    // the last in the render call.
    if (!m_pRender || nPort <= 0 || !pBuf || nBufSize <= 0 || !pnDataLen) return -1;
    return m_pRender->CapturePicture(nPort, pBuf, nBufSize, pnDataLen, nType);
}

}  // namespace ZNT
