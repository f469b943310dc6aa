/*
 * Runs posted messages through a handler in passes, on a thread of its own or by direct calls of
 * RunOnce. Post appends to the queue; RunOnce marks up to nMaxGroup messages, calls the handler
 * with m_lock released, then removes those that are done. Where Keeps() is true, the handler's
 * results are judged: refused messages stay queued, and their key or the whole lane is held until
 * Retry. m_lock guards the queue and its counters, m_cond wakes the lane thread, and m_condDone
 * wakes callers waiting for messages or passes to end.
 */
#include "NOrderedLane.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "NTicker.h"

namespace nox {

namespace {

NOrderedLane::Config Normalised(NOrderedLane::Config config) {
    if (config.nMaxQueued == 0) config.nMaxQueued = 1024;
    if (config.nMaxGroup == 0) config.nMaxGroup = 1;
    return config;
}

void ReleaseAll(const std::vector<NMessage*>& vecMsg) {
    for (NMessage* pMsg : vecMsg) pMsg->release();
}

}  // namespace

NOrderedLane::NOrderedLane(Config config)
    : m_config(Normalised(std::move(config))), m_retrier(this) {}

// Stop passes over messages marked as in a pass, so whatever is still queued after it loses its
// reference here.
NOrderedLane::~NOrderedLane() {
    Stop();
    std::vector<NMessage*> vecLeft;
    {
        NLockGuard lock(&m_lock);
        for (Item& item : m_queue) vecLeft.push_back(item.pMsg);
        m_queue.clear();
        m_nInPass = 0;
    }
    ReleaseAll(vecLeft);
}

int NOrderedLane::Start() {
    std::thread old;
    {
        NLockGuard lock(&m_lock);
        if (m_bRunning) return 0;
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) return -1;
            old = std::move(m_thread);  // stopped from inside a pass; collected first
        }
    }
    // Joined with m_lock released: the ending thread may finish a pass.
    if (old.joinable()) old.join();
    NLockGuard lock(&m_lock);
    // Looked at again because another Start may have got in while m_lock was free for the join.
    if (m_bRunning) return 0;
    m_bStop = false;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return -1;
    }
    // Set before m_lock is let go. The new thread needs that lock for its first step, so no
    // handler runs before OnLaneThread can recognise the thread.
    m_threadId = m_thread.get_id();
    m_bRunning = true;
    return 0;
}

void NOrderedLane::SignalStop() {
    {
        NLockGuard lock(&m_lock);
        m_bStop = true;
        m_bRunning = false;
    }
    m_cond.notify_all();
    m_condDone.notify_all();
}

size_t NOrderedLane::Stop() {
    std::vector<NMessage*> vecReleased;
    std::thread toJoin;
    {
        NLockGuard lock(&m_lock);
        m_bStop = true;
        m_bRunning = false;
        vecReleased = TakeWaiting();
        // Called from inside a pass, the thread cannot join itself; it stays in m_thread for a
        // later Start to collect.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            toJoin = std::move(m_thread);
    }
    m_cond.notify_all();
    m_condDone.notify_all();
    const bool bJoined = toJoin.joinable();
    if (bJoined) toJoin.join();
    bool bLeave = false;
    {
        NLockGuard lock(&m_lock);
        if (bJoined) m_threadId = std::thread::id();
        // What the thread's last pass kept (a refused message) waits no more.
        std::vector<NMessage*> vecKept = TakeWaiting();
        vecReleased.insert(vecReleased.end(), vecKept.begin(), vecKept.end());
        std::swap(bLeave, m_bTickJoined);
    }
    m_condDone.notify_all();
    if (bLeave) m_config.pTicker->Leave(&m_retrier);
    ReleaseAll(vecReleased);
    return vecReleased.size();
}

int NOrderedLane::Post(NMessage* pMsg, const std::string& strKey, uint64_t* pnSeq) {
    if (!pMsg) return -1;
    {
        NLockGuard lock(&m_lock);
        // A keeping lane takes messages without a bound, even while stopped. Otherwise only
        // waiting messages count: with nMaxQueued 2 and one message in a pass, two more fit and
        // the next gets -3.
        if (!Keeps()) {
            if (!m_bRunning) return -2;
            if (m_queue.size() - m_nInPass >= m_config.nMaxQueued) return -3;
        }
        pMsg->addref();
        m_queue.push_back(Item{pMsg, strKey, ++m_nPosted, 0, false});
        if (pnSeq) *pnSeq = m_nPosted;
    }
    m_cond.notify_all();
    return 0;
}

// The caller holds m_lock. A lane that does not keep is due whenever something waits; a keeping
// lane runs one pass at a time and needs a message whose key is not held. Finishing lifts the hold
// after a refused pass, but not the hold on single keys.
bool NOrderedLane::IsDue() const {
    if (m_bDropping || m_queue.size() == m_nInPass) return false;
    if (!Keeps()) return true;
    if (m_nPasses > 0) return false;
    if (m_bPassRefused && !m_bFinishing) return false;
    if (m_setHeld.empty()) return true;
    for (const Item& item : m_queue)
        if (!m_setHeld.count(item.strKey)) return true;
    return false;
}

// Messages are appended with rising numbers and erased without reordering, so the front has the
// lowest one left. With 5 and 6 queued, IsDone(4) is true and IsDone(5) is false.
bool NOrderedLane::IsDone(uint64_t nSeq) const {
    return m_queue.empty() || m_queue.front().nSeq > nSeq;
}

bool NOrderedLane::OnLaneThread() const { return m_threadId == std::this_thread::get_id(); }

// Skips messages in a pass, because RunOnce still has iterators to them and erases them itself.
// The references go to the caller, who must release them.
std::vector<NMessage*> NOrderedLane::TakeWaiting() {
    std::vector<NMessage*> vecTaken;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->bInPass) {
            ++it;
            continue;
        }
        vecTaken.push_back(it->pMsg);
        it = m_queue.erase(it);
    }
    return vecTaken;
}

bool NOrderedLane::RunOnce() {
    std::vector<ItemRef> pass;
    std::vector<NMessage*> group;
    uint64_t nTicksAtStart = 0;
    {
        NLockGuard lock(&m_lock);
        if (!IsDue()) return false;
        // A key with a message held up keeps the rest of its messages behind it.
        for (auto it = m_queue.begin(); it != m_queue.end() && pass.size() < m_config.nMaxGroup;
             ++it) {
            if (it->bInPass || m_setHeld.count(it->strKey)) continue;
            pass.push_back(it);
        }
        if (pass.empty()) return false;
        group.reserve(pass.size());
        for (ItemRef it : pass) {
            it->bInPass = true;
            group.push_back(it->pMsg);
        }
        m_nInPass += pass.size();
        ++m_nPasses;
        // Compared once the handler has returned, to tell whether Retry ran meanwhile.
        nTicksAtStart = m_nTicks;
    }
    // The messages stay in the queue while they are handled: only this pass
    // removes them, and posts only append.
    std::vector<int> results(group.size(), 0);
    const int nPass = m_config.handler(group, &results);

    // Without Keeps() the results are not looked at, and every message of the pass is removed.
    std::vector<bool> done(pass.size(), true);
    bool bNeedTick = false;
    if (Keeps()) {
        std::vector<Note> notes;
        {
            NLockGuard lock(&m_lock);
            Judge(pass, nPass, results, m_nTicks != nTicksAtStart, &notes, &done, &bNeedTick);
        }
        if (!notes.empty() && m_config.noted) m_config.noted(notes);
    }

    std::vector<NMessage*> vecReleased;
    enum class TickChange { kNone, kJoin, kLeave } eTick = TickChange::kNone;
    {
        NLockGuard lock(&m_lock);
        for (size_t i = 0; i < pass.size(); ++i) {
            pass[i]->bInPass = false;
            if (!done[i]) continue;
            vecReleased.push_back(pass[i]->pMsg);
            m_queue.erase(pass[i]);
        }
        m_nInPass -= pass.size();
        if (Keeps() && m_config.pTicker) {
            // A pass leaves the ticks only once the queue is empty, not as soon as a retry
            // succeeds. The flag changes here under m_lock; the call itself follows below.
            if (m_queue.empty() && m_bTickJoined) {
                m_bTickJoined = false;
                eTick = TickChange::kLeave;
            } else if (!m_queue.empty() && bNeedTick && !m_bTickJoined) {
                m_bTickJoined = true;
                eTick = TickChange::kJoin;
            }
        }
        // A change of the ticks ends the pass once it is made, so that two
        // passes never join and leave out of turn.
        if (eTick == TickChange::kNone) --m_nPasses;
    }
    ReleaseAll(vecReleased);
    m_condDone.notify_all();
    m_cond.notify_all();
    if (eTick != TickChange::kNone) {
        // With m_lock released: a tick in progress takes it.
        if (eTick == TickChange::kJoin) {
            m_config.pTicker->Join(&m_retrier, false);
        } else {
            m_config.pTicker->Leave(&m_retrier);
        }
        {
            NLockGuard lock(&m_lock);
            --m_nPasses;
        }
        m_condDone.notify_all();
        m_cond.notify_all();
    }
    return !vecReleased.empty();
}

