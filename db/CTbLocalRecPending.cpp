/*
 * Keeps a note in SQLite for each recording in progress, so that unfinished ones can be found
 * again after the process ends. CreateTable binds the connection and table name and brings an
 * older table up to date; the other methods rely on both. AddNote writes a note, SetDurableLength
 * raises its length as the file grows, DropNote removes it, and ReadNotes returns what is left.
 * Folder and file name together are the key for changes, compared as exact text.
 */
#include "db/CTbLocalRecPending.h"

#include "base/NStr.h"
#include "db/CSqlStatement.h"

namespace ZNT {

using nox::NStr;

const char* const CTbLocalRecPending::kBaseName = "LocalRecPending";

// The two newest columns stand last, in the order CreateTable adds them to an older table, since
// ALTER TABLE appends; SetAsideUnlessColumns is given the same order.
const char* const CTbLocalRecPending::kCreateSql =
    "CREATE TABLE IF NOT EXISTS %s(nNoteID INTEGER PRIMARY KEY, szFilePath TEXT, "
    "szFileName TEXT, nOwnerPid BIGINT, nOwnerStart BIGINT, nProvider INT, szDeptID TEXT, "
    "szDevID TEXT, szDevTitle TEXT, szChnlID TEXT, szChnlTitle TEXT, nStartTime BIGINT, "
    "bIsAlarm INT, nAlarmType INT, szAlarmDevId TEXT, AlarmOccurTime BIGINT, szOwnerBoot TEXT, nDurableLen BIGINT);";

namespace {

// Two columns are left out on purpose. SQLite gives nNoteID the greatest id present plus one, so
// ids rise with age among the notes present, but one can come back: with notes 3 and 4, dropping 4
// gives the next note 4 again. nDurableLen stays NULL until SetDurableLength, and kSelectSql turns
// that NULL into -1.
const char* const kInsertSql =
    "INSERT INTO %s(szFilePath, szFileName, nOwnerPid, nOwnerStart, nProvider, szDeptID, "
    "szDevID, szDevTitle, szChnlID, szChnlTitle, nStartTime, bIsAlarm, nAlarmType, "
    "szAlarmDevId, AlarmOccurTime, szOwnerBoot) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

const char* const kDeleteSql = "DELETE FROM %s WHERE szFilePath = ? AND szFileName = ?;";

const char* const kSelectSql =
    "SELECT nNoteID, szFilePath, szFileName, nOwnerPid, nOwnerStart, nProvider, szDeptID, "
    "szDevID, szDevTitle, szChnlID, szChnlTitle, nStartTime, bIsAlarm, nAlarmType, "
    "szAlarmDevId, AlarmOccurTime, szOwnerBoot, COALESCE(nDurableLen, -1) FROM %s ORDER BY nNoteID;";

// Lengths only grow: a late or replayed frame never takes one back.
const char* const kDurableSql =
    "UPDATE %s SET nDurableLen = ? WHERE szFilePath = ? AND szFileName = ? AND "
    "(nDurableLen IS NULL OR nDurableLen < ?);";

// Notes written before the owner's boot was kept have none: NULL.
const char* const kAddBootSql = "ALTER TABLE %s ADD COLUMN szOwnerBoot TEXT;";
// Notes written before the durable length was kept have none: NULL.
const char* const kAddDurableSql = "ALTER TABLE %s ADD COLUMN nDurableLen BIGINT;";

}  // namespace

bool CTbLocalRecPending::CreateTable(sqlite3* pDB, const char* szSuffix) {
    if (!BindConnection(pDB, kBaseName, szSuffix)) return false;
    static const char* const arrColumns[] = {
        "nNoteID",  "szFilePath",  "szFileName", "nOwnerPid",   "nOwnerStart", "nProvider",
        "szDeptID", "szDevID",     "szDevTitle", "szChnlID",    "szChnlTitle", "nStartTime",
        "bIsAlarm", "nAlarmType",  "szAlarmDevId", "AlarmOccurTime", "szOwnerBoot", "nDurableLen"};
    // A table of another shape would refuse every note and so every stop;
    // one without the owner's boot or the durable length gets them below.
    if (SetAsideUnlessColumns(arrColumns, 18, 2) < 0) return false;
    char szSql[600] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kCreateSql, m_szTableName);
    if (ExecSql(szSql) != SQLITE_OK) return false;
    char szAlter[128] = {};
    NStr::sprintf_x(szAlter, sizeof(szAlter), kAddBootSql, m_szTableName);
    char* pErrMsg = nullptr;
    // A table just created has both columns already, so these two checks matter for a table that
    // was there before.
    bool bColumns = VerifyColumn(szAlter, "szOwnerBoot", &pErrMsg);
    sqlite3_free(pErrMsg);
    // Cleared because the second VerifyColumn may be skipped when the first fails; the free below
    // would otherwise release the same message twice. Freeing null does nothing.
    pErrMsg = nullptr;
    NStr::sprintf_x(szAlter, sizeof(szAlter), kAddDurableSql, m_szTableName);
    bColumns = bColumns && VerifyColumn(szAlter, "nDurableLen", &pErrMsg);
    sqlite3_free(pErrMsg);
    return bColumns;
}

