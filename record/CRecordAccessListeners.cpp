// Listener registration, session reports and their delivery as notices.

#include <utility>
#include <vector>

#include "record/CRecordAccess.h"
#include "record/RecordMessages.h"

namespace ZNT {

using nox::NMutexGuard;
using nox::NRefPtr;

namespace {
// One listener to call for a notice. A local type keeps the container's
// code out of the library's exported symbols.
struct Delivery {
    IRecordAccessListen* pListener;
};
}  // namespace

int CRecordAccess::AddListener(IRecordAccessListen* pListener, uint64_t nUserData) {
    if (!pListener) return -1;
    NMutexGuard guard(&m_mutexListener);
    m_mapListener[pListener] = nUserData;
    return 0;
}

int CRecordAccess::RemoveListener(IRecordAccessListen* pListener) {
    // Waits for a delivery in progress: the lock is held for a whole notice.
    NMutexGuard guard(&m_mutexListener);
    m_mapListener.erase(pListener);
    return 0;
}

void CRecordAccess::ClearListeners() {
    NMutexGuard guard(&m_mutexListener);
    m_mapListener.clear();
}

int CRecordAccess::EnableStatusReport(uint32_t nSessionID) {
    m_pSessionMgr->SetStatusReport(nSessionID, true);
    return 0;
}

int CRecordAccess::DisableStatusReport(uint32_t nSessionID) {
    m_pSessionMgr->SetStatusReport(nSessionID, false);
    return 0;
}

int CRecordAccess::GetRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) {
    return m_pSessionMgr->GetSessionStatus(nSessionID, pRecordStatus);
}

int CRecordAccess::OnRecordStatus(uint32_t, RecordStatus* pRecordStatus) {
    if (!pRecordStatus) return -1;
    NRefPtr<RecordNoticeMsg> pMsg = new RecordNoticeMsg(MSG_RECORD_NOTICE, RECORD_NOTICE_STATUS);
    pMsg->nSessionID = pRecordStatus->nSessionID;
    pMsg->nStreamID = pRecordStatus->nStreamID;
    pMsg->nRecordSeconds = pRecordStatus->nRecordSeconds;
    pMsg->nRecordSize = pRecordStatus->nRecordSize;
    pMsg->nUserData = pRecordStatus->nUserData;
    return PushMsg(pMsg.get());
}

int CRecordAccess::OnRecordResult(uint32_t, RecordResult* pRecordResult) {
    if (!pRecordResult) return -1;
    // A result type no listener could tell from a status.
    if (pRecordResult->nResultType > static_cast<uint32_t>(RECORD_RESULT_NO_FILE)) return -1;
    NRefPtr<RecordNoticeMsg> pMsg =
        new RecordNoticeMsg(MSG_RECORD_NOTICE, static_cast<int>(pRecordResult->nResultType));
    pMsg->nSessionID = pRecordResult->nSessionID;
    pMsg->nStreamID = pRecordResult->nStreamID;
    pMsg->nUserData = pRecordResult->nUserData;
    pMsg->nResultType = pRecordResult->nResultType;
    return PushMsg(pMsg.get());
}

void CRecordAccess::OnRecordNotice(nox::NMessage* pMsg) {
    const RecordNoticeMsg* pNotice = static_cast<const RecordNoticeMsg*>(pMsg);
    const bool bResult = pNotice->subStatusType >= RECORD_RESULT_TIME_LIMIT &&
                         pNotice->subStatusType <= RECORD_RESULT_NO_FILE;
    const bool bStatus = pNotice->subStatusType == RECORD_NOTICE_STATUS;
    if (!bResult && !bStatus) return;

    // Held for the whole notice: once RemoveListener returns on another
    // thread, the listener gets no further call.
    NMutexGuard guard(&m_mutexListener);
    auto matches = [pNotice](uint64_t nFilter) {
        return nFilter == 0 || nFilter == pNotice->nUserData;
    };
    // A listener may add or remove listeners from inside its callback (the
    // lock is re-entrant): walk a copy, and skip an entry removed or given
    // another value since.
    std::vector<Delivery> vecTargets;
    for (const auto& entry : m_mapListener) {
        if (matches(entry.second)) vecTargets.push_back(Delivery{entry.first});
    }
    for (const Delivery& target : vecTargets) {
        IRecordAccessListen* pListener = target.pListener;
        auto it = m_mapListener.find(pListener);
        if (it == m_mapListener.end() || !matches(it->second)) continue;
        if (bResult) {
            RecordResult recordResult{};
            recordResult.nSessionID = pNotice->nSessionID;
            recordResult.nStreamID = pNotice->nStreamID;
            recordResult.nUserData = pNotice->nUserData;
            recordResult.nResultType = pNotice->nResultType;
            pListener->OnRecordResult(recordResult.nSessionID, &recordResult);
        } else {
            RecordStatus recordStatus{};
            recordStatus.nSessionID = pNotice->nSessionID;
            recordStatus.nStreamID = pNotice->nStreamID;
            recordStatus.nRecordSeconds = pNotice->nRecordSeconds;
            recordStatus.nRecordSize = pNotice->nRecordSize;
            recordStatus.nUserData = pNotice->nUserData;
            pListener->OnRecordStatus(recordStatus.nSessionID, &recordStatus);
        }
    }
}

}  // namespace ZNT
