#ifndef PICREC_TOOLS_CCATALOGUE_H
#define PICREC_TOOLS_CCATALOGUE_H

#include <string>

#include <picrec.h>

namespace picrec_tools {

// How long the tool's own reads of a catalogue wait for another process's
// lock: as long as the library's handler does.
constexpr int kCatalogueWaitMs = 5000;

// The process's database handler opened on an existing catalogue file.
// Owns the handler: the destructor releases it (UninitDBHandler). One per
// process, on the main thread.
class CCatalogue {
public:
    CCatalogue() = default;
    ~CCatalogue();
    CCatalogue(const CCatalogue&) = delete;
    CCatalogue& operator=(const CCatalogue&) = delete;

    // Opens `strDbFile` ("<folder>/<name>.db"). Never creates a file: a
    // missing, unreadable or non-SQLite file, or one with neither the
    // PicCapture nor the LocalRec table, throws ToolError(kBadInput) before the handler
    // touches anything; a file another process keeps locked for longer than
    // kCatalogueWaitMs throws ToolError(kLocked).
    void OpenExisting(const std::string& strDbFile);

    ZNT::IDBHandler* Handler() const { return m_pHandler; }

private:
    ZNT::IDBHandler* m_pHandler = nullptr;  // the process's handler; released by us
};

// The catalogue file the library uses by default in the current directory.
std::string DefaultCatalogueFile();

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CCATALOGUE_H
