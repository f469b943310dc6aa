/*
 * Carries one SQLite statement from prepare to its end, either its own or one lent by a
 * CStatementCache. Callers construct it, bind, step, read columns, and may Reset it to run again.
 * m_pCache decides the ending: when set, Finalize gives the statement back, otherwise it finalizes
 * it. Step may swap a lent statement for one of its own, and clears m_pCache when it does.
 */
#include "db/CSqlStatement.h"

#include "base/NStr.h"
#include "db/CStatementCache.h"

namespace ZNT {

CSqlStatement::CSqlStatement(sqlite3* pDB, const char* szSql, CStatementCache* pCache)
    : m_pStmt(nullptr), m_bPrepared(false), m_bStepped(false), m_pCache(nullptr), m_pDB(pDB) {
    if (!pCache) {
        Prepare(pDB, szSql);
        return;
    }
    m_pStmt = pCache->Take(pDB, szSql);
    m_bPrepared = m_pStmt != nullptr;
    if (m_bPrepared) m_pCache = pCache;
}

CSqlStatement::CSqlStatement(sqlite3* pDB, const char* szSql)
    : m_pStmt(nullptr), m_bPrepared(false), m_bStepped(false), m_pCache(nullptr), m_pDB(pDB) {
    Prepare(pDB, szSql);
}

void CSqlStatement::Prepare(sqlite3* pDB, const char* szSql) {
    if (!pDB || !szSql) return;
    sqlite3_stmt* pStmt = nullptr;
    // A text of blanks or comments alone prepares with SQLITE_OK but gives no statement, so the
    // pointer is tested as well.
    if (sqlite3_prepare_v2(pDB, szSql, -1, &pStmt, nullptr) == SQLITE_OK && pStmt) {
        m_pStmt = pStmt;
        m_bPrepared = true;
    } else if (pStmt) {
        sqlite3_finalize(pStmt);
    }
}

CSqlStatement::~CSqlStatement() { Finalize(); }

int CSqlStatement::BindText(int nIndex, const char* szText) {
    if (!m_pStmt) return SQLITE_MISUSE;
    // A null pointer is stored as SQL NULL, an empty string as empty text.
    if (!szText) return sqlite3_bind_null(m_pStmt, nIndex);
    return sqlite3_bind_text(m_pStmt, nIndex, szText, -1, SQLITE_TRANSIENT);
}

int CSqlStatement::BindTextLen(int nIndex, const char* szText, int nLen) {
    if (!m_pStmt) return SQLITE_MISUSE;
    return sqlite3_bind_text(m_pStmt, nIndex, szText, nLen, SQLITE_TRANSIENT);
}

int CSqlStatement::BindInt(int nIndex, int nValue) {
    if (!m_pStmt) return SQLITE_MISUSE;
    return sqlite3_bind_int(m_pStmt, nIndex, nValue);
}

int CSqlStatement::BindInt64(int nIndex, int64_t nValue) {
    if (!m_pStmt) return SQLITE_MISUSE;
    return sqlite3_bind_int64(m_pStmt, nIndex, static_cast<sqlite3_int64>(nValue));
}

int CSqlStatement::Step() {
    if (!m_pStmt) return SQLITE_MISUSE;
    const bool bFirst = !m_bStepped;
    m_bStepped = true;
    const int nResult = sqlite3_step(m_pStmt);
    // Only a first step is repeated: once rows have been handed out, starting again would give
    // them twice. Other results, such as SQLITE_BUSY, go to the caller as they are.
    if (!m_pCache || !bFirst || (nResult != SQLITE_ERROR && nResult != SQLITE_SCHEMA)) {
        return nResult;
    }
    // A kept statement whose text no longer prepares against the schema (a
    // table dropped by another connection) fails here rather than in the
    // prepare: it is prepared afresh, so that the caller sees what a
    // statement prepared now gives, a statement that does not prepare
    // included (IsPrepared false).
    // The fresh one is this caller's own; the next caller prepares and keeps
    // one again.
    sqlite3_stmt* pFresh = nullptr;
    // The SQL text belongs to the old statement, so this must come before Drop finalizes it.
    const bool bFresh = sqlite3_prepare_v2(m_pDB, sqlite3_sql(m_pStmt), -1, &pFresh, nullptr) ==
                            SQLITE_OK &&
                        pFresh;
    // Carries over the values the caller has already bound, also while the old statement still
    // exists.
    if (bFresh) sqlite3_transfer_bindings(m_pStmt, pFresh);
    m_pCache->Drop(m_pStmt);
    // From here Finalize treats the statement as its own, and Step does not retry again.
    m_pCache = nullptr;
    m_pStmt = bFresh ? pFresh : nullptr;
    if (!bFresh) {
        sqlite3_finalize(pFresh);
        m_bPrepared = false;
        return SQLITE_MISUSE;
    }
    return sqlite3_step(m_pStmt);
}

bool CSqlStatement::Execute() { return Step() == SQLITE_DONE; }

// Column readers, unlike the binds, do not check m_pStmt: call them only after Step gave
// SQLITE_ROW.
int CSqlStatement::ColumnInt(int nCol) const { return sqlite3_column_int(m_pStmt, nCol); }

int64_t CSqlStatement::ColumnInt64(int nCol) const {
    return static_cast<int64_t>(sqlite3_column_int64(m_pStmt, nCol));
}

const char* CSqlStatement::ColumnText(int nCol) const {
    const unsigned char* szText = sqlite3_column_text(m_pStmt, nCol);
    return szText ? reinterpret_cast<const char*>(szText) : "";
}

void CSqlStatement::CopyColumnTo(int nCol, char* szOut, int nCap) const {
    nox::NStr::strcpy_x(szOut, nCap, ColumnText(nCol));
}

int CSqlStatement::Reset() {
    if (!m_pStmt) return SQLITE_MISUSE;
    // The next Step counts as a first one again, so a lent statement regains its retry.
    m_bStepped = false;
    sqlite3_reset(m_pStmt);
    return sqlite3_clear_bindings(m_pStmt);
}

int CSqlStatement::Finalize() {
    // m_pStmt is null both before a successful prepare and after finalizing; m_bPrepared tells the
    // two apart.
    if (!m_pStmt) return m_bPrepared ? SQLITE_OK : SQLITE_MISUSE;
    int nResult = m_pCache ? m_pCache->Give(m_pStmt) : sqlite3_finalize(m_pStmt);
    // Makes the destructor's call do nothing after an explicit Finalize.
    m_pStmt = nullptr;
    return nResult;
}

}  // namespace ZNT
