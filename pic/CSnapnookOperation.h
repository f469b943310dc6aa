#ifndef PICREC_PIC_CSNAPNOOKOPERATION_H
#define PICREC_PIC_CSNAPNOOKOPERATION_H

#include "ISnapnookComponent.h"
#include "base/NRefPtr.h"
#include "pic/CSnapnook.h"

namespace ZNT {

// The picture component: each slot forwards to the engine, which it holds
// through a counted handle. Slots run on the caller's thread.
class CSnapnookOperation : public ISnapnookComponent {
public:
    // Creates the engine (its timer starts).
    CSnapnookOperation();
    // Drops the handle; the engine goes with its last reference.
    ~CSnapnookOperation() override;
    CSnapnookOperation(const CSnapnookOperation&) = delete;
    CSnapnookOperation& operator=(const CSnapnookOperation&) = delete;

    int Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName) override;
    int SetDBHandler(IDBHandler* pDBHandler) override;
    int SetFileSave(IFileSave* pFileSave) override;
    int SetPicturePath(const char* szPath) override;
    int SetPicCapture(IPicCapture* pPicCapture) override;
    int SetReserved(void* pReserved) override;
    int SetCaptureParam(int nInterval, int nCount) override;
    int CaptureSingle(ISnapnookListen* pListener, int nPort, int nType) override;
    int CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType, const char* szDeptID,
                          const char* szDevID, const char* szChnlID, const char* szDevTitle,
                          const char* szChnlTitle, int nStreamType) override;
    int SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                    const char* szName, int nCodeFlag) override;
    int AddPicInfo(unsigned char* pData, int nLen, PicCaptureInfo* pInfo) override;
    int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) override;
    int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) override;
    int UpdatePicInfo(PicCaptureInfo* pInfo) override;
    int DeletePicInfoByID(int nID) override;
    int DeletePicInfoByDev(int nDevID, bool bDelFile,
                           std::list<std::string>* pDeletedFiles) override;
    int Uninit() override;
    int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) override;

private:
    nox::NRefPtr<CSnapnook> m_pSnapnook;  // constant after construction
};

}  // namespace ZNT

#endif  // PICREC_PIC_CSNAPNOOKOPERATION_H
