#ifndef PICREC_DB_CTBLOCALRECPENDING_H
#define PICREC_DB_CTBLOCALRECPENDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "db/ITableBase.h"

namespace ZNT {

// The recordings in progress: table LocalRecPending, one note per recording
// file from its creation until the transaction that writes its LocalRec row.
// szFilePath and szFileName hold the folder and the file name exactly as
// the recording's LocalRec rows will; the other columns are the fields of
// that row known at the start and the owning process (its id, start time
// and the machine's boot it ran in), so that a live process's notes are told
// from a dead one's, and a crash of the process from a restart of the machine.
// nDurableLen is how many bytes at the file's start were on stable storage
// when it was last recorded (NULL: none recorded yet).
// A file from before szOwnerBoot or nDurableLen gets the column, NULL in its
// notes.
// Readers of PicCapture and LocalRec never look at it.
// Results: 0; -1 a query that does not prepare; -2 a rejected change.
// Thread use as ITableBase says.
class CTbLocalRecPending : public ITableBase {
public:
    static const char* const kBaseName;
    static const char* const kCreateSql;  // %s: table name

    // One note as read back.
    struct Note {
        int64_t nNoteID = 0;
        int64_t nOwnerPid = 0;
        int64_t nOwnerStart = 0;
        std::string strOwnerBoot;  // "" when not known
        int64_t nDurableLen = -1;  // -1 when none was recorded
        LocalRecordInfo info;  // nEndTime, nLenth and nID 0
    };

    CTbLocalRecPending() = default;
    ~CTbLocalRecPending() override = default;

    // Creates the table when missing, or adds the owner's boot and the
    // durable length to one without them (nothing else is touched); a table of that name of another
    // shape is set aside first (ITableBase::SetAsideUnlessColumns). False
    // when none of this can be done.
    bool CreateTable(sqlite3* pDB, const char* szSuffix) override;

    int AddNote(const LocalRecordInfo& info, int64_t nOwnerPid, int64_t nOwnerStart,
                const std::string& strOwnerBoot);
    // Drops every note of the folder and file name; 0 also when none.
    int DropNote(const char* szFilePath, const char* szFileName);
    // Raises the durable length of the note of the folder and file name to
    // `nLength` (never lowers it); 0 also when no such note is left (its
    // recording was stopped since).
    int SetDurableLength(const std::string& strFilePath, const std::string& strFileName,
                         int64_t nLength);
    // Every note, oldest first, into `pNotes` (cleared first).
    int ReadNotes(std::vector<Note>* pNotes);
};

}  // namespace ZNT

#endif  // PICREC_DB_CTBLOCALRECPENDING_H
