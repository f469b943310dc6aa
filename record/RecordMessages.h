#ifndef PICREC_RECORD_RECORDMESSAGES_H
#define PICREC_RECORD_RECORDMESSAGES_H

#include <cstdint>
#include <vector>

#include "CatalogueRecords.h"
#include "IRecordAccessListen.h"
#include "base/NMessage.h"
#include "db/CRecordJournal.h"

namespace ZNT {

// Type codes of the record component's messages.
// The notice goes through CRecordAccess's queue; the others are the row
// changes that CRecordSessionCatalogue hands its row writer.
const int MSG_RECORD_NOTICE = 0;          // RecordNoticeMsg
const int MSG_RECORD_STOP_SESSION = 1;    // RecordStopSessionMsg
const int MSG_RECORD_APPEND_SESSION = 2;  // RecordAppendSessionMsg
const int MSG_RECORD_NOTE_ADD = 3;        // RecordNoteMsg
const int MSG_RECORD_NOTE_DROP = 4;       // RecordNoteMsg
const int MSG_RECORD_DURABLE = 5;         // RecordDurableMsg

// A session's status or result, on its way to the host's listeners. A
// status is the record the listeners receive (RecordStatus), carried from
// the tick as it is; a result fills its session, stream and user value, and
// nResultType. nUserData decides which listeners receive the notice. Filled
// by the producer before PushMsg and only read afterwards.
class RecordNoticeMsg : public nox::NMessage, public RecordStatus {
public:
    RecordNoticeMsg(int nType, int nSubStatusType);
    RecordNoticeMsg(int nType, const RecordStatus& status);
    ~RecordNoticeMsg() override;

    // The status itself, as the listeners receive it.
    const RecordStatus& Status() const { return *this; }

    int32_t subStatusType;  // 0 to 2: a result of that type; 3: a status
    uint32_t nResultType;   // result only
};

// A change of the catalogue made of a recording: its row or note, and where
// it stands in the durable record. Filled before it is posted to the row
// writer; then used by the writer's thread only.
class RecordRowMsg : public nox::NMessage {
public:
    explicit RecordRowMsg(int nType);
    ~RecordRowMsg() override;

    LocalRecordInfo stuInfo;
    // Its number in this process's durable record; 0 when it is not in one.
    uint64_t nJournalSeq = 0;
    // Of a catalogue without the stop's transaction, the steps already made
    // (insert, end time, length), so that a retry goes on where it failed.
    int nStepsDone = 0;
};

// A stopped recording's catalogue row.
class RecordStopSessionMsg : public RecordRowMsg {
public:
    explicit RecordStopSessionMsg(int nType) : RecordRowMsg(nType) {}
};

// An alarm row of a running recording.
class RecordAppendSessionMsg : public RecordRowMsg {
public:
    explicit RecordAppendSessionMsg(int nType) : RecordRowMsg(nType) {}
};

// A note of a recording in progress: added (MSG_RECORD_NOTE_ADD) or dropped
// (MSG_RECORD_NOTE_DROP).
class RecordNoteMsg : public RecordRowMsg {
public:
    explicit RecordNoteMsg(int nType) : RecordRowMsg(nType) {}
};

// The durable lengths of running recordings' files, for their notes; its
// stuInfo is empty (the changes of many files, ordered among themselves).
class RecordDurableMsg : public RecordRowMsg {
public:
    explicit RecordDurableMsg(int nType) : RecordRowMsg(nType) {}
    std::vector<CRecordJournal::DurableLength> lengths;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_RECORDMESSAGES_H
