#ifndef PICREC_ISNAPNOOKCOMPONENT_H
#define PICREC_ISNAPNOOKCOMPONENT_H

#include <list>
#include <map>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IFileSave.h"
#include "IPicCapture.h"
#include "IRenderComponent.h"
#include "ISnapnookListen.h"
#include "picrec_export.h"

namespace ZNT {

/// Picture access: snapshots through the host's render component, single ones
/// handed to a listener, continuous ones written to the picture folder,
/// catalogued and reported once. Obtained from CSnapnookImp. The slot order is
/// part of the calling contract. Results: 0 or an id for success, -1 for a
/// missing argument or collaborator and most failures, -2 for a component
/// without capture adapter (Init).
class PICREC_API ISnapnookComponent {
public:
    ISnapnookComponent();
    ISnapnookComponent(const ISnapnookComponent& other);
    ISnapnookComponent& operator=(const ISnapnookComponent& other);  ///< copies nothing
    virtual ~ISnapnookComponent();

    /// Registers the completion callback with `pRender` and opens the
    /// catalogue (the handler's Init). -1 null render component or no handler,
    /// -2 no capture adapter.
    virtual int Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName) = 0;
    virtual int SetDBHandler(IDBHandler* pDBHandler) = 0;
    virtual int SetFileSave(IFileSave* pFileSave) = 0;
    /// The picture folder (UTF-8), used as given; default "<cwd>\Picture\".
    virtual int SetPicturePath(const char* szPath) = 0;
    virtual int SetPicCapture(IPicCapture* pPicCapture) = 0;
    /// Keeps nothing: 0 for a pointer, -1 for null.
    virtual int SetReserved(void* pReserved) = 0;
    /// Ticks (1000 ms) between two pictures of a continuous request (used from
    /// the next tick on) and pictures per request (for requests started
    /// afterwards). -1 when either is below 1; the previous values stay.
    virtual int SetCaptureParam(int nInterval, int nCount) = 0;
    /// One picture for `pListener` (OnSingleCapture, on the component's
    /// delivery thread, never inside this call). The sequence number, or a
    /// negative value when the capture could not be started (also while
    /// buffers the render component has not given back after their capture
    /// was given up hold 64 MiB or more).
    virtual int CaptureSingle(ISnapnookListen* pListener, int nPort, int nType) = 0;
    /// A series of pictures, stored, catalogued and reported once
    /// (OnContinuousCapture, on the component's delivery thread, never inside
    /// this call). The request id (1 to 100); -1 for a null listener or when
    /// 100 requests run. Texts may be null.
    virtual int CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType,
                                  const char* szDeptID, const char* szDevID,
                                  const char* szChnlID, const char* szDevTitle,
                                  const char* szChnlTitle, int nStreamType) = 0;
    virtual int SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                            const char* szName, int nCodeFlag) = 0;
    virtual int AddPicInfo(unsigned char* pData, int nLen, PicCaptureInfo* pInfo) = 0;
    virtual int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) = 0;
    virtual int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) = 0;
    virtual int UpdatePicInfo(PicCaptureInfo* pInfo) = 0;
    /// 0, or -1 when the handler fails.
    virtual int DeletePicInfoByID(int nID) = 0;
    /// 0, or -1 when the handler fails.
    virtual int DeletePicInfoByDev(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles) = 0;
    /// Ends the timer for good, clears the completion callback at the render
    /// component given to Init (so it must still be alive), waits until every
    /// picture already completed is stored and its listener told, releases
    /// the buffers of captures given up and drops every collaborator. 0. Not
    /// from a listener (it does not wait there).
    virtual int Uninit() = 0;
    /// The render component's video size of `nPort`; -1 before Init.
    virtual int GetVideoSize(int nPort, int* pnHeight, int* pnWidth) = 0;
};

}  // namespace ZNT

#endif  // PICREC_ISNAPNOOKCOMPONENT_H
