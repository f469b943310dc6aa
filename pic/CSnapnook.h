#ifndef PICREC_PIC_CSNAPNOOK_H
#define PICREC_PIC_CSNAPNOOK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IFileSave.h"
#include "IPicCapture.h"
#include "IRenderComponent.h"
#include "ISnapnookListen.h"
#include "base/NLock.h"
#include "base/NTimerMgr.h"
#include "pic/CCaptureRequestTable.h"
#include "pic/CCompletionHandOver.h"
#include "pic/CPendingCaptures.h"
#include "pic/CPictureLane.h"
#include "pic/CPictureStore.h"
#include "pic/CaptureCompletion.h"
#include "pic/CaptureRequestState.h"
#include "pic/PicBuffer.h"

namespace ZNT {

// The picture engine behind ISnapnookComponent: single captures handed to
// their listener, continuous requests (m_nCount pictures, m_nInterval ticks
// of 1000 ms apart) stored, catalogued and reported once. Reference-counted;
// destroyed with its last reference.
//
// Its parts: the captures waiting for a completion (CPendingCaptures), the
// running requests (CCaptureRequestTable, one CaptureRequestState each), the
// completions that come before their capture is recorded and the buffers of
// refused or given-up captures (CCompletionHandOver), the naming, writing
// and cataloguing of request pictures (CPictureStore), and the lane that
// stores and delivers them (CPictureLane). A completion is matched under
// m_mutexCapture with everything its delivery needs copied, then posted to
// the lane, which stores it with no engine lock and counts it for its
// request under m_mutexCapture again.
//
// Threads: host threads call every public operation; the engine's timer
// thread issues the later captures of requests and gives up on captures
// whose completion does not come; render component threads deliver
// completions (CaptureCallback), which only copy, match and post. The lane's
// thread alone writes pictures, adds their rows and calls listeners, one at
// a time in the order the results came, so no capture call and no render
// callback ever waits for the catalogue or runs a listener. No engine lock
// is held while the render component, a listener, the file storage or the
// catalogue is called. Lock order: docs/design.md, "Threads and locks".
//
// Memory: the lane holds at most CPictureLane::kDefaultMaxQueuedBytes of
// picture copies (past it a picture counts as failed and is reported so);
// buffers the render component may still fill after their capture was
// given up are kept until their completion comes or Uninit, and while they
// hold kMaxAbandonedBytes or more no new capture starts.
//
// Collaborators are borrowed. The setters, Init and Uninit are meant for
// times when no capture runs; they are safe to race but not ordered with
// captures in flight.
class CSnapnook : public nox::NTimerHandler {
public:
    CSnapnook();
    // Stops the timer, lets the lane store and deliver what it holds, then
    // releases every pending buffer, request, held completion and record.
    // The render component must not call back afterwards. Not from a
    // listener.
    ~CSnapnook() override;
    CSnapnook(const CSnapnook&) = delete;
    CSnapnook& operator=(const CSnapnook&) = delete;

    // Timer thread, every 1000 ms: a capture whose completion has not come
    // within kCaptureTimeoutTicks ticks counts as a failed picture (its
    // buffer stays lent until a later completion, which is dropped, or
    // Uninit); then advances at most one running request.
    void OnTimer(uint32_t nTimerID) override NOX_EXCLUDES(m_mutexCapture);

    // Ticks a capture may wait for its completion.
    static constexpr int kCaptureTimeoutTicks = 10;
    // Bytes the buffers of given-up and refused captures may hold before
    // new captures are refused.
    static constexpr size_t kMaxAbandonedBytes = size_t(64) << 20;
    // Writes a picture through the file storage; -1 without one, else its
    // result. Any thread; takes no lock.
    int SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                    const char* szName, int nCodeFlag);

