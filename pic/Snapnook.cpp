// The picture engine: construction, collaborators, single captures and the
// catalogue pass-through. Continuous requests and completions are in
// SnapnookWorker.cpp, naming and storing in SnapnookStore.cpp.
#include "pic/CSnapnook.h"

#include <climits>
#include <cstring>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "base/NStr.h"

namespace ZNT {

namespace {

const char kCaptureSingleFunc[] = "ZNT::CSnapnook::CaptureSingle";

}  // namespace

// The function name is passed twice: once as a log field and once as the first format argument.
// Every format must therefore begin with %s, or the remaining arguments shift by one.
#define SNAPNOOK_LOG(level, fmt, ...)                                                        \
    nox::NPrintLog::instance()->Log(__FILE__, __LINE__, kCaptureSingleFunc, "", level, fmt, \
                                    kCaptureSingleFunc, ##__VA_ARGS__)

CSnapnook::CSnapnook() {
    std::memset(m_szFilePath, 0, sizeof(m_szFilePath));
    const uint32_t nTimerID = m_timerMgr.CreateTimer(this);
    m_nTimerID.store(nTimerID);
    m_timerMgr.StartTimer(nTimerID, 1000);

    // Default folder: "<current directory>\Picture\", converted from the
    // system code page to UTF-8. It is created by the file storage on write.
    char szCurDir[512];
    // Zeroed first, because strcat_x needs a terminated string to append to.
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
    // The exchange hands the id to one caller only, so the timer is destroyed once even when
    // Uninit ran before.
    if (nTimerID != nox::NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerID);
}

int CSnapnook::Init(IRenderComponent* pRender, const char* szDBPath, const char* szDBName) {
    if (!pRender) return -1;
    // Each collaborator is loaded once into a local, so the null test and the later call use the
    // same pointer even if Uninit clears the member in between.
    IPicCapture* pPicCapture = m_pPicCapture.load();
    if (!pPicCapture) return -2;
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    // Stored only after all the checks, so a refused Init leaves the previous renderer in place.
    m_pRender.store(pRender);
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
    // StorePicture copies the folder under this same lock and so cannot read a half-written path.
    nox::NMutexGuard lock(&m_mutexCapture);
    return nox::NStr::strcpy_x(m_szFilePath, sizeof(m_szFilePath), szPath);
}

int CSnapnook::SetCaptureParam(int nInterval, int nCount) {
    // A count of 0 would give requests without a picture to report.
    if (nInterval < 1 || nCount < 1) return -1;
    // The values are stored one after the other; the lock lets code that holds it see them change
    // as a pair.
    nox::NMutexGuard lock(&m_mutexCapture);
    m_nInterval.store(nInterval);
    m_nCount.store(nCount);
    return 0;
}

// Returns the bytes to reserve for one picture, or 0 for a negative size, an unknown type or a
// result beyond int. Height comes before width, as in GetVideoSize.
int CSnapnook::GetPicBuffSize(int nType, int nHeight, int nWidth) {
    if (nHeight < 0 || nWidth < 0) return 0;
    // Widened before multiplying, so two large int values cannot overflow.
    const int64_t nArea = static_cast<int64_t>(nWidth) * nHeight;
    if (nArea > INT_MAX) return 0;
    int64_t nSize = 0;
    // For 1920 x 1080 the area is 2073600, which gives 8294454 bytes for type 0, 3110400 for type
    // 1 and 6221824 for type 2.
    switch (nType) {
        case 0: nSize = nArea * 4 + 54; break;
        case 1: nSize = nArea * 3 / 2; break;
        case 2: nSize = nArea * 3 + 1024; break;
        default: return 0;
    }
    return nSize > INT_MAX ? 0 : static_cast<int>(nSize);
}

int CSnapnook::CaptureSingle(ISnapnookListen* pListener, int nPort, int nType) {
    // Index 0 and slot -1 mark a capture outside any request, so IssueCapture skips its slot
    // handling.
    return IssueCapture(pListener, nPort, nType, 0, -1);
}

// Sizes and allocates the buffer, then asks for the capture. The token stays 0 when it fails
// before the capture source is asked, which tells IssueCapture that there is nothing to release.
int CSnapnook::StartCapture(ISnapnookListen* pListener, int nPort, int nType,
                            std::unique_ptr<PicBuffer>* ppBuffer, uint64_t* pnToken) {
    *pnToken = 0;
    IPicCapture* pPicCapture = m_pPicCapture.load();
    if (!pPicCapture || !pListener) return -1;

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
    // An empty picture is refused here for type 1, whose size is then 0; types 0 and 2 still get
    // their fixed 54 and 1024 bytes.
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
        nox::NMutexGuard lock(&m_mutexCapture);
        *pnToken = ++m_nLastToken;
        m_setIssuing.insert(*pnToken);
    }
    // Called after the lock is released, so a completion arriving meanwhile does not have to wait
    // for this call to return.
    const int nSeq = pPicCapture->CapturePicture(nPort, nType, pBuffer->pBuf, pBuffer->nBufSize,
                                                 &pBuffer->nDataLen);
    // Ownership passes to the caller only for a started capture; otherwise the buffer is freed on
    // return.
    if (nSeq >= 0) *ppBuffer = std::move(pBuffer);
    return nSeq;
}

// Starts a capture and, under one lock, files its number so that the completion can be matched.
// Returns that number, or a negative value when the capture failed to start or its number was
// already pending.
int CSnapnook::IssueCapture(ISnapnookListen* pListener, int nPort, int nType, int nIndex,
                            int nSlot) {
    std::unique_ptr<PicBuffer> pBuffer;
    uint64_t nToken = 0;
    int nSeq = StartCapture(pListener, nPort, nType, &pBuffer, &nToken);

    std::vector<Completion> vecReady;
    Report report;
    bool bReport = false;
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        if (nToken != 0) m_setIssuing.erase(nToken);
        // If number 7 is still pending and the new capture also gets 7, the older one keeps its
        // entries, the new buffer is parked as stale and this call returns -1.
        if (nSeq >= 0 && m_mapListener.count(nSeq) != 0) {
            // One buffer and one listener per number: the earlier capture keeps
            // them. This buffer may still be written, so it waits for that
            // number's completion.
            StaleBuffer stale;
            stale.nSeq = nSeq;
            stale.nTick = m_nTicks;
            stale.pBuffer = std::move(pBuffer);
            m_vecStaleBuff.push_back(std::move(stale));
            nSeq = -1;
        }
        // The three maps share the number as key and are filled together, so code holding the lock
        // finds either all the entries or none.
        if (nSeq >= 0) {
            m_mapBuff[nSeq] = std::move(pBuffer);
            m_mapListener[nSeq] = pListener;
            m_mapIssuedTick[nSeq] = m_nTicks;
        }
        if (nIndex > 0) {
            bool bSlot = false;
            {
                // Taken inside m_mutexCapture, so code that needs both must keep this order. The
                // scope ends before RecordResultLocked is called.
                nox::NMutexGuard seqLock(&m_mutexPicSeq);
                auto it = m_mapPicSeq.find(nIndex);
                // When the request is gone or the slot is out of range, bSlot stays false and no
                // failure is counted.
                if (it != m_mapPicSeq.end() && nSlot >= 0 &&
                    nSlot < static_cast<int>(it->second.size())) {
                    it->second[nSlot] = nSeq;
                    bSlot = true;
                }
            }
            // A picture that could not be started counts as a failed one, so
            // the request is still reported once.
            if (bSlot && nSeq < 0)
                bReport = RecordResultLocked(nIndex, false, PicCaptureInfo(1), &report);
        }
        // Comes after the maps and the slot are filled, since a held completion can only be
        // matched once its number is on record.
        if (nToken != 0) ReleaseHeldLocked(nToken, nSeq, &vecReady);
    }
    // Listeners are called with no lock held, so one that starts another capture from its callback
    // does not enter the engine under m_mutexCapture.
    for (Completion& c : vecReady) Deliver(c);
    if (bReport) report.pListener->OnContinuousCapture(report.nIndex, report.nResult, &report.vecInfo);
    return nSeq;
}

