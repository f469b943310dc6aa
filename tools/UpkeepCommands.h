#ifndef PICREC_TOOLS_UPKEEPCOMMANDS_H
#define PICREC_TOOLS_UPKEEPCOMMANDS_H

#include <cstdint>
#include <ostream>
#include <string>

namespace picrec_tools {

// The upkeep subcommands, through the library's ICatalogueUpkeep. As the
// other catalogue subcommands they check all of their input before the
// database is opened (bad input changes nothing) and throw ToolError.

struct CheckOptions {
    std::string strDbFile;
    int64_t nMinAge = 120;  // seconds: younger files are reported as recent, not as problems
    bool bJson = false;
    bool bFullIntegrity = false;  // integrity_check rather than quick_check
};

struct RepairOptions {
    std::string strDbFile;
    int64_t nMinAge = 120;
    bool bOrphans = false;        // also move the files no row names into the quarantine
    bool bRemoveOrphans = false;  // remove them for good instead
    bool bForce = false;          // act even where a missing volume is suspected
    bool bDryRun = false;         // say what would be done, change nothing
    bool bJson = false;
    bool bLengths = false;        // set wrong lengths to their file's size
    bool bAdopt = false;          // catalogue orphan recordings again from their names
};

struct BackupOptions {
    std::string strDbFile;
    std::string strToFile;
};

struct PruneOptions {
    std::string strDbFile;
    std::string strBefore;   // time text; empty: not this limit
    std::string strMaxBytes;  // size text; empty: not this limit
    std::string strMinFree;   // size text; empty: not this limit
    std::string strFolder;    // the volume of --min-free; empty: the catalogue's folder
    bool bDryRun = false;
    bool bJson = false;
};

// The exit code of a check that found the file itself damaged (SQLite's
// check), whatever else it found: restore a backup rather than repair.
constexpr int kExitDamaged = 5;
// Exit code: 0 consistent, 1 problems found, kExitDamaged.
int RunCheck(const CheckOptions& opt, std::ostream& out);
// The exit code of a refused repair: distinct from a failure (1) and bad
// input (2), for a nightly job to tell "look at the volume" from "broken".
constexpr int kExitRepairRefused = 4;

// Exit code: 0; 1 when an orphan file could not be dealt with;
// kExitRepairRefused when the repair was refused (nothing changed).
int RunRepair(const RepairOptions& opt, std::ostream& out);
// Exit code: 0 when the limit is met, 1 when it is not (files that could
// not be removed, recordings in progress, nothing more to remove).
int RunPrune(const PruneOptions& opt, std::ostream& out);
// Exit code: 0 when the copy is in place and checked.
int RunBackup(const BackupOptions& opt, std::ostream& out);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_UPKEEPCOMMANDS_H
