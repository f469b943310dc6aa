#include "db/CTransaction.h"

namespace ZNT {

int CTransaction::Begin() {
    if (!m_pDB || m_bOpen) return SQLITE_MISUSE;
    const char* szSql = m_eKind == Kind::kImmediate ? "BEGIN IMMEDIATE;" : "BEGIN;";
    const int nResult = sqlite3_exec(m_pDB, szSql, nullptr, nullptr, nullptr);
    m_bOpen = nResult == SQLITE_OK;
    return nResult;
}

bool CTransaction::Commit() {
    if (!m_bOpen) return false;
    if (sqlite3_exec(m_pDB, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK) {
        m_bOpen = false;
        return true;
    }
    // A failed COMMIT leaves the transaction open: nothing of it stays.
    Rollback();
    return false;
}

void CTransaction::Rollback() {
    if (!m_bOpen) return;
    m_bOpen = false;
    // An error may have ended it already (SQLite rolls back by itself on a
    // full disk, say); a ROLLBACK then has nothing to do.
    if (!sqlite3_get_autocommit(m_pDB))
        sqlite3_exec(m_pDB, "ROLLBACK;", nullptr, nullptr, nullptr);
}

}  // namespace ZNT
