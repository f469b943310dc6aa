#ifndef PICREC_DB_CSQLSTATEMENT_H
#define PICREC_DB_CSQLSTATEMENT_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZNT {

class CStatementCache;

// One prepared statement on a borrowed connection, finalized on every path
// (explicitly by Finalize, else by the destructor). Results are SQLite's
// codes; nothing throws. A null connection behaves as a statement that does
// not prepare. Used by one thread at a time; the connection itself is shared
// in SQLite's serialized mode.
class CSqlStatement {
public:
    CSqlStatement(sqlite3* pDB, const char* szSql);
    // The statement comes from `pCache` (when kept there) and goes back to it
    // instead of being finalized. For texts a table runs again and again,
    // with every value bound rather than written into the text.
    CSqlStatement(sqlite3* pDB, const char* szSql, CStatementCache* pCache);
    ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    bool IsPrepared() const { return m_pStmt != nullptr; }

    // Parameters count from 1. Texts are copied by SQLite.
    int BindText(int nIndex, const char* szText);
    // A fixed-capacity field: at most N bytes are read, so a text that is
    // not zero-terminated is bound up to its capacity.
    template <size_t N>
    int BindField(int nIndex, const char (&szField)[N]) {
        return BindTextLen(nIndex, szField, static_cast<int>(strnlen(szField, N)));
    }
    int BindTextLen(int nIndex, const char* szText, int nLen);
    int BindInt(int nIndex, int nValue);
    int BindInt64(int nIndex, int64_t nValue);

    // sqlite3_step; SQLITE_MISUSE when not prepared. A statement from a cache
    // that fails its first step is prepared afresh and stepped again; when
    // its text no longer prepares, SQLITE_MISUSE and IsPrepared is false.
    int Step();
    // One step of a change statement: true when it ran to SQLITE_DONE.
    bool Execute();

    // Columns count from 0.
    int ColumnInt(int nCol) const;
    int64_t ColumnInt64(int nCol) const;
    // The column's text, "" for NULL; valid until the next step.
    const char* ColumnText(int nCol) const;
    // Copies the column's text into a field, cut to its capacity.
    template <size_t N>
    void CopyColumn(int nCol, char (&szField)[N]) const {
        CopyColumnTo(nCol, szField, static_cast<int>(N));
    }
    void CopyColumnTo(int nCol, char* szOut, int nCap) const;

    // Makes the statement ready to run again, its parameters cleared.
    // SQLITE_MISUSE when not prepared.
    int Reset();

    // Finalizes now (or gives the statement back to its cache) and gives
    // sqlite3_finalize's (sqlite3_reset's) result: 0 when every step
    // succeeded; SQLITE_MISUSE when never prepared, 0 when done already.
    int Finalize();

private:
    void Prepare(sqlite3* pDB, const char* szSql);

    sqlite3_stmt* m_pStmt;  // null when not prepared or finalized
    bool m_bPrepared;
    bool m_bStepped;  // stepped since it was prepared, taken or reset
    CStatementCache* m_pCache;  // where the statement goes back; null: finalized
    sqlite3* m_pDB;
};

}  // namespace ZNT

#endif  // PICREC_DB_CSQLSTATEMENT_H
