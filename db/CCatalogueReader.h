#ifndef PICREC_DB_CCATALOGUEREADER_H
#define PICREC_DB_CCATALOGUEREADER_H

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "db/CSqlStatement.h"

namespace ZNT {

// A read-only connection of its own to a catalogue file, read in chunks of
// rows in id order. Each chunk is one short statement, so a writer of the
// host waits for one chunk at most, never for a whole scan; rows changed
// between two chunks may be seen in either state.
//
// One thread at a time.
class CCatalogueReader {
public:
    CCatalogueReader() = default;
    ~CCatalogueReader();
    CCatalogueReader(const CCatalogueReader&) = delete;
    CCatalogueReader& operator=(const CCatalogueReader&) = delete;

    // Opens the existing file `strFile` (native, UTF-8) read-only; false
    // when it does not open.
    bool Open(const std::string& strFile);

    // Does the table exist? False also when that cannot be told.
    bool HasTable(const char* szTable);

    // Reads the rows of `szTable` satisfying `strWhere` (an SQL condition,
    // "" for all) in chunks: `strColumns` is the column list after nID
    // (column 0 is nID, the rest start at 1); `vecTexts` are bound to
    // ?1, ?2, ... of `strWhere`. `onRow(stmt)` runs for every row while
    // its chunk's statement is open and returns false to stop. 0, or -1
    // when a statement does not prepare or fails.
    int Scan(const char* szTable, const std::string& strColumns, const std::string& strWhere,
             const std::vector<std::string>& vecTexts,
             const std::function<bool(const CSqlStatement&)>& onRow);

    // Rows per chunk (1 or more).
    void SetChunkRows(int nRows) { m_nChunkRows = nRows < 1 ? 1 : nRows; }

private:
    sqlite3* m_pDB = nullptr;  // owned; constant after Open
    int m_nChunkRows = 5000;
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEREADER_H
