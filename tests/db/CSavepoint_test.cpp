/*
 * Checks that a savepoint undoes its own changes when it ends without Keep(), while the
 * transaction around it stays open and can still commit the rest. A savepoint is built on an open
 * transaction and decides at the end of its scope, so the braces and loop bodies here are part of
 * what is tested. Rows are read back to see which changes lasted.
 */
#include "db/CSavepoint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/CTransaction.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using picrec_test::TempDir;
using picrec_test::TestDb;
using ZNT::CSavepoint;
using ZNT::CTransaction;

namespace {

TEST(Savepoint, AChangeNotKeptIsUndoneWhileTheTransactionKeepsTheRest) {
    TempDir tmp;
    TestDb db(tmp.Join("cat.db"));
    // A second connection to the same file sees committed rows only.
    TestDb other(tmp.Join("cat.db"));
    db.Exec("CREATE TABLE t(x INTEGER PRIMARY KEY);");
    {
        CTransaction txn(db.get(), CTransaction::Kind::kImmediate);
        ASSERT_EQ(SQLITE_OK, txn.Begin());
        db.Exec("INSERT INTO t VALUES (1);");  // before any savepoint
        // One savepoint after another under one name, as a series of
        // changes each kept or undone on its own.
        for (int x : {10, 20, 30}) {
            // Ends with the loop body, so the name is free again for the next round.
            CSavepoint change(txn, "change");
            db.Exec("INSERT INTO t VALUES (" + std::to_string(x) + ");");
            db.Exec("INSERT INTO t VALUES (" + std::to_string(x + 1) + ");");
            // Round 20 is let go, so 20 and 21 vanish while the rows around them stay.
            if (x != 20) change.Keep();
        }
        // The undone change left the transaction open and whole.
        EXPECT_FALSE(sqlite3_get_autocommit(db.get()));
        EXPECT_EQ((std::vector<std::string>{"1", "10", "11", "30", "31"}),
                  db.Column("SELECT x FROM t ORDER BY x"));
        EXPECT_EQ(0, other.Count("t"));
        EXPECT_TRUE(txn.Commit());
    }
    EXPECT_EQ((std::vector<std::string>{"1", "10", "11", "30", "31"}),
              other.Column("SELECT x FROM t ORDER BY x"));
}

TEST(Savepoint, AStatementRefusedInsideItTakesTheChangesBeforeItAlong) {
    TempDir tmp;
    TestDb db(tmp.Join("cat.db"));
    db.Exec("CREATE TABLE t(x INTEGER PRIMARY KEY);");
    db.Exec("INSERT INTO t VALUES (1);");
    CTransaction txn(db.get(), CTransaction::Kind::kImmediate);
    ASSERT_EQ(SQLITE_OK, txn.Begin());
    {
        CSavepoint change(txn, "change");
        // SQLite alone would undo just the refused statement; row 2 goes because the savepoint
        // ends unkept.
        db.Exec("INSERT INTO t VALUES (2);");
        // A duplicate key: refused, the change is not kept.
        EXPECT_EQ(SQLITE_CONSTRAINT,
                  sqlite3_exec(db.get(), "INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr));
    }
    {
        CSavepoint change(txn, "change");
        db.Exec("INSERT INTO t VALUES (3);");
        change.Keep();
    }
    EXPECT_TRUE(txn.IsOpen());
    EXPECT_FALSE(sqlite3_get_autocommit(db.get()));
    EXPECT_TRUE(txn.Commit());
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), db.Column("SELECT x FROM t ORDER BY x"));
}

}  // namespace
