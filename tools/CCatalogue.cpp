#include "CCatalogue.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "ToolError.h"

namespace fs = std::filesystem;

namespace picrec_tools {

std::string DefaultCatalogueFile() { return "LocalRes/LocalResDB.db"; }

namespace {

enum class TablesFound { kCatalogue, kNone, kLocked };

// The file holds a catalogue table (a catalogue of an older version may lack
// the other), read through a read-only connection that changes nothing. A
// writer in another process may hold the file for a while: the read waits
// for it as the library does.
TablesFound FindCatalogueTables(const std::string& strDbFile) {
    sqlite3* pDB = nullptr;
    TablesFound eFound = TablesFound::kNone;
    if (sqlite3_open_v2(strDbFile.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(pDB, kCatalogueWaitMs);
        sqlite3_stmt* pStmt = nullptr;
        const char* szSql =
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
            "name IN ('PicCapture', 'LocalRec');";
        int r = sqlite3_prepare_v2(pDB, szSql, -1, &pStmt, nullptr);
        if (r == SQLITE_OK) r = sqlite3_step(pStmt);
        if (r == SQLITE_ROW && sqlite3_column_int(pStmt, 0) > 0) {
            eFound = TablesFound::kCatalogue;
        } else if (r == SQLITE_BUSY || r == SQLITE_LOCKED) {
            eFound = TablesFound::kLocked;
        }
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDB);
    return eFound;
}

}  // namespace

CCatalogue::~CCatalogue() {
    if (m_pHandler) ZNT::CPicRecHandlerInstance::UninitDBHandler();
}

void CCatalogue::OpenExisting(const std::string& strDbFile) {
    const int kBad = ToolError::kBadInput;
    fs::path path(strDbFile);
    // The handler appends ".db" to the name it is given.
    if (path.extension() != ".db" || path.stem().empty()) {
        throw ToolError(kBad, "database file name must end in .db: " + strDbFile);
    }
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) throw ToolError(kBad, "database file not found: " + strDbFile);
    if (!fs::is_regular_file(st)) throw ToolError(kBad, "not a file: " + strDbFile);

    char szMagic[16] = {0};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(kBad, "cannot read database file: " + strDbFile);
    in.read(szMagic, sizeof(szMagic));
    if (in.gcount() != static_cast<std::streamsize>(sizeof(szMagic)) ||
        std::memcmp(szMagic, "SQLite format 3", 16) != 0) {
        throw ToolError(kBad, "not an SQLite database: " + strDbFile);
    }

    // A valid SQLite file that is not a catalogue would get both tables and
    // their indexes from the handler's set-up: it is refused untouched.
    const TablesFound eFound = FindCatalogueTables(strDbFile);
    if (eFound == TablesFound::kLocked) {
        throw ToolError(ToolError::kLocked,
                        "the catalogue is locked by another process (waited " +
                            std::to_string(kCatalogueWaitMs / 1000) +
                            " s; nothing changed, try again): " + strDbFile);
    }
    if (eFound == TablesFound::kNone) {
        throw ToolError(kBad, "not a catalogue (no PicCapture or LocalRec table): " + strDbFile);
    }

    fs::path folder = fs::absolute(path, ec).parent_path();
    if (ec) throw ToolError(kBad, "cannot resolve the path of " + strDbFile);
    std::string strFolder = folder.string();
    if (strFolder.empty() || strFolder.back() != '/') strFolder += '/';
    std::string strName = path.stem().string();
    // The handler cuts longer texts, which would name another file.
    if (strFolder.size() > 511 || strName.size() > 63) {
        throw ToolError(kBad, "database path too long for the catalogue: " + strDbFile);
    }

    m_pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
    int r = m_pHandler->Init(strFolder.c_str(), strName.c_str(), nullptr);
    if (r != 0) {
        throw ToolError(ToolError::kFailed, "cannot open the catalogue " + strDbFile + " (result " +
                                                std::to_string(r) + ")");
    }
}

}  // namespace picrec_tools
