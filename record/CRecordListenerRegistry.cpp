/*
 * Maps each listener to a filter value and calls the matching ones for a notice with m_mutex
 * released. Deliver notes each call in m_vecCalls before it unlocks and takes the note out once it
 * has the lock again. Remove and Clear first erase from the map, then wait on m_condCallEnded
 * until no matching note of another thread is left.
 */
#include "record/CRecordListenerRegistry.h"

#include <algorithm>

namespace ZNT {

namespace {

// A listener to call for a notice. A local type keeps the container's code
// out of the library's exported symbols.
struct Target {
    IRecordAccessListen* pListener;
};

// A filter of 7 passes notices of 7 only; a notice whose value is 0 reaches just the listeners
// registered with 0.
bool Hears(uint64_t nFilter, uint64_t nUserData) {
    return nFilter == 0 || nFilter == nUserData;
}

}  // namespace

int CRecordListenerRegistry::Add(IRecordAccessListen* pListener, uint64_t nUserData) {
    if (!pListener) return -1;
    nox::NLockGuard lock(&m_mutex);
    m_mapListener[pListener] = nUserData;
    return 0;
}

int CRecordListenerRegistry::Remove(IRecordAccessListen* pListener) {
    nox::NLockGuard lock(&m_mutex);
    // Erased before the wait, which gives up the lock: Deliver looks each listener up again, so no
    // new call starts unless it is added again.
    m_mapListener.erase(pListener);
    // CalledElsewhere reads null as any listener, so without this return a null argument would
    // wait for unrelated calls.
    if (!pListener) return 0;
    while (CalledElsewhere(pListener)) m_condCallEnded.wait(lock.Native());
    return 0;
}

void CRecordListenerRegistry::Clear() {
    nox::NLockGuard lock(&m_mutex);
    m_mapListener.clear();
    while (CalledElsewhere(nullptr)) m_condCallEnded.wait(lock.Native());
}

bool CRecordListenerRegistry::CalledElsewhere(const IRecordAccessListen* pListener) const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(m_vecCalls.begin(), m_vecCalls.end(), [&](const Call& call) {
        return call.thread != self && (!pListener || call.pListener == pListener);
    });
}

template <class Fn>
void CRecordListenerRegistry::Deliver(uint64_t nUserData, const Fn& call) {
    const std::thread::id self = std::this_thread::get_id();
    // A copy, since a callback that removes its own listener would leave a loop over the map with
    // a dead iterator.
    std::vector<Target> vecTargets;
    nox::NLockGuard lock(&m_mutex);
    for (const auto& entry : m_mapListener) {
        if (Hears(entry.second, nUserData)) vecTargets.push_back(Target{entry.first});
    }
    for (const Target& target : vecTargets) {
        IRecordAccessListen* pListener = target.pListener;
        // Skipped when removed or given another value since the delivery began.
        auto it = m_mapListener.find(pListener);
        if (it == m_mapListener.end() || !Hears(it->second, nUserData)) continue;
        // Noted under the same hold of the lock as the lookup, so a Remove on another thread
        // either prevents the call or finds it to wait for.
        m_vecCalls.push_back(Call{pListener, self});
        lock.Unlock();
        call(pListener);
        lock.Lock();
        // This thread's latest call to it: a callback may deliver too.
        for (auto itCall = m_vecCalls.end(); itCall != m_vecCalls.begin();) {
            --itCall;
            if (itCall->pListener == pListener && itCall->thread == self) {
                // One note only: if a callback delivered to the same listener again, the outer
                // call still runs and its note must stay for Remove to see.
                m_vecCalls.erase(itCall);
                break;
            }
        }
        m_condCallEnded.notify_all();
    }
}

void CRecordListenerRegistry::DeliverStatus(const RecordStatus& status) {
    Deliver(status.nUserData, [&status](IRecordAccessListen* pListener) {
        RecordStatus copy = status;
        pListener->OnRecordStatus(copy.nSessionID, &copy);
    });
}

void CRecordListenerRegistry::DeliverResult(const RecordResult& result) {
    Deliver(result.nUserData, [&result](IRecordAccessListen* pListener) {
        RecordResult copy = result;
        pListener->OnRecordResult(copy.nSessionID, &copy);
    });
}

}  // namespace ZNT
