#ifndef PICREC_PICRECLOG_H
#define PICREC_PICRECLOG_H

#include "picrec_export.h"

namespace ZNT {

/// Levels of the library's log lines; a higher one is more serious.
enum PicrecLogLevel {
    PICREC_LOG_PROGRESS = 4,  ///< the steps of each picture taken (several per snapshot)
    PICREC_LOG_FAILURE = 6,   ///< something failed
};

/// Receives one log line: its level, where in the library it was written
/// (file, line, function, module; never null, may be empty) and the text
/// (one line, no newline). Called on whichever thread logs, possibly on
/// several at once, with no lock of the library held. It must not call into
/// the library's log functions below, except SetLogSink itself.
typedef void (*PicrecLogSink)(void* pUser, int nLevel, const char* szFile, int nLine,
                              const char* szFunc, const char* szModule, const char* szText);

/// Sends every log line of the process's library to `pfnSink`, with `pUser`
/// handed back unchanged; null restores the default, one line per call on
/// standard error. Returns once no call of the sink it replaces is running
/// on another thread, so the caller may then free what that sink used.
PICREC_API void SetLogSink(PicrecLogSink pfnSink, void* pUser);

/// Drops lines below `nLevel` before they reach the sink or standard error.
/// Default 0: every line.
PICREC_API void SetLogLevel(int nLevel);

}  // namespace ZNT

#endif  // PICREC_PICRECLOG_H
