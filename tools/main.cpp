// picrec: the host's view of the library. `demo` runs a complete host; the
// catalogue subcommands read and change an existing catalogue file through
// IDBHandler. Bad input gives one line on standard error and exit code 2
// (nothing changed); a failure while working gives exit code 1; a catalogue
// locked by another process for longer than the tool waits, exit code 3.

#include <cstdint>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "CCatalogue.h"
#include "CDemoHost.h"
#include "CatalogueCommands.h"
#include "QueryCommands.h"
#include "ReportCommand.h"
#include "ToolError.h"
#include "UpkeepCommands.h"

using namespace picrec_tools;

namespace {

// Shared by the help of each option that takes a time. It is only text: the parser stores a time
// argument as a plain string and does not look at its form, so a malformed time gets past
// app.parse and is left to the Run function that receives it. Keep this wording in step with the
// forms accepted there.
const char* const kTimeHelp =
    "epoch seconds, or ISO 8601 \"YYYY-MM-DD[THH:MM[:SS]]\" (a space for T is fine), local or "
    "with Z or an offset; a date alone is its first second";
// The case of the unit does not matter here, the i does: 20G means 20 * 1000^3 = 20000000000
// bytes, 20GiB means 20 * 1024^3 = 21474836480. Like the times, sizes are stored unparsed.
const char* const kSizeHelp =
    "N bytes, or with a unit: K, M, G, T = 1000^n, KiB, MiB, GiB, TiB = 1024^n (e.g. 20GiB)";

// Turns the --type word into the number the demo host takes. It has no error result: "jpeg" and
// any word it does not know both give 1, so it relies on the IsMember check of --type to keep
// other words out. A type added to that check needs a line here too, or it would silently become
// 1.
int PictureTypeCode(const std::string& strType) {
    if (strType == "bmp") return 0;
    if (strType == "tiff") return 2;
    return 1;
}

// Gives a subcommand its --db option. The parser keeps a reference to *pDbFile and writes through
// it during app.parse, so the string must outlive the parse; the callers pass fields of option
// structs that are locals of main.
void AddDbOption(CLI::App* pSub, std::string* pDbFile) {
    *pDbFile = DefaultCatalogueFile();
    // capture_default_str copies the value the string holds at this moment into the help text,
    // which is why the default is assigned before the option is added.
    pSub->add_option("--db", *pDbFile, "catalogue file (never created)")->capture_default_str();
}

}  // namespace

