#ifndef NOX_NPRINTLOG_H
#define NOX_NPRINTLOG_H

#include <condition_variable>

#include "NLock.h"

namespace nox {

enum { NLOG_PROGRESS = 4, NLOG_FAILURE = 6 };

// Receives one formatted log line. Called on the logging thread, with no lock
// held (possibly on several threads at once); must not log.
typedef void (*NLogSinkFn)(void* pUser, int nLevel, const char* szFile, int nLine,
                           const char* szFunc, const char* szModule, const char* szText);

// The process-wide logger. By default each call writes one line to standard
// error: level, source file, line, function and the text.
class NPrintLog {
public:
    static NPrintLog* instance();

    void Log(const char* szFile, int nLine, const char* szFunc, const char* szModule, int nLevel,
             const char* fmt, ...) __attribute__((format(printf, 7, 8)));

    // Installs a sink of the host's (null restores standard error). Returns
    // once no call of a sink runs on another thread (at once when called
    // from inside a sink).
    void SetSink(NLogSinkFn pfnSink, void* pUser);
    // Lines below this level are dropped (default 0: every line).
    void SetMinLevel(int nLevel);

private:
    NPrintLog() = default;

    NLock m_mutex;
    std::condition_variable m_condIdle;  // a sink call ended
    NLogSinkFn m_pfnSink NOX_GUARDED_BY(m_mutex) = nullptr;
    void* m_pSinkUser NOX_GUARDED_BY(m_mutex) = nullptr;
    int m_nMinLevel NOX_GUARDED_BY(m_mutex) = 0;
    int m_nInSink NOX_GUARDED_BY(m_mutex) = 0;  // sink calls running
};

}  // namespace nox

#endif  // NOX_NPRINTLOG_H
