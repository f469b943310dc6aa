/*
 * Opens a catalogue file read-only and hands its rows to a callback in ascending id order. Open
 * sets the connection up once; Scan then walks a table by remembering the last id it saw and
 * asking for the rows after it, so no statement has to stay open between chunks.
 */
#include "db/CCatalogueReader.h"

#include <cstdint>

namespace ZNT {

namespace {

// Beside a host that writes, a chunk's shared lock may meet its write for
// a moment.
const int kBusyTimeoutMs = 2000;

}  // namespace

CCatalogueReader::~CCatalogueReader() { sqlite3_close(m_pDB); }

bool CCatalogueReader::Open(const std::string& strFile) {
    if (m_pDB || strFile.empty()) return false;
    sqlite3* pDB = nullptr;
    if (sqlite3_open_v2(strFile.c_str(), &pDB, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a connection even when opening fails, and that one has to be closed
        // too.
        sqlite3_close(pDB);
        return false;
    }
    sqlite3_busy_timeout(pDB, kBusyTimeoutMs);
    m_pDB = pDB;
    return true;
}

bool CCatalogueReader::HasTable(const char* szTable) {
    CSqlStatement stmt(m_pDB, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
    if (!stmt.IsPrepared()) return false;
    stmt.BindText(1, szTable);
    return stmt.Step() == SQLITE_ROW;
}

int CCatalogueReader::Scan(const char* szTable, const std::string& strColumns,
                           const std::string& strWhere, const std::vector<std::string>& vecTexts,
                           const std::function<bool(const CSqlStatement&)>& onRow) {
    if (!m_pDB) return -1;
    // With two texts, ?1 and ?2 are theirs, ?3 is the id bound and ?4 the row limit.
    const int nAfter = static_cast<int>(vecTexts.size()) + 1;
    std::string strSql = "SELECT nID, " + strColumns + " FROM " + szTable + " WHERE ";
    // The brackets keep an OR inside strWhere from slipping past the id bound.
    if (!strWhere.empty()) strSql += "(" + strWhere + ") AND ";
    strSql += "nID > ?" + std::to_string(nAfter) + " ORDER BY nID LIMIT ?" +
              std::to_string(nAfter + 1) + ";";
    int64_t nLast = INT64_MIN;
    for (;;) {
        int nRows = 0;
        CSqlStatement stmt(m_pDB, strSql.c_str());
        if (!stmt.IsPrepared()) return -1;
        for (size_t i = 0; i < vecTexts.size(); ++i) {
            stmt.BindText(static_cast<int>(i) + 1, vecTexts[i].c_str());
        }
        stmt.BindInt64(nAfter, nLast);
        stmt.BindInt(nAfter + 1, m_nChunkRows);
        int nStep;
        while ((nStep = stmt.Step()) == SQLITE_ROW) {
            ++nRows;
            nLast = stmt.ColumnInt64(0);
            if (!onRow(stmt)) return 0;
        }
        if (nStep != SQLITE_DONE) return -1;
        // A short chunk is the last one. With chunks of 3, seven rows come as 3, 3 and 1; six rows
        // need a third, empty chunk to end.
        if (nRows < m_nChunkRows) return 0;
    }
}

}  // namespace ZNT
