// The picture engine's continuous requests, its timer pass and the handling
// of completions from the render component.
//
// A completion may come before IssueCapture has recorded its number: from
// inside CapturePicture or from another thread at once. While a capture is in
// flight (m_setIssuing) such a completion is held in m_lstHeld, with its
// bytes copied, and handed over by the thread that records the number.
// A request is reported once every slot is resolved: completed (stored or
// not), given up after kCaptureTimeoutTicks ticks, or not started.
#include <cstring>
#include <new>

#include "base/NStr.h"
#include "pic/CSnapnook.h"

namespace ZNT {

namespace {

const int kMaxRequests = 100;

}  // namespace

int CSnapnook::NextRequestIdLocked() {
    // Ids run 1 to 100 and wrap; one still running is skipped.
    for (int i = 0; i < kMaxRequests; ++i) {
        if (m_nIndex >= static_cast<uint32_t>(kMaxRequests)) m_nIndex = 0;
        ++m_nIndex;
        const int nId = static_cast<int>(m_nIndex);
        if (m_mapCapInfo.count(nId) == 0) return nId;
    }
    return -1;
}

int CSnapnook::CaptureContinuous(ISnapnookListen* pListener, int nPort, int nType,
                                 const char* szDeptID, const char* szDevID,
                                 const char* szChnlID, const char* szDevTitle,
                                 const char* szChnlTitle, int nStreamType) {
    if (!pListener) return -1;
    std::unique_ptr<CaptureRequest> pRequest(new CaptureRequest);
    pRequest->pListener = pListener;
    pRequest->nPort = nPort;
    pRequest->nType = nType;
    pRequest->nStreamType = nStreamType;
    nox::NStr::CopyText(pRequest->szDeptID, szDeptID);
    nox::NStr::CopyText(pRequest->szDevID, szDevID);
    nox::NStr::CopyText(pRequest->szChnlID, szChnlID);
    nox::NStr::CopyText(pRequest->szDevTitle, szDevTitle);
    nox::NStr::CopyText(pRequest->szChnlTitle, szChnlTitle);

    int nId = -1;
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        nId = NextRequestIdLocked();
        if (nId < 0) return -1;
        m_mapCapInfo[nId] = std::move(pRequest);
        m_bCapturing = true;
        m_mapCurIndex[nId] = 1;
        {
            nox::NMutexGuard seqLock(&m_mutexPicSeq);
            m_mapPicSeq[nId] = std::vector<int>(static_cast<size_t>(m_nCount.load()), kSlotUnfilled);
        }
        // Timing left from an earlier request of this id must not advance
        // this one before its first picture is recorded.
        nox::NMutexGuard tickLock(&m_mutexTick);
        m_mapTick.erase(nId);
    }
    IssueCapture(pListener, nPort, nType, nId, 0);
    {
        nox::NMutexGuard tickLock(&m_mutexTick);
        m_mapTick[nId] = 0;
    }
    return nId;
}

void CSnapnook::OnTimer(uint32_t nTimerID) {
    if (nTimerID != m_nTimerID.load()) return;
    std::vector<Completion> vecExpired;
    bool bCapturing = false;
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        ExpireCapturesLocked(&vecExpired);
        bCapturing = m_bCapturing;
    }
    for (Completion& c : vecExpired) Deliver(c);
    if (bCapturing) ProcessTick();
}

void CSnapnook::ExpireCapturesLocked(std::vector<Completion>* pExpired) {
    ++m_nTicks;
    std::vector<int> vecLate;
    for (const auto& entry : m_mapIssuedTick) {
        if (m_nTicks - entry.second >= static_cast<uint64_t>(kCaptureTimeoutTicks))
            vecLate.push_back(entry.first);
    }
    for (int nSeq : vecLate) {
        // Handled as the render component's report of a failure would be.
        Completion c;
        c.nSeq = nSeq;
        c.ret.nResult = PIC_CAPTURE_FAILED;
        if (ClaimLocked(c)) pExpired->push_back(std::move(c));
    }
    for (auto it = m_vecStaleBuff.begin(); it != m_vecStaleBuff.end();) {
        const bool bOld = m_nTicks - it->nTick >= static_cast<uint64_t>(kCaptureTimeoutTicks);
        it = bOld ? m_vecStaleBuff.erase(it) : it + 1;
    }
}

