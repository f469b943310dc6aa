#ifndef PICREC_DB_CCATALOGUEINTEGRITY_H
#define PICREC_DB_CCATALOGUEINTEGRITY_H

#include <sqlite3.h>

#include <string>
#include <vector>

namespace ZNT {

// SQLite's own check of a catalogue file: pages, b-trees, and with the
// full check every index against its table. A damaged file is another
// matter than rows and files that disagree: no repair of rows mends it.
// Stateless; the caller's connection and thread.
class CCatalogueIntegrity {
public:
    // At most this many messages are read.
    static const int kMaxMessages = 20;

    // Runs quick_check (integrity_check with `bFull`) on `pDB`. Its
    // messages into `*pMessages` (none when sound; a file too damaged for
    // the check to run gives SQLite's error as its one message). 0; -1 when
    // the check could not run for another reason (busy, out of memory).
    static int Run(sqlite3* pDB, bool bFull, std::vector<std::string>* pMessages);
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEINTEGRITY_H
