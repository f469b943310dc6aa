#ifndef PICREC_TESTS_DB_DBTESTUTIL_H
#define PICREC_TESTS_DB_DBTESTUTIL_H

// Helpers of the catalogue tests: record fields, the first LocalRec schema, a
// fixture of one table on a fresh file, and logs of what SQLite runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/CatalogueMocks.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace picrec_test {

// LocalRec as the first version of the catalogue wrote it.
inline const char* const kFirstVersionLocalRec =
    "CREATE TABLE LocalRec(nID BIGINT not null primary key,  nProvider INT,szDeptID varchar(128), "
    "szDevID varchar(32), szDevTitle varchar(128),szChnlID varchar(32), szChnlTitle varchar(128),"
    "nStartTime BIGINT, nEndTime BIGINT, nLenth BIGINT,szFilePath varchar(256), "
    "szFileName varchar(128));";

// Fills a record's text field with `text`, cut to the field and zero-padded.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A table of type `Table` bound to a fresh catalogue file "cat.db" in the
// test's own folder, through the test's own connection `db`.
template <class Table>
class TableFixture : public ::testing::Test {
protected:
    TableFixture() : path(tmp.Join("cat.db")), db(new TestDb(path)) {
        EXPECT_TRUE(table.CreateTable(db->get(), nullptr));
    }

    // Reopens the file read-only (chmod alone does not stop root), so that
    // every change is rejected by SQLite itself.
    void ReopenReadOnly() {
        db.reset();
        ASSERT_EQ(0, chmod(path.c_str(), 0444));
        db.reset(new TestDb(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX));
        ASSERT_TRUE(table.CreateTable(db->get(), nullptr));
    }

    TempDir tmp;
    std::string path;
    std::unique_ptr<TestDb> db;
    Table table;
};

// Records the text of every statement run on a connection.
class StatementLog {
public:
    explicit StatementLog(sqlite3* db) : m_db(db) {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::OnTrace, this);
    }
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    const std::vector<std::string>& statements() const { return m_statements; }
    void clear() { m_statements.clear(); }

    // The statements whose text begins with `prefix` (case-insensitive).
    std::vector<std::string> StartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : m_statements) {
            if (s.size() >= prefix.size() &&
                sqlite3_strnicmp(s.c_str(), prefix.c_str(), static_cast<int>(prefix.size())) == 0) {
                out.push_back(s);
            }
        }
        return out;
    }
    // The last statement containing `needle`, or "".
    std::string LastContaining(const std::string& needle) const {
        for (auto it = m_statements.rbegin(); it != m_statements.rend(); ++it) {
            if (it->find(needle) != std::string::npos) return *it;
        }
        return "";
    }

private:
    static int OnTrace(unsigned type, void* ctx, void* /*p*/, void* x) {
        if (type == SQLITE_TRACE_STMT) {
            const char* text = static_cast<const char*>(x);
            // Statements inside triggers come as "-- ..." comments; keep all.
            static_cast<StatementLog*>(ctx)->m_statements.push_back(text ? text : "");
        }
        return 0;
    }

    sqlite3* m_db;
    std::vector<std::string> m_statements;
};

// Another connection to the same file that commits a row of its own just
// before each statement the watched connection starts (at most `max`): what a
// second host does between two statements of one call. `insert(n)` is the
// statement for the n-th row (1, 2, ...).
class CommitBeforeEachStatement {
public:
    CommitBeforeEachStatement(sqlite3* watched, const std::string& path,
                              std::function<std::string(int)> insert, int max = 4)
        : m_watched(watched), m_other(path), m_insert(std::move(insert)), m_max(max) {
        sqlite3_trace_v2(m_watched, SQLITE_TRACE_STMT, &CommitBeforeEachStatement::OnTrace, this);
    }
    ~CommitBeforeEachStatement() { sqlite3_trace_v2(m_watched, 0, nullptr, nullptr); }
    CommitBeforeEachStatement(const CommitBeforeEachStatement&) = delete;
    CommitBeforeEachStatement& operator=(const CommitBeforeEachStatement&) = delete;

    int committed() const { return m_committed; }

private:
    static int OnTrace(unsigned type, void* ctx, void*, void* x) {
        CommitBeforeEachStatement* self = static_cast<CommitBeforeEachStatement*>(ctx);
        const char* text = static_cast<const char*>(x);
        // Statements inside triggers come as "-- ..." comments.
        if (type != SQLITE_TRACE_STMT || !text || std::strncmp(text, "--", 2) == 0 ||
            self->m_committed >= self->m_max)
            return 0;
        const std::string sql = self->m_insert(self->m_committed + 1);
        if (sqlite3_exec(self->m_other.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            ++self->m_committed;
        return 0;
    }

    sqlite3* m_watched;
    TestDb m_other;
    std::function<std::string(int)> m_insert;
    int m_max;
    int m_committed = 0;
};

// SQLite's process-wide error log: every failed statement, including those
// that fail to prepare (which neither the trace nor the authorizer sees).
// Installed before the first connection of the process.
class SqliteErrorLog {
public:
    static bool Install() {
        static const bool installed =
            sqlite3_config(SQLITE_CONFIG_LOG, &SqliteErrorLog::OnLog, nullptr) == SQLITE_OK;
        return installed;
    }
    // The messages logged since the last call.
    static std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> out;
        out.swap(Messages());
        return out;
    }

private:
    static void OnLog(void*, int code, const char* msg) {
        std::lock_guard<std::mutex> lock(Mutex());
        Messages().push_back(std::to_string(code) + ": " + (msg ? msg : ""));
    }
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> v;
        return v;
    }
};

inline const bool g_bSqliteErrorLogInstalled = SqliteErrorLog::Install();

}  // namespace picrec_test

#endif  // PICREC_TESTS_DB_DBTESTUTIL_H
