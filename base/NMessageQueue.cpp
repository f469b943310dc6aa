/*
 * Feeds messages to HandleMsg through an ordered lane, which has the thread, the queue and the
 * locking; the methods here pass their calls on to it.
 */
#include "NMessageQueue.h"

#include <string>
#include <utility>
#include <vector>

namespace nox {

namespace {

NOrderedLane::Config QueueConfig(uint32_t nMaxQueued, NOrderedLane::Handler handler) {
    NOrderedLane::Config config;
    config.ePolicy = NOrderedLane::Policy::kDropWhenFull;
    config.nMaxQueued = nMaxQueued ? nMaxQueued : 1024;
    // One message per pass, so each counts as waiting until its own turn.
    config.nMaxGroup = 1;
    config.handler = std::move(handler);
    return config;
}

}  // namespace

NMessageQueue::NMessageQueue(uint32_t, uint32_t nMaxQueued)
    : m_lane(QueueConfig(nMaxQueued, [this](const std::vector<NMessage*>& group,
                                            std::vector<int>*) {
          // HandleMsg's result is not passed on to the lane; the 0 below reports the pass as
          // accepted whatever it was.
          for (NMessage* pMsg : group) HandleMsg(pMsg);
          return 0;
      })) {}

NMessageQueue::~NMessageQueue() { Stop(); }

int NMessageQueue::Start() { return m_lane.Start(); }

int NMessageQueue::SignalStop() {
    m_lane.SignalStop();
    return 0;
}

int NMessageQueue::Stop() {
    m_lane.Stop();
    return 0;
}

int NMessageQueue::PushMsg(NMessage* pMsg) { return m_lane.Post(pMsg, std::string()); }

int NMessageQueue::QueueSize() { return static_cast<int>(m_lane.Waiting()); }

bool NMessageQueue::RunOnce() { return m_lane.RunOnce(); }

bool NMessageQueue::WaitIdle() { return m_lane.Drain(); }

}  // namespace nox
