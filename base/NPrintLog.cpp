#include "NPrintLog.h"

#include <cstdarg>
#include <cstdio>

namespace nox {

namespace {
// True while this thread runs a sink: a SetSink from there must not wait
// for the call it is part of.
thread_local bool t_bInSink = false;
}  // namespace

NPrintLog* NPrintLog::instance() {
    static NPrintLog log;
    return &log;
}

void NPrintLog::SetSink(NLogSinkFn pfnSink, void* pUser) {
    NLockGuard lock(&m_mutex);
    m_pfnSink = pfnSink;
    m_pSinkUser = pUser;
    // The caller may free what the old sink used once this returns.
    if (t_bInSink) return;
    while (m_nInSink != 0) m_condIdle.wait(lock.Native());
}

void NPrintLog::SetMinLevel(int nLevel) {
    NLockGuard lock(&m_mutex);
    m_nMinLevel = nLevel;
}

void NPrintLog::Log(const char* szFile, int nLine, const char* szFunc, const char* szModule,
                    int nLevel, const char* fmt, ...) {
    if (!fmt) return;
    char text[2048];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (n < 0) text[0] = '\0';

    NLogSinkFn pfnSink = nullptr;
    void* pUser = nullptr;
    {
        NLockGuard lock(&m_mutex);
        if (nLevel < m_nMinLevel) return;
        pfnSink = m_pfnSink;
        pUser = m_pSinkUser;
        if (pfnSink) ++m_nInSink;
    }
    if (pfnSink) {
        // The host's code runs without the logger's lock.
        const bool bOuter = !t_bInSink;
        t_bInSink = true;
        pfnSink(pUser, nLevel, szFile ? szFile : "", nLine, szFunc ? szFunc : "",
                szModule ? szModule : "", text);
        if (bOuter) t_bInSink = false;
        {
            NLockGuard lock(&m_mutex);
            --m_nInSink;
        }
        m_condIdle.notify_all();
        return;
    }
    std::fprintf(stderr, "[%d] %s:%d %s: %s\n", nLevel, szFile ? szFile : "", nLine,
                 szFunc ? szFunc : "", text);
}

}  // namespace nox
