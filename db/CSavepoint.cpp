#include "db/CSavepoint.h"

namespace ZNT {

CSavepoint::CSavepoint(CTransaction& txn, const char* szName)
    : m_pDB(txn.Connection()), m_strName(szName) {
    Exec("SAVEPOINT");
}

CSavepoint::~CSavepoint() {
    if (m_bEnded) return;
    Exec("ROLLBACK TO");
    Exec("RELEASE");
}

void CSavepoint::Keep() {
    if (m_bEnded) return;
    m_bEnded = true;
    Exec("RELEASE");
}

void CSavepoint::Exec(const char* szVerb) {
    // A savepoint that did not start, or that an error took with its
    // transaction, makes these fail without effect.
    const std::string strSql = std::string(szVerb) + " " + m_strName + ";";
    sqlite3_exec(m_pDB, strSql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace ZNT
