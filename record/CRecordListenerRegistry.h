#ifndef PICREC_RECORD_CRECORDLISTENERREGISTRY_H
#define PICREC_RECORD_CRECORDLISTENERREGISTRY_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "IRecordAccessListen.h"
#include "base/NLock.h"

namespace ZNT {

// The host's listeners of a record component, each with the sessions it
// hears (a user value: the sessions created with it; 0: every session), and
// the delivery of one notice to those that hear it.
//
// No lock is held while a listener runs: a listener may add and remove
// listeners (itself too) and call anything else from its callback. Once
// Remove returns on another thread, the listener gets no further call: it
// waits for a call to that listener in progress. Any thread; the record
// component delivers from its queue's thread only. Two threads that deliver
// at once and each remove, from a callback, the listener the other is
// calling would wait for each other: deliver from one thread.
class CRecordListenerRegistry {
public:
    CRecordListenerRegistry() = default;
    CRecordListenerRegistry(const CRecordListenerRegistry&) = delete;
    CRecordListenerRegistry& operator=(const CRecordListenerRegistry&) = delete;

    // Registers `pListener` for the sessions of `nUserData` (0: all), or
    // gives a registered one that value instead. 0; -1 for null.
    int Add(IRecordAccessListen* pListener, uint64_t nUserData) NOX_EXCLUDES(m_mutex);
    // Takes the listener out and waits for a call to it in progress on
    // another thread (never for the caller's own callback). 0, also for a
    // listener not registered or null.
    int Remove(IRecordAccessListen* pListener) NOX_EXCLUDES(m_mutex);
    // Remove of every listener.
    void Clear() NOX_EXCLUDES(m_mutex);

    // Calls OnRecordStatus / OnRecordResult of every listener that hears
    // the notice's nUserData, one after another, each with a copy of its
    // own. A listener removed or given another value before its turn is
    // skipped; one added during a delivery hears the next notice.
    void DeliverStatus(const RecordStatus& status) NOX_EXCLUDES(m_mutex);
    void DeliverResult(const RecordResult& result) NOX_EXCLUDES(m_mutex);

private:
    // A listener's call in progress and the thread that makes it.
    struct Call {
        IRecordAccessListen* pListener;
        std::thread::id thread;
    };

    // `call(pListener)` for each listener that hears `nUserData`.
    template <class Fn>
    void Deliver(uint64_t nUserData, const Fn& call) NOX_EXCLUDES(m_mutex);
    // A call to `pListener` (null: any) runs on a thread other than this
    // one.
    bool CalledElsewhere(const IRecordAccessListen* pListener) const NOX_REQUIRES(m_mutex);

    nox::NLock m_mutex;
    std::condition_variable m_condCallEnded;  // a call of m_vecCalls returned
    // value 0: every session
    std::map<IRecordAccessListen*, uint64_t> m_mapListener NOX_GUARDED_BY(m_mutex);
    std::vector<Call> m_vecCalls NOX_GUARDED_BY(m_mutex);  // calls in progress
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDLISTENERREGISTRY_H
