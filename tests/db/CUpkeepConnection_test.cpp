#include "db/CUpkeepConnection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/CWriteGate.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using picrec_test::TempDir;
using picrec_test::TestDb;
using namespace ZNT;

namespace {

// A file with one table, the upkeep's connection on it and a host
// connection attached to the gate the upkeep shares.
class UpkeepConnectionTest : public ::testing::Test {
protected:
    UpkeepConnectionTest()
        : path(tmp.Join("cat.db")), host(path), gate(std::make_shared<CWriteGate>()) {
        host.Exec("CREATE TABLE t(x INTEGER);");
        gate->Attach(host.get(), 10000);
    }

    TempDir tmp;
    std::string path;
    TestDb host;
    std::shared_ptr<CWriteGate> gate;
    CUpkeepConnection conn;
};

TEST_F(UpkeepConnectionTest, ATransactionEndsForAWaitingHostWriterAndTheNextRunsInFull) {
    ASSERT_TRUE(conn.Open(path, gate));
    // No row or time bound ends a transaction here: only the waiting host.
    // The pause lets the host in before the next transaction begins.
    ASSERT_EQ(0, conn.SetLimits(1000000, 1000000, 50));
    std::atomic<int> nHost{-1};
    std::thread hostThread;
    std::vector<int> vecStepsPerCommit;
    int nSteps = 0;
    int nStepsInBatch = 0;
    const int nHostStep = 5;
    // Steps 2 ms apart (real time: the lock is the file's), far more in all
    // than the host's 20 ms.
    const int nTotal = 60;
    const int r = conn.WriteInBatches(
        [&](int* pnRows) {
            ++nSteps;
            ++nStepsInBatch;
            ++*pnRows;
            sqlite3_exec(conn.Get(), "INSERT INTO t VALUES (0);", nullptr, nullptr, nullptr);
            if (nSteps == nHostStep) {
                hostThread = std::thread([&] {
                    nHost = sqlite3_exec(host.get(), "INSERT INTO t VALUES (1);", nullptr,
                                         nullptr, nullptr);
                });
                while (gate->WaitingSinceMs() < 0) std::this_thread::yield();
            }
            if (nSteps > nHostStep) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return nSteps < nTotal ? BatchStep::kMore : BatchStep::kDone;
        },
        [&] {
            vecStepsPerCommit.push_back(nStepsInBatch);
            nStepsInBatch = 0;
        });
    hostThread.join();
    EXPECT_EQ(0, r);
    EXPECT_EQ(SQLITE_OK, nHost.load());
    // The first transaction ended for the host, not before it waited...
    ASSERT_EQ(2u, vecStepsPerCommit.size()) << "the transaction went on while the host waited";
    EXPECT_GT(vecStepsPerCommit[0], nHostStep);
    // ...and the next one, with the host's wait over, took the rest.
    EXPECT_EQ(nTotal, vecStepsPerCommit[0] + vecStepsPerCommit[1]);
    TestDb check(path);
    EXPECT_EQ(std::vector<std::string>{std::to_string(nTotal + 1)},
              check.Column("SELECT count(*) FROM t;"));
}

TEST_F(UpkeepConnectionTest, WithoutAGateOnlyTheBoundsEndATransaction) {
    ASSERT_TRUE(conn.Open(path, nullptr));
    ASSERT_EQ(0, conn.SetLimits(7, 1000000, 0));
    std::vector<int> vecRowsPerCommit;
    int nRows = 0;
    int nDone = 0;
    EXPECT_EQ(0, conn.WriteInBatches(
                     [&](int* pnRows) {
                         ++*pnRows;
                         ++nRows;
                         return ++nDone < 20 ? BatchStep::kMore : BatchStep::kDone;
                     },
                     [&] {
                         vecRowsPerCommit.push_back(nRows);
                         nRows = 0;
                     }));
    EXPECT_EQ((std::vector<int>{7, 7, 6}), vecRowsPerCommit);
}


// Without a pause between transactions a host writer that waited for one
// still gets in before the next begins. Rounds: the host's insert waits for
// a transaction, which commits; the next transaction looks for the row.
TEST_F(UpkeepConnectionTest, WithoutAPauseAWaitingHostWriterGetsInBeforeTheNextTransaction) {
    ASSERT_TRUE(conn.Open(path, gate));
    ASSERT_EQ(0, conn.SetLimits(1000000, 1000000, 0));
    const int nRounds = 20;
    int nRound = 0;
    int nFirst = 0;
    bool bPending = false;
    bool bChecked = false;
    std::thread hostThread;
    auto hostRowIn = [&] {
        CSqlStatement stmt(conn.Get(), "SELECT count(*) FROM t WHERE x = ?;");
        stmt.BindInt(1, nRound);
        return stmt.Step() == SQLITE_ROW && stmt.ColumnInt(0) == 1;
    };
    const int r = conn.WriteInBatches(
        [&](int* pnRows) {
            ++*pnRows;
            if (bPending) {
                if (!bChecked) {
                    bChecked = true;
                    if (hostRowIn()) ++nFirst;
                }
                // Still waiting: this transaction lets it in.
                if (!hostRowIn()) return BatchStep::kCommitNow;
                hostThread.join();
                bPending = false;
                ++nRound;
            }
            if (nRound == nRounds) return BatchStep::kDone;
            const std::string strSql = "INSERT INTO t VALUES (" + std::to_string(nRound) + ");";
            hostThread = std::thread([this, strSql] {
                EXPECT_EQ(SQLITE_OK,
                          sqlite3_exec(host.get(), strSql.c_str(), nullptr, nullptr, nullptr));
            });
            while (gate->WaitingSinceMs() < 0) std::this_thread::yield();
            bPending = true;
            bChecked = false;
            return BatchStep::kCommitNow;
        },
        nullptr);
    if (hostThread.joinable()) hostThread.join();
    EXPECT_EQ(0, r);
    EXPECT_EQ(nRounds, nRound);
    // The gate lets a woken writer in for a few milliseconds at most: a
    // loaded machine may miss that now and then, the fault misses nearly
    // every round.
    EXPECT_GE(nFirst, nRounds - 2) << nFirst << " of " << nRounds << " got in first";
}

}  // namespace
