#ifndef PICREC_DB_IRECORDCATALOGUE_H
#define PICREC_DB_IRECORDCATALOGUE_H

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"
#include "db/CRecordJournal.h"

namespace ZNT {

// What the record component asks of the library's own catalogue handler
// beyond IDBHandler, so that no recording is lost: a durable note of each
// recording in progress, and the stop made as one transaction. A handler of
// the host's own lacks it; the component then writes the rows one by one.
//
// Notes and files: a note is written before the recording's file is opened
// and leaves in the transaction that writes the recording's row, so a crash
// at any moment leaves either the note or the complete rows. A note whose
// process is gone is completed at the next Init (see CDBHandler::Init).
//
// A catalogue that cannot hold notes (its table cannot be made) takes the
// note operations as done and the stops without them.
//
// Results: 0, or a negative value when the catalogue did not take the change
// (busy past its timeout, full, read-only, not set up); nothing was changed
// then, and the caller may try again. Any thread.
class IRecordCatalogue {
public:
    // Notes the recording of `pInfo` (its folder and file name and the
    // fields of its row) as in progress, owned by this process. Waits for a
    // lock another connection holds for at most half a second, not the busy
    // timeout.
    virtual int AddRecordNote(const LocalRecordInfo* pInfo) = 0;
    // Drops the note of a recording that never started (its file was not
    // made); 0 also when there is none.
    virtual int DropRecordNote(const char* szFilePath, const char* szFileName) = 0;
    // In one transaction: adds the recording's row `pRow`, sets its end time
    // and length on every row of the same folder and file name (the alarm
    // rows appended meanwhile) and drops its note.
    virtual int CompleteRecord(const LocalRecordInfo* pRow) = 0;

    // The catalogue file's path (library form, system code page) beside
    // which the durable records lie; "" before a successful Init.
    virtual std::string JournalBase() = 0;
    // In one transaction the changes `pEntries[0..nCount)`, in order, each
    // with its mark when `szJournal` (the journal's file name) is given:
    // records of that journal, whose notes belong to the process
    // `nOwnerPid`/`nOwnerStart`. A change the catalogue refuses is undone
    // alone (`pResults[i]` negative) and the later changes of its file are
    // not tried (`pResults[i]` 1); the others are made (0). Waits for a lock
    // another connection holds for at most `nBusyMs`. 0 once committed (the
    // results stand), negative when nothing was made.
    virtual int ApplyJournal(const char* szJournal, int64_t nOwnerPid, int64_t nOwnerStart,
                             const CRecordJournal::Entry* pEntries, int nCount, int* pResults,
                             int nBusyMs) = 0;
    // Drops the marks of journal `szJournal`, once it has been emptied or
    // removed.
    virtual int DropJournalMarks(const char* szJournal) = 0;

protected:
    ~IRecordCatalogue() = default;
};

}  // namespace ZNT

#endif  // PICREC_DB_IRECORDCATALOGUE_H
