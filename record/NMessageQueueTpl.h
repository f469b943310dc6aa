#ifndef PICREC_RECORD_NMESSAGEQUEUETPL_H
#define PICREC_RECORD_NMESSAGEQUEUETPL_H

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

#include "base/NMessage.h"
#include "base/NMessageQueue.h"

namespace ZNT {

// A message queue that dispatches each message, on the queue's thread, to
// the member function of its owner `T` registered for the message's type.
// `T` derives from NMessageQueueTpl<T>.
template <class T>
class NMessageQueueTpl : public nox::NMessageQueue {
public:
    // The handler treats the message as the class its type code names.
    typedef void (T::*MsgHandler)(nox::NMessage* pMsg);

    NMessageQueueTpl(uint32_t nThreads, uint32_t nMaxQueued)
        : nox::NMessageQueue(nThreads, nMaxQueued) {}

    // Replaces any handler of `nType`. Only before Start: the table is read
    // by the queue's thread without a lock.
    void RegisterMsgHandler(int nType, MsgHandler pfnHandler) {
        m_mapHandler[nType] = pfnHandler;
    }

    int HandleMsg(nox::NMessage* pMsg) override {
        // Saved and restored: a handler may handle further messages itself.
        const std::thread::id idOuter =
            m_idHandler.exchange(std::this_thread::get_id(), std::memory_order_relaxed);
        auto it = m_mapHandler.find(pMsg->GetType());
        if (it == m_mapHandler.end()) {
            HandleUnknownMsg(pMsg);
        } else {
            (static_cast<T*>(this)->*(it->second))(pMsg);
        }
        m_idHandler.store(idOuter, std::memory_order_relaxed);
        return 0;
    }

    int HandleUnknownMsg(nox::NMessage*) override { return 0; }

protected:
    // True while called from inside a handler.
    bool IsHandlerThread() const {
        return m_idHandler.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::map<int, MsgHandler> m_mapHandler;  // constant once the queue runs
    std::atomic<std::thread::id> m_idHandler{};
};

}  // namespace ZNT

#endif  // PICREC_RECORD_NMESSAGEQUEUETPL_H
