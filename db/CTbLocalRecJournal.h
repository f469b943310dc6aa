#ifndef PICREC_DB_CTBLOCALRECJOURNAL_H
#define PICREC_DB_CTBLOCALRECJOURNAL_H

#include <cstdint>
#include <set>
#include <string>

#include "db/ITableBase.h"

namespace ZNT {

// Which records of the durable records (CRecordJournal) are in the
// catalogue: table LocalRecJournal, one mark per record, written in the
// transaction that makes the record's change, so that a record is applied
// exactly once however often its journal is read again. A journal's marks go
// once the journal is emptied or removed.
// Results: 0; -1 a query that does not prepare or a step that fails; -2 a
// rejected change. Thread use as ITableBase says.
class CTbLocalRecJournal : public ITableBase {
public:
    static const char* const kBaseName;

    CTbLocalRecJournal() = default;
    ~CTbLocalRecJournal() override = default;

    // Creates the table when missing, after setting aside one of another
    // shape.
    bool CreateTable(sqlite3* pDB, const char* szSuffix) override;

    int AddMark(const char* szJournal, uint64_t nSeq);
    // The numbers marked for journal `szJournal` into `pMarks` (cleared first).
    int ReadMarks(const char* szJournal, std::set<uint64_t>* pMarks);
    int DropMarks(const char* szJournal);
    // The first journal with marks whose name sorts after `strAfter` into
    // `*pName`: 0; 1 when there is none; -1 a failed query.
    int NextJournal(const std::string& strAfter, std::string* pName);
};

}  // namespace ZNT

#endif  // PICREC_DB_CTBLOCALRECJOURNAL_H
