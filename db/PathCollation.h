#ifndef PICREC_DB_PATHCOLLATION_H
#define PICREC_DB_PATHCOLLATION_H

#include <sqlite3.h>

namespace ZNT {

// A collating sequence that orders folder and file name texts by
// NPlatform::PathCompareKey, so that two spellings the file system takes
// for one path compare equal in SQL: '/' and '\' alike everywhere, letters
// of either case alike where file names are case-insensitive (Windows).
//
// Used in a term only (`szFilePath = ? COLLATE FILEPATH`), never in the
// schema: another program opening the file need not know it. Such a term
// cannot use a binary index, so the matches find their rows by the name's
// index first and test the folder with this sequence.
extern const char* const kPathCollation;

// Registers kPathCollation on `pDB` (again: replaces it). SQLITE_OK or
// SQLite's error.
int RegisterPathCollation(sqlite3* pDB);

}  // namespace ZNT

#endif  // PICREC_DB_PATHCOLLATION_H
