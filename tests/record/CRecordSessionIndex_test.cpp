#include "record/CRecordSessionIndex.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/NRefPtr.h"

namespace ZNT {
namespace {

using SessionRef = nox::NRefPtr<CRecordSession>;

TEST(CRecordSessionIndexTest, AStreamFindsItsLowestIdAndEachIdItsSession) {
    // Many more streams and ids than shards, so that shards are shared.
    CRecordSessionIndex index;
    std::vector<SessionRef> sessions;
    for (uint32_t i = 0; i < 300; ++i) {
        sessions.emplace_back(new CRecordSession);
        // Streams 0..99 get three sessions each, ids 1..300.
        index.Add(i % 100, i + 1, sessions.back().get());
    }
    for (uint32_t nStream = 0; nStream < 100; ++nStream) {
        uint32_t nID = 0;
        EXPECT_EQ(index.FindStream(nStream, &nID).get(), sessions[nStream].get());
        EXPECT_EQ(nID, nStream + 1);
    }
    for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(index.FindSession(i + 1).get(), sessions[i].get());
    uint32_t nID = 77;
    EXPECT_FALSE(index.FindStream(100, &nID));
    EXPECT_EQ(nID, 77u);  // untouched
    EXPECT_FALSE(index.FindSession(301));

    // Removing a stream's first session hands its data to the next id.
    index.Remove(5, 6);
    EXPECT_EQ(index.FindStream(5, &nID).get(), sessions[105].get());
    EXPECT_EQ(nID, 106u);
    EXPECT_FALSE(index.FindSession(6));
    index.Remove(5, 6);  // again: nothing
    index.Remove(5, 106);
    index.Remove(5, 206);
    EXPECT_FALSE(index.FindStream(5, &nID));
    EXPECT_EQ(index.FindSession(7).get(), sessions[6].get());

    // The index holds its own handles: dropped by Clear.
    EXPECT_EQ(sessions[0]->refcount(), 3);  // ours, by stream, by id
    index.Clear();
    EXPECT_EQ(sessions[0]->refcount(), 1);
    EXPECT_FALSE(index.FindStream(0, &nID));
    EXPECT_FALSE(index.FindSession(1));
}

}  // namespace
}  // namespace ZNT
