#include "db/CStatementCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/CSqlStatement.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace ZNT {
namespace {

using picrec_test::TempDir;
using picrec_test::TestDb;

class CStatementCacheTest : public ::testing::Test {
protected:
    CStatementCacheTest() : path(dir.Join("c.db")), db(path), other(path) {
        db.Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    }
    ~CStatementCacheTest() override { delete pCache; }  // before the connections

    TempDir dir;
    std::string path;
    TestDb db;
    TestDb other;  // a second connection to the same file
    CStatementCache* pCache = new CStatementCache;
};

TEST_F(CStatementCacheTest, AStatementComesBackResetWithoutItsParameters) {
    const char* szSql = "SELECT ?1;";
    {
        CSqlStatement stmt(db.get(), szSql, pCache);
        ASSERT_TRUE(stmt.IsPrepared());
        stmt.BindInt(1, 42);
        ASSERT_EQ(stmt.Step(), SQLITE_ROW);
        EXPECT_EQ(stmt.ColumnInt(0), 42);
    }
    EXPECT_EQ(pCache->IdleCount(), 1u);
    CSqlStatement again(db.get(), szSql, pCache);
    EXPECT_EQ(pCache->IdleCount(), 0u);  // lent out: the one kept
    ASSERT_EQ(again.Step(), SQLITE_ROW);
    EXPECT_EQ(std::string(again.ColumnText(0)), "");  // NULL: nothing bound any more
    EXPECT_EQ(again.Finalize(), SQLITE_OK);
    EXPECT_EQ(pCache->IdleCount(), 1u);
}

TEST_F(CStatementCacheTest, EachCallerAndEachConnectionHasAStatementOfItsOwn) {
    const char* szSql = "SELECT a FROM t ORDER BY a;";
    sqlite3_stmt* pFirst = pCache->Take(db.get(), szSql);
    sqlite3_stmt* pSecond = pCache->Take(db.get(), szSql);  // the first still out
    sqlite3_stmt* pOther = pCache->Take(other.get(), szSql);
    ASSERT_TRUE(pFirst && pSecond && pOther);
    EXPECT_NE(pFirst, pSecond);
    EXPECT_EQ(sqlite3_db_handle(pFirst), db.get());
    EXPECT_EQ(sqlite3_db_handle(pOther), other.get());
    for (sqlite3_stmt* p : {pFirst, pSecond, pOther}) EXPECT_EQ(pCache->Give(p), SQLITE_OK);
    EXPECT_EQ(pCache->IdleCount(), 3u);
    sqlite3_stmt* pBack = pCache->Take(other.get(), szSql);
    EXPECT_EQ(pBack, pOther);  // the one of that connection
    pCache->Give(pBack);
    EXPECT_EQ(pCache->Take(db.get(), "SELECT nothing FROM nowhere;"), nullptr);
}

TEST_F(CStatementCacheTest, AQueryGivenBackMidWayHoldsNoLockOnTheFile) {
    // A kept statement that was not reset would keep its read lock, and
    // every writer of the catalogue would wait for it.
    {
        CSqlStatement stmt(db.get(), "SELECT a FROM t;", pCache);
        ASSERT_EQ(stmt.Step(), SQLITE_ROW);  // one row of three, then given back
    }
    ASSERT_EQ(pCache->IdleCount(), 1u);
    EXPECT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE; INSERT INTO t VALUES (4); COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(db.Column("SELECT COUNT(*) FROM t;"), std::vector<std::string>{"4"});
}

TEST_F(CStatementCacheTest, AKeptStatementFollowsTheSchemaAsOnePreparedNowWould) {
    // Another connection changes the table under a kept statement: its first
    // step prepares it again with the caller's parameters, or, when the text
    // no longer prepares, the statement says so as a fresh one would.
    const char* szSql = "SELECT a FROM t WHERE a > ?1 ORDER BY a;";
    {
        CSqlStatement stmt(db.get(), szSql, pCache);
        stmt.BindInt(1, 0);
        ASSERT_EQ(stmt.Step(), SQLITE_ROW);
    }
    other.Exec("DROP TABLE t; CREATE TABLE t (b TEXT, a INTEGER); INSERT INTO t VALUES ('x', 5);");
    {
        CSqlStatement stmt(db.get(), szSql, pCache);
        stmt.BindInt(1, 4);
        ASSERT_EQ(stmt.Step(), SQLITE_ROW);
        EXPECT_EQ(stmt.ColumnInt(0), 5);
        EXPECT_EQ(stmt.Step(), SQLITE_DONE);
    }
    other.Exec("DROP TABLE t;");
    CSqlStatement gone(db.get(), szSql, pCache);
    EXPECT_EQ(gone.Step(), SQLITE_MISUSE);
    EXPECT_FALSE(gone.IsPrepared());
    EXPECT_EQ(pCache->IdleCount(), 0u);
}

TEST_F(CStatementCacheTest, TextsBeyondTheLimitAreFinalizedNotKept) {
    for (size_t i = 0; i < CStatementCache::kMaxKept + 8; ++i) {
        const std::string strSql = "SELECT " + std::to_string(i) + ";";
        CSqlStatement stmt(db.get(), strSql.c_str(), pCache);
        ASSERT_EQ(stmt.Step(), SQLITE_ROW);
    }
    EXPECT_EQ(pCache->IdleCount(), CStatementCache::kMaxKept);
    // The kept ones are finalized with the cache, so the connection can close.
    delete pCache;
    pCache = nullptr;
    EXPECT_EQ(sqlite3_next_stmt(db.get(), nullptr), nullptr);
}

}  // namespace
}  // namespace ZNT
