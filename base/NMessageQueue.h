#ifndef NOX_NMESSAGEQUEUE_H
#define NOX_NMESSAGEQUEUE_H

#include <cstdint>

#include "NMessage.h"
#include "NOrderedLane.h"
#include "NRefObj.h"

namespace nox {

// A message queue with a thread of its own. Every pushed message is handed to
// HandleMsg on that thread, in the order pushed, one at a time. It is an
// ordered lane (NOrderedLane) that drops when full: the queue's bound is the
// lane's.
//
// A derived class must call Stop in its destructor, before its own members
// go, so that no handler runs on a half-destroyed object.
class NMessageQueue : public virtual NRefObj {
public:
    // `nThreads`: handler threads; one is all the library uses and supports.
    // `nMaxQueued`: most messages waiting at once (0: 1024).
    NMessageQueue(uint32_t nThreads, uint32_t nMaxQueued);
    ~NMessageQueue() override;
    NMessageQueue(const NMessageQueue&) = delete;
    NMessageQueue& operator=(const NMessageQueue&) = delete;

    // Starts the thread; 0, also when it runs already; -1 when it cannot start.
    virtual int Start();
    // Asks the thread to end after the message being handled; does not wait.
    virtual int SignalStop();
    // Ends the thread and waits for it (unless called from a handler); the
    // messages still queued are released unhandled. 0.
    virtual int Stop();
    // Queues the message and keeps a reference to it until it has been
    // handled or dropped. 0; -1 for null, -2 when the queue is not running,
    // -3 when it is full. On a negative result nothing is kept.
    virtual int PushMsg(NMessage* pMsg);
    // Messages waiting (not counting one being handled).
    virtual int QueueSize();

    virtual int HandleMsg(NMessage* pMsg) = 0;
    virtual int HandleUnknownMsg(NMessage* pMsg) = 0;

    // Waits until every message pushed before the call has been handled (or
    // the queue stopped); messages pushed meanwhile do not hold it up. Not
    // from a handler. True when none of them is left queued.
    bool WaitIdle();

protected:
    // Handles one waiting message, if any; true when one was handled. The
    // thread calls it in a loop; tests may call it on a queue not started.
    bool RunOnce();

private:
    NOrderedLane m_lane;  // locks itself
};

}  // namespace nox

#endif  // NOX_NMESSAGEQUEUE_H
