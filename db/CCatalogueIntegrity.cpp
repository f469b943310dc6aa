#include "db/CCatalogueIntegrity.h"

namespace ZNT {

int CCatalogueIntegrity::Run(sqlite3* pDB, bool bFull, std::vector<std::string>* pMessages) {
    pMessages->clear();
    const std::string strSql = std::string(bFull ? "PRAGMA integrity_check(" : "PRAGMA quick_check(") +
                               std::to_string(kMaxMessages) + ");";
    sqlite3_stmt* pStmt = nullptr;
    int r = sqlite3_prepare_v2(pDB, strSql.c_str(), -1, &pStmt, nullptr);
    while (r == SQLITE_OK || r == SQLITE_ROW) {
        r = sqlite3_step(pStmt);
        if (r != SQLITE_ROW) break;
        const unsigned char* szText = sqlite3_column_text(pStmt, 0);
        const std::string strText = szText ? reinterpret_cast<const char*>(szText) : "";
        if (strText != "ok") pMessages->push_back(strText);
    }
    // Read before the finalize, which keeps the code but may reset the text.
    const int nCode = sqlite3_errcode(pDB) & 0xff;
    const std::string strError = sqlite3_errmsg(pDB);
    sqlite3_finalize(pStmt);
    if (r == SQLITE_DONE) return 0;
    // Too damaged for the check to walk (the schema, the first page).
    if (nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB) {
        pMessages->push_back(strError);
        return 0;
    }
    return -1;
}

}  // namespace ZNT
