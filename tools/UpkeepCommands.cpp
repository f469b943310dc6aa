/*
 * Carries out the check, repair, prune and backup commands on an existing catalogue and words
 * their results as text or, except for backup, optionally as JSON. Each command tests its options
 * first, then opens a CCatalogue, creates the library's upkeep object from its handler, fills a
 * parameter struct and turns the result into output and an exit code. Repair first runs the same
 * listing check as the check command and hands its findings to the library. Bad options and failed
 * library calls leave as ToolError, while problems found and refusals are return values.
 */
#include "UpkeepCommands.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include <picrec.h>

#include "CCatalogue.h"
#include "CatalogueView.h"
#include "SizeText.h"
#include "TimeText.h"
#include "ToolError.h"
#include "ToolOutput.h"

namespace picrec_tools {

namespace {

const int kBad = ToolError::kBadInput;

// The object came from the library's Create, so it is given back with Release and not deleted.
struct ReleaseUpkeep {
    void operator()(ZNT::ICatalogueUpkeep* p) const {
        if (p) p->Release();
    }
};
using UpkeepPtr = std::unique_ptr<ZNT::ICatalogueUpkeep, ReleaseUpkeep>;

// The handler belongs to the catalogue, so the catalogue must outlive the pointer returned.
// Callers declare the catalogue first, and destruction in reverse order then releases the upkeep
// before it.
UpkeepPtr OpenUpkeep(const CCatalogue& catalogue, const std::string& strDbFile) {
    UpkeepPtr pUpkeep(ZNT::ICatalogueUpkeep::Create(catalogue.Handler()));
    if (!pUpkeep) throw ToolError(ToolError::kFailed, "cannot open the catalogue " + strDbFile +
                                                          " for upkeep");
    return pUpkeep;
}

ZNT::CatalogueCheckResult RunCheckOn(ZNT::ICatalogueUpkeep* pUpkeep, int64_t nMinAge,
                                     bool bFullIntegrity = false) {
    ZNT::CatalogueCheckParam param;
    // The findings themselves are wanted, not just the counts: RunCheck prints them and RunRepair
    // passes them to RepairWith.
    param.bList = true;
    param.nRecentSeconds = nMinAge;
    param.bFullIntegrity = bFullIntegrity;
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
                                       CCatalogue* pCatalogue, UpkeepPtr* pUpkeep,
                                       bool bFullIntegrity = false) {
    // Tested before the catalogue is opened, so a negative age costs no work.
    if (nMinAge < 0) throw ToolError(kBad, "--min-age: must be 0 or more");
    pCatalogue->OpenExisting(strDbFile);
    *pUpkeep = OpenUpkeep(*pCatalogue, strDbFile);
    return RunCheckOn(pUpkeep->get(), nMinAge, bFullIntegrity);
}

// These words are values in the JSON answer, which scripts may compare, so changing one changes
// the output format. Kinds without a case of their own come out as "recent", as they do in
// FindingLine.
const char* KindKey(int nKind) {
    switch (nKind) {
        case ZNT::UPKEEP_MISSING_FILE: return "missing_file";
        case ZNT::UPKEEP_ORPHAN_FILE: return "orphan_file";
        case ZNT::UPKEEP_WRONG_LENGTH: return "wrong_length";
        case ZNT::UPKEEP_UNREADABLE: return "unreadable";
        case ZNT::UPKEEP_IN_PROGRESS: return "in_progress";
        case ZNT::UPKEEP_MISSING_FOLDER: return "missing_folder";
        case ZNT::UPKEEP_DAMAGED: return "damaged";
        case ZNT::UPKEEP_DUPLICATE_ROW: return "duplicate_row";
        case ZNT::UPKEEP_LOST_TAIL: return "lost_tail";
        default: return "recent";
    }
}

// An empty word means neither table; RunCheck turns it into a JSON null.
const char* TableWord(int nTable) {
    switch (nTable) {
        case ZNT::UPKEEP_TABLE_PICTURE: return "picture";
        case ZNT::UPKEEP_TABLE_RECORD: return "recording";
        default: return "";
    }
}

// Gives one finding as a line without its newline. The labels are padded to 14 characters so that
// the paths line up, apart from "missing folder", which takes 15. nMinAge is needed only for the
// wording of the last case.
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
        // nLenth is the length held in the row here; for a lost tail below, the same field is the
        // durable part of the file.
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
        // The name is printed as it stands, without joining it to a folder.
        case ZNT::UPKEEP_DAMAGED:
            return "damaged file  " + f.strName;
        case ZNT::UPKEEP_DUPLICATE_ROW:
            return "second row    " + strPath + "  (" + strRow + ": its file has a main row already)";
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
    // Keeps the pointer and not a copy of the text, so the text must outlive the object; the
    // callers here pass literals.
    explicit ProgressLine(const char* szWhat)
        : m_szWhat(szWhat), m_tStart(Clock::now()), m_tLast(m_tStart) {}
    void OnUpkeepProgress(int64_t nRows, int64_t nBytes) override {
        const Clock::time_point tNow = Clock::now();
        // m_tLast starts out equal to m_tStart, so the first line also waits a full second. Calls
        // at 0.4, 1.2, 1.9 and 2.3 seconds print at 1.2 and 2.3.
        if (tNow - m_tStart < std::chrono::seconds(1) || tNow - m_tLast < std::chrono::seconds(1))
            return;
        m_tLast = tNow;
        // Goes to standard error so that it does not mix with the answer, which is written to the
        // stream the command was given.
        std::cerr << "picrec: " << m_szWhat << ": " << nRows << " rows, " << nBytes
                  << " bytes so far" << std::endl;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* m_szWhat;
    // The order matters: members are initialised as declared, and m_tLast is copied from m_tStart.
    Clock::time_point m_tStart, m_tLast;
};

// Builds one sentence from fragments, each adding its own "; ", and closes it with the full stop
// after the dry-run note. A dry run over 2 rows and 3 orphans of 4096 bytes reads "Would delete 2
// rows whose file was missing; would quarantine 3 orphan files (4096 bytes) (dry run: nothing
// changed)." Lines on skipped, failed and unchanged findings follow only when there are such.
void PrintRepairText(std::ostream& out, const RepairOptions& opt,
                     const ZNT::CatalogueRepairParam& param,
                     const ZNT::CatalogueCheckResult& found, const ZNT::CatalogueRepairResult& r) {
    out << (opt.bDryRun ? "Would delete " : "Deleted ")
        << Counted(r.nRowsRemoved, "row", "rows") << " whose file was missing";
    // The orphan part follows the mode handed to the library. In keep mode the orphans are
    // mentioned only if the check found some, with a hint at the option that moves them.
    if (param.nOrphans != ZNT::UPKEEP_ORPHANS_KEEP) {
        out << (opt.bDryRun ? "; would " : "; ")
            << (opt.bRemoveOrphans ? (opt.bDryRun ? "remove " : "removed ")
                                   : (opt.bDryRun ? "quarantine " : "quarantined "))
            << Counted(r.nOrphansRemoved, "orphan file", "orphan files") << " ("
            << Counted(r.nOrphanBytes, "byte", "bytes") << ")";
    } else if (found.nOrphanFiles > 0) {
        out << "; " << Counted(found.nOrphanFiles, "orphan file", "orphan files")
            << " left (use --orphans)";
    }
    if (opt.bLengths) {
        out << (opt.bDryRun ? "; would set " : "; set ")
            << Counted(r.nLengthsSet, "length", "lengths");
    }
    if (opt.bAdopt) {
        out << (opt.bDryRun ? "; would catalogue again " : "; catalogued again ")
            << Counted(r.nAdopted, "orphan recording", "orphan recordings") << " ("
            << r.nNotAdoptable << " not adoptable)";
    }
    out << (opt.bDryRun ? " (dry run: nothing changed)" : "") << ".\n";
    if (r.nSkipped > 0) {
        out << Counted(r.nSkipped, "finding", "findings")
            << (r.nSkipped == 1 ? " no longer held, or was not the upkeep's to act on, and was"
                                : " no longer held, or were not the upkeep's to act on, and were")
            << " left alone.\n";
    }
    if (r.nFailed > 0) {
        out << Counted(r.nFailed, "orphan file", "orphan files")
            << " could NOT be moved or removed.\n";
    }
    // With --lengths the wrong lengths were the repair's business and drop out of this remark;
    // without it, 2 wrong lengths and 1 unreadable file are both named as left unchanged.
    const int64_t nLengthsLeft = opt.bLengths ? 0 : found.nWrongLengths;
    if (nLengthsLeft + found.nUnreadable > 0) {
        out << Counted(nLengthsLeft, "wrong length", "wrong lengths") << " (see --lengths) and "
            << Counted(found.nUnreadable, "unreadable file", "unreadable files")
            << " are reported only, not changed.\n";
    }
}

}  // namespace

// Runs the check and reports in one of two forms. Both return 0 for a consistent catalogue and
// nProblems otherwise, so a script gets the same exit code with or without JSON.
int RunCheck(const CheckOptions& opt, std::ostream& out) {
    CCatalogue catalogue;
    UpkeepPtr pUpkeep;
    const ZNT::CatalogueCheckResult r =
        OpenAndCheck(opt.strDbFile, opt.nMinAge, &catalogue, &pUpkeep, opt.bFullIntegrity);
    // Damage to the catalogue has its own exit code, which takes precedence over the plain 1 for
    // other problems.
    const int nProblems = r.IsDamaged() ? kExitDamaged : 1;

    if (opt.bJson) {
        // Made an array explicitly: a default json value is null, and a run without findings
        // should give an empty list.
        nlohmann::json jFindings = nlohmann::json::array();
        for (const ZNT::CatalogueFinding& f : r.vecFindings) {
            // A missing folder has no file to name, so its path is the folder alone and its name
            // is null. Wrapping values in nlohmann::json gives both arms of each conditional a
            // common type, so a column can hold either a value or null.
            const bool bFolder = f.nKind == ZNT::UPKEEP_MISSING_FOLDER;
            jFindings.push_back(
                {{"kind", KindKey(f.nKind)},
                 {"table", *TableWord(f.nTable) ? nlohmann::json(TableWord(f.nTable)) : nullptr},
                 {"id", f.nID > 0 ? nlohmann::json(f.nID) : nullptr},
                 {"path", NativeFilePath(f.strFolder, bFolder ? "" : f.strName)},
                 {"folder", f.strFolder},
                 {"name", bFolder ? nlohmann::json(nullptr) : nlohmann::json(f.strName)},
                 {"catalogued", OrNull(f.nLenth)},
                 {"size", OrNull(f.nFileSize)}});
        }
        nlohmann::json j = JsonHead("check");
        j.update({{"consistent", r.IsConsistent()},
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
                  {"damaged", r.nDamaged},
                  {"duplicate_rows", r.nDuplicateRows},
                  {"lost_tails", r.nLostTails},
                  {"findings", jFindings}});
        // The JSON answer ends the command here, so none of the advice below gets mixed into it.
        PrintJson(out, j);
        return r.IsConsistent() ? 0 : nProblems;
    }
    out << "Checked " << Counted(r.nPictureRows, "picture row", "picture rows") << ", "
        << Counted(r.nRecordRows, "recording row", "recording rows") << " and "
        << Counted(r.nFolders, "folder", "folders") << ".\n";
    for (const ZNT::CatalogueFinding& f : r.vecFindings) out << "  " << FindingLine(f, opt.nMinAge) << '\n';
    // The counts before the semicolon are listed as problems; recordings in progress and recent
    // files come after it, for information.
    out << "Problems: " << Counted(r.nMissingFiles, "missing file", "missing files") << ", "
        << Counted(r.nOrphanFiles, "orphan file", "orphan files") << ", "
        << Counted(r.nWrongLengths, "wrong length", "wrong lengths") << ", " << r.nUnreadable
        << " unreadable, " << Counted(r.nDuplicateRows, "second row", "second rows") << ", "
        << Counted(r.nDamaged, "damage report", "damage reports") << "; " << Counted(r.nInProgress, "recording", "recordings")
        << " in progress, " << Counted(r.nRecent, "recent file", "recent files") << ".\n";
    if (r.IsConsistent()) {
        out << "The catalogue is consistent.\n";
        return 0;
    }
    out << "The catalogue is NOT consistent. `picrec repair --dry-run` says what a repair would "
           "do; `picrec repair` deletes the rows whose file is missing; `--orphans` also moves the "
           "orphan files into the quarantine folder beside the catalogue.\n";
    // This advice depends on the kind of problem, and several pieces can appear in one run.
    // Missing folders come first, because a repair refuses while they are absent.
    if (r.nMissingFolders > 0) {
        out << (r.nMissingFolders == 1 ? std::string("1 folder is")
                                       : std::to_string(r.nMissingFolders) + " folders are")
            << " not there or unreadable: mount the volume or restore the folders first; a "
               "repair refuses until then.\n";
    }
    if (r.IsDamaged()) {
        out << "The catalogue FILE is damaged: restore it from a backup (see `picrec backup`); "
               "a repair of rows and files does not mend it.\n";
    }
    if (r.nWrongLengths > 0) {
        out << "Wrong lengths are mended by `picrec repair --lengths` (each row's length set to "
               "its file's size); first make sure the files are whole.\n";
    }
    return nProblems;
}

// Checks the catalogue, lets the library repair what was found and reports the outcome. The exit
// code is kExitRepairRefused when the library declined to start, 1 when some orphan file could not
// be handled, and 0 otherwise; other failures of the repair are thrown after the report.
int RunRepair(const RepairOptions& opt, std::ostream& out) {
    if (opt.bOrphans && opt.bRemoveOrphans)
        throw ToolError(kBad, "give at most one of --orphans, --remove-orphans");
    CCatalogue catalogue;
    UpkeepPtr pUpkeep;
    // Kept for the whole command: RepairWith works from these findings, and the report takes from
    // them the totals that the repair result lacks.
    const ZNT::CatalogueCheckResult found =
        OpenAndCheck(opt.strDbFile, opt.nMinAge, &catalogue, &pUpkeep);

    // Must stay alive during RepairWith, as param.pListener points at it.
    ProgressLine progress(opt.bDryRun ? "repair (dry run)" : "repair");
    ZNT::CatalogueRepairParam param;
    // Neither option given means the orphans stay where they are; the test above has already ruled
    // out both at once.
    param.nOrphans = opt.bRemoveOrphans ? ZNT::UPKEEP_ORPHANS_REMOVE
                     : opt.bOrphans     ? ZNT::UPKEEP_ORPHANS_QUARANTINE
                                        : ZNT::UPKEEP_ORPHANS_KEEP;
    param.bForce = opt.bForce;
    param.bDryRun = opt.bDryRun;
    param.bLengths = opt.bLengths;
    param.bAdopt = opt.bAdopt;
    param.pListener = &progress;
    ZNT::CatalogueRepairResult r;
    const int rc = pUpkeep->RepairWith(&found, &param, &r);
    if (opt.bJson) {
        nlohmann::json j = JsonHead("repair");
        // Stays null unless the repair was refused, so a reader of the JSON can test this one key.
        nlohmann::json jRefused = nullptr;
        // -3 is the library's refusal. It has two reasons here, a folder that is missing or too
        // many rows without a file, and only the first names a folder.
        if (rc == -3) {
            const bool bFolder = r.nRefused == ZNT::UPKEEP_REFUSED_MISSING_FOLDER;
            jRefused = {{"reason", bFolder ? "missing_folder" : "too_many_missing"},
                        {"folder", bFolder ? nlohmann::json(NativeFilePath(r.strRefusedFolder, ""))
                                           : nlohmann::json(nullptr)}};
        }
        // False only for a refusal, when the action counts are given as 0 and all orphans found
        // count as left. Otherwise the number left depends on the mode: of 5 orphans kept in place
        // with 2 adopted, 3 are left; when they are moved or removed, those that failed are left.
        const bool bDone = rc != -3;
        j.update({{"dry_run", opt.bDryRun},
                  {"refused", jRefused},
                  {"orphans", opt.bRemoveOrphans ? "remove" : opt.bOrphans ? "quarantine" : "keep"},
                  {"rows_removed", bDone ? r.nRowsRemoved : 0},
                  {"orphans_handled", bDone ? r.nOrphansRemoved : 0},
                  {"orphan_bytes", bDone ? r.nOrphanBytes : 0},
                  {"orphans_left", !bDone ? found.nOrphanFiles
                                   : param.nOrphans == ZNT::UPKEEP_ORPHANS_KEEP
                                       ? found.nOrphanFiles - r.nAdopted
                                       : r.nFailed},
                  {"skipped", r.nSkipped},
                  {"failed", r.nFailed},
                  {"lengths_set", opt.bLengths ? nlohmann::json(r.nLengthsSet) : nullptr},
                  {"adopted", opt.bAdopt ? nlohmann::json(r.nAdopted) : nullptr},
                  {"not_adoptable", opt.bAdopt ? nlohmann::json(r.nNotAdoptable) : nullptr},
                  {"missing_files", found.nMissingFiles},
                  {"wrong_lengths", found.nWrongLengths},
                  {"unreadable", found.nUnreadable}});
        // Printed before the result code is acted on, so a refused or failed repair still gives
        // its JSON answer.
        PrintJson(out, j);
        if (rc == -3) return kExitRepairRefused;
    } else if (rc == -3) {
        if (r.nRefused == ZNT::UPKEEP_REFUSED_MISSING_FOLDER) {
            out << "Refused: the folder " << NativeFilePath(r.strRefusedFolder, "")
                << " is not there or cannot be read (a volume not mounted, a renamed folder?). ";
        } else {
            // The total is picture rows plus recording rows, the same base as for the missing
            // files counted beside it.
            out << "Refused: " << found.nMissingFiles << " of the "
                << found.nPictureRows + found.nRecordRows
                << " rows checked have no file, more than a tenth. ";
        }
        out << "Nothing was changed; --force deletes those rows all the same.\n";
        return kExitRepairRefused;
    } else {
        PrintRepairText(out, opt, param, found, r);
    }
    // Any other non-zero code is a failure part-way. The report above is already out, so the user
    // sees the counts before the error.
    if (rc != 0) {
        throw ToolError(ToolError::kFailed,
                        "the catalogue rejected a change (result " + std::to_string(rc) + ")");
    }
    return r.nFailed > 0 ? 1 : 0;
}

namespace {

// A size option's text into bytes; -1 when it is not given.
int64_t SizeOption(const char* szOption, const std::string& strText) {
    // -1 cannot clash with a size that was given, because ParseSizeText accepts no sign. "0" is
    // therefore a real limit of zero bytes, distinct from no limit.
    if (strText.empty()) return -1;
    int64_t n = 0;
    std::string strError;
    // Puts the option's name in front, since the parser does not know which option its text came
    // from.
    if (!ParseSizeText(strText, &n, &strError))
        throw ToolError(kBad, std::string(szOption) + ": " + strError);
    return n;
}

}  // namespace

// Deletes by exactly one limit: age, total size or free space. Returns 0 if the limit was met and
// 1 if not, even when the deletions themselves went well.
int RunPrune(const PruneOptions& opt, std::ostream& out) {
    // Counts the limits given, so that none and more than one are refused by the same test.
    const int nLimits = (opt.strBefore.empty() ? 0 : 1) + (opt.strMaxBytes.empty() ? 0 : 1) +
                        (opt.strMinFree.empty() ? 0 : 1);
    if (nLimits != 1) throw ToolError(kBad, "give exactly one of --before, --max-bytes, --min-free");
    if (!opt.strFolder.empty() && opt.strMinFree.empty())
        throw ToolError(kBad, "--folder: only with --min-free");
    ZNT::CatalogueRetentionParam param;
    if (!opt.strBefore.empty()) {
        std::string strError;
        // The cutoff is written straight into the parameter. When --before is absent, nBeforeTime
        // keeps the default of its struct.
        if (!ParseTimeText(opt.strBefore, &param.nBeforeTime, &strError))
            throw ToolError(kBad, "--before: " + strError);
    }
    param.nMaxBytes = SizeOption("--max-bytes", opt.strMaxBytes);
    param.nMinFreeBytes = SizeOption("--min-free", opt.strMinFree);
    param.bDryRun = opt.bDryRun;
    // The folder matters only for a free-space limit; it tells the library where to measure.
    if (param.nMinFreeBytes >= 0) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Without --folder the catalogue's own folder is used. The path is made absolute first,
        // because a bare name such as cat.db has an empty parent path.
        const fs::path folder =
            opt.strFolder.empty() ? fs::absolute(opt.strDbFile, ec).parent_path() : fs::path(opt.strFolder);
        // ec still holds the outcome of fs::absolute at this point, so it is tested before
        // is_directory overwrites it.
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
    // Thrown before any report, unlike the other failures, for which the text form first says what
    // was removed.
    if (rc == -1) throw ToolError(ToolError::kFailed, "the catalogue could not be read");
    // JSON is written only for a complete run. With any other code neither form's block applies,
    // and the command goes on to the throw below without output.
    if (opt.bJson && rc == 0) {
        nlohmann::json j = JsonHead("prune");
        j.update({{"dry_run", opt.bDryRun},
                  {"before", opt.strBefore.empty() ? nlohmann::json(nullptr)
                                                   : nlohmann::json(param.nBeforeTime)},
                  {"max_bytes", OrNull(param.nMaxBytes)},
                  {"min_free", OrNull(param.nMinFreeBytes)},
                  {"rows_removed", r.nRowsRemoved},
                  {"files_removed", r.nFilesRemoved},
                  {"bytes_removed", r.nBytesRemoved},
                  {"files_kept", r.nFilesKept},
                  {"in_progress", r.nInProgress},
                  {"limit_met", r.bTargetReached}});
        PrintJson(out, j);
        return r.bTargetReached ? 0 : 1;
    }
    // The verbs follow the dry-run flag, while the counts come from the same result fields in both
    // cases.
    if (!opt.bJson) {
        out << (opt.bDryRun ? "Would remove " : "Removed ")
            << Counted(r.nRowsRemoved, "row", "rows")
            << " and " << Counted(r.nFilesRemoved, "file", "files") << ", "
            << Counted(r.nBytesRemoved, "byte", "bytes") << " as catalogued"
            << (opt.bDryRun ? " (dry run: nothing changed)" : "") << ".\n";
        // A file that could not be removed keeps its rows, so the catalogue goes on describing
        // what is on disk.
        if (r.nFilesKept > 0) {
            out << Counted(r.nFilesKept, "file", "files") << " could NOT be removed; "
                << (r.nFilesKept == 1 ? "its rows are" : "their rows are") << " kept.\n";
        }
        if (r.nInProgress > 0) {
            out << Counted(r.nInProgress, "recording", "recordings") << " in progress "
                << (r.nInProgress == 1 ? "was" : "were") << " left alone.\n";
        }
    }
    if (rc != 0) {
        throw ToolError(ToolError::kFailed,
                        "the catalogue rejected a deletion (result " + std::to_string(rc) + ")");
    }
    out << (r.bTargetReached ? "The limit is met.\n" : "The limit is NOT met.\n");
    return r.bTargetReached ? 0 : 1;
}

// Copies the open catalogue to another file through the library, which also checks the copy.
int RunBackup(const BackupOptions& opt, std::ostream& out) {
    if (opt.strToFile.empty()) throw ToolError(kBad, "--to: a file name");
    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    UpkeepPtr pUpkeep = OpenUpkeep(catalogue, opt.strDbFile);
    ZNT::CatalogueBackupParam param;
    param.strToFile = opt.strToFile;
    ZNT::CatalogueBackupResult r;
    const int rc = pUpkeep->Backup(&param, &r);
    // -1 means the target itself was not acceptable, so it is reported as bad input; the remaining
    // codes are failures of the work and get the other exit code.
    if (rc == -1) throw ToolError(kBad, "--to: not a file to copy the catalogue to: " + opt.strToFile);
    if (rc != 0) {
        throw ToolError(ToolError::kFailed,
                        "the copy could not be made, synced or checked (result " +
                            std::to_string(rc) + "); nothing was left at " + opt.strToFile);
    }
    // The restart note appears only if the copy had to begin again because the catalogue changed
    // meanwhile.
    out << "Copied " << r.nPages << " pages (" << r.nBytes << " bytes) to " << opt.strToFile
        << ", checked" << (r.nRestarts > 0 ? "; started again " + std::to_string(r.nRestarts) +
                                                 " times after the host's changes"
                                           : std::string())
        << ".\n";
    return 0;
}

}  // namespace picrec_tools