void NOrderedLane::Judge(const std::vector<ItemRef>& pass, int nPass,
                         const std::vector<int>& results, bool bTickCame,
                         std::vector<Note>* pNotes, std::vector<bool>* pDone, bool* pbNeedTick) {
    const int nFirstType = pass.front()->pMsg->GetType();
    if (nPass < 0) {
        // A tick that came while it was tried is the next try's: a period
        // has passed since this one began.
        m_bPassRefused = !bTickCame;
        *pbNeedTick = true;
        // Only the first refusal in a row is noted, and the success that ends the row carries the
        // count: three refusals give one note with nPass and 0, then one with 0 and 3.
        if (m_nPassRefusals++ == 0)
            pNotes->push_back(Note{nFirstType, std::string(), pass.size(), nPass, 0});
        pDone->assign(pass.size(), false);
        return;
    }
    if (m_nPassRefusals > 0)
        pNotes->push_back(Note{nFirstType, std::string(), pass.size(), 0, m_nPassRefusals});
    m_nPassRefusals = 0;
    for (size_t i = 0; i < pass.size(); ++i) {
        Item& item = *pass[i];
        if (results[i] == 0) {
            if (item.nRefusals > 0)
                pNotes->push_back(Note{item.pMsg->GetType(), item.strKey, 0, 0, item.nRefusals});
            continue;
        }
        (*pDone)[i] = false;
        // A positive result keeps the message queued as a refusal does, but is neither counted nor
        // noted.
        if (results[i] < 0) {
            if (item.nRefusals == 0)
                pNotes->push_back(Note{item.pMsg->GetType(), item.strKey, 0, results[i], 0});
            ++item.nRefusals;
        }
        if (!bTickCame) m_setHeld.insert(item.strKey);
        *pbNeedTick = true;
    }
}

void NOrderedLane::Retry() {
    {
        NLockGuard lock(&m_lock);
        m_setHeld.clear();
        m_bPassRefused = false;
        // Tells a pass in progress that its refusals need not wait for another tick.
        ++m_nTicks;
    }
    m_cond.notify_all();
}

bool NOrderedLane::WaitDone(uint64_t nSeq) {
    NLockGuard lock(&m_lock);
    if (OnLaneThread()) return false;
    while (m_bRunning && !IsDone(nSeq)) m_condDone.wait(lock.Native());
    return IsDone(nSeq);
}

bool NOrderedLane::Drain() { return WaitDone(LastPosted()); }

bool NOrderedLane::Finish(int nMaxMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMs);
    NLockGuard lock(&m_lock);
    // Stays set after the call, so refused passes are retried without waiting for a tick; Drop
    // clears it.
    m_bFinishing = true;
    // Taken now, so messages posted during the wait do not hold it up.
    const uint64_t nSeq = m_nPosted;
    m_cond.notify_all();
    if (OnLaneThread()) return false;
    while (m_bRunning && !IsDone(nSeq)) {
        if (m_condDone.wait_until(lock.Native(), deadline) == std::cv_status::timeout) break;
    }
    return IsDone(nSeq);
}

size_t NOrderedLane::Drop() {
    std::vector<NMessage*> vecReleased;
    {
        NLockGuard lock(&m_lock);
        // Waits for the pass in progress, so the handler of a keeping lane must not call this: its
        // own pass could never end.
        if (Keeps()) {
            // No new pass starts meanwhile: a lane retrying at once (while
            // finishing) would otherwise keep this wait from ever ending.
            m_bDropping = true;
            while (m_nPasses > 0) m_condDone.wait(lock.Native());
            m_bDropping = false;
        }
        vecReleased = TakeWaiting();
        m_setHeld.clear();
        m_bPassRefused = false;
        m_bFinishing = false;
    }
    m_condDone.notify_all();
    m_cond.notify_all();
    ReleaseAll(vecReleased);
    return vecReleased.size();
}

size_t NOrderedLane::Queued() {
    NLockGuard lock(&m_lock);
    return m_queue.size();
}

size_t NOrderedLane::Waiting() {
    NLockGuard lock(&m_lock);
    return m_queue.size() - m_nInPass;
}

uint64_t NOrderedLane::LastPosted() {
    NLockGuard lock(&m_lock);
    return m_nPosted;
}

void NOrderedLane::ThreadMain() {
    for (;;) {
        {
            NLockGuard lock(&m_lock);
            while (!m_bStop && !IsDue()) m_cond.wait(lock.Native());
            // After SignalStop alone, waiting messages stay queued for Stop or a later Start.
            if (m_bStop) break;
        }
        // The drained callback follows each pass that removed a message, even if others still
        // wait; a wholly refused pass does not trigger it.
        if (RunOnce() && m_config.drained) m_config.drained();
    }
    m_condDone.notify_all();
}

}  // namespace nox
