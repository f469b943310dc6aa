#ifndef PICREC_IRECORDACCESSLISTEN_H
#define PICREC_IRECORDACCESSLISTEN_H

#include <cstdint>

#include "picrec_export.h"

namespace ZNT {

/// What ended a session's recording (RecordResult::nResultType), and the kind
/// of a status notice. The record component's notices carry the same values.
const int RECORD_RESULT_TIME_LIMIT = 0;    ///< time limit reached; no more data taken
const int RECORD_RESULT_WRITE_FAILED = 1;  ///< a file write came up short; no more data taken
const int RECORD_RESULT_NO_FILE = 2;       ///< started without an open file
const int RECORD_NOTICE_STATUS = 3;        ///< per-second status of a running session

/// Status of a running session.
struct RecordStatus {
    uint32_t nSessionID;
    uint32_t nStreamID;       ///< the stream id given at creation
    uint32_t nRecordSeconds;  ///< whole seconds from the start to the last 1 s tick
    uint64_t nRecordSize;     ///< bytes written to the session's file so far
    uint64_t nUserData;       ///< the user value given at creation
};

/// What ended a session's recording.
struct RecordResult {
    uint32_t nSessionID;
    uint32_t nStreamID;
    uint64_t nUserData;
    uint32_t nResultType;  ///< RECORD_RESULT_*
};

/// Receives recording reports. The slot order is part of the calling
/// contract. The record pointed to is valid only during the call; results are
/// not used by the caller. A host's listener is called on the record
/// component's queue thread, one notice at a time, and must return promptly.
class PICREC_API IRecordAccessListen {
public:
    virtual ~IRecordAccessListen() {}

    virtual int OnRecordStatus(uint32_t nSessionID, RecordStatus* pRecordStatus) = 0;
    virtual int OnRecordResult(uint32_t nSessionID, RecordResult* pRecordResult) = 0;
};

}  // namespace ZNT

#endif  // PICREC_IRECORDACCESSLISTEN_H
