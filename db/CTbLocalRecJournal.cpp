/*
 * Records in one SQLite table which numbered records of a journal are applied. CreateTable goes
 * first: it binds the connection and table name the other methods build their SQL from. ReadMarks
 * loads what AddMark stored, DropMarks clears one journal, and NextJournal walks the names.
 */
#include "db/CTbLocalRecJournal.h"

#include "base/NStr.h"
#include "db/CSqlStatement.h"

namespace ZNT {

using nox::NStr;

const char* const CTbLocalRecJournal::kBaseName = "LocalRecJournal";

namespace {

const char* const kCreateSql =
    "CREATE TABLE IF NOT EXISTS %s(szJournal TEXT NOT NULL, nSeq BIGINT NOT NULL, "
    "PRIMARY KEY(szJournal, nSeq)) WITHOUT ROWID;";
// A pair already marked is skipped without an error: marking 7 twice for one journal leaves one
// row, and AddMark returns 0 both times.
const char* const kInsertSql = "INSERT OR IGNORE INTO %s(szJournal, nSeq) VALUES(?, ?);";
const char* const kSelectSql = "SELECT nSeq FROM %s WHERE szJournal = ?;";
const char* const kDeleteSql = "DELETE FROM %s WHERE szJournal = ?;";
// Through the key: one step per journal, however many marks each has.
const char* const kNextSql =
    "SELECT szJournal FROM %s WHERE szJournal > ? ORDER BY szJournal LIMIT 1;";

}  // namespace

bool CTbLocalRecJournal::CreateTable(sqlite3* pDB, const char* szSuffix) {
    if (!BindConnection(pDB, kBaseName, szSuffix)) return false;
    static const char* const arrColumns[] = {"szJournal", "nSeq"};
    if (SetAsideUnlessColumns(arrColumns, 2) < 0) return false;
    char szSql[300] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kCreateSql, m_szTableName);
    return ExecSql(szSql) == SQLITE_OK;
}

int CTbLocalRecJournal::AddMark(const char* szJournal, uint64_t nSeq) {
    if (!szJournal) return -1;
    char szSql[200] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kInsertSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindText(1, szJournal);
    // SQLite integers are signed, so numbers from 2^63 up are stored negative (2^64 - 1 as -1);
    // ReadMarks casts them back to the same value.
    stmt.BindInt64(2, static_cast<int64_t>(nSeq));
    return stmt.Execute() ? 0 : -2;
}

int CTbLocalRecJournal::ReadMarks(const char* szJournal, std::set<uint64_t>* pMarks) {
    if (!szJournal || !pMarks) return -1;
    pMarks->clear();
    char szSql[200] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kSelectSql, m_szTableName);
    // Through the writing connection: the marks decide what is applied next.
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return -1;
    stmt.BindText(1, szJournal);
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) pMarks->insert(static_cast<uint64_t>(stmt.ColumnInt64(0)));
    // After a failed step the set holds just the marks read so far, so on -1 it must not be taken
    // as complete.
    return nStep == SQLITE_DONE ? 0 : -1;
}

int CTbLocalRecJournal::DropMarks(const char* szJournal) {
    if (!szJournal) return -1;
    char szSql[200] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kDeleteSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindText(1, szJournal);
    return stmt.Execute() ? 0 : -2;
}

// Passing each name back as `strAfter` walks the journals: from a, with b and c marked, the calls
// give b, c, then 1. The position is the name itself, so dropping the marks of the journal just
// returned does not upset the walk.
int CTbLocalRecJournal::NextJournal(const std::string& strAfter, std::string* pName) {
    if (!pName) return -1;
    char szSql[200] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kNextSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return -1;
    stmt.BindText(1, strAfter.c_str());
    const int nStep = stmt.Step();
    if (nStep == SQLITE_DONE) return 1;
    if (nStep != SQLITE_ROW) return -1;
    const char* szName = stmt.ColumnText(0);
    if (!szName) return -1;
    *pName = szName;
    return 0;
}

}  // namespace ZNT
