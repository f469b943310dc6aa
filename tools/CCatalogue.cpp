#include "CCatalogue.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ToolError.h"

namespace fs = std::filesystem;

namespace picrec_tools {

std::string DefaultCatalogueFile() { return "LocalRes/LocalResDB.db"; }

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
