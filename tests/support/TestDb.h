#ifndef PICREC_TESTS_TESTDB_H
#define PICREC_TESTS_TESTDB_H

// A connection of the test's own, to build and inspect catalogue files
// without the classes under test.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace picrec_test {

// One connection, closed with the object. A file that does not open is a
// test failure; every later statement on it fails too.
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
    // close_v2: a table object under test may still keep a statement of this
    // connection; the connection goes once that statement does.
    ~TestDb() { sqlite3_close_v2(m_db); }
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
        EachRow(sql, [&out](sqlite3_stmt* st) { out.push_back(Text(st, 0)); });
        return out;
    }

    // Every column of every row joined with '|', one text per row.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> out;
        EachRow(sql, [&out](sqlite3_stmt* st) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += "|";
                row += Text(st, i);
            }
            out.push_back(row);
        });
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
    // Runs the query `sql` and calls `onRow(st)` for each row; a statement
    // that does not prepare is a test failure.
    template <class OnRow>
    void EachRow(const std::string& sql, OnRow onRow) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return;
        }
        while (sqlite3_step(st) == SQLITE_ROW) onRow(st);
        sqlite3_finalize(st);
    }

    static std::string Text(sqlite3_stmt* st, int i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        return t ? reinterpret_cast<const char*>(t) : "<null>";
    }

    sqlite3* m_db = nullptr;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_TESTDB_H
