/*
 * Gives SQLite a path comparison: RegisterPathCollation installs ComparePaths on one connection,
 * which orders two texts by their PathCompareKey forms.
 */
#include "db/PathCollation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/NPlatform.h"

namespace ZNT {

const char* const kPathCollation = "FILEPATH";

namespace {

int ComparePaths(void*, int nLeft, const void* pLeft, int nRight, const void* pRight) {
    // SQLite passes lengths and promises no terminating zero, so each text is copied by its byte
    // count before its key is made.
    const std::string strLeft = nox::NPlatform::PathCompareKey(
        std::string(static_cast<const char*>(pLeft), static_cast<size_t>(nLeft)));
    const std::string strRight = nox::NPlatform::PathCompareKey(
        std::string(static_cast<const char*>(pRight), static_cast<size_t>(nRight)));
    // Bytes, then length: a total order, as SQLite requires of a sequence.
    return strLeft.compare(strRight);
}

}  // namespace

int RegisterPathCollation(sqlite3* pDB) {
    return sqlite3_create_collation_v2(pDB, kPathCollation, SQLITE_UTF8, nullptr, &ComparePaths,
                                       nullptr);
}

}  // namespace ZNT
