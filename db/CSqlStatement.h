#ifndef PICREC_DB_CSQLSTATEMENT_H
#define PICREC_DB_CSQLSTATEMENT_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZNT {

// One prepared statement on a borrowed connection, finalized on every path
// (explicitly by Finalize, else by the destructor). Results are SQLite's
// codes; nothing throws. A null connection behaves as a statement that does
// not prepare. Used by one thread at a time; the connection itself is shared
// in SQLite's serialized mode.
class CSqlStatement {
public:
    CSqlStatement(sqlite3* pDB, const char* szSql);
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

    // sqlite3_step; SQLITE_MISUSE when not prepared.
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

    // Finalizes now and gives sqlite3_finalize's result (0 when every step
    // succeeded); SQLITE_MISUSE when never prepared, 0 when done already.
    int Finalize();

private:
    sqlite3_stmt* m_pStmt;  // null when not prepared or finalized
    bool m_bPrepared;
};

}  // namespace ZNT

#endif  // PICREC_DB_CSQLSTATEMENT_H
