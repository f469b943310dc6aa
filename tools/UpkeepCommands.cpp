#include "UpkeepCommands.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include <picrec.h>

#include "CCatalogue.h"
#include "CatalogueView.h"
#include "TimeText.h"
#include "ToolError.h"

namespace picrec_tools {

namespace {

const int kBad = ToolError::kBadInput;

struct ReleaseUpkeep {
    void operator()(ZNT::ICatalogueUpkeep* p) const {
        if (p) p->Release();
    }
};
using UpkeepPtr = std::unique_ptr<ZNT::ICatalogueUpkeep, ReleaseUpkeep>;

UpkeepPtr OpenUpkeep(const CCatalogue& catalogue, const std::string& strDbFile) {
    UpkeepPtr pUpkeep(ZNT::ICatalogueUpkeep::Create(catalogue.Handler()));
    if (!pUpkeep) throw ToolError(ToolError::kFailed, "cannot open the catalogue " + strDbFile +
                                                          " for upkeep");
    return pUpkeep;
}

ZNT::CatalogueCheckResult RunCheckOn(ZNT::ICatalogueUpkeep* pUpkeep, int64_t nMinAge) {
    ZNT::CatalogueCheckParam param;
    param.bList = true;
    param.nRecentSeconds = nMinAge;
    ZNT::CatalogueCheckResult result;
    int r = pUpkeep->Check(&param, &result);
    if (r != 0) {
        throw ToolError(ToolError::kFailed,
                        "the check could not read the catalogue (result " + std::to_string(r) + ")");
    }
    return result;
}

// Checks `nMinAge` (bad input), opens the catalogue and its upkeep into
// `*pCatalogue` and `*pUpkeep`, and runs a listing check.
ZNT::CatalogueCheckResult OpenAndCheck(const std::string& strDbFile, int64_t nMinAge,
                                       CCatalogue* pCatalogue, UpkeepPtr* pUpkeep) {
    if (nMinAge < 0) throw ToolError(kBad, "--min-age: must be 0 or more");
    pCatalogue->OpenExisting(strDbFile);
    *pUpkeep = OpenUpkeep(*pCatalogue, strDbFile);
    return RunCheckOn(pUpkeep->get(), nMinAge);
}

const char* KindKey(int nKind) {
    switch (nKind) {
        case ZNT::UPKEEP_MISSING_FILE: return "missing_file";
        case ZNT::UPKEEP_ORPHAN_FILE: return "orphan_file";
        case ZNT::UPKEEP_WRONG_LENGTH: return "wrong_length";
        case ZNT::UPKEEP_UNREADABLE: return "unreadable";
        case ZNT::UPKEEP_IN_PROGRESS: return "in_progress";
        case ZNT::UPKEEP_MISSING_FOLDER: return "missing_folder";
        case ZNT::UPKEEP_LOST_TAIL: return "lost_tail";
        default: return "recent";
    }
}

const char* TableWord(int nTable) {
    switch (nTable) {
        case ZNT::UPKEEP_TABLE_PICTURE: return "picture";
        case ZNT::UPKEEP_TABLE_RECORD: return "recording";
        default: return "";
    }
}

std::string FindingLine(const ZNT::CatalogueFinding& f, int64_t nMinAge) {
    const std::string strPath = NativeFilePath(f.strFolder, f.strName);
    const std::string strRow =
        std::string(TableWord(f.nTable)) + " row " + std::to_string(f.nID);
    switch (f.nKind) {
        case ZNT::UPKEEP_MISSING_FILE:
            return "missing file  " + strPath + "  (" + strRow + ")";
        case ZNT::UPKEEP_ORPHAN_FILE:
            return "orphan file   " + strPath + "  (" + TableWord(f.nTable) + ", " +
                   std::to_string(f.nFileSize) + " bytes, no row names it)";
        case ZNT::UPKEEP_WRONG_LENGTH:
            return "wrong length  " + strPath + "  (" + strRow + ": catalogued " +
                   std::to_string(f.nLenth) + ", file " + std::to_string(f.nFileSize) + " bytes)";
        case ZNT::UPKEEP_UNREADABLE:
            return "unreadable    " + strPath + "  (" + strRow + ")";
        case ZNT::UPKEEP_IN_PROGRESS:
            return "in progress   " + strPath;
        case ZNT::UPKEEP_MISSING_FOLDER:
            return "missing folder " + NativeFilePath(f.strFolder, "") +
                   "  (not there or unreadable: is its volume mounted?)";
        case ZNT::UPKEEP_LOST_TAIL:
            return "lost tail     " + strPath + "  (in progress: durable " +
                   std::to_string(f.nLenth) + " bytes, then zeros up to " +
                   std::to_string(f.nFileSize) + ": never written, not catalogued)";
        default:
            return "recent        " + strPath + "  (changed less than " + std::to_string(nMinAge) +
                   " s ago: not judged yet)";
    }
}

// Progress of a long run on standard error: nothing during the first
// second, then at most a line a second.
class ProgressLine : public ZNT::ICatalogueUpkeepListen {
public:
    explicit ProgressLine(const char* szWhat)
        : m_szWhat(szWhat), m_tStart(Clock::now()), m_tLast(m_tStart) {}
    void OnUpkeepProgress(int64_t nRows, int64_t nBytes) override {
        const Clock::time_point tNow = Clock::now();
        if (tNow - m_tStart < std::chrono::seconds(1) || tNow - m_tLast < std::chrono::seconds(1))
            return;
        m_tLast = tNow;
        std::cerr << "picrec: " << m_szWhat << ": " << nRows << " rows, " << nBytes
                  << " bytes so far" << std::endl;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* m_szWhat;
    Clock::time_point m_tStart, m_tLast;
};

}  // namespace

int RunCheck(const CheckOptions& opt, std::ostream& out) {
    CCatalogue catalogue;
    UpkeepPtr pUpkeep;
    const ZNT::CatalogueCheckResult r =
        OpenAndCheck(opt.strDbFile, opt.nMinAge, &catalogue, &pUpkeep);

    if (opt.bJson) {
        nlohmann::json jFindings = nlohmann::json::array();
        for (const ZNT::CatalogueFinding& f : r.vecFindings) {
            jFindings.push_back({{"kind", KindKey(f.nKind)},
                                 {"table", TableWord(f.nTable)},
                                 {"id", f.nID},
                                 {"path", NativeFilePath(f.strFolder, f.strName)},
                                 {"folder", f.strFolder},
                                 {"name", f.strName},
                                 {"catalogued", f.nLenth},
                                 {"size", f.nFileSize}});
        }
        PrintJson(out, {{"consistent", r.IsConsistent()},
                        {"picture_rows", r.nPictureRows},
                        {"recording_rows", r.nRecordRows},
                        {"folders", r.nFolders},
                        {"missing_files", r.nMissingFiles},
                        {"orphan_files", r.nOrphanFiles},
                        {"wrong_lengths", r.nWrongLengths},
                        {"unreadable", r.nUnreadable},
                        {"in_progress", r.nInProgress},
                        {"recent", r.nRecent},
                        {"missing_folders", r.nMissingFolders},
                        {"lost_tails", r.nLostTails},
                        {"findings", jFindings}});
        return r.IsConsistent() ? 0 : 1;
    }
    out << "Checked " << r.nPictureRows << " picture rows, " << r.nRecordRows
        << " recording rows and " << r.nFolders << " folders.\n";
    for (const ZNT::CatalogueFinding& f : r.vecFindings) out << "  " << FindingLine(f, opt.nMinAge) << '\n';
    out << "Problems: " << r.nMissingFiles << " missing files, " << r.nOrphanFiles
        << " orphan files, " << r.nWrongLengths << " wrong lengths, " << r.nUnreadable
        << " unreadable; " << r.nInProgress << " recordings in progress, " << r.nRecent
        << " recent files.\n";
    if (r.IsConsistent()) {
        out << "The catalogue is consistent.\n";
        return 0;
    }
    out << "The catalogue is NOT consistent. `picrec repair --dry-run` says what a repair would "
           "do; `picrec repair` deletes the rows whose file is missing; `--orphans` also moves the "
           "orphan files into the quarantine folder beside the catalogue.\n";
    if (r.nMissingFolders > 0) {
        out << r.nMissingFolders << " folders are not there or unreadable: mount the volume or "
               "restore the folders first; a repair refuses until then.\n";
    }
    if (r.nWrongLengths > 0) {
        out << "Wrong lengths are not mended by a repair: a row's length or its file was "
               "changed outside the library.\n";
    }
    return 1;
}

int RunRepair(const RepairOptions& opt, std::ostream& out) {
    if (opt.bOrphans && opt.bRemoveOrphans)
        throw ToolError(kBad, "give at most one of --orphans, --remove-orphans");
    CCatalogue catalogue;
    UpkeepPtr pUpkeep;
    const ZNT::CatalogueCheckResult found =
        OpenAndCheck(opt.strDbFile, opt.nMinAge, &catalogue, &pUpkeep);

    ProgressLine progress(opt.bDryRun ? "repair (dry run)" : "repair");
    ZNT::CatalogueRepairParam param;
    param.nOrphans = opt.bRemoveOrphans ? ZNT::UPKEEP_ORPHANS_REMOVE
                     : opt.bOrphans     ? ZNT::UPKEEP_ORPHANS_QUARANTINE
                                        : ZNT::UPKEEP_ORPHANS_KEEP;
    param.bForce = opt.bForce;
    param.bDryRun = opt.bDryRun;
    param.pListener = &progress;
    ZNT::CatalogueRepairResult r;
    const int rc = pUpkeep->RepairWith(&found, &param, &r);
    if (rc == -3) {
        if (r.nRefused == ZNT::UPKEEP_REFUSED_MISSING_FOLDER) {
            out << "Refused: the folder " << NativeFilePath(r.strRefusedFolder, "")
                << " is not there or cannot be read (a volume not mounted, a renamed folder?). ";
        } else {
            out << "Refused: " << found.nMissingFiles << " of the "
                << found.nPictureRows + found.nRecordRows
                << " rows checked have no file, more than a tenth. ";
        }
        out << "Nothing was changed; --force deletes those rows all the same.\n";
        return kExitRepairRefused;
    }
    const char* szWould = opt.bDryRun ? "Would delete " : "Deleted ";
    out << szWould << r.nRowsRemoved << " rows whose file was missing";
    if (param.nOrphans != ZNT::UPKEEP_ORPHANS_KEEP) {
        out << (opt.bDryRun ? "; would " : "; ")
            << (opt.bRemoveOrphans ? (opt.bDryRun ? "remove " : "removed ")
                                   : (opt.bDryRun ? "quarantine " : "quarantined "))
            << r.nOrphansRemoved << " orphan files (" << r.nOrphanBytes << " bytes)";
    } else if (found.nOrphanFiles > 0) {
        out << "; " << found.nOrphanFiles << " orphan files left (use --orphans)";
    }
    out << (opt.bDryRun ? " (dry run: nothing changed)" : "") << ".\n";
    if (r.nSkipped > 0) {
        out << r.nSkipped << " findings no longer held, or were not the upkeep's to act on, and "
               "were left alone.\n";
    }
    if (r.nFailed > 0) out << r.nFailed << " orphan files could NOT be moved or removed.\n";
    if (found.nWrongLengths + found.nUnreadable > 0) {
        out << found.nWrongLengths << " wrong lengths and " << found.nUnreadable
            << " unreadable files are reported only, never changed.\n";
    }
    if (rc != 0) {
        throw ToolError(ToolError::kFailed,
                        "the catalogue rejected a change (result " + std::to_string(rc) + ")");
    }
    return r.nFailed > 0 ? 1 : 0;
}

int RunPrune(const PruneOptions& opt, std::ostream& out) {
    const int nLimits =
        (opt.strBefore.empty() ? 0 : 1) + (opt.nMaxBytes >= 0 ? 1 : 0) + (opt.nMinFree >= 0 ? 1 : 0);
    if (nLimits != 1) throw ToolError(kBad, "give exactly one of --before, --max-bytes, --min-free");
    if (!opt.strFolder.empty() && opt.nMinFree < 0)
        throw ToolError(kBad, "--folder: only with --min-free");
    ZNT::CatalogueRetentionParam param;
    if (!opt.strBefore.empty()) {
        std::string strError;
        if (!ParseTimeText(opt.strBefore, &param.nBeforeTime, &strError))
            throw ToolError(kBad, "--before: " + strError);
    }
    param.nMaxBytes = opt.nMaxBytes;
    param.nMinFreeBytes = opt.nMinFree;
    param.bDryRun = opt.bDryRun;
    if (opt.nMinFree >= 0) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path folder =
            opt.strFolder.empty() ? fs::absolute(opt.strDbFile, ec).parent_path() : fs::path(opt.strFolder);
        if (ec || !fs::is_directory(folder, ec)) {
            throw ToolError(kBad, "--folder: not a folder: " + folder.string());
        }
        param.strFolder = folder.string();
    }

    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    UpkeepPtr pUpkeep = OpenUpkeep(catalogue, opt.strDbFile);
    ProgressLine progress(opt.bDryRun ? "prune (dry run)" : "prune");
    param.pListener = &progress;
    ZNT::CatalogueRetentionResult r;
    const int rc = pUpkeep->Prune(&param, &r);
    if (rc == -1) throw ToolError(ToolError::kFailed, "the catalogue could not be read");
    out << (opt.bDryRun ? "Would remove " : "Removed ") << r.nRowsRemoved << " rows and "
        << r.nFilesRemoved << " files, " << r.nBytesRemoved << " bytes as catalogued"
        << (opt.bDryRun ? " (dry run: nothing changed)" : "") << ".\n";
    if (r.nFilesKept > 0)
        out << r.nFilesKept << " files could NOT be removed; their rows are kept.\n";
    if (r.nInProgress > 0) out << r.nInProgress << " recordings in progress were left alone.\n";
    if (rc != 0) {
        throw ToolError(ToolError::kFailed,
                        "the catalogue rejected a deletion (result " + std::to_string(rc) + ")");
    }
    out << (r.bTargetReached ? "The limit is met.\n" : "The limit is NOT met.\n");
    return r.bTargetReached ? 0 : 1;
}

}  // namespace picrec_tools
