/*
 * Keeps a to-do list of file removals in the catalogue itself and works it off. Add and Drop
 * change single entries inside a caller's transaction, while FinishAll reads the whole list,
 * removes the files through the file storage and then drops the entries that are done. A pass can
 * be repeated: if a drop does not commit, the next pass finds the file gone and drops the entry
 * then.
 */
#include "db/CCatalogueRemovals.h"

#include "IFileSave.h"
#include "base/NClock.h"
#include "base/NPlatform.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

const char* const CCatalogueRemovals::kTable = "UpkeepRemoval";
const char* const CCatalogueRemovals::kCreateSql =
    "CREATE TABLE IF NOT EXISTS UpkeepRemoval(nEntryID INTEGER PRIMARY KEY, szFilePath TEXT, "
    "szFileName TEXT);";

bool CCatalogueRemovals::Ensure() {
    return sqlite3_exec(m_pConn->Get(), kCreateSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t CCatalogueRemovals::Add(const std::string& strFolder, const std::string& strName) {
    CSqlStatement stmt(m_pConn->Get(),
                       "INSERT INTO UpkeepRemoval(szFilePath, szFileName) VALUES(?, ?);");
    stmt.BindTextLen(1, strFolder.data(), static_cast<int>(strFolder.size()));
    stmt.BindTextLen(2, strName.data(), static_cast<int>(strName.size()));
    if (!stmt.Execute()) return -1;
    // The table's key is SQLite's rowid, so this is the id just given. It belongs to the latest
    // insert on this connection and must be read before another one.
    return sqlite3_last_insert_rowid(m_pConn->Get());
}

int CCatalogueRemovals::Drop(int64_t nEntryID) {
    CSqlStatement stmt(m_pConn->Get(), "DELETE FROM UpkeepRemoval WHERE nEntryID = ?;");
    stmt.BindInt64(1, nEntryID);
    return stmt.Execute() ? 0 : -1;
}

int CCatalogueRemovals::ReadAll(std::vector<Entry>* pOut) {
    pOut->clear();
    {
        // Asked first so that a catalogue without the table reads as an empty list, not as an
        // error.
        CSqlStatement probe(m_pConn->Get(),
                            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
        if (!probe.IsPrepared()) return -1;
        probe.BindText(1, kTable);
        const int nStep = probe.Step();
        if (nStep == SQLITE_DONE) return 0;
        if (nStep != SQLITE_ROW) return -1;
    }
    CSqlStatement stmt(m_pConn->Get(),
                       "SELECT nEntryID, szFilePath, szFileName FROM UpkeepRemoval ORDER BY nEntryID;");
    if (!stmt.IsPrepared()) return -1;
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        Entry e;
        e.nEntryID = stmt.ColumnInt64(0);
        e.strFolder = stmt.ColumnText(1);
        e.strName = stmt.ColumnText(2);
        pOut->push_back(std::move(e));
    }
    return nStep == SQLITE_DONE ? 0 : -1;
}

int CCatalogueRemovals::ReadKeys(std::unordered_set<uint64_t>* pOut) {
    pOut->clear();
    std::vector<Entry> vecEntries;
    if (ReadAll(&vecEntries) != 0) return -1;
    for (const Entry& e : vecEntries) pOut->insert(FileKey(e.strFolder, e.strName));
    return 0;
}

int CCatalogueRemovals::RemoveFile(const Entry& entry) {
    // An entry that names no file of the library's is never acted on; it
    // is dropped, since its rows are gone already.
    if (!IsUpkeepMediaFile(entry.strFolder, entry.strName)) return 0;
    if (m_pFileSave->RemoveFile(entry.strFolder.c_str(), entry.strName.c_str(), 0) == 0) return 1;
    std::string strPath;
    nox::NFileStat st;
    // The removal failed, and only a stat answer of -1 counts as gone. A path that cannot be built
    // or any other answer keeps the entry for a later try.
    const bool bGone = SystemFilePath(entry.strFolder, entry.strName, &strPath) &&
                       nox::NPlatform::Current().StatPath(strPath.c_str(), &st) == -1;
    return bGone ? 0 : -1;
}

int CCatalogueRemovals::FinishAll(int64_t* pnRemoved, int64_t* pnKept, int64_t nBudgetMs) {
    *pnRemoved = *pnKept = 0;
    std::vector<Entry> vecEntries;
    if (ReadAll(&vecEntries) != 0) return -1;
    nox::NClock& clock = nox::NClock::Current();
    const int64_t nStart = clock.MonoMs();
    std::vector<int64_t> vecGone;
    for (const Entry& e : vecEntries) {
        // Checked between files, so one slow removal can run past the budget; a negative budget
        // never stops the loop.
        if (nBudgetMs >= 0 && clock.MonoMs() - nStart > nBudgetMs) break;
        const int r = RemoveFile(e);
        if (r < 0) {
            ++*pnKept;
            continue;
        }
        if (r > 0) ++*pnRemoved;
        // With five entries, three removed, one already gone and one still there, pnRemoved is 3,
        // pnKept is 1 and four ids are dropped.
        vecGone.push_back(e.nEntryID);
    }
    const int r = m_pConn->WriteEach(
        vecGone.size(),
        [&](size_t i) {
            return Drop(vecGone[i]) == 0;
        },
        nullptr);
    return r == 0 ? 0 : -2;
}

}  // namespace ZNT
