#ifndef PICREC_DB_CSTATEMENTCACHE_H
#define PICREC_DB_CSTATEMENTCACHE_H

#include <sqlite3.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "base/NMutex.h"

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

    // A kept statement of `szSql` on `pDB`, or one prepared now; null when it
    // does not prepare (or either is null).
    sqlite3_stmt* Take(sqlite3* pDB, const char* szSql);
    // Takes back a statement that Take gave for `pDB` and `szSql`: reset and
    // kept; finalized once kMaxIdle are kept. sqlite3_reset's result (the
    // error of its last step, or 0).
    int Give(sqlite3* pDB, const char* szSql, sqlite3_stmt* pStmt);

    // Statements kept idle (for tests and diagnostics).
    size_t IdleCount();

    // A cache of more texts than this is being fed texts with values in them.
    static constexpr size_t kMaxIdle = 32;

private:
    using Key = std::pair<sqlite3*, std::string>;
    nox::NMutex m_mutex;
    std::multimap<Key, sqlite3_stmt*> m_mapIdle;  // guarded by m_mutex
};

}  // namespace ZNT

#endif  // PICREC_DB_CSTATEMENTCACHE_H