    // -1 null render component or no handler, -2 no adapter; else registers
    // CaptureCallback through the adapter, starts the lane again after an
    // Uninit and returns the handler's Init.
    int Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName);
    int SetDBHandler(IDBHandler* pDBHandler);
    int SetFileSave(IFileSave* pFileSave);
    int SetPicCapture(IPicCapture* pPicCapture);
    // The picture folder (UTF-8, at most 511 bytes kept); NStr::strcpy_x's result.
    int SetPicturePath(const char* szPath) NOX_EXCLUDES(m_mutexCapture);
    // -1 when either value is below 1 (nothing changes); else 0. Requests
    // already running keep the picture count they started with.
    int SetCaptureParam(int nInterval, int nCount) NOX_EXCLUDES(m_mutexCapture);

    // Starts one capture for `pListener`: its sequence number, or a negative
    // value (nothing recorded). -1 without adapter or listener, while
    // abandoned buffers hold kMaxAbandonedBytes, when the video size or
    // buffer fails, or when the render component hands out a number that is
    // still pending. The listener is called later on the lane, also for a
    // completion that came before this returned.
    int CaptureSingle(ISnapnookListen* pListener, int nPort, int nType)
        NOX_EXCLUDES(m_mutexCapture);
    // Starts a continuous request and takes its first picture at once. The
    // request id (1 to 100); -1 for a null listener or when 100 run. Its
    // report comes on the lane, also when its only picture cannot start.
    int CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType, const char* szDeptID,
                          const char* szDevID, const char* szChnlID, const char* szDevTitle,
                          const char* szChnlTitle, int nStreamType) NOX_EXCLUDES(m_mutexCapture);

    // -1 for null `pInfo`, no handler or no file storage; else the handler's
    // AddPicInfo. `pData` and `nLen` are not read.
    int AddPicInfo(unsigned char* pData, int nLen, PicCaptureInfo* pInfo);
    int QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult);
    int QueryPicInfoByID(int nID, PicCaptureInfo* pInfo);
    int UpdatePicInfo(PicCaptureInfo* pInfo);
    // 0, or -1 without handler or when its result is negative.
    int DeletePicInfoByID(int nID);
    int DeletePicInfoByDev(int nDevID, bool bDelFile, std::list<std::string>* pDeletedFiles);
    // The render component's video size (bypassing the adapter); -1 before Init.
    int GetVideoSize(int nPort, int* pnHeight, int* pnWidth);
    // Destroys the timer for good, clears the completion callback at the
    // render component itself (which must still be alive), waits until the
    // lane has stored and delivered what it holds, releases the buffers of
    // given-up and refused captures and drops every collaborator; pending
    // captures, requests and records stay. 0. From a listener it does not
    // wait.
    int Uninit() NOX_EXCLUDES(m_mutexCapture);
    // Returns once every result posted to the lane before the call is stored
    // and delivered. At once from a listener.
    void Drain() NOX_EXCLUDES(m_mutexCapture);

    // The completion callback registered with the render component. -1 for a
    // null record or user pointer (the engine), else 0.
    static int CaptureCallback(int nUnused, CaptureCallbackInfo* pInfo, void* pUser);
    // Handles one completion (nState 2 only): copies it, matches it and posts
    // it to the lane; never waits for the catalogue or a listener. -1 when
    // nothing is pending under `nCbSeq` or a successful completion has no
    // data (its entries stay). A copy of the bytes that cannot be allocated
    // makes a failed picture. Any buffer kept under `nCbSeq` is released.
    int HandleCaptureResult(int nCbSeq, CaptureCallbackInfo* pInfo) NOX_EXCLUDES(m_mutexCapture);

    // Buffer capacity for one picture: 0 BMP w*h*4+54, 1 JPEG w*h*3/2,
    // 2 TIFF w*h*3+1024; 0 for another type, a negative size or a result
    // beyond int.
    static int GetPicBuffSize(int nType, int nHeight, int nWidth);

    // For tests and diagnostics: captures waiting for their completion,
    // continuous requests not yet reported, and buffers still lent to the
    // render component for captures given up or refused.
    int GetPendingCaptureCount() NOX_EXCLUDES(m_mutexCapture);
    int GetRunningRequestCount() NOX_EXCLUDES(m_mutexCapture);
    int GetAbandonedBufferCount() NOX_EXCLUDES(m_mutexCapture);

private:
    using Report = CaptureRequestState::Report;

    // `nIndex` 0 and `nSlot` -1 for a single capture.
    int IssueCapture(ISnapnookListen* pListener, int nPort, int nType, int nIndex, int nSlot)
        NOX_EXCLUDES(m_mutexCapture);
    // Sizes a buffer and calls the render component; logs as CaptureSingle.
    // The sequence number, or negative; `*pnToken` names the capture in
    // flight (0 when the render component was not called). Takes
    // m_mutexCapture, not held while the render component is called.
    int StartCapture(ISnapnookListen* pListener, int nPort, int nType,
                     std::unique_ptr<PicBuffer>* ppBuffer, uint64_t* pnToken)
        NOX_EXCLUDES(m_mutexCapture);
    // Takes the pending capture of `c.nSeq` and matches it to its request,
    // copying what its delivery needs. False when nothing is pending under
    // that number.
    bool ClaimLocked(CaptureCompletion& c) NOX_REQUIRES(m_mutexCapture);
    // Posts a claimed completion to the lane; one the lane's bound refuses
    // goes as a failed picture.
    void HandOff(CaptureCompletion& c) NOX_EXCLUDES(m_mutexCapture);
    // On the lane: stores (requests) or hands over (single captures) a
    // claimed completion. Takes m_mutexCapture to count a request's picture.
    void Deliver(CaptureCompletion& c) NOX_EXCLUDES(m_mutexCapture);
    // Issues the next picture of request `nIndex`, if it has one left.
    void CaptureNext(int nIndex) NOX_EXCLUDES(m_mutexCapture);

    std::atomic<int> m_nInterval{2};  // ticks between two pictures of a request
    std::atomic<int> m_nCount{3};     // pictures per request, fixed at its start
    std::atomic<IPicCapture*> m_pPicCapture{nullptr};
    std::atomic<IFileSave*> m_pFileSave{nullptr};
    std::atomic<IDBHandler*> m_pDBHandler{nullptr};
    std::atomic<IRenderComponent*> m_pRender{nullptr};

    nox::NLock m_mutexCapture;
    CPendingCaptures m_pending NOX_GUARDED_BY(m_mutexCapture);
    CCaptureRequestTable m_requests NOX_GUARDED_BY(m_mutexCapture);
    CCompletionHandOver m_handOver NOX_GUARDED_BY(m_mutexCapture);
    uint64_t m_nTicks NOX_GUARDED_BY(m_mutexCapture) = 0;  // timer ticks so far
    char m_szFilePath[512] NOX_GUARDED_BY(m_mutexCapture);  // picture folder, UTF-8

    // Locks for itself; called with no engine lock held.
    CPictureStore m_store;
    // Locks for itself; Post is called with no engine lock held.
    CPictureLane m_lane;

    nox::NTimerMgr m_timerMgr;
    // Set at construction; cleared by Uninit once the timer is gone.
    std::atomic<uint32_t> m_nTimerID{nox::NTimerMgr::kInvalidTimer};
};

}  // namespace ZNT

#endif  // PICREC_PIC_CSNAPNOOK_H
