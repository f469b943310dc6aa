#ifndef PICREC_RECORD_RECORDMESSAGES_H
#define PICREC_RECORD_RECORDMESSAGES_H

#include <cstdint>

#include "CatalogueRecords.h"
#include "base/NMessage.h"

namespace ZNT {

// Type codes of the record component's messages.
// The notice goes through CRecordAccess's queue; the others are the row
// changes that CRecordSessionCatalogue hands its row writer.
const int MSG_RECORD_NOTICE = 0;          // RecordNoticeMsg
const int MSG_RECORD_STOP_SESSION = 1;    // RecordStopSessionMsg
const int MSG_RECORD_APPEND_SESSION = 2;  // RecordAppendSessionMsg
const int MSG_RECORD_NOTE_ADD = 3;        // RecordNoteMsg
const int MSG_RECORD_NOTE_DROP = 4;       // RecordNoteMsg

// A session's status or result, on its way to the host's listeners. Filled
// by the producer before PushMsg and only read afterwards.
class RecordNoticeMsg : public nox::NMessage {
public:
    RecordNoticeMsg(int nType, int nSubStatusType);
    ~RecordNoticeMsg() override;

    int32_t subStatusType;    // 0 to 2: a result of that type; 3: a status
    uint32_t nSessionID;
    uint32_t nStreamID;
    uint32_t nRecordSeconds;  // status only
    uint64_t nRecordSize;     // status only
    uint64_t nUserData;       // decides which listeners receive the notice
    uint32_t nResultType;     // result only
};

// A stopped recording's catalogue row.
class RecordStopSessionMsg : public nox::NMessage {
public:
    explicit RecordStopSessionMsg(int nType);
    ~RecordStopSessionMsg() override;

    LocalRecordInfo stuInfo;
    // Of a catalogue without the stop's transaction, the steps already made
    // (insert, end time, length), so that a retry goes on where it failed.
    // Used by the row writer's thread only.
    int nStepsDone = 0;
};

// An alarm row of a running recording.
class RecordAppendSessionMsg : public nox::NMessage {
public:
    explicit RecordAppendSessionMsg(int nType);
    ~RecordAppendSessionMsg() override;

    LocalRecordInfo stuInfo;
};

// A note of a recording in progress that the catalogue did not take at once:
// added (MSG_RECORD_NOTE_ADD) or dropped (MSG_RECORD_NOTE_DROP) later.
class RecordNoteMsg : public nox::NMessage {
public:
    explicit RecordNoteMsg(int nType);
    ~RecordNoteMsg() override;

    LocalRecordInfo stuInfo;
};

}  // namespace ZNT

#endif  // PICREC_RECORD_RECORDMESSAGES_H