int CSnapnook::SavePicture(unsigned char* pData, int nLen, int nType, const char* szFolder,
                           const char* szName, int nCodeFlag) {
    IFileSave* pFileSave = m_pFileSave.load();
    if (!pFileSave) return -1;
    return pFileSave->SavePicture(nType, pData, nLen, szFolder, szName, nCodeFlag);
}

// Only the record is catalogued; the bytes and their length are ignored. A missing file storage
// also gives -1, although it is not called here.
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
    // Reduces the handler's result to 0 or -1, so a result of 3 comes back as 0. The query and
    // update calls pass theirs on unchanged.
    return pDBHandler->DeletePicInfoByID(nID) < 0 ? -1 : 0;
}

int CSnapnook::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                  std::list<std::string>* pDeletedFiles) {
    IDBHandler* pDBHandler = m_pDBHandler.load();
    if (!pDBHandler) return -1;
    return pDBHandler->DeletePicInfoByDev(nDevID, bDelFile, pDeletedFiles) < 0 ? -1 : 0;
}

// Asks the renderer directly, not through the capture source as StartCapture does, so it returns
// -1 until Init has stored one and again after Uninit.
int CSnapnook::GetVideoSize(int nPort, int* pnHeight, int* pnWidth) {
    IRenderComponent* pRender = m_pRender.load();
    if (!pRender) return -1;
    return pRender->GetVideoSize(nPort, pnHeight, pnWidth);
}

// The timer is destroyed before the pointers are cleared, because its callback uses the engine's
// members. The collaborators are only detached, not deleted, and Init then returns -2 until
// SetPicCapture is called again.
int CSnapnook::Uninit() {
    const uint32_t nTimerID = m_nTimerID.exchange(nox::NTimerMgr::kInvalidTimer);
    if (nTimerID != nox::NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(nTimerID);
    m_pPicCapture.store(nullptr);
    m_pFileSave.store(nullptr);
    m_pDBHandler.store(nullptr);
    m_pRender.store(nullptr);
    return 0;
}

int CSnapnook::GetPendingCaptureCount() {
    nox::NMutexGuard lock(&m_mutexCapture);
    // Counts captures by number, single ones and those of requests alike; parked stale buffers are
    // not included.
    return static_cast<int>(m_mapListener.size());
}

int CSnapnook::GetRunningRequestCount() {
    nox::NMutexGuard lock(&m_mutexCapture);
    return static_cast<int>(m_mapCapInfo.size());
}

}  // namespace ZNT
