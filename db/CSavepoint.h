#ifndef PICREC_DB_CSAVEPOINT_H
#define PICREC_DB_CSAVEPOINT_H

#include <string>

#include "db/CTransaction.h"

namespace ZNT {

// A savepoint inside an open transaction: the changes made after it are
// undone unless Keep is called, while the transaction's earlier changes stay
// and the transaction goes on. Ends (RELEASE) with Keep or the destructor.
class CSavepoint {
public:
    // SAVEPOINT `szName` (an SQL name) on `txn`'s connection.
    CSavepoint(CTransaction& txn, const char* szName);
    // Rolls back to the savepoint unless kept, then releases it.
    ~CSavepoint();
    CSavepoint(const CSavepoint&) = delete;
    CSavepoint& operator=(const CSavepoint&) = delete;

    // The changes since the savepoint stay in the transaction.
    void Keep();

private:
    void Exec(const char* szVerb);

    sqlite3* const m_pDB;
    const std::string m_strName;
    bool m_bEnded = false;
};

}  // namespace ZNT

#endif  // PICREC_DB_CSAVEPOINT_H
