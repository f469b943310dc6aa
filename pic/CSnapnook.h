#ifndef PICREC_PIC_CSNAPNOOK_H
#define PICREC_PIC_CSNAPNOOK_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IFileSave.h"
#include "IPicCapture.h"
#include "IRenderComponent.h"
#include "ISnapnookListen.h"
#include "base/NMutex.h"
#include "base/NTimerMgr.h"
#include "pic/CaptureRequest.h"
#include "pic/PicBuffer.h"

namespace ZNT {

// The picture engine behind ISnapnookComponent: single captures handed to
// their listener, continuous requests (m_nCount pictures, m_nInterval ticks
// of 1000 ms apart) stored, catalogued and reported once. Reference-counted;
// destroyed with its last reference.
//
// Threads: host threads call every public operation; the engine's timer
// thread issues the later captures of requests and gives up on captures
// whose completion does not come; render component threads deliver
// completions (CaptureCallback). Locks: m_mutexCapture before m_mutexPicSeq;
// m_mutexTick is taken last, alone or under m_mutexCapture; m_mutexNames
// alone.
// No engine lock is held while the render component, a listener, the file
// storage or the catalogue is called.
//
// Collaborators are borrowed. The setters, Init and Uninit are meant for
// times when no capture runs; they are safe to race but not ordered with
// captures in flight.
class CSnapnook : public nox::NTimerHandler {
public:
    CSnapnook();
    // Stops the timer; releases every pending buffer, request, held completion
    // and record. The render component must not call back afterwards.
    ~CSnapnook() override;
    CSnapnook(const CSnapnook&) = delete;
    CSnapnook& operator=(const CSnapnook&) = delete;

    // Timer thread, every 1000 ms: a capture whose completion has not come
    // within kCaptureTimeoutTicks ticks counts as a failed picture (its
    // buffer is released, a later completion is dropped); then advances at
    // most one running request.
    void OnTimer(uint32_t nTimerID) override;

    // Ticks a capture may wait for its completion.
    static constexpr int kCaptureTimeoutTicks = 10;
    // Writes a picture through the file storage; -1 without one, else its
    // result. Any thread; takes no lock.
    virtual int SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                            const char* szName, int nCodeFlag);

    // -1 null render component or no handler, -2 no adapter; else registers
    // CaptureCallback through the adapter and returns the handler's Init.
    int Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName);
    int SetDBHandler(IDBHandler* pDBHandler);
    int SetFileSave(IFileSave* pFileSave);
    int SetPicCapture(IPicCapture* pPicCapture);
    // The picture folder (UTF-8, at most 511 bytes kept); NStr::strcpy_x's result.
    int SetPicturePath(const char* szPath);
    // -1 when either value is below 1 (nothing changes); else 0. Requests
    // already running keep the picture count they started with.
    int SetCaptureParam(int nInterval, int nCount);

    // Starts one capture for `pListener`: its sequence number, or a negative
    // value (nothing recorded). -1 without adapter or listener, when the
    // video size or buffer fails, or when the render component hands out a
    // number that is still pending.
    int CaptureSingle(ISnapnookListen* pListener, int nPort, int nType);
    // Starts a continuous request and takes its first picture at once. The
    // request id (1 to 100); -1 for a null listener or when 100 run.
    int CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType, const char* szDeptID,
                          const char* szDevID, const char* szChnlID, const char* szDevTitle,
                          const char* szChnlTitle, int nStreamType);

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
    // Destroys the timer for good and drops every collaborator; pending
    // captures, requests and records stay. 0.
    int Uninit();

    // The completion callback registered with the render component. -1 for a
    // null record or user pointer (the engine), else 0.
    static int CaptureCallback(int nUnused, CaptureCallbackInfo* pInfo, void* pUser);
    // Handles one completion (nState 2 only). -1 when nothing is pending under
    // `nCbSeq` or a successful completion has no data (its entries stay). A
    // copy of the bytes that cannot be allocated makes a failed picture.
    int HandleCaptureResult(int nCbSeq, CaptureCallbackInfo* pInfo);

    // Buffer capacity for one picture: 0 BMP w*h*4+54, 1 JPEG w*h*3/2,
    // 2 TIFF w*h*3+1024; 0 for another type, a negative size or a result
    // beyond int.
    static int GetPicBuffSize(int nType, int nHeight, int nWidth);

    // For tests and diagnostics: captures waiting for their completion, and
    // continuous requests not yet reported.
    int GetPendingCaptureCount();
    int GetRunningRequestCount();

