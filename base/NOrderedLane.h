#ifndef NOX_NORDEREDLANE_H
#define NOX_NORDEREDLANE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NLock.h"
#include "NMessage.h"
#include "NTimerMgr.h"

namespace nox {

class NTicker;

// An ordered lane: counted messages posted to it are handed to its handler
// in the order posted, in passes of up to nMaxGroup messages, on the lane's
// own thread (or on a thread that steps it with RunOnce), with no lock
// held. Each message has a key and a number (1, 2, ... in the order
// posted); the barrier waits for the messages up to a number.
//
// Two policies:
//   kDropWhenFull   bounded: a post is refused while nMaxQueued messages
//                   wait, or while the lane does not run; a message is done
//                   once a pass has handed it over, whatever the handler
//                   returns. Passes may nest: a handler may step the lane.
//   kKeepAndRetry   unbounded: every post is kept, running or not; a message
//                   is done when the handler says so. One refused holds up
//                   the later messages of its key, and a pass refused whole
//                   holds up every message, until the next tick of the
//                   ticker (joined only while messages are queued after a
//                   refusal) or Retry. One pass at a time.
//
// The thread is started by Start and joined by Stop or the destructor,
// never detached. m_lock is a leaf: no other lock is taken under it, and no
// handler or hook runs with it held.
class NOrderedLane {
public:
    enum class Policy { kDropWhenFull, kKeepAndRetry };

    // The messages of a pass, oldest first (several of one key in their
    // order). Sets `(*pResults)[i]` (sized to the pass, all 0): 0 done;
    // negative refused; positive not tried (held as well). Returns 0 when the
    // results stand, negative when nothing was done. kDropWhenFull ignores
    // both.
    typedef std::function<int(const std::vector<NMessage*>&, std::vector<int>*)> Handler;
    // After each pass of the lane's own thread that took messages off.
    typedef std::function<void()> Drained;

    // What changed for a message, or for a pass refused whole, in a pass of
    // a kKeepAndRetry lane: its first refusal, or the pass that took it
    // after refusals. Told once, so the owner logs a change once, not once
    // per retry.
    struct Note {
        int nType;           // the message's type; of a whole pass, its first's
        std::string strKey;  // the message's key; empty for a whole pass
        size_t nGroup;       // 0 for a message; the size of a whole pass
        int nResult;         // negative: the first refusal's result; 0: taken
        uint32_t nRefusals;  // taken: the refusals before
    };
    // Called on the passing thread after the pass with its notes, before
    // the messages taken count as done (a waiter that returns finds what
    // the hook did).
    typedef std::function<void(const std::vector<Note>&)> Noted;

    struct Config {
        Policy ePolicy = Policy::kDropWhenFull;
        size_t nMaxQueued = 1024;  // kDropWhenFull: most messages waiting (0: 1024)
        size_t nMaxGroup = 1;      // most messages in one pass (0: 1)
        Handler handler;
        Drained drained;             // may be empty
        Noted noted;                 // kKeepAndRetry; may be empty
        NTicker* pTicker = nullptr;  // kKeepAndRetry: the retry ticks (not owned; outlives
                                     // the lane); null: Retry only
    };

    // `config` is constant from here on. The thread does not run until Start.
    explicit NOrderedLane(Config config);
    // Stop, then every message left is released unhandled. Not from the
    // lane's thread nor from inside a pass.
    ~NOrderedLane();
    NOrderedLane(const NOrderedLane&) = delete;
    NOrderedLane& operator=(const NOrderedLane&) = delete;

    // Starts the thread: 0, also when it runs already; -1 when none can be
    // made, or from the thread of a lane stopped from inside a pass.
    int Start() NOX_EXCLUDES(m_lock);
    // Asks the thread to end after the pass in progress; does not wait.
    void SignalStop() NOX_EXCLUDES(m_lock);
    // Ends the thread and waits for it (unless called from it); the
    // messages waiting (not in a pass) are released unhandled and count as
    // done. The number released.
    size_t Stop() NOX_EXCLUDES(m_lock);

    // Queues `pMsg` under `strKey`, keeping a reference until it is done
    // or released. 0, with its number in `*pnSeq` when given; -1 null; -2
    // the lane does not run, -3 it is full (kDropWhenFull only). On a
    // negative result nothing is kept.
    int Post(NMessage* pMsg, const std::string& strKey, uint64_t* pnSeq = nullptr)
        NOX_EXCLUDES(m_lock);

    // One pass over the messages due, on the calling thread: none while
    // nothing is due (or, kKeepAndRetry, while another pass runs). True
    // when a message was done. The thread's step; a test steps a lane
    // without a thread with it.
    bool RunOnce() NOX_EXCLUDES(m_lock);

