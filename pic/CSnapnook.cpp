#include "pic/CSnapnook.h"

#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "base/NStr.h"
#include "pic/CaptureRequest.h"

namespace ZNT {

namespace {

const char kCaptureSingleFunc[] = "ZNT::CSnapnook::CaptureSingle";

}  // namespace

#define SNAPNOOK_LOG(level, fmt, ...)                                                        \
    nox::NPrintLog::instance()->Log(__FILE__, __LINE__, kCaptureSingleFunc, "", level, fmt, \
                                    kCaptureSingleFunc, ##__VA_ARGS__)

CSnapnook::CSnapnook() {
    std::memset(m_szFilePath, 0, sizeof(m_szFilePath));
    const uint32_t nTimerID = m_timerMgr.CreateTimer(this);
    m_nTimerID.store(nTimerID);
    m_timerMgr.StartTimer(nTimerID, 1000);
    m_lane.Start();

    // Default folder: "<current directory>\Picture\", converted from the
    // system code page to UTF-8. It is created by the file storage on write.
    char szCurDir[512];
    std::memset(szCurDir, 0, sizeof(szCurDir));
    nox::NPlatform::Current().GetCurrentDir(szCurDir, sizeof(szCurDir));
    nox::NStr::strcat_x(szCurDir, sizeof(szCurDir), "\\Picture\\");
    nox::NCharsetConv conv(nox::NCharsetConv::CP_UTF8, nox::NCharsetConv::CP_WIDE);
    conv.SetCP(nox::NCharsetConv::CP_SYSTEM, nox::NCharsetConv::CP_UTF8);
    conv.Conv(szCurDir, static_cast<int>(std::strlen(szCurDir)), m_szFilePath, 511);
}

CSnapnook::~CSnapnook() {
    // The timer goes first: its callback uses the members below.
    const uint32_t nTimerID = m_nTimerID.exchange(nox::NTimerMgr::kInvalidTimer);
    if (nTimerID != nox::NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerID);
    // Its jobs use the members below.
    m_lane.Finish();
}

int CSnapnook::Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName) {
    if (!pRender) return -1;
    IPicCapture* pPicCapture = m_pPicCapture.load();
    if (!pPicCapture) return -2;
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    m_pRender.store(pRender);
    m_lane.Start();
    (void)pPicCapture->Init(pRender, &CSnapnook::CaptureCallback, this);
    return pDBHandler->Init(szDBPath, szDBName, nullptr);
}

int CSnapnook::SetDBHandler(IDBHandler* pDBHandler) {
    if (!pDBHandler) return -1;
    m_pDBHandler.store(pDBHandler);
    return 0;
}

int CSnapnook::SetFileSave(IFileSave* pFileSave) {
    if (!pFileSave) return -1;
    m_pFileSave.store(pFileSave);
    return 0;
}

int CSnapnook::SetPicCapture(IPicCapture* pPicCapture) {
    if (!pPicCapture) return -1;
    m_pPicCapture.store(pPicCapture);
    return 0;
}

int CSnapnook::SetPicturePath(const char* szPath) {
    nox::NLockGuard lock(&m_mutexCapture);
    return nox::NStr::strcpy_x(m_szFilePath, sizeof(m_szFilePath), szPath);
}

int CSnapnook::SetCaptureParam(int nInterval, int nCount) {
    // A count of 0 would give requests without a picture to report.
    if (nInterval < 1 || nCount < 1) return -1;
    nox::NLockGuard lock(&m_mutexCapture);
    m_nInterval.store(nInterval);
    m_nCount.store(nCount);
    return 0;
}

int CSnapnook::GetPicBuffSize(int nType, int nHeight, int nWidth) {
    if (nHeight < 0 || nWidth < 0) return 0;
    const int64_t nArea = static_cast<int64_t>(nWidth) * nHeight;
    if (nArea > INT_MAX) return 0;
    int64_t nSize = 0;
    switch (nType) {
        case 0: nSize = nArea * 4 + 54; break;
        case 1: nSize = nArea * 3 / 2; break;
        case 2: nSize = nArea * 3 + 1024; break;
        default: return 0;
    }
    return nSize > INT_MAX ? 0 : static_cast<int>(nSize);
}

int CSnapnook::CaptureSingle(ISnapnookListen* pListener, int nPort, int nType) {
    return IssueCapture(pListener, nPort, nType, 0, -1);
}

int CSnapnook::StartCapture(ISnapnookListen* pListener, int nPort, int nType,
                            std::unique_ptr<PicBuffer>* ppBuffer, uint64_t* pnToken) {
    *pnToken = 0;
    IPicCapture* pPicCapture = m_pPicCapture.load();
    if (!pPicCapture || !pListener) return -1;
    size_t nAbandoned = 0;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        nAbandoned = m_handOver.StaleBytes();
    }
    if (nAbandoned >= kMaxAbandonedBytes) {
        // Buffers the render component has not given back are never freed
        // under it; new ones wait until some come back.
        SNAPNOOK_LOG(nox::NLOG_FAILURE, "%s, buffers not given back hold %llu bytes!",
                     static_cast<unsigned long long>(nAbandoned));
        return -1;
    }

