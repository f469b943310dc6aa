/*
 * Checks that a queue runs the handler registered last for a message's type, in push order, and
 * accepts types that have no handler.
 */
#include "record/NMessageQueueTpl.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/NRefPtr.h"

namespace ZNT {
namespace {

class Owner : public NMessageQueueTpl<Owner> {
public:
    Owner() : NMessageQueueTpl<Owner>(1, 1024) {
        RegisterMsgHandler(0, &Owner::First);
        RegisterMsgHandler(1, &Owner::First);
        RegisterMsgHandler(1, &Owner::Second);  // replaces the first
    }
    // Stops here because handlers write to handled, which is destroyed before any base class
    // destructor runs.
    ~Owner() override { Stop(); }

    void First(nox::NMessage* pMsg) { handled.push_back(10 + pMsg->GetType()); }
    void Second(nox::NMessage* pMsg) { handled.push_back(20 + pMsg->GetType()); }
    using NMessageQueueTpl<Owner>::RunOnce;

    std::vector<int> handled;  // only on the handling thread
};

TEST(NMessageQueueTplTest, DispatchesByTypeAndIgnoresUnknownTypes) {
    nox::NRefPtr<Owner> owner = new Owner;
    owner->Start();
    for (int nType : {0, 1, 2, -1, 7, 0}) {
        nox::NRefPtr<nox::NMessage> pMsg = new nox::NMessage(nType);
        ASSERT_EQ(owner->PushMsg(pMsg.get()), 0);
        EXPECT_GE(pMsg->refcount(), 1);
    }
    ASSERT_TRUE(owner->WaitIdle());
    // First adds 10 and Second adds 20, so types 0, 1, 0 give 10, 21, 10, while 2, -1 and 7 leave
    // no entry.
    EXPECT_EQ(owner->handled, (std::vector<int>{10, 21, 10}));
}

}  // namespace
}  // namespace ZNT
