#include "db/CStatementCache.h"

#include <new>

namespace ZNT {

using nox::NMutexGuard;

CStatementCache::~CStatementCache() {
    NMutexGuard guard(&m_mutex);
    for (auto& entry : m_mapIdle) sqlite3_finalize(entry.second);
    m_mapIdle.clear();
}

sqlite3_stmt* CStatementCache::Take(sqlite3* pDB, const char* szSql) {
    if (!pDB || !szSql) return nullptr;
    try {
        NMutexGuard guard(&m_mutex);
        auto it = m_mapIdle.find(Key(pDB, szSql));
        if (it != m_mapIdle.end()) {
            sqlite3_stmt* pStmt = it->second;
            m_mapIdle.erase(it);
            return pStmt;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the key: prepared afresh below.
    }
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDB, szSql, -1, &pStmt, nullptr) == SQLITE_OK) return pStmt;
    sqlite3_finalize(pStmt);
    return nullptr;
}

int CStatementCache::Give(sqlite3* pDB, const char* szSql, sqlite3_stmt* pStmt) {
    if (!pStmt) return SQLITE_MISUSE;
    const int nResult = sqlite3_reset(pStmt);
    sqlite3_clear_bindings(pStmt);
    bool bKept = false;
    try {
        NMutexGuard guard(&m_mutex);
        if (pDB && szSql && m_mapIdle.size() < kMaxIdle) {
            m_mapIdle.emplace(Key(pDB, szSql), pStmt);
            bKept = true;
        }
    } catch (const std::bad_alloc&) {
        // Not kept: finalized below.
    }
    if (!bKept) sqlite3_finalize(pStmt);
    return nResult;
}

size_t CStatementCache::IdleCount() {
    NMutexGuard guard(&m_mutex);
    return m_mapIdle.size();
}

}  // namespace ZNT