    std::unique_ptr<PicBuffer> pBuffer(new PicBuffer);
    pBuffer->nType = nType;
    int nHeight = 0;
    int nWidth = 0;
    if (pPicCapture->GetVideoSize(nPort, &nHeight, &nWidth) < 0) {
        SNAPNOOK_LOG(nox::NLOG_FAILURE, "%s, GetVideoSize failed!");
        return -1;
    }
    SNAPNOOK_LOG(nox::NLOG_PROGRESS, "%s, picture width: %d, height: %d", nWidth, nHeight);
    const int nSize = GetPicBuffSize(nType, nHeight, nWidth);
    if (nSize <= 0) {
        SNAPNOOK_LOG(nox::NLOG_FAILURE, "%s, GetPicBuffSize failed!");
        return -1;
    }
    SNAPNOOK_LOG(nox::NLOG_PROGRESS, "%s, buf size: %d", nSize);
    if (!pBuffer->MallocBuffer(nSize)) {
        SNAPNOOK_LOG(nox::NLOG_FAILURE, "%s, MallocBuffer failed!");
        return -1;
    }

    {
        // From here until IssueCapture records the number, a completion that
        // finds nothing pending is held instead of dropped.
        nox::NLockGuard lock(&m_mutexCapture);
        *pnToken = m_handOver.BeginIssue();
    }
    const int nSeq = pPicCapture->CapturePicture(nPort, nType, pBuffer->pBuf, pBuffer->nBufSize,
                                                 &pBuffer->nDataLen);
    if (nSeq >= 0) *ppBuffer = std::move(pBuffer);
    return nSeq;
}

int CSnapnook::IssueCapture(ISnapnookListen* pListener, int nPort, int nType, int nIndex,
                            int nSlot) {
    std::unique_ptr<PicBuffer> pBuffer;
    uint64_t nToken = 0;
    int nSeq = StartCapture(pListener, nPort, nType, &pBuffer, &nToken);

    std::vector<CaptureCompletion> vecReady;
    CaptureCompletion notStarted;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        if (nSeq >= 0 && !m_pending.Add(nSeq, pListener, &pBuffer, m_nTicks)) {
            // One buffer and one listener per number: the earlier capture keeps
            // them. This buffer may still be written, so it waits for that
            // number's completion.
            m_handOver.KeepStale(nSeq, std::move(pBuffer));
            nSeq = -1;
        }
        // A picture that could not be started counts as a failed one, so the
        // request is still reported once; it is counted on the lane, in turn
        // with the pictures that came before it.
        if (nIndex > 0 && m_requests.SetSlot(nIndex, nSlot, nSeq) && nSeq < 0) {
            notStarted.SetFailed(nSeq);
            notStarted.pListener = pListener;
            notStarted.nIndex = nIndex;
        }
        if (nToken != 0) {
            // EndIssue runs the claim at once, under the lock held here.
            auto claim = [this](CaptureCompletion& c) NOX_REQUIRES(m_mutexCapture) {
                return ClaimLocked(c);
            };
            m_handOver.EndIssue(nToken, nSeq, claim, &vecReady);
        }
    }
    // Delivered on the lane: the host may hold a lock of its own across this
    // call that its listener takes.
    for (CaptureCompletion& c : vecReady) HandOff(c);
    HandOff(notStarted);
    return nSeq;
}