private:
    // A completion on its way from the render component to its listener.
    struct Completion {
        int nSeq = 0;
        bool bOk = false;  // the render component reported a picture (nError 0)
        CapRetInfo ret;    // ret.pData points into data
        std::unique_ptr<unsigned char[]> data;
        // Filled when it is matched to its pending capture:
        ISnapnookListen* pListener = nullptr;
        std::unique_ptr<PicBuffer> pBuffer;  // released once handled
        int nIndex = -1;                     // request id; -1 for a single capture
        // Held early: the captures in flight when it came. Dropped once
        // each of them has been recorded without its number.
        std::set<uint64_t> setWaitFor;
    };

    // The final report of a request.
    struct Report {
        ISnapnookListen* pListener = nullptr;
        int nIndex = 0;
        int nResult = PIC_CAPTURE_FAILED;
        std::vector<PicCaptureInfo> vecInfo;
    };

    // Takes no lock on entry. `nIndex` 0 and `nSlot` -1 for a single capture.
    int IssueCapture(ISnapnookListen* pListener, int nPort, int nType, int nIndex, int nSlot);
    // Sizes a buffer and calls the render component; logs as CaptureSingle.
    // The sequence number, or negative; `*pnToken` names the capture in
    // flight (0 when the render component was not called).
    int StartCapture(ISnapnookListen* pListener, int nPort, int nType,
                     std::unique_ptr<PicBuffer>* ppBuffer, uint64_t* pnToken);
    // Takes the pending entries of `c.nSeq` and matches it to its request.
    // False when nothing is pending under that number. m_mutexCapture held.
    bool ClaimLocked(Completion& c);
    // Stores (requests) or hands over (single captures) a claimed completion.
    // No lock held.
    void Deliver(Completion& c);
    // Counts one picture of request `nIndex`, stored or not; true when it
    // was the last, with `pReport` filled and the request cleared.
    // m_mutexCapture held.
    bool RecordResultLocked(int nIndex, bool bOk, const PicCaptureInfo& info, Report* pReport);
    // Capture `nToken` was recorded as `nSeq` (negative: not recorded): claims
    // the held completions of that number into `pReady`, drops held ones
    // that no capture in flight can claim. m_mutexCapture held.
    void ReleaseHeldLocked(uint64_t nToken, int nSeq, std::vector<Completion>* pReady);
    void ProcessTick();
    // Counts one tick for the captures waiting for their completion and
    // claims, as failed completions, those that waited kCaptureTimeoutTicks
    // into `pExpired`; releases stale buffers as old. m_mutexCapture held.
    void ExpireCapturesLocked(std::vector<Completion>* pExpired);
    void CaptureNext(int nIndex);
    // Request id of the pending slot holding `nSeq`, which becomes handled;
    // -1 for none. m_mutexCapture held; takes m_mutexPicSeq.
    int FindRequest(int nSeq);
    // m_mutexCapture held; takes m_mutexPicSeq.
    void ClearRequest(int nIndex);
    // The number of picture slots of request `nIndex`, 0 for none.
    // m_mutexCapture held; takes m_mutexPicSeq.
    size_t SlotCount(int nIndex);
    int NextRequestIdLocked();
    // Names, writes and catalogues one picture of request `nIndex`; fills
    // `pCapInfo`. 0 when written and catalogued, else -1. No lock held.
    int StorePicture(int nIndex, CapRetInfo* pCapRet, PicCaptureInfo* pCapInfo);
    // Chooses the file name (without extension) of a picture of type `nType`
    // in `szFolder` from `szBaseName` and claims it in m_setStoringNames
    // (`*pClaim`, to be erased once the picture is catalogued). False when
    // no name is free. Takes m_mutexNames.
    bool ClaimPictureName(const char* szFolder, const char* szBaseName, int nType, char* szOut,
                          int nOutCap, std::string* pClaim);

    // Slot values of m_mapPicSeq that are not pending captures. Failed starts
    // keep their negative number; only numbers of 0 or more are matched.
    static constexpr int kSlotUnfilled = INT32_MIN;
    static constexpr int kSlotHandled = INT32_MIN + 1;

    std::atomic<int> m_nInterval{2};  // ticks between two pictures of a request
    std::atomic<int> m_nCount{3};     // pictures per request, fixed at its start
    std::atomic<IPicCapture*> m_pPicCapture{nullptr};
    std::atomic<IFileSave*> m_pFileSave{nullptr};
    std::atomic<IDBHandler*> m_pDBHandler{nullptr};
    std::atomic<IRenderComponent*> m_pRender{nullptr};

    nox::NMutex m_mutexCapture;
    // guarded by m_mutexCapture:
    std::map<int, std::unique_ptr<PicBuffer>> m_mapBuff;  // by sequence number
    std::map<int, ISnapnookListen*> m_mapListener;        // by sequence number
    std::map<int, uint64_t> m_mapIssuedTick;              // by sequence number
    uint64_t m_nTicks = 0;                                // timer ticks so far
    bool m_bCapturing = false;                            // a request runs
    uint32_t m_nIndex = 0;                                // last request id given
    std::map<int, std::unique_ptr<CaptureRequest>> m_mapCapInfo;  // by request id
    std::map<int, int> m_mapCurIndex;   // captures issued per request
    std::map<int, int> m_mapCapRes;     // 1 while every picture was stored
    std::map<int, std::vector<PicCaptureInfo>> m_mapResInfo;  // in order of completion
    char m_szFilePath[512];             // picture folder, UTF-8
    uint64_t m_nLastToken = 0;
    std::set<uint64_t> m_setIssuing;    // captures between render call and record
    std::list<Completion> m_lstHeld;    // completions that came before their record
    // Buffers of captures refused for a number still pending; the render
    // component may still fill them, so they go with that number's completion,
    // or after kCaptureTimeoutTicks ticks.
    struct StaleBuffer {
        int nSeq = 0;
        uint64_t nTick = 0;  // m_nTicks when it was refused
        std::unique_ptr<PicBuffer> pBuffer;
    };
    std::vector<StaleBuffer> m_vecStaleBuff;

    nox::NMutex m_mutexPicSeq;
    // guarded by m_mutexPicSeq: each request's sequence numbers, one slot per
    // picture, sized at the request's start.
    std::map<int, std::vector<int>> m_mapPicSeq;

    nox::NMutex m_mutexTick;
    // guarded by m_mutexTick: ticks since each request's last capture.
    std::map<int, int> m_mapTick;

    nox::NMutex m_mutexNames;
    // guarded by m_mutexNames: folder and name (CFileSave::JoinPath, without
    // extension) of each picture between its name's choice and its row.
    std::set<std::string> m_setStoringNames;

    nox::NTimerMgr m_timerMgr;
    // Set at construction; cleared by Uninit once the timer is gone.
    std::atomic<uint32_t> m_nTimerID{nox::NTimerMgr::kInvalidTimer};
};

}  // namespace ZNT

#endif  // PICREC_PIC_CSNAPNOOK_H
