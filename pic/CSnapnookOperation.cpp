/*
 * Adapts the component interface to the picture engine, adding almost no logic of its own, so
 * return codes are the engine's. Callers supply the database handler and the capture source before
 * Init, because the engine refuses to start without them. Captures, storing and catalogue queries
 * then work until Uninit detaches the engine from those objects.
 */
#include "pic/CSnapnookOperation.h"

namespace ZNT {

CSnapnookOperation::CSnapnookOperation() : m_pSnapnook(new CSnapnook) {}

CSnapnookOperation::~CSnapnookOperation() = default;

// Gives -2 when no capture source is set and -1 when the renderer or the database handler is
// missing; otherwise the result is that of the handler's own Init.
int CSnapnookOperation::Init(IRenderComponent* pRender, const char* szDBPath,
                             const char* szDBName) {
    return m_pSnapnook->Init(pRender, szDBPath, szDBName);
}

// Null gives -1 and leaves the handler set earlier in place; SetFileSave and SetPicCapture behave
// the same way.
int CSnapnookOperation::SetDBHandler(IDBHandler* pDBHandler) {
    return m_pSnapnook->SetDBHandler(pDBHandler);
}

int CSnapnookOperation::SetFileSave(IFileSave* pFileSave) {
    return m_pSnapnook->SetFileSave(pFileSave);
}

int CSnapnookOperation::SetPicturePath(const char* szPath) {
    return m_pSnapnook->SetPicturePath(szPath);
}

int CSnapnookOperation::SetPicCapture(IPicCapture* pPicCapture) {
    return m_pSnapnook->SetPicCapture(pPicCapture);
}

// Only tests the pointer for null; nothing is stored and the engine is not told.
int CSnapnookOperation::SetReserved(void* pReserved) { return pReserved ? 0 : -1; }

// Both values must be 1 or more, otherwise -1 is returned and neither changes.
int CSnapnookOperation::SetCaptureParam(int nInterval, int nCount) {
    return m_pSnapnook->SetCaptureParam(nInterval, nCount);
}

// Returns the capture's sequence number, or a negative value when it could not be started.
int CSnapnookOperation::CaptureSingle(ISnapnookListen* pListener, int nPort, int nType) {
    return m_pSnapnook->CaptureSingle(pListener, nPort, nType);
}

int CSnapnookOperation::CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType,
                                          const char* szDeptID, const char* szDevID,
                                          const char* szChnlID, const char* szDevTitle,
                                          const char* szChnlTitle, int nStreamType) {
    return m_pSnapnook->CaptureContinuous(pListener, nPort, nType, szDeptID, szDevID, szChnlID,
                                          szDevTitle, szChnlTitle, nStreamType);
}

int CSnapnookOperation::SavePicture(unsigned char* pData, int nLen, int nType,
                                    const char* szFolder, const char* szName, int nCodeFlag) {
    return m_pSnapnook->SavePicture(pData, nLen, nType, szFolder, szName, nCodeFlag);
}

// The engine ignores pData and nLen here; only pInfo reaches the database handler.
int CSnapnookOperation::AddPicInfo(unsigned char* pData, int nLen, PicCaptureInfo* pInfo) {
    return m_pSnapnook->AddPicInfo(pData, nLen, pInfo);
}

int CSnapnookOperation::QueryPicInfo(PicQueryParam* pParam,
                                     std::map<int, PicCaptureInfo>* pResult) {
    return m_pSnapnook->QueryPicInfo(pParam, pResult);
}

int CSnapnookOperation::QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) {
    return m_pSnapnook->QueryPicInfoByID(nID, pInfo);
}

int CSnapnookOperation::UpdatePicInfo(PicCaptureInfo* pInfo) {
    return m_pSnapnook->UpdatePicInfo(pInfo);
}

int CSnapnookOperation::DeletePicInfoByID(int nID) { return m_pSnapnook->DeletePicInfoByID(nID); }

int CSnapnookOperation::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                           std::list<std::string>* pDeletedFiles) {
    return m_pSnapnook->DeletePicInfoByDev(nDevID, bDelFile, pDeletedFiles);
}

// The engine object outlives this call, so the handle stays valid and later calls that need a
// detached object return -1.
int CSnapnookOperation::Uninit() { return m_pSnapnook->Uninit(); }

int CSnapnookOperation::GetVideoSize(int nPort, int* pnHeight, int* pnWidth) {
    if (!m_pSnapnook) return -1;
    return m_pSnapnook->GetVideoSize(nPort, pnHeight, pnWidth);
}

}  // namespace ZNT
