/*
 * Turns the library's log callbacks and the host's own messages into tagged lines on one stream,
 * each written whole because every line goes through Write and its mutex.
 */
#include "CDemoLog.h"

#include <picrec.h>

namespace picrec_tools {

CDemoLog::CDemoLog(std::ostream& out, bool bVerbose) : m_bVerbose(bVerbose), m_out(out) {
    // Registered in the body, once every member is initialised, since the library may call
    // LibrarySink from another thread straight away.
    ZNT::SetLogSink(&CDemoLog::LibrarySink, this);
}

CDemoLog::~CDemoLog() {
    // Returns once no line is on its way into this object.
    ZNT::SetLogSink(nullptr, nullptr);
}

void CDemoLog::Verbose(const char* szText) {
    if (m_bVerbose) Write("verbose", szText);
}

void CDemoLog::Warning(const char* szText) { Write("warning", szText); }

void CDemoLog::LibrarySink(void* pUser, int nLevel, const char*, int, const char*, const char*,
                           const char* szText) {
    CDemoLog* pLog = static_cast<CDemoLog*>(pUser);
    if (nLevel >= ZNT::PICREC_LOG_FAILURE) {
        pLog->Warning(szText);
    } else {
        pLog->Verbose(szText);
    }
}

void CDemoLog::Write(const char* szLevel, const char* szText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out << "picrec demo [" << szLevel << "] " << szText << std::endl;
}

}  // namespace picrec_tools
