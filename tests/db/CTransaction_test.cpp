#include "db/CTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestDb.h"

using picrec_test::TempDir;
using picrec_test::TestDb;
using ZNT::CTransaction;

namespace {

// A catalogue-like file with a connection under test and an onlooker that
// sees only what is committed.
class TransactionTest : public ::testing::Test {
protected:
    TransactionTest() : db(tmp.Join("cat.db")), other(tmp.Join("cat.db")) {
        db.Exec("CREATE TABLE t(x INTEGER PRIMARY KEY);");
        db.Exec("INSERT INTO t VALUES (1);");
    }

    void Insert(int x) { db.Exec("INSERT INTO t VALUES (" + std::to_string(x) + ");"); }
    int64_t Committed() { return other.Count("t"); }

    TempDir tmp;
    TestDb db;
    TestDb other;
};

TEST_F(TransactionTest, ACommitKeepsItsChangesAndEndsIt) {
    for (CTransaction::Kind kind : {CTransaction::Kind::kDeferred, CTransaction::Kind::kImmediate}) {
        CTransaction txn(db.get(), kind);
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        EXPECT_TRUE(txn.IsOpen());
        EXPECT_EQ(SQLITE_MISUSE, txn.Begin());  // no second BEGIN inside it
        Insert(kind == CTransaction::Kind::kDeferred ? 2 : 3);
        EXPECT_EQ(Committed(), kind == CTransaction::Kind::kDeferred ? 1 : 2);  // not yet
        EXPECT_TRUE(txn.Commit());
        EXPECT_FALSE(txn.IsOpen());
        EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
        EXPECT_FALSE(txn.Commit());  // nothing left to commit
    }
    // Both stay once the objects are gone.
    EXPECT_EQ(3, Committed());
}

TEST_F(TransactionTest, AnUncommittedOneIsRolledBackByTheDestructorOrRollback) {
    {
        CTransaction txn(db.get(), CTransaction::Kind::kImmediate);
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        Insert(2);
    }
    EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
    EXPECT_EQ(1, db.Count("t"));
    {
        CTransaction txn(db.get(), CTransaction::Kind::kDeferred);
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        Insert(3);
        txn.Rollback();
        EXPECT_FALSE(txn.IsOpen());
        EXPECT_FALSE(txn.Commit());
        // The connection is free for the next one.
        Insert(4);
    }
    EXPECT_EQ((std::vector<std::string>{"1", "4"}), other.Column("SELECT x FROM t ORDER BY x"));
}

TEST_F(TransactionTest, ImmediateWaitsForTheWriteLockAtBeginDeferredDoesNot) {
    sqlite3_busy_timeout(db.get(), 0);
    other.Exec("BEGIN IMMEDIATE;");
    {
        CTransaction txn(db.get(), CTransaction::Kind::kImmediate);
        EXPECT_EQ(SQLITE_BUSY, txn.Begin());
        EXPECT_FALSE(txn.IsOpen());
        EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
        other.Exec("COMMIT;");
        // Tried again once the lock is free.
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        Insert(2);
        EXPECT_TRUE(txn.Commit());
    }
    other.Exec("BEGIN IMMEDIATE;");
    {
        CTransaction txn(db.get(), CTransaction::Kind::kDeferred);
        EXPECT_EQ(SQLITE_OK, txn.Begin());
        EXPECT_EQ(2, db.Count("t"));  // it reads beside the other's write lock
    }
    other.Exec("COMMIT;");
    CTransaction none(nullptr, CTransaction::Kind::kImmediate);
    EXPECT_EQ(SQLITE_MISUSE, none.Begin());
}

// A COMMIT that fails leaves SQLite's transaction open: the object rolls it
// back, so nothing of it stays and the connection can begin again.
TEST_F(TransactionTest, AFailedCommitIsReportedAndRolledBack) {
    // Each on the connection under test and the onlooker.
    using Step = std::function<void(TestDb& db, TestDb& other)>;
    struct Case {
        const char* szName;
        Step setUp;     // before the transaction
        Step change;    // inside it
        Step tearDown;  // after its commit
    };
    sqlite3_stmt* pReading = nullptr;
    const Case cases[] = {
        {"deferred constraint",
         [](TestDb& db, TestDb&) {
             db.Exec("PRAGMA foreign_keys = ON;");
             db.Exec(
                 "CREATE TABLE child(x INTEGER REFERENCES t(x) DEFERRABLE INITIALLY "
                 "DEFERRED);");
         },
         [](TestDb& db, TestDb&) {
             db.Exec("INSERT INTO t VALUES (2);");
             db.Exec("INSERT INTO child VALUES (99);");  // no such parent
         },
         [](TestDb&, TestDb&) {}},
        {"reader holding the file",
         [&pReading](TestDb& db, TestDb& other) {
             sqlite3_busy_timeout(db.get(), 0);
             // A read statement in the middle of its rows keeps a shared
             // lock: the commit cannot write the file.
             ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(other.get(), "SELECT x FROM t;", -1,
                                                     &pReading, nullptr));
             ASSERT_EQ(SQLITE_ROW, sqlite3_step(pReading));
         },
         [](TestDb& db, TestDb&) { db.Exec("INSERT INTO t VALUES (2);"); },
         [&pReading](TestDb&, TestDb&) {
             sqlite3_finalize(pReading);
             pReading = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        c.setUp(db, other);
        CTransaction txn(db.get(), CTransaction::Kind::kImmediate);
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        c.change(db, other);
        EXPECT_FALSE(txn.Commit());
        EXPECT_FALSE(txn.IsOpen());
        EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
        c.tearDown(db, other);
        EXPECT_EQ(1, db.Count("t"));
        EXPECT_EQ(1, Committed());
        CTransaction next(db.get(), CTransaction::Kind::kImmediate);
        EXPECT_EQ(SQLITE_OK, next.Begin());
    }
}

}  // namespace
