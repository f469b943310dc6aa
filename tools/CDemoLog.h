#ifndef PICREC_TOOLS_CDEMOLOG_H
#define PICREC_TOOLS_CDEMOLOG_H

#include <mutex>
#include <ostream>

namespace picrec_tools {

// The demo host's own log on a stream (standard error). Warnings always
// show; verbose lines only when asked for (--verbose). While it lives it is
// the library's log sink: the library's per-picture progress lines become
// verbose lines, its failures warnings.
class CDemoLog {
public:
    CDemoLog(std::ostream& out, bool bVerbose);
    // Hands the library's log back to its default before it goes.
    ~CDemoLog();
    CDemoLog(const CDemoLog&) = delete;
    CDemoLog& operator=(const CDemoLog&) = delete;

    // Any thread.
    void Verbose(const char* szText);
    void Warning(const char* szText);

private:
    static void LibrarySink(void* pUser, int nLevel, const char* szFile, int nLine,
                            const char* szFunc, const char* szModule, const char* szText);
    void Write(const char* szLevel, const char* szText);

    const bool m_bVerbose;  // constant after construction
    std::mutex m_mutex;
    std::ostream& m_out;  // guarded by m_mutex
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMOLOG_H
