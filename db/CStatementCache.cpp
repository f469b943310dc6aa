/*
 * Keeps prepared statements for reuse, each lent to one borrower at a time. Take lends an idle one
 * or prepares another; Give resets it and marks it idle, while Drop forgets and finalizes it. The
 * mutex guards the list, and preparing and resetting happen outside it.
 */
#include "db/CStatementCache.h"

#include <cstring>
#include <new>

namespace ZNT {

using nox::NLockGuard;

CStatementCache::~CStatementCache() {
    NLockGuard guard(&m_mutex);
    // Lent statements are finalized too, so borrowers must be done before this runs.
    for (Entry& entry : m_vecKept) sqlite3_finalize(entry.pStmt);
    m_vecKept.clear();
}

sqlite3_stmt* CStatementCache::Take(sqlite3* pDB, const char* szSql) {
    if (!pDB || !szSql) return nullptr;
    {
        NLockGuard guard(&m_mutex);
        for (Entry& entry : m_vecKept) {
            // A lent entry is passed over, so two borrowers of one text get separate statements.
            if (!entry.bLent && entry.pDB == pDB && entry.strSql == szSql) {
                entry.bLent = true;
                return entry.pStmt;
            }
        }
    }
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDB, szSql, -1, &pStmt, nullptr) != SQLITE_OK || !pStmt) {
        sqlite3_finalize(pStmt);
        return nullptr;
    }
    try {
        NLockGuard guard(&m_mutex);
        // Listed as lent from the start, so no other thread can take it. At kMaxKept it is lent
        // unlisted.
        if (m_vecKept.size() < kMaxKept) m_vecKept.push_back(Entry{pDB, szSql, pStmt, true});
    } catch (const std::bad_alloc&) {
        // Not kept: Give finalizes it.
    }
    return pStmt;
}

bool CStatementCache::Release(sqlite3_stmt* pStmt, bool bForget) {
    NLockGuard guard(&m_mutex);
    for (size_t i = 0; i < m_vecKept.size(); ++i) {
        if (m_vecKept[i].pStmt != pStmt) continue;
        if (bForget) {
            m_vecKept.erase(m_vecKept.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            m_vecKept[i].bLent = false;
        }
        return true;
    }
    return false;
}

int CStatementCache::Give(sqlite3_stmt* pStmt) {
    if (!pStmt) return SQLITE_MISUSE;
    // Reset before it is lent again: an idle statement holds no lock.
    const int nResult = sqlite3_reset(pStmt);
    // Cleared before Release, after which another thread may already be binding its own values.
    sqlite3_clear_bindings(pStmt);
    if (!Release(pStmt, false)) sqlite3_finalize(pStmt);
    return nResult;
}

void CStatementCache::Drop(sqlite3_stmt* pStmt) {
    if (!pStmt) return;
    // Off the list first, so Take cannot lend a finalized statement.
    Release(pStmt, true);
    sqlite3_finalize(pStmt);
}

size_t CStatementCache::IdleCount() {
    NLockGuard guard(&m_mutex);
    size_t nIdle = 0;
    for (const Entry& entry : m_vecKept) nIdle += entry.bLent ? 0 : 1;
    return nIdle;
}

}  // namespace ZNT
