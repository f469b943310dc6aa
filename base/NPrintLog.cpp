#include "NPrintLog.h"

#include <cstdarg>
#include <cstdio>

namespace nox {

NPrintLog* NPrintLog::instance() {
    static NPrintLog log;
    return &log;
}

void NPrintLog::SetSink(NLogSinkFn pfnSink, void* pUser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnSink = pfnSink;
    m_pSinkUser = pUser;
}

void NPrintLog::SetMinLevel(int nLevel) {
    std::lock_guard<std::mutex> lock(m_mutex);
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

    std::lock_guard<std::mutex> lock(m_mutex);
    if (nLevel < m_nMinLevel) return;
    if (m_pfnSink) {
        m_pfnSink(m_pSinkUser, nLevel, szFile ? szFile : "", nLine, szFunc ? szFunc : "",
                  szModule ? szModule : "", text);
        return;
    }
    std::fprintf(stderr, "[%d] %s:%d %s: %s\n", nLevel, szFile ? szFile : "", nLine,
                 szFunc ? szFunc : "", text);
}

}  // namespace nox
