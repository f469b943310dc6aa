#ifndef PICREC_DB_CSTATEMENTCACHE_H
#define PICREC_DB_CSTATEMENTCACHE_H

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/NLock.h"
#include "base/NThreadAnnotations.h"

namespace ZNT {

// Prepared statements kept for reuse, by connection and SQL text, so that a
// statement a table runs again and again is prepared once per connection.
// A statement is lent to one caller at a time (a caller asking while it is
// out gets one of its own, kept as well) and comes back reset, its
// parameters cleared, so that an idle statement holds no lock on the file.
// Thread-safe. The statements are finalized with the cache: it must go
// before its connections close, or they are closed with sqlite3_close_v2.
class CStatementCache {
public:
    CStatementCache() = default;
    ~CStatementCache();
    CStatementCache(const CStatementCache&) = delete;
    CStatementCache& operator=(const CStatementCache&) = delete;

    // A kept statement of `szSql` on `pDB` that no one holds, or one prepared
    // now (kept as well while fewer than kMaxKept are); null when it does not
    // prepare (or either is null).
    sqlite3_stmt* Take(sqlite3* pDB, const char* szSql);
    // Ends the loan of a statement that Take gave: reset, its parameters
    // cleared, and kept for the next Take; a statement that is not kept is
    // finalized. sqlite3_reset's result (the error of its last step, or 0).
    int Give(sqlite3_stmt* pStmt);
    // As Give, but the statement is finalized and no longer kept: its text no
    // longer prepares as it did.
    void Drop(sqlite3_stmt* pStmt);

    // Statements kept and not lent (for tests and diagnostics).
    size_t IdleCount();

    // A cache of more texts than this is being fed texts with values in them.
    static constexpr size_t kMaxKept = 32;

private:
    struct Entry {
        sqlite3* pDB;
        std::string strSql;
        sqlite3_stmt* pStmt;
        bool bLent;
    };
    // Whether `pStmt` is kept; when `bForget`, it no longer is. Takes m_mutex.
    bool Release(sqlite3_stmt* pStmt, bool bForget) NOX_EXCLUDES(m_mutex);

    nox::NLock m_mutex;
    // A handful of texts, looked up by comparing them.
    std::vector<Entry> m_vecKept NOX_GUARDED_BY(m_mutex);
};

}  // namespace ZNT

#endif  // PICREC_DB_CSTATEMENTCACHE_H