// Nothing in the table makes folder and file name unique: a second call for the same file adds a
// second note, and DropNote and SetDurableLength then act on both.
int CTbLocalRecPending::AddNote(const LocalRecordInfo& info, int64_t nOwnerPid,
                                int64_t nOwnerStart, const std::string& strOwnerBoot) {
    char szSql[600] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kInsertSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindField(1, info.szFilePath);
    stmt.BindField(2, info.szFileName);
    stmt.BindInt64(3, nOwnerPid);
    stmt.BindInt64(4, nOwnerStart);
    stmt.BindInt(5, info.nProvider);
    stmt.BindField(6, info.szDeptID);
    stmt.BindField(7, info.szDevID);
    stmt.BindField(8, info.szDevTitle);
    stmt.BindField(9, info.szChnlID);
    stmt.BindField(10, info.szChnlTitle);
    stmt.BindInt64(11, info.nStartTime);
    stmt.BindInt(12, info.bIsAlarm ? 1 : 0);
    stmt.BindInt(13, info.nAlarmType);
    stmt.BindField(14, info.szAlarmDevId);
    stmt.BindInt64(15, info.AlarmOccurTime);
    stmt.BindText(16, strOwnerBoot.c_str());
    return stmt.Execute() ? 0 : -2;
}

int CTbLocalRecPending::DropNote(const char* szFilePath, const char* szFileName) {
    if (!szFilePath || !szFileName) return -1;
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kDeleteSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindText(1, szFilePath);
    stmt.BindText(2, szFileName);
    return stmt.Execute() ? 0 : -2;
}

// With 4096 stored, 1024 changes nothing and 8192 replaces it; a note with no length yet takes any
// value, 0 included. All three return 0, so the result does not tell whether a row changed.
int CTbLocalRecPending::SetDurableLength(const std::string& strFilePath,
                                         const std::string& strFileName, int64_t nLength) {
    // Negative lengths are refused so that -1 from ReadNotes keeps its one meaning, that no length
    // was recorded.
    if (nLength < 0) return -1;
    char szSql[256] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kDurableSql, m_szTableName);
    CSqlStatement stmt(m_pDB, szSql);
    stmt.BindInt64(1, nLength);
    stmt.BindText(2, strFilePath.c_str());
    stmt.BindText(3, strFileName.c_str());
    // The same length again, for the comparison in the WHERE clause; both must be bound to the
    // same value.
    stmt.BindInt64(4, nLength);
    return stmt.Execute() ? 0 : -2;
}

int CTbLocalRecPending::ReadNotes(std::vector<Note>* pNotes) {
    if (!pNotes) return -1;
    pNotes->clear();
    char szSql[600] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), kSelectSql, m_szTableName);
    const int nResult = QueryRows(szSql, [pNotes](CSqlStatement& stmt) {
        // A new Note for each row, so that fields no column fills keep their initial values and
        // nothing carries over from the row before.
        Note note;
        // nNoteID takes column 0, so columns 1 to 16 have the same numbers as AddNote's parameters
        // (szDeptID is 6 in both). A column added in the middle shifts both lists.
        note.nNoteID = stmt.ColumnInt64(0);
        stmt.CopyColumn(1, note.info.szFilePath);
        stmt.CopyColumn(2, note.info.szFileName);
        note.nOwnerPid = stmt.ColumnInt64(3);
        note.nOwnerStart = stmt.ColumnInt64(4);
        note.info.nProvider = stmt.ColumnInt(5);
        stmt.CopyColumn(6, note.info.szDeptID);
        stmt.CopyColumn(7, note.info.szDevID);
        stmt.CopyColumn(8, note.info.szDevTitle);
        stmt.CopyColumn(9, note.info.szChnlID);
        stmt.CopyColumn(10, note.info.szChnlTitle);
        note.info.nStartTime = stmt.ColumnInt64(11);
        note.info.bIsAlarm = stmt.ColumnInt(12) != 0;
        note.info.nAlarmType = stmt.ColumnInt(13);
        stmt.CopyColumn(14, note.info.szAlarmDevId);
        note.info.AlarmOccurTime = stmt.ColumnInt64(15);
        // NULL in notes older than the column, and a std::string must not be built from a null
        // pointer.
        const char* szBoot = stmt.ColumnText(16);
        note.strOwnerBoot = szBoot ? szBoot : "";
        note.nDurableLen = stmt.ColumnInt64(17);
        pNotes->push_back(note);
    });
    // Notes already pushed are not taken back on a failure, so on -1 the list may be incomplete.
    if (nResult < 0) return -1;
    return nResult == SQLITE_OK ? 0 : -1;
}

}  // namespace ZNT
