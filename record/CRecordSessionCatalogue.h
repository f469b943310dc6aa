#ifndef PICREC_RECORD_CRECORDSESSIONCATALOGUE_H
#define PICREC_RECORD_CRECORDSESSIONCATALOGUE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "base/NLock.h"
#include "base/NMessage.h"
#include "base/NRefPtr.h"
#include "base/NTicker.h"
#include "db/IRecordCatalogue.h"
#include "record/RecordMessages.h"
#include "record/CRecordRowWriter.h"

namespace ZNT {

// The catalogue side of a record component's recordings in progress: the
// catalogue record of each session created and not yet stopped, and the
// changes made of it (the note of a recording in progress, its alarm rows,
// its row at the stop), written by a row writer of its own in the order
// asked, so that a busy or failing catalogue holds up no caller.
//
// With the library's own handler every change is first appended to this
// process's durable record (CRecordJournal, synced before the call returns)
// and then made in the catalogue by the row writer, in groups of one
// transaction each (a stop: row, end of the alarm rows, removal of the
// note), each change with its mark so that a replay makes it once. No call
// of the host's waits for the catalogue. A host's handler gets the insert,
// the end time and the length one by one, each made once, and no notes nor
// durable record; a change it refuses holds up only its own file's.
//
// Memory is bounded: the row writer holds at most `nMaxHeld` changes. Past
// that, with the library's handler, a change stays in the durable record
// alone and is read back from it as the writer's queue drains (in the order
// of the record, before any later change). A host's handler keeps no durable
// record: its changes are all held, however many (dropping one would lose a
// row, and a host's call never waits for the catalogue).
//
// Any thread. The order of its locks: docs/design.md, "Threads and locks";
// the handler is never called with one held.
class CRecordSessionCatalogue {
public:
    // The most changes the row writer holds in memory, by default.
    static constexpr size_t kMaxHeld = 16000;

    // Starts the row writer, whose retries follow `pTicker` (not owned;
    // outlives the catalogue; null: a 1 s ticker of the writer's own).
    explicit CRecordSessionCatalogue(size_t nMaxHeld = kMaxHeld, nox::NTicker* pTicker = nullptr);
    // Stops the row writer: what it still holds is released unwritten
    // (FinishRows first to write it).
    ~CRecordSessionCatalogue();
    CRecordSessionCatalogue(const CRecordSessionCatalogue&) = delete;
    CRecordSessionCatalogue& operator=(const CRecordSessionCatalogue&) = delete;

    // The handler the rows go to (borrowed; null: none, changes are then
    // taken as made). When it is the library's own it also keeps the notes.
    void SetHandler(IDBHandler* pDBHandler);
    IDBHandler* Handler() const;

    // The note of a recording about to open its file: in the durable record
    // when this returns, in the catalogue once the row writer made it.
    // Nothing for a host's handler.
    void AddNote(const LocalRecordInfo& info);
    // Drops the note of a recording whose file was never made, through the
    // row writer (after a note add it may still hold).
    void DropNote(const LocalRecordInfo& info);

    // Keeps the record of session `nSessionID` (replacing one it had).
    void Add(uint32_t nSessionID, std::unique_ptr<LocalRecordInfo> pInfo);
    // Hands the session's record out of the catalogue; null when it has none.
    std::unique_ptr<LocalRecordInfo> Take(uint32_t nSessionID);
    // The sessions that have a record, lowest id first.
    std::vector<uint32_t> SessionIDs();
    // The path the session's file was opened under; "" when it has no record.
    std::string GetFilePath(uint32_t nSessionID);

    // Records the durable lengths of running sessions' files (session id,
    // bytes synced) in the durable record and, through the row writer, in
    // their notes: the lengths that moved since last time, in frames of
    // CRecordJournal::kLengthsPerFrame. Nothing for a host's handler.
    void RecordDurable(const std::vector<std::pair<uint32_t, uint64_t>>& sizes);

    // Queues the row of a stopped recording (its end time and length set):
    // its file must be synced and closed by now.
    void PostStop(const LocalRecordInfo& info);
    // Queues one more row for the session's file, with the alarm's fields.
    // 0; -1 when the session has no record.
    int PostAlarm(uint32_t nSessionID, int nAlarmType, const char* szAlarmDevId,
                  int64_t nAlarmOccurTime);