void CSnapnook::ProcessTick() {
    // At most one request advances per tick; those after it are not counted.
    const int nInterval = m_nInterval.load();
    int nIndex = -1;
    {
        nox::NMutexGuard tickLock(&m_mutexTick);
        for (auto& entry : m_mapTick) {
            if (++entry.second >= nInterval) {
                entry.second = 0;
                nIndex = entry.first;
                break;
            }
        }
    }
    if (nIndex >= 0) CaptureNext(nIndex);
}

void CSnapnook::CaptureNext(int nIndex) {
    ISnapnookListen* pListener = nullptr;
    int nPort = 0;
    int nType = 0;
    int nSlot = 0;
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        auto itCur = m_mapCurIndex.find(nIndex);
        if (itCur == m_mapCurIndex.end()) {
            nox::NMutexGuard tickLock(&m_mutexTick);
            m_mapTick.erase(nIndex);
            return;
        }
        const size_t nSlots = SlotCount(nIndex);
        // The request's own list decides, whatever the count is now.
        if (itCur->second >= static_cast<int>(nSlots)) {
            m_mapCurIndex.erase(itCur);
            nox::NMutexGuard tickLock(&m_mutexTick);
            m_mapTick.erase(nIndex);
            return;
        }
        nSlot = itCur->second++;
        auto itReq = m_mapCapInfo.find(nIndex);
        if (itReq == m_mapCapInfo.end()) return;
        pListener = itReq->second->pListener;
        nPort = itReq->second->nPort;
        nType = itReq->second->nType;
    }
    IssueCapture(pListener, nPort, nType, nIndex, nSlot);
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

    Completion c;
    c.nSeq = nCbSeq;
    if (pInfo->nError == 0) {
        if (!pInfo->pData) return -1;
        c.ret.nResult = PIC_CAPTURE_OK;
        c.ret.nLen = pInfo->nLen;
        c.ret.nType = pInfo->nType;
        // The bytes are valid only during this call: copy them now, also for
        // a completion that has to be held.
        c.bOk = true;
        if (pInfo->nLen > 0 && pInfo->pData[0] != 0) {
            // On the render component's thread, inside its callback: no
            // exception may leave, so a copy that does not fit in memory
            // makes a failed picture.
            c.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(pInfo->nLen)]);
            if (c.data) {
                std::memcpy(c.data.get(), pInfo->pData, static_cast<size_t>(pInfo->nLen));
                c.ret.pData = c.data.get();
            } else {
                c.bOk = false;
                c.ret.nResult = PIC_CAPTURE_FAILED;
                c.ret.nLen = 0;
            }
        }
    } else {
        c.ret.nResult = PIC_CAPTURE_FAILED;
    }

    {
        nox::NMutexGuard lock(&m_mutexCapture);
        if (!ClaimLocked(c)) {
            if (m_setIssuing.empty()) return -1;
            c.setWaitFor = m_setIssuing;
            m_lstHeld.push_back(std::move(c));
            return 0;
        }
    }
    Deliver(c);
    return 0;
}

bool CSnapnook::ClaimLocked(Completion& c) {
    auto itListener = m_mapListener.find(c.nSeq);
    if (itListener == m_mapListener.end()) return false;
    c.pListener = itListener->second;
    m_mapListener.erase(itListener);
    auto itBuff = m_mapBuff.find(c.nSeq);
    if (itBuff != m_mapBuff.end()) {
        c.pBuffer = std::move(itBuff->second);
        m_mapBuff.erase(itBuff);
    }
    m_mapIssuedTick.erase(c.nSeq);
    for (auto it = m_vecStaleBuff.begin(); it != m_vecStaleBuff.end();) {
        it = it->nSeq == c.nSeq ? m_vecStaleBuff.erase(it) : it + 1;
    }
    c.nIndex = FindRequest(c.nSeq);
    return true;
}

void CSnapnook::ReleaseHeldLocked(uint64_t nToken, int nSeq, std::vector<Completion>* pReady) {
    for (auto it = m_lstHeld.begin(); it != m_lstHeld.end();) {
        it->setWaitFor.erase(nToken);
        if (nSeq >= 0 && it->nSeq == nSeq && ClaimLocked(*it)) {
            pReady->push_back(std::move(*it));
            it = m_lstHeld.erase(it);
        } else if (it->setWaitFor.empty()) {
            it = m_lstHeld.erase(it);  // no capture in flight can own it
        } else {
            ++it;
        }
    }
}

void CSnapnook::Deliver(Completion& c) {
    if (!c.pListener) return;
    if (c.nIndex < 0) {
        c.pListener->OnSingleCapture(c.nSeq, &c.ret);
        return;
    }
    PicCaptureInfo capInfo(1);
    bool bOk = c.bOk;
    if (StorePicture(c.nIndex, &c.ret, &capInfo) < 0) bOk = false;
    Report report;
    bool bReport = false;
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        bReport = RecordResultLocked(c.nIndex, bOk, capInfo, &report);
    }
    if (bReport) report.pListener->OnContinuousCapture(report.nIndex, report.nResult, &report.vecInfo);
}

bool CSnapnook::RecordResultLocked(int nIndex, bool bOk, const PicCaptureInfo& info,
                                   Report* pReport) {
    auto itReq = m_mapCapInfo.find(nIndex);
    if (itReq == m_mapCapInfo.end()) return false;
    auto itRes = m_mapCapRes.find(nIndex);
    if (itRes == m_mapCapRes.end()) {
        m_mapCapRes[nIndex] = bOk ? 1 : 0;
    } else {
        itRes->second = (itRes->second != 0 && bOk) ? 1 : 0;
    }
    std::vector<PicCaptureInfo>& vecInfo = m_mapResInfo[nIndex];
    vecInfo.push_back(info);

    if (vecInfo.size() < SlotCount(nIndex)) return false;

    pReport->pListener = itReq->second->pListener;
    pReport->nIndex = nIndex;
    pReport->nResult = m_mapCapRes[nIndex] != 0 ? PIC_CAPTURE_OK : PIC_CAPTURE_FAILED;
    pReport->vecInfo = std::move(vecInfo);
    ClearRequest(nIndex);
    return pReport->pListener != nullptr;
}

int CSnapnook::FindRequest(int nSeq) {
    if (nSeq < 0) return -1;
    nox::NMutexGuard seqLock(&m_mutexPicSeq);
    for (auto& entry : m_mapPicSeq) {
        for (int& nSlotSeq : entry.second) {
            if (nSlotSeq == nSeq) {
                // Handled: a later capture that gets the same number again
                // is not taken for this slot.
                nSlotSeq = kSlotHandled;
                return entry.first;
            }
        }
    }
    return -1;
}

size_t CSnapnook::SlotCount(int nIndex) {
    nox::NMutexGuard seqLock(&m_mutexPicSeq);
    auto itSeq = m_mapPicSeq.find(nIndex);
    return itSeq != m_mapPicSeq.end() ? itSeq->second.size() : 0;
}

void CSnapnook::ClearRequest(int nIndex) {
    m_mapCapInfo.erase(nIndex);
    if (m_mapCapInfo.empty()) m_bCapturing = false;
    {
        nox::NMutexGuard seqLock(&m_mutexPicSeq);
        m_mapPicSeq.erase(nIndex);
    }
    m_mapCapRes.erase(nIndex);
    m_mapResInfo.erase(nIndex);
}

}  // namespace ZNT
