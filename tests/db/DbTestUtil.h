#ifndef PICREC_TESTS_DB_DBTESTUTIL_H
#define PICREC_TESTS_DB_DBTESTUTIL_H

// Helpers of the catalogue tests: a connection of the test's own, used to
// build and inspect database files without the classes under test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "IFileSave.h"

namespace picrec_test {

// One connection, closed with the object.
class TestDb {
public:
    explicit TestDb(const std::string& path, int flags = SQLITE_OPEN_READWRITE |
                                                         SQLITE_OPEN_CREATE |
                                                         SQLITE_OPEN_FULLMUTEX) {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(m_db);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~TestDb() { sqlite3_close(m_db); }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    sqlite3* get() const { return m_db; }

    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "?");
        }
        sqlite3_free(err);
    }

    // The first column of every row, as text ("<null>" for NULL).
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        sqlite3_finalize(st);
        return out;
    }

    // Every column of every row joined with '|', one text per row.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                if (i) row += "|";
                row += t ? reinterpret_cast<const char*>(t) : "<null>";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

    int64_t Count(const std::string& table, const std::string& where = "1") {
        std::vector<std::string> v = Column("SELECT COUNT(*) FROM " + table + " WHERE " + where);
        return v.empty() ? -1 : std::stoll(v[0]);
    }

    std::vector<std::string> TableColumns(const std::string& table) {
        std::vector<std::string> out;
        for (const std::string& row : Rows("PRAGMA table_info(" + table + ")")) {
            // cid|name|type|notnull|dflt|pk
            size_t a = row.find('|');
            size_t b = row.find('|', a + 1);
            out.push_back(row.substr(a + 1, b - a - 1));
        }
        return out;
    }

    // The plan of `sql` (parameters unbound), its lines joined.
    std::string QueryPlan(const std::string& sql) {
        std::string plan;
        for (const std::string& row : Rows("EXPLAIN QUERY PLAN " + sql)) plan += row + "\n";
        return plan;
    }

private:
    sqlite3* m_db = nullptr;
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

class MockFileSave : public ZNT::IFileSave {
public:
    MOCK_METHOD(int, SavePicture, (int, const void*, int, const char*, const char*, int),
                (override));
    MOCK_METHOD(int, RemoveFile, (const char*, const char*, int), (override));
    MOCK_METHOD(FILE*, OpenFile, (const char*, const char*, int), (override));
    MOCK_METHOD(void, GetWidePath, (const char*, const char*, char*, int, unsigned char*, int, int),
                (override));
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_DB_DBTESTUTIL_H
