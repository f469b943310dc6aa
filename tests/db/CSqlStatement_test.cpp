/*
 * Exercises a prepared-statement wrapper against an in-memory database: binding, stepping, reading
 * columns and finalizing. Values are written through one statement and read back through another,
 * and failures are read from the SQLite result codes the calls return. Statements live in inner
 * scopes or test bodies, so they are finalized before the fixture closes the connection, and that
 * close doubles as a leak check.
 */
#include "db/CSqlStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

using ZNT::CSqlStatement;

// An in-memory connection with one table of each column kind.
class CSqlStatementTest : public ::testing::Test {
protected:
    CSqlStatementTest() {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &m_db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db,
                                          "CREATE TABLE t (k INTEGER UNIQUE, big INTEGER, s TEXT);",
                                          nullptr, nullptr, nullptr));
    }
    // sqlite3_close answers SQLITE_BUSY while statements are open. Locals of a test body are gone
    // by now, so this holds for them too.
    ~CSqlStatementTest() override {
        // Fails when a statement was left unfinalized.
        EXPECT_EQ(SQLITE_OK, sqlite3_close(m_db));
    }

    sqlite3* m_db = nullptr;
};

}  // namespace

TEST_F(CSqlStatementTest, BoundValuesComeBackThroughTheColumnReaders) {
    {
        CSqlStatement insert(m_db, "INSERT INTO t (k, big, s) VALUES (?, ?, ?);");
        ASSERT_TRUE(insert.IsPrepared());
        EXPECT_EQ(SQLITE_OK, insert.BindInt(1, -7));
        // Past 32 bits, so a value cut to int on the way in or out would not compare equal.
        EXPECT_EQ(SQLITE_OK, insert.BindInt64(2, INT64_C(1) << 40));
        // A full field without a terminator is bound up to its capacity.
        char field[4];
        std::memcpy(field, "abcd", 4);
        EXPECT_EQ(SQLITE_OK, insert.BindField(3, field));
        EXPECT_TRUE(insert.Execute());
        EXPECT_EQ(SQLITE_OK, insert.Finalize());
        EXPECT_EQ(SQLITE_OK, insert.Finalize()) << "a second finalize is harmless";
    }
    {
        CSqlStatement insert(m_db, "INSERT INTO t (k, s) VALUES (?, ?);");
        EXPECT_EQ(SQLITE_OK, insert.BindInt(1, 8));
        // A null pointer binds SQL NULL; `big` is not named in the insert and is NULL as well.
        EXPECT_EQ(SQLITE_OK, insert.BindText(2, nullptr));  // NULL
        EXPECT_TRUE(insert.Execute());
    }

    CSqlStatement select(m_db, "SELECT k, big, s FROM t WHERE k = ?;");
    ASSERT_EQ(SQLITE_OK, select.BindInt(1, -7));
    ASSERT_EQ(SQLITE_ROW, select.Step());
    EXPECT_EQ(-7, select.ColumnInt(0));
    EXPECT_EQ(INT64_C(1) << 40, select.ColumnInt64(1));
    EXPECT_STREQ("abcd", select.ColumnText(2));
    char cut[3];
    // Three chars hold two characters and the terminator, so "abcd" becomes "ab".
    select.CopyColumn(2, cut);
    EXPECT_STREQ("ab", cut) << "cut to the field, terminated";
    EXPECT_EQ(SQLITE_DONE, select.Step());

    CSqlStatement other(m_db, "SELECT s FROM t WHERE k = 8;");
    ASSERT_EQ(SQLITE_ROW, other.Step());
    EXPECT_STREQ("", other.ColumnText(0)) << "NULL reads as an empty text";
    // Filled beforehand to show that a NULL column overwrites the buffer instead of leaving it
    // alone.
    char out[8] = "junk";
    other.CopyColumn(0, out);
    EXPECT_STREQ("", out);
}

// Callers may skip the IsPrepared() check and still get an error from each call, here
// SQLITE_MISUSE or false, even with a null connection or null text.
TEST_F(CSqlStatementTest, AStatementThatDoesNotPrepareRefusesEveryCall) {
    struct Case {
        const char* what;
        sqlite3* db;
        const char* sql;
    };
    const Case cases[] = {
        {"bad SQL", m_db, "SELEC nothing;"},
        {"unknown table", m_db, "SELECT * FROM missing;"},
        {"null connection", nullptr, "SELECT 1;"},
        {"null text", m_db, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSqlStatement stmt(c.db, c.sql);
        EXPECT_FALSE(stmt.IsPrepared());
        EXPECT_EQ(SQLITE_MISUSE, stmt.BindText(1, "x"));
        EXPECT_EQ(SQLITE_MISUSE, stmt.BindTextLen(1, "x", 1));
        EXPECT_EQ(SQLITE_MISUSE, stmt.BindInt(1, 1));
        EXPECT_EQ(SQLITE_MISUSE, stmt.BindInt64(1, 1));
        EXPECT_EQ(SQLITE_MISUSE, stmt.Step());
        EXPECT_FALSE(stmt.Execute());
        // Differs from a second Finalize() on a statement that did prepare, which returns
        // SQLITE_OK.
        EXPECT_EQ(SQLITE_MISUSE, stmt.Finalize());
    }
}

TEST_F(CSqlStatementTest, AFailedStepShowsInItsResultAndInTheFinalize) {
    CSqlStatement first(m_db, "INSERT INTO t (k) VALUES (1);");
    ASSERT_TRUE(first.Execute());
    CSqlStatement again(m_db, "INSERT INTO t (k) VALUES (1);");
    EXPECT_FALSE(again.Execute()) << "the unique key refuses a second row";
    // Finalize repeats the error of the last step, so a caller that checks only here still learns
    // of it.
    EXPECT_EQ(SQLITE_CONSTRAINT, again.Finalize());
    // Bound out of range: the bind says so, nothing runs.
    CSqlStatement bind(m_db, "INSERT INTO t (k) VALUES (?);");
    // The statement has one parameter and indexes start at 1, so 2 is out of range.
    EXPECT_EQ(SQLITE_RANGE, bind.BindInt(2, 5));
}

TEST_F(CSqlStatementTest, TheDestructorFinalizesAStatementLeftInTheMiddleOfItsRows) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(m_db, "INSERT INTO t (k) VALUES (1), (2), (3);", nullptr,
                                      nullptr, nullptr));
    {
        CSqlStatement select(m_db, "SELECT k FROM t;");
        ASSERT_EQ(SQLITE_ROW, select.Step());
    }
    // The table can be dropped only when no statement reads it any more.
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db, "DROP TABLE t;", nullptr, nullptr, nullptr));
    // With a null second argument this returns the connection's first open statement; null means
    // none is left.
    EXPECT_EQ(nullptr, sqlite3_next_stmt(m_db, nullptr));
}