    // The tick of a kKeepAndRetry lane: the messages held up are due again.
    // A tick that comes during a pass makes the pass's refusals due at once
    // after it (a period has passed since the pass began).
    void Retry() NOX_EXCLUDES(m_lock);

    // The barrier: returns once every message up to number `nSeq` is done,
    // or at once when the lane does not run or this is its thread (a
    // handler). True when they are all done.
    bool WaitDone(uint64_t nSeq) NOX_EXCLUDES(m_lock);
    // WaitDone of everything posted before the call.
    bool Drain() NOX_EXCLUDES(m_lock);
    // For a shut-down: Drain for at most `nMaxMs` of the steady system clock
    // (a real bound, whatever clock the ticks follow); meanwhile a pass
    // refused whole is tried again at once. The hurry lasts until Drop.
    bool Finish(int nMaxMs) NOX_EXCLUDES(m_lock);
    // Waits for a kKeepAndRetry pass in progress (not from inside one), then
    // releases every message left unhandled; they count as done, and the
    // lane goes on with later posts. The number released.
    size_t Drop() NOX_EXCLUDES(m_lock);

    // Messages not done (a kKeepAndRetry pass keeps its own among them);
    // messages waiting, not in a pass; the number of the last post (0: none).
    size_t Queued() NOX_EXCLUDES(m_lock);
    size_t Waiting() NOX_EXCLUDES(m_lock);
    uint64_t LastPosted() NOX_EXCLUDES(m_lock);

private:
    struct Item {
        NMessage* pMsg;  // one reference
        std::string strKey;
        uint64_t nSeq;
        uint32_t nRefusals;
        bool bInPass;
    };
    typedef std::list<Item>::iterator ItemRef;

    struct Retrier final : NTimerHandler {
        explicit Retrier(NOrderedLane* pOwner) : pLane(pOwner) {}
        void OnTimer(uint32_t) override { pLane->Retry(); }
        NOrderedLane* const pLane;
    };

    bool Keeps() const { return m_config.ePolicy == Policy::kKeepAndRetry; }
    void ThreadMain() NOX_EXCLUDES(m_lock);
    bool IsDue() const NOX_REQUIRES(m_lock);
    bool IsDone(uint64_t nSeq) const NOX_REQUIRES(m_lock);
    bool OnLaneThread() const NOX_REQUIRES(m_lock);
    // The results of a kKeepAndRetry pass, as notes and the messages done.
    void Judge(const std::vector<ItemRef>& pass, int nPass, const std::vector<int>& results,
               bool bTickCame, std::vector<Note>* pNotes, std::vector<bool>* pDone,
               bool* pbNeedTick) NOX_REQUIRES(m_lock);
    // Takes every message waiting (not in a pass) out of the queue.
    std::vector<NMessage*> TakeWaiting() NOX_REQUIRES(m_lock);

    const Config m_config;  // constant after construction
    Retrier m_retrier;      // constant after construction

    NLock m_lock;
    std::condition_variable m_cond;      // wakes the thread: a post, a tick, a pass ended, a stop
    std::condition_variable m_condDone;  // messages done, a pass ended, a stop
    std::list<Item> m_queue NOX_GUARDED_BY(m_lock);  // not done, in the order posted
    size_t m_nInPass NOX_GUARDED_BY(m_lock) = 0;     // of m_queue, those in a pass
    uint64_t m_nPosted NOX_GUARDED_BY(m_lock) = 0;
    uint32_t m_nPasses NOX_GUARDED_BY(m_lock) = 0;   // passes between take and end
    bool m_bRunning NOX_GUARDED_BY(m_lock) = false;  // a thread serves the lane, no stop asked
    bool m_bStop NOX_GUARDED_BY(m_lock) = false;
    std::thread m_thread NOX_GUARDED_BY(m_lock);
    std::thread::id m_threadId NOX_GUARDED_BY(m_lock);  // until it is joined
    // kKeepAndRetry:
    std::set<std::string> m_setHeld NOX_GUARDED_BY(m_lock);  // keys refused, waiting for a tick
    bool m_bPassRefused NOX_GUARDED_BY(m_lock) = false;  // the last pass was refused whole
    uint32_t m_nPassRefusals NOX_GUARDED_BY(m_lock) = 0; // passes refused whole in a row
    uint64_t m_nTicks NOX_GUARDED_BY(m_lock) = 0;
    bool m_bFinishing NOX_GUARDED_BY(m_lock) = false;
    bool m_bDropping NOX_GUARDED_BY(m_lock) = false;   // Drop waits for the pass under way
    bool m_bTickJoined NOX_GUARDED_BY(m_lock) = false; // joined to the ticker
};

}  // namespace nox

#endif  // NOX_NORDEREDLANE_H
