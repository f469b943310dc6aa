#include "db/CWriteGate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/NClock.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using picrec_test::TempDir;
using picrec_test::TestDb;
using ZNT::CWriteGate;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Waits (real time: the lock is the file's) until `pred` holds or 5 s pass.
template <typename Pred>
bool WaitUntil(Pred pred) {
    const Clock::time_point start = Clock::now();
    while (!pred()) {
        if (MsSince(start) > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One catalogue file, a holder connection that takes the write lock and a
// writer connection attached to the gate.
class WriteGateTest : public ::testing::Test {
protected:
    WriteGateTest() : holder(tmp.Join("cat.db")), writer(tmp.Join("cat.db")) {
        holder.Exec("CREATE TABLE t(x INTEGER);");
        // Each try of the waiting writer holds a read lock for a moment,
        // which the holder's commit must wait out.
        sqlite3_busy_timeout(holder.get(), 5000);
    }

    // The writer's insert, on a thread of its own: its SQLite result.
    std::thread InsertInBackground(std::atomic<int>* pResult) {
        return std::thread([this, pResult] {
            *pResult = sqlite3_exec(writer.get(), "INSERT INTO t VALUES (1);", nullptr, nullptr,
                                    nullptr);
        });
    }

    TempDir tmp;
    TestDb holder;
    TestDb writer;
    CWriteGate gate;
};

TEST_F(WriteGateTest, AWaitingWriterIsSeenAndGetsInOnceTheLockIsReleased) {
    // The time measured below is the wake's: the insert's own commit costs
    // no sync, which a busy disk would stretch.
    writer.Exec("PRAGMA synchronous=OFF;");
    gate.Attach(writer.get(), 10000);
    EXPECT_EQ(-1, gate.WaitingSinceMs());
    holder.Exec("BEGIN IMMEDIATE;");
    std::atomic<int> nResult{-1};
    std::thread t = InsertInBackground(&nResult);
    ASSERT_TRUE(WaitUntil([&] { return gate.WaitingSinceMs() >= 0; }));
    EXPECT_EQ(-1, nResult.load()) << "the insert went through a held lock";
    // One wait keeps its start through its tries.
    const int64_t nSince = gate.WaitingSinceMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(nSince, gate.WaitingSinceMs());
    EXPECT_GE(nox::NClock::System().MonoMs() - nSince, 30);

    holder.Exec("COMMIT;");
    gate.Released();
    const Clock::time_point released = Clock::now();
    t.join();
    EXPECT_EQ(SQLITE_OK, nResult.load());
    // SQLite's own wait would sleep up to 100 ms at this point of a wait;
    // the gate's tries are a step apart (generous for a loaded machine).
    EXPECT_LT(MsSince(released), 60);
    EXPECT_EQ(std::vector<std::string>{"1"}, holder.Column("SELECT x FROM t;"));
    EXPECT_TRUE(WaitUntil([&] { return gate.WaitingSinceMs() == -1; }));
}

TEST_F(WriteGateTest, AWaitGivesUpAfterItsTimeoutAndAttachingAgainChangesIt) {
    gate.Attach(writer.get(), 10000);
    gate.Attach(writer.get(), 80);  // the same connection: only the timeout changes
    holder.Exec("BEGIN IMMEDIATE;");
    std::atomic<int> nResult{-1};
    const Clock::time_point start = Clock::now();
    std::thread t = InsertInBackground(&nResult);
    t.join();
    const int64_t nWaited = MsSince(start);
    holder.Exec("COMMIT;");
    EXPECT_EQ(SQLITE_BUSY, nResult.load());
    EXPECT_GE(nWaited, 75);
    EXPECT_LT(nWaited, 5000);
    EXPECT_TRUE(holder.Column("SELECT x FROM t;").empty());

    // A later wait counts from its own start, not from the first one's.
    gate.Attach(writer.get(), 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.Exec("BEGIN IMMEDIATE;");
    std::thread again = InsertInBackground(&nResult);
    ASSERT_TRUE(WaitUntil([&] { return gate.WaitingSinceMs() >= 0; }));
    holder.Exec("COMMIT;");
    gate.Released();
    again.join();
    EXPECT_EQ(SQLITE_OK, nResult.load());
}

TEST_F(WriteGateTest, ATimeoutBelowOneFailsAtOnce) {
    gate.Attach(writer.get(), 0);
    holder.Exec("BEGIN IMMEDIATE;");
    std::atomic<int> nResult{-1};
    const Clock::time_point start = Clock::now();
    InsertInBackground(&nResult).join();
    EXPECT_LT(MsSince(start), 1000);
    holder.Exec("COMMIT;");
    EXPECT_EQ(SQLITE_BUSY, nResult.load());
    EXPECT_EQ(-1, gate.WaitingSinceMs());
}


// After a release the holder waits until the writer that waited has got in
// (the holder's next write transaction then finds its row), and no longer
// than its bound for a writer that stays in its wait.
TEST_F(WriteGateTest, LettingWaitersInWaitsForTheWokenWriterOnlyUpToItsBound) {
    gate.Attach(writer.get(), 10000);
    // Nobody waits: at once.
    Clock::time_point start = Clock::now();
    gate.LetWaitersIn(1000);
    EXPECT_LT(MsSince(start), 500);

    holder.Exec("BEGIN IMMEDIATE;");
    std::atomic<int> nResult{-1};
    std::thread t = InsertInBackground(&nResult);
    ASSERT_TRUE(WaitUntil([&] { return gate.WaitingSinceMs() >= 0; }));
    // A release that frees nothing (the holder keeps its lock): the writer
    // stays in its wait, and the holder goes on after the bound.
    gate.Released();
    start = Clock::now();
    gate.LetWaitersIn(50);
    const int64_t nBound = MsSince(start);
    EXPECT_GE(nBound, 45);
    EXPECT_LT(nBound, 2000);
    EXPECT_EQ(-1, nResult.load());

    holder.Exec("COMMIT;");
    gate.Released();
    start = Clock::now();
    gate.LetWaitersIn(2000);
    EXPECT_LT(MsSince(start), 1000);
    holder.Exec("BEGIN IMMEDIATE;");
    EXPECT_EQ(std::vector<std::string>{"1"}, holder.Column("SELECT count(*) FROM t;"));
    holder.Exec("COMMIT;");
    t.join();
    EXPECT_EQ(SQLITE_OK, nResult.load());
}

}  // namespace