// Works in three stages: declare the subcommands with their options bound to local structs, parse
// the command line into those structs, then run the one subcommand that was named. Nothing is
// opened or changed before the parse has succeeded. Declarations stand outside both try blocks, so
// an error in the option set-up itself is not turned into an exit code.
int main(int argc, char** argv) {
    CLI::App app{"picrec: a demo host and the local resource catalogue of the picrec library",
                 "picrec"};
    // Exactly one subcommand per run. The dispatch after the parse depends on this: at most one of
    // its parsed() tests can be true.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("picrec ") + ZNT::GetLibraryVersionString());

    // The option calls bind to the fields by reference, here and for the structs below, so each
    // struct has to stay in main's scope until app.parse has filled it. A field whose option is
    // not given keeps its initial value.
    DemoOptions demo;
    demo.strProgram = argv[0];
    std::string strType = "jpeg";
    CLI::App* pDemo = app.add_subcommand(
        "demo",
        "Run a complete host: captures on two channels, live recordings, then the "
        "catalogue and a check of every file");
    pDemo->add_option("--dir", demo.strDir, "folder to work in (created)")->capture_default_str();
    // A value outside the range, such as 0 or 3601, fails in app.parse and ends with the bad input
    // code before the demo host is built.
    pDemo->add_option("--seconds", demo.nSeconds, "recording time in seconds")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    pDemo->add_option("--streams", demo.nStreams, "streams recorded at once")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    // The match is exact, including case: "JPEG" is refused. The word is turned into its number
    // only after the parse, when strType has its final value.
    pDemo->add_option("--type", strType, "picture type")
        ->check(CLI::IsMember({"bmp", "jpeg", "tiff"}))
        ->capture_default_str();
    pDemo->add_flag("--verbose", demo.bVerbose,
                    "show the library's progress lines for each picture on standard error");

    PicturesOptions pic;
    CLI::App* pPic =
        app.add_subcommand("pictures", "List the pictures of channels in a time window");
    AddDbOption(pPic, &pic.strDbFile);
    pPic->add_option("-c,--channel", pic.vecChannels, "channel id (repeat for more)")->required();
    pPic->add_option("--from", pic.strFrom, std::string("earliest capture time: ") + kTimeHelp);
    pPic->add_option("--to", pic.strTo, std::string("latest capture time: ") + kTimeHelp);
    pPic->add_option("--remark", pic.strRemark, "remark contains this text");
    pPic->add_option("--reason", pic.strReason, "capture reason contains this text");
    pPic->add_flag("--json", pic.bJson, "JSON output");

    // One subcommand, two possible commands behind it. The options both of them understand are
    // bound to rec; --device and --at exist only for the footage listing and are bound to footage
    // directly. The shared values are copied across after the parse, when bInside is known.
    RecordingsOptions rec;
    FootageOptions footage;
    bool bInside = false;
    CLI::App* pRec = app.add_subcommand(
        "recordings",
        "List the recording files with footage in a time window or at a moment (each file "
        "once, with its alarms); --inside: the rows lying wholly inside the window");
    AddDbOption(pRec, &rec.strDbFile);
    pRec->add_option("-c,--channel", rec.vecChannels, "channel id (repeat for more; "
                                                      "default: every channel)");
    pRec->add_option("--device", footage.vecDevices, "device id (repeat for more)");
    pRec->add_option("--from", rec.strFrom, std::string("window start: ") + kTimeHelp);
    pRec->add_option("--to", rec.strTo, std::string("window end: ") + kTimeHelp);
    // A moment and a window cannot be combined, so --at with --from or --to is a parse error.
    // excludes looks the names up at once among the options already added, so --from and --to must
    // be declared before this one.
    pRec->add_option("--at", footage.strAt, std::string("a moment: ") + kTimeHelp)
        ->excludes("--from")
        ->excludes("--to");
    // Excludes the two options whose values live in footage, which is not handed over on this
    // path: without the exclusion they would be ignored silently. The need for --channel is not a
    // parser rule, so rec can leave the parse with no channels.
    pRec->add_flag("--inside", bInside,
                   "the catalogue rows starting at --from or later and ending by --to, as the "
                   "host's query gives them (needs --channel)")
        ->excludes("--at")
        ->excludes("--device");
    pRec->add_flag("--json", rec.bJson, "JSON output");

    AlarmsOptions alarms;
    CLI::App* pAlarms = app.add_subcommand(
        "alarms", "List the distinct alarms that occurred in a time window, with their recordings");
    AddDbOption(pAlarms, &alarms.strDbFile);
    pAlarms->add_option("-c,--channel", alarms.vecChannels, "channel id (repeat for more)");
    pAlarms->add_option("--device", alarms.vecDevices, "recording device id (repeat for more)");
    pAlarms->add_option("--from", alarms.strFrom, std::string("earliest occurrence: ") + kTimeHelp);
    pAlarms->add_option("--to", alarms.strTo, std::string("latest occurrence: ") + kTimeHelp);
    pAlarms->add_flag("--json", alarms.bJson, "JSON output");

    StatsOptions stats;
    CLI::App* pStats = app.add_subcommand(
        "stats", "Storage per device, channel and day (each file once), and per volume");
    AddDbOption(pStats, &stats.strDbFile);
    pStats->add_option("-c,--channel", stats.vecChannels, "channel id (repeat for more)");
    pStats->add_option("--device", stats.vecDevices, "device id (repeat for more)");
    // Together the two limits pick recordings by overlap, not by start. With 10:00 to 11:00, a
    // recording from 09:50 to 10:05 counts, because it ends after the first limit and starts
    // before the second.
    pStats->add_option("--from", stats.strFrom,
                       std::string("recordings ending and pictures taken from: ") + kTimeHelp);
    pStats->add_option("--to", stats.strTo,
                       std::string("recordings starting and pictures taken by: ") + kTimeHelp);
    pStats->add_flag("--json", stats.bJson, "JSON output");

    ReportOptions report;
    CLI::App* pReport = app.add_subcommand(
        "report", "Write one self-contained HTML page: timelines, thumbnails, storage charts");
    AddDbOption(pReport, &report.strDbFile);
    pReport->add_option("--out", report.strOut, "the HTML file to write (replaced)")->required();
    pReport->add_option("-c,--channel", report.vecChannels, "channel id (repeat for more)");
    pReport->add_option("--device", report.vecDevices, "device id (repeat for more)");
    pReport->add_option("--from", report.strFrom, std::string("window start: ") + kTimeHelp);
    pReport->add_option("--to", report.strTo, std::string("window end: ") + kTimeHelp);
    pReport->add_flag("--check", report.bCheck, "add the findings of a check of the files");

    AlarmOptions alarm;
    CLI::App* pAlarm =
        app.add_subcommand("alarm", "Summarise the recordings of one alarm, one line per channel");
    AddDbOption(pAlarm, &alarm.strDbFile);
    pAlarm
        ->add_option("--time", alarm.strTime, std::string("when the alarm occurred: ") + kTimeHelp)
        ->required();
    pAlarm->add_option("--type", alarm.nType, "alarm type")->required();
    pAlarm->add_option("--device", alarm.strDevice, "id of the device that raised the alarm")
        ->required();
    pAlarm->add_flag("--json", alarm.bJson, "JSON output");

    DeleteDeviceOptions del;
    CLI::App* pDel = app.add_subcommand(
        "delete-device", "Delete the picture and recording rows of a device, optionally its files");
    AddDbOption(pDel, &del.strDbFile);
    // The upper bound is the largest 32-bit signed integer. Zero and negative ids are stopped
    // here, before any row could be selected for deletion.
    pDel->add_option("--device", del.nDevice, "device id")
        ->required()
        ->check(CLI::Range(1, 2147483647));
    pDel->add_flag("--files", del.bFiles, "also remove the files, listing their paths");
    pDel->add_flag("--dry-run", del.bDryRun, "say what would be deleted, change nothing");
    pDel->add_flag("--json", del.bJson, "JSON output");

    // Used by both check and repair, whose structs also start from the same 120 seconds, so by
    // default a repair treats the same files as too recent as a check does.
    const char* const kMinAgeHelp =
        "seconds: files changed more recently are left for a later check";
    CheckOptions check;
    CLI::App* pCheck = app.add_subcommand(
        "check", "Compare the catalogue with the files: rows whose file is missing, files no "
                 "row names, wrong lengths (exit 1 when any is found)");
    AddDbOption(pCheck, &check.strDbFile);
    pCheck->add_option("--min-age", check.nMinAge, kMinAgeHelp)->capture_default_str();
    pCheck->add_flag("--json", check.bJson, "JSON output");
    pCheck->add_flag("--full", check.bFullIntegrity,
                     "SQLite's full integrity_check of the file rather than its quick_check");

    // The flags are independent for the parser: any combination, also --orphans with
    // --remove-orphans, reaches RunRepair as given. With none of them set, only rows whose file is
    // missing are the target.
    RepairOptions repair;
    CLI::App* pRepair = app.add_subcommand(
        "repair", "Check, then delete the rows whose file is missing (and the orphan files)");
    AddDbOption(pRepair, &repair.strDbFile);
    pRepair->add_option("--min-age", repair.nMinAge, kMinAgeHelp)->capture_default_str();
    pRepair->add_flag("--orphans", repair.bOrphans,
                      "also move the files no row names into the quarantine folder beside the "
                      "catalogue");
    pRepair->add_flag("--remove-orphans", repair.bRemoveOrphans,
                      "also remove the files no row names, for good");
    pRepair->add_flag("--force", repair.bForce,
                      "delete rows even when their folder is missing or most files are gone");
    pRepair->add_flag("--dry-run", repair.bDryRun, "say what would be done, change nothing");
    pRepair->add_flag("--json", repair.bJson, "JSON output");
    pRepair->add_flag("--lengths", repair.bLengths,
                      "also set each wrong length to its file's size");
    pRepair->add_flag("--adopt", repair.bAdopt,
                      "catalogue orphan recordings again whose name gives device, channel and "
                      "start");

    BackupOptions backup;
    CLI::App* pBackup = app.add_subcommand(
        "backup", "Copy the catalogue while hosts use it (SQLite's online backup), checked");
    AddDbOption(pBackup, &backup.strDbFile);
    pBackup->add_option("--to", backup.strToFile, "the copy (replaced once whole and checked)")
        ->required();

    // An empty string stands for a limit that was not given, so the fields need no separate flags.
    // The parser neither demands a limit nor refuses several; that is left to RunPrune.
    PruneOptions prune;
    CLI::App* pPrune = app.add_subcommand(
        "prune", "Delete rows and their files, oldest first, down to one limit");
    AddDbOption(pPrune, &prune.strDbFile);
    pPrune->add_option("--before", prune.strBefore,
                       std::string("everything older than this: ") + kTimeHelp);
    pPrune->add_option("--max-bytes", prune.strMaxBytes,
                       std::string("until the catalogued files take at most this: ") + kSizeHelp);
    pPrune->add_option("--min-free", prune.strMinFree,
                       std::string("until the volume of --folder has this free: ") + kSizeHelp);
    pPrune->add_option("--folder", prune.strFolder,
                       "the folder whose volume --min-free watches (default: the catalogue's)");
    pPrune->add_flag("--dry-run", prune.bDryRun, "say what would go, change nothing");
    pPrune->add_flag("--json", prune.bJson, "JSON output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests arrive as exceptions derived from ParseError, so these
        // handlers must stay ahead of the ParseError one, or --help would be reported as an error.
        // app.exit prints the text and gives 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string strMessage = e.what();
        // Replaces the parser's message only when no subcommand was recognised and the first
        // argument is not an option. "picrec pictrues" gives unknown command 'pictrues', while
        // "picrec pictures" without a channel keeps the message about the missing option. The argc
        // test guards argv[1] when picrec is run alone.
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
            strMessage = std::string("unknown command '") + argv[1] + "'";
        }
        std::cerr << "picrec: error: " << strMessage << " (see picrec --help)" << std::endl;
        // Returns the tool's own code instead of the parser's, so a mistyped option and input
        // refused later by a command look the same to a script.
        return ToolError::kBadInput;
    }

    try {
        if (pDemo->parsed()) {
            demo.nPictureType = PictureTypeCode(strType);
            CDemoHost host(demo);
            return host.Run(std::cout);
        }
        // Commands called without return report failure only by throwing; when they come back,
        // control falls through the remaining tests to the final return 0.
        if (pPic->parsed()) RunPictures(pic, std::cout);
        if (pRec->parsed()) {
            if (bInside) {
                RunRecordings(rec, std::cout);
            } else {
                // Every option bound to rec has to be copied here, or it would be accepted and
                // then have no effect on the footage listing. A new shared option needs its own
                // line.
                footage.strDbFile = rec.strDbFile;
                footage.vecChannels = rec.vecChannels;
                footage.strFrom = rec.strFrom;
                footage.strTo = rec.strTo;
                footage.bJson = rec.bJson;
                RunFootage(footage, std::cout);
            }
        }
        if (pAlarms->parsed()) RunAlarms(alarms, std::cout);
        if (pStats->parsed()) RunStats(stats, std::cout);
        if (pReport->parsed()) RunReport(report, std::cout);
        if (pAlarm->parsed()) RunAlarm(alarm, std::cout);
        // From here on the commands have results beyond done or failed, so their return value
        // becomes the exit code. RunCheck, for example, gives 1 for problems found and 5 for a
        // damaged file without throwing.
        if (pDel->parsed()) return RunDeleteDevice(del, std::cout);
        if (pCheck->parsed()) return RunCheck(check, std::cout);
        if (pRepair->parsed()) return RunRepair(repair, std::cout);
        if (pPrune->parsed()) return RunPrune(prune, std::cout);
        if (pBackup->parsed()) return RunBackup(backup, std::cout);
        return 0;
    } catch (const ToolError& e) {
        // Pushes out what the command had already written, so that the error line follows it when
        // both streams go to the same terminal or log.
        std::cout.flush();
        std::cerr << "picrec: error: " << e.what() << std::endl;
        // The exception carries its own exit code, which lets a command tell bad input from a
        // failure while working.
        return e.Code();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "picrec: error: " << e.what() << std::endl;
        // Other standard exceptions, such as a failed allocation, carry no code of the tool and
        // count as a failure while working.
        return ToolError::kFailed;
    }
}
