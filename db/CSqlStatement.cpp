#include "db/CSqlStatement.h"

#include "base/NStr.h"

namespace ZNT {

CSqlStatement::CSqlStatement(sqlite3* pDB, const char* szSql)
    : m_pStmt(nullptr), m_bPrepared(false) {
    if (!pDB || !szSql) return;
    sqlite3_stmt* pStmt = nullptr;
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
    return sqlite3_step(m_pStmt);
}

bool CSqlStatement::Execute() { return Step() == SQLITE_DONE; }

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
    sqlite3_reset(m_pStmt);
    return sqlite3_clear_bindings(m_pStmt);
}

int CSqlStatement::Finalize() {
    if (!m_pStmt) return m_bPrepared ? SQLITE_OK : SQLITE_MISUSE;
    int nResult = sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
    return nResult;
}

}  // namespace ZNT
