/*
 * Lists the files behind one device's rows in two catalogue tables. The constructor does all the
 * work: it opens its own connection, begins a transaction, has PathsOf fill both lists and closes
 * again, so the accessors later read from memory only. SQLite failures end in ThrowFor, which
 * separates a locked catalogue from other errors.
 */
#include "CDeviceRows.h"

#include <sqlite3.h>

#include "CCatalogue.h"
#include "CatalogueView.h"
#include "ToolError.h"

namespace picrec_tools {

namespace {

void ThrowFor(int r, const std::string& strDbFile) {
    if (r == SQLITE_BUSY || r == SQLITE_LOCKED) {
        throw ToolError(ToolError::kLocked,
                        "the catalogue is locked by another process (waited " +
                            std::to_string(kCatalogueWaitMs / 1000) +
                            " s; nothing changed, try again): " + strDbFile);
    }
    // sqlite3_errstr needs only the code, so this also works after the connection is closed.
    throw ToolError(ToolError::kFailed, "cannot read the rows of the device from " + strDbFile +
                                            " (" + sqlite3_errstr(r) + ")");
}

bool HasTable(sqlite3* pDB, const char* szTable, const std::string& strDbFile) {
    sqlite3_stmt* pStmt = nullptr;
    int r = sqlite3_prepare_v2(
        pDB, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?;", -1, &pStmt,
        nullptr);
    if (r == SQLITE_OK) r = sqlite3_bind_text(pStmt, 1, szTable, -1, SQLITE_STATIC);
    if (r == SQLITE_OK) r = sqlite3_step(pStmt);
    // COUNT(*) yields one row even when nothing matches, so anything but SQLITE_ROW is an error.
    const bool bHas = r == SQLITE_ROW && sqlite3_column_int(pStmt, 0) > 0;
    sqlite3_finalize(pStmt);
    if (r != SQLITE_ROW) ThrowFor(r, strDbFile);
    return bHas;
}

// The paths of the rows of `nDevice` in `szTable`, compared as the delete
// by device compares them: the text column against the number.
std::vector<std::string> PathsOf(sqlite3* pDB, const char* szTable, int nDevice,
                                 const std::string& strDbFile) {
    std::vector<std::string> vec;
    if (!HasTable(pDB, szTable, strDbFile)) return vec;
    // A table name cannot be bound as a parameter, hence the joined text. For a TEXT column SQLite
    // turns the number into text: 7 matches '7' but not '07'.
    const std::string strSql = std::string("SELECT szFilePath, szFileName FROM ") + szTable +
                               " WHERE szDevID = " + std::to_string(nDevice) + " ORDER BY nID;";
    sqlite3_stmt* pStmt = nullptr;
    int r = sqlite3_prepare_v2(pDB, strSql.c_str(), -1, &pStmt, nullptr);
    // A failed prepare skips the loop, and the check after the finalize reports it.
    while (r == SQLITE_OK || r == SQLITE_ROW) {
        r = sqlite3_step(pStmt);
        if (r != SQLITE_ROW) break;
        auto text = [&](int i) {
            const unsigned char* p = sqlite3_column_text(pStmt, i);
            return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
        };
        vec.push_back(NativeFilePath(text(0), text(1)));
    }
    sqlite3_finalize(pStmt);
    if (r != SQLITE_DONE) ThrowFor(r, strDbFile);
    return vec;
}

}  // namespace

CDeviceRows::CDeviceRows(const std::string& strDbFile, int nDevice) {
    sqlite3* pDB = nullptr;
    int r = sqlite3_open_v2(strDbFile.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr);
    if (r != SQLITE_OK) {
        sqlite3_close(pDB);
        ThrowFor(r, strDbFile);
    }
    // Set before the first read: a plain BEGIN takes no lock yet, so waiting for another process
    // happens in the queries.
    sqlite3_busy_timeout(pDB, kCatalogueWaitMs);
    try {
        // One read transaction: both tables as of one moment.
        r = sqlite3_exec(pDB, "BEGIN;", nullptr, nullptr, nullptr);
        if (r != SQLITE_OK) ThrowFor(r, strDbFile);
        m_vecPictures = PathsOf(pDB, "PicCapture", nDevice, strDbFile);
        m_vecRecordings = PathsOf(pDB, "LocalRec", nDevice, strDbFile);
    } catch (...) {
        // The helpers finalize their statements before calling ThrowFor; sqlite3_close would
        // refuse a connection with one still open.
        sqlite3_close(pDB);
        throw;
    }
    // Closing ends the read transaction; nothing was written, so no COMMIT is needed.
    sqlite3_close(pDB);
}

}  // namespace picrec_tools