int CSnapnook::CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType,
                                 const char* szDeptID, const char* szDevID,
                                 const char* szChnlID, const char* szDevTitle,
                                 const char* szChnlTitle, int nStreamType) {
    if (!pListener) return -1;
    CaptureRequest request;
    request.pListener = pListener;
    request.nPort = nPort;
    request.nType = nType;
    request.nStreamType = nStreamType;
    nox::NStr::CopyText(request.szDeptID, szDeptID);
    nox::NStr::CopyText(request.szDevID, szDevID);
    nox::NStr::CopyText(request.szChnlID, szChnlID);
    nox::NStr::CopyText(request.szDevTitle, szDevTitle);
    nox::NStr::CopyText(request.szChnlTitle, szChnlTitle);

    int nId = -1;
    uint64_t nSerial = 0;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        nId = m_requests.Start(request, static_cast<size_t>(m_nCount.load()), &nSerial);
        if (nId < 0) return -1;
    }
    IssueCapture(pListener, nPort, nType, nId, 0);
    {
        // The interval counts from the first picture's start.
        nox::NLockGuard lock(&m_mutexCapture);
        m_requests.StartTiming(nId, nSerial);
    }
    return nId;
}

void CSnapnook::OnTimer(uint32_t nTimerID) {
    if (nTimerID != m_nTimerID.load()) return;
    std::vector<CaptureCompletion> vecExpired;
    int nIndex = -1;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        ++m_nTicks;
        const uint64_t nTimeout = static_cast<uint64_t>(kCaptureTimeoutTicks);
        for (int nSeq : m_pending.Late(m_nTicks, nTimeout)) {
            // Handled as the render component's report of a failure would be.
            CaptureCompletion c;
            c.SetFailed(nSeq);
            if (!ClaimLocked(c)) continue;
            // The render component owns the buffer until it completes the
            // capture: freeing it now would let a late fill write into the heap.
            m_handOver.KeepStale(nSeq, std::move(c.pBuffer));
            vecExpired.push_back(std::move(c));
        }
        // At most one request advances per tick.
        if (m_requests.RunningCount() > 0) nIndex = m_requests.CountTick(m_nInterval.load());
    }
    for (CaptureCompletion& c : vecExpired) HandOff(c);
    if (nIndex >= 0) CaptureNext(nIndex);
}

void CSnapnook::CaptureNext(int nIndex) {
    CaptureRequest request;
    int nSlot = 0;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        if (!m_requests.TakeNextSlot(nIndex, &nSlot)) return;
        const CaptureRequestState* pState = m_requests.Find(nIndex);
        if (!pState) return;
        request = pState->Request();
    }
    IssueCapture(request.pListener, request.nPort, request.nType, nIndex, nSlot);
}

int CSnapnook::CaptureCallback(int, CaptureCallbackInfo* pInfo, void* pUser) {
    if (!pInfo || !pUser) return -1;
    if (pInfo->nEvent != 1) return 0;
    static_cast<CSnapnook*>(pUser)->HandleCaptureResult(pInfo->nSeq, pInfo);
    return 0;
}

int CSnapnook::HandleCaptureResult(int nCbSeq, CaptureCallbackInfo* pInfo) {
    if (!pInfo) return -1;
    if (pInfo->nState != 2) return 0;
    // On the render component's thread, inside its callback: the bytes are
    // copied now, also for a completion that has to be held. Nothing here
    // waits for the catalogue or a listener.
    CaptureCompletion c;
    if (c.CopyFrom(nCbSeq, *pInfo) < 0) return -1;
    c.timeCapture = nox::NPlatform::Current().TimeSeconds();
    {
        nox::NLockGuard lock(&m_mutexCapture);
        const bool bClaimed = ClaimLocked(c);
        // Whichever capture of the number it completes, the render component
        // is done with the buffers it was lent under it.
        m_handOver.ReleaseStale(c.nSeq);
        if (!bClaimed) return m_handOver.Hold(c) ? 0 : -1;
    }
    HandOff(c);
    return 0;
}

bool CSnapnook::ClaimLocked(CaptureCompletion& c) {
    CPendingCaptures::Capture capture;
    if (!m_pending.Claim(c.nSeq, &capture)) return false;
    c.pListener = capture.pListener;
    c.pBuffer = std::move(capture.pBuffer);
    c.nIndex = m_requests.ClaimSlot(c.nSeq);
    if (c.nIndex > 0) {
        // What storing needs, so that it runs without the lock.
        const CaptureRequestState* pState = m_requests.Find(c.nIndex);
        if (pState) c.request = pState->Request();
        nox::NStr::strcpy_x(c.szFolder, sizeof(c.szFolder), m_szFilePath);
    }
    return true;
}