    // The number of the last change asked for, and a wait until every
    // change up to that number is written (not from the row writer's thread).
    uint64_t LastPosted();
    void WaitWritten(uint64_t nSeq);
    // For shut-down: waits until every change asked for is written, at most
    // `nMaxMs`; what the catalogue has not taken by then stays in the durable
    // record for the next CDBHandler::Init (of any process, this one
    // included). The durable record is closed (removed when all is in); the
    // next change opens a new one. True when every change was written.
    bool FinishRows(int nMaxMs);
    // Changes not yet written, and of them those held in memory (the rest
    // wait in the durable record).
    size_t QueuedRows();
    size_t HeldRows();

    // Sets the alarm fields of a catalogue row; a null device id is stored
    // as "".
    static void SetAlarmFields(LocalRecordInfo* pInfo, int nAlarmType, const char* szAlarmDevId,
                               int64_t nAlarmOccurTime);

private:
    // Appends `pMsg`'s change (type `nJournalType`) to the durable record,
    // then posts it.
    void Record(RecordRowMsg* pMsg, uint8_t nJournalType);
    // This process's durable record, made on first use; null for a host's
    // handler, a handler not set up, or a record that cannot be made.
    std::shared_ptr<CRecordJournal> Journal() NOX_EXCLUDES(m_mutexJournal);

    // After a pass of the row writer (its thread): posts the next changes
    // kept in the durable record alone, once the queue has room for them.
    void ReadBackSpilled();
    // Posts the changes that could not be put in the durable record while
    // others waited in it.
    void PostAfterSpill() NOX_REQUIRES(m_mutexSpill);

    // Row writer handler, on its thread (CRecordRowWriter::Handler).
    int WriteGroup(const std::vector<nox::NMessage*>& group, std::vector<int>* pResults);
    int WriteLibraryGroup(IRecordCatalogue* pCatalogue, const std::vector<nox::NMessage*>& group,
                          std::vector<int>* pResults);
    // A host's handler, one change: 0 done, negative to retry.
    int WriteHostChange(IDBHandler* pDBHandler, nox::NMessage* pMsg);

    std::atomic<IDBHandler*> m_pDBHandler{nullptr};  // borrowed
    // The same handler when it is the library's own (notes, one-transaction
    // stops); null for a host's handler.
    std::atomic<IRecordCatalogue*> m_pRecordCatalogue{nullptr};

    nox::NLock m_mutex;
    // One record per session created and not yet stopped.
    std::map<uint32_t, std::unique_ptr<LocalRecordInfo>> m_mapSessionInfo NOX_GUARDED_BY(m_mutex);
    // The durable length last recorded of each session.
    std::map<uint32_t, uint64_t> m_mapDurable NOX_GUARDED_BY(m_mutex);

    nox::NLock m_mutexJournal;
    // The object itself is thread-safe.
    std::shared_ptr<CRecordJournal> m_pJournal NOX_GUARDED_BY(m_mutexJournal);
    // The handler it was made for.
    IRecordCatalogue* m_pJournalCatalogue NOX_GUARDED_BY(m_mutexJournal) = nullptr;

    const size_t m_nMaxHeld;

    nox::NLock m_mutexSpill;
    std::condition_variable m_condSpill;  // a read-back posted, or the spill ended
    // The changes kept in the durable record alone, numbers
    // m_nSpillNext..m_nSpillTo of m_pSpillJournal, the first of them at byte
    // m_nSpillOffset; and those that could not be put in it meanwhile (held
    // in memory, posted after them).
    bool m_bSpilling NOX_GUARDED_BY(m_mutexSpill) = false;
    std::shared_ptr<CRecordJournal> m_pSpillJournal NOX_GUARDED_BY(m_mutexSpill);
    uint64_t m_nSpillNext NOX_GUARDED_BY(m_mutexSpill) = 0;
    uint64_t m_nSpillTo NOX_GUARDED_BY(m_mutexSpill) = 0;
    int64_t m_nSpillOffset NOX_GUARDED_BY(m_mutexSpill) = 0;
    std::vector<nox::NRefPtr<RecordRowMsg>> m_vecAfterSpill NOX_GUARDED_BY(m_mutexSpill);

    // Last: its thread starts at construction and uses the members above.
    nox::NRefPtr<CRecordRowWriter> m_pRowWriter;  // constant after construction
    // The same writer for the code on its own thread: m_pRowWriter is null
    // already while the destructor joins that thread. Constant.
    CRecordRowWriter* const m_pWriter;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDSESSIONCATALOGUE_H
