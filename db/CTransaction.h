#ifndef PICREC_DB_CTRANSACTION_H
#define PICREC_DB_CTRANSACTION_H

#include <sqlite3.h>

namespace ZNT {

// One transaction on a borrowed connection, rolled back on every path that
// does not commit it (explicitly by Rollback, else by the destructor).
// Begin is separate from the construction, so that a caller may try again
// while another connection holds the lock. Used by one thread at a time.
class CTransaction {
public:
    enum class Kind {
        kDeferred,   // BEGIN: a lock only once a statement needs one
        kImmediate,  // BEGIN IMMEDIATE: the write lock taken (or waited for) at once
    };

    CTransaction(sqlite3* pDB, Kind eKind) : m_pDB(pDB), m_eKind(eKind) {}
    ~CTransaction() { Rollback(); }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    // Begins it: SQLite's result, SQLITE_OK once it is open (SQLITE_BUSY
    // when the lock stays taken past the connection's busy wait; then
    // nothing is open and Begin may be called again). SQLITE_MISUSE when it
    // is open already or without a connection.
    int Begin();
    bool IsOpen() const { return m_bOpen; }

    // Commits it: true once committed. A commit that fails (busy readers, a
    // full disk, a deferred constraint) is rolled back before it returns,
    // unless SQLite already did. False as well when it is not open.
    bool Commit();
    // Rolls it back now; nothing when it is not open (never begun,
    // committed, rolled back, or ended by SQLite after an error).
    void Rollback();

    sqlite3* Connection() const { return m_pDB; }

private:
    sqlite3* const m_pDB;
    const Kind m_eKind;
    bool m_bOpen = false;
};

}  // namespace ZNT

#endif  // PICREC_DB_CTRANSACTION_H