void CSnapnook::HandOff(CaptureCompletion& c) {
    if (!c.pListener) return;
    // The bytes are copied: the render component is done with its buffer.
    c.pBuffer.reset();
    std::shared_ptr<CaptureCompletion> pShared = std::make_shared<CaptureCompletion>(std::move(c));
    const size_t nBytes = pShared->data ? static_cast<size_t>(pShared->ret.nLen) : 0;
    auto job = [this, pShared] { Deliver(*pShared); };
    if (m_lane.Post(job, nBytes)) return;
    // The lane holds as many pictures as it may: this one counts as failed
    // and is reported in its turn, never dropped unseen.
    nox::NPrintLog::instance()->Log(__FILE__, __LINE__, __func__, "", nox::NLOG_FAILURE,
                                    "picture %d of %d bytes not queued: %llu bytes wait to be "
                                    "stored; reported as failed",
                                    pShared->nSeq, pShared->ret.nLen,
                                    static_cast<unsigned long long>(m_lane.QueuedBytes()));
    pShared->data.reset();
    pShared->ret = CapRetInfo();
    pShared->SetFailed(pShared->nSeq);
    m_lane.Post(job, 0);
}

void CSnapnook::Deliver(CaptureCompletion& c) {
    if (c.nIndex < 0) {
        c.pListener->OnSingleCapture(c.nSeq, &c.ret);
        return;
    }
    PicCaptureInfo capInfo(1);
    bool bOk = c.bOk;
    if (m_store.Store(c.request, c.szFolder, c.ret, c.timeCapture, m_pFileSave.load(),
                      m_pDBHandler.load(), &capInfo) < 0)
        bOk = false;
    Report report;
    bool bReport = false;
    {
        nox::NLockGuard lock(&m_mutexCapture);
        bReport = m_requests.RecordResult(c.nIndex, bOk, capInfo, &report);
    }
    if (bReport) report.pListener->OnContinuousCapture(report.nIndex, report.nResult, &report.vecInfo);
}

int CSnapnook::SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                           const char* szName, int nCodeFlag) {
    IFileSave* pFileSave = m_pFileSave.load();
    if (!pFileSave) return -1;
    return pFileSave->SavePicture(nType, pData, nLen, szFolder, szName, nCodeFlag);
}

int CSnapnook::AddPicInfo(unsigned char*, int, PicCaptureInfo* pInfo) {
    if (!pInfo) return -1;
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler || !m_pFileSave.load()) return -1;
    return pDBHandler->AddPicInfo(pInfo);
}

int CSnapnook::QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->QueryPicInfo(pParam, pResult);
}

int CSnapnook::QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->QueryPicInfoByID(nID, pInfo);
}

int CSnapnook::UpdatePicInfo(PicCaptureInfo* pInfo) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->UpdatePicInfo(pInfo);
}

int CSnapnook::DeletePicInfoByID(int nID) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->DeletePicInfoByID(nID) < 0 ? -1 : 0;
}

int CSnapnook::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                  std::list<std::string>* pDeletedFiles) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->DeletePicInfoByDev(nDevID, bDelFile, pDeletedFiles) < 0 ? -1 : 0;
}

int CSnapnook::GetVideoSize(int nPort, int* pnHeight, int* pnWidth) {
    IRenderComponent* pRender = m_pRender.load();
    if (!pRender) return -1;
    return pRender->GetVideoSize(nPort, pnHeight, pnWidth);
}

int CSnapnook::Uninit() {
    const uint32_t nTimerID = m_nTimerID.exchange(nox::NTimerMgr::kInvalidTimer);
    if (nTimerID != nox::NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerID);
    // From here on the render component neither calls back nor fills the
    // buffers it was lent. Cleared at the component, which holds the
    // callback, not through the adapter: the host may have replaced that.
    IRenderComponent* pRender = m_pRender.load();
    if (pRender) (void)pRender->SetCaptureCallback(nullptr, nullptr);
    // What the lane holds is stored with the collaborators still set.
    m_lane.Finish();
    {
        nox::NLockGuard lock(&m_mutexCapture);
        m_handOver.ReleaseAllStale();
    }
    m_pPicCapture.store(nullptr);
    m_pFileSave.store(nullptr);
    m_pDBHandler.store(nullptr);
    m_pRender.store(nullptr);
    return 0;
}

int CSnapnook::GetPendingCaptureCount() {
    nox::NLockGuard lock(&m_mutexCapture);
    return static_cast<int>(m_pending.Count());
}

int CSnapnook::GetAbandonedBufferCount() {
    nox::NLockGuard lock(&m_mutexCapture);
    return static_cast<int>(m_handOver.StaleCount());
}

void CSnapnook::Drain() { m_lane.Drain(); }

int CSnapnook::GetRunningRequestCount() {
    nox::NLockGuard lock(&m_mutexCapture);
    return m_requests.RunningCount();
}

}  // namespace ZNT
