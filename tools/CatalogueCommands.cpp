/*
 * Runs the catalogue subcommands: three query pictures, recordings and the recordings of an alarm,
 * and one deletes what belongs to a device. Each run checks its options, opens the existing
 * database through a local CCatalogue and works through that object's handler. Query rows go to
 * the CatalogueView functions, which turn them into a table or JSON. Deletion first reads the
 * device's rows, then either stops at a dry-run report or deletes pictures before recordings and
 * looks at the disk to see which listed files are still there.
 */
#include "CatalogueCommands.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include <picrec.h>

#include "CCatalogue.h"
#include "CDeviceRows.h"
#include "CatalogueView.h"
#include "TimeText.h"
#include "ToolError.h"
#include "ToolOutput.h"

namespace picrec_tools {

namespace {

const int kBad = ToolError::kBadInput;

// The defaults form the unbounded window: a side the user leaves out keeps 0 or the largest
// int64_t, so the queries need no separate case for a missing bound.
struct TimeWindow {
    int64_t nFrom = 0;
    int64_t nTo = std::numeric_limits<int64_t>::max();
};

// Puts the option's name before the parser's message, so that with two time options the user can
// tell which text was refused.
int64_t ParseTimeOption(const std::string& strOption, const std::string& strText) {
    int64_t n = 0;
    std::string strError;
    if (!ParseTimeText(strText, &n, &strError)) throw ToolError(kBad, strOption + ": " + strError);
    return n;
}

// An empty text skips the parser and keeps the default bound. The order check runs after both
// sides are set, so a lone --to is still compared with 0. Equal times pass.
TimeWindow ParseWindow(const std::string& strFrom, const std::string& strTo) {
    TimeWindow w;
    if (!strFrom.empty()) w.nFrom = ParseTimeOption("--from", strFrom);
    if (!strTo.empty()) w.nTo = ParseTimeOption("--to", strTo);
    if (w.nFrom > w.nTo) throw ToolError(kBad, "--from is later than --to");
    return w;
}

// One empty id among good ones fails the whole command, so a query never runs with only part of
// the channels asked for.
void CheckChannels(const std::vector<std::string>& vecChannels) {
    if (vecChannels.empty()) throw ToolError(kBad, "no channel given (use --channel ID)");
    for (const std::string& s : vecChannels) {
        if (s.empty()) throw ToolError(kBad, "--channel: empty channel id");
    }
}

// A text that must fit a record field of `nCap` bytes: cutting it would
// change what is asked for.
void CheckFits(const std::string& strOption, const std::string& strText, size_t nCap) {
    // One byte stays reserved for the terminating zero: a field of 8 bytes takes a text of 7 and
    // refuses one of 8.
    if (strText.size() >= nCap) {
        throw ToolError(kBad, strOption + ": longer than " + std::to_string(nCap - 1) + " bytes");
    }
    // A std::string can carry a zero byte, but C string handling stops there, so the rest of the
    // text would silently drop out of the request.
    if (strText.find('\0') != std::string::npos) {
        throw ToolError(kBad, strOption + ": contains a zero byte");
    }
}

// N is deduced from the array, so the size cannot disagree with the field. Clearing it first and
// copying at most N - 1 bytes leaves the last byte zero for any input. A longer text would be cut
// without notice, which is why callers run CheckFits first.
template <size_t N>
void CopyField(char (&szField)[N], const std::string& strText) {
    std::memset(szField, 0, N);
    std::memcpy(szField, strText.data(), std::min(strText.size(), N - 1));
}

// Any result but 0 counts as failure, positive ones included. The deletion calls do not go through
// here, because a negative result there can still mean that the rows are gone.
void CheckResult(int r, const std::string& strWhat) {
    if (r != 0) {
        throw ToolError(ToolError::kFailed, strWhat + " failed (result " + std::to_string(r) + ")");
    }
}

}  // namespace

// A query without matches is not an error: the JSON form gives an empty array and the table form
// prints a line saying so.
void RunPictures(const PicturesOptions& opt, std::ostream& out) {
    CheckChannels(opt.vecChannels);
    TimeWindow w = ParseWindow(opt.strFrom, opt.strTo);
    ZNT::PicQueryParam param;
    // The parameter object has to exist before these checks, since its own field sizes set the
    // limits; the copies below rely on them having passed.
    CheckFits("--remark", opt.strRemark, sizeof(param.szRemark));
    CheckFits("--reason", opt.strReason, sizeof(param.szCatchReason));
    param.nStartTime = w.nFrom;
    param.nEndTime = w.nTo;
    CopyField(param.szRemark, opt.strRemark);
    CopyField(param.szCatchReason, opt.strReason);
    param.vecChnlID = opt.vecChannels;

    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    std::map<int, ZNT::PicCaptureInfo> mapRows;
    CheckResult(catalogue.Handler()->QueryPicInfo(&param, &mapRows), "picture query");
    if (opt.bJson) {
        nlohmann::json j = JsonHead("pictures");
        // Set before the loop so that an empty result still has the key, with [] as its value.
        j["pictures"] = nlohmann::json::array();
        for (const auto& e : mapRows) j["pictures"].push_back(PictureJson(e.second));
        PrintJson(out, j);
    } else {
        PrintPictureTable(out, mapRows);
    }
}

// Takes the same path as RunPictures but has no text filters: the window and the channel ids are
// the only criteria.
void RunRecordings(const RecordingsOptions& opt, std::ostream& out) {
    CheckChannels(opt.vecChannels);
    TimeWindow w = ParseWindow(opt.strFrom, opt.strTo);
    ZNT::RecordQueryParam param;
    param.nStartTime = w.nFrom;
    param.nEndTime = w.nTo;
    param.vecChnlID = opt.vecChannels;

    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    std::map<int, ZNT::LocalRecordInfo> mapRows;
    CheckResult(catalogue.Handler()->QueryRecordInfo(&param, &mapRows), "recording query");
    if (opt.bJson) {
        nlohmann::json j = JsonHead("recordings");
        j["recordings"] = nlohmann::json::array();
        for (const auto& e : mapRows) j["recordings"].push_back(RecordJson(e.second));
        PrintJson(out, j);
    } else {
        PrintRecordTable(out, mapRows);
    }
}

// Unlike --from and --to, an empty time text is not skipped but handed to the parser. The alarm
// type is passed on unchecked.
void RunAlarm(const AlarmOptions& opt, std::ostream& out) {
    int64_t nTime = ParseTimeOption("--time", opt.strTime);
    if (opt.strDevice.empty()) throw ToolError(kBad, "--device: empty device id");
    // The id goes to the query as a C string, so a zero byte inside it would shorten it to a
    // different id.
    CheckFits("--device", opt.strDevice, sizeof(ZNT::LocalRecordInfo::szAlarmDevId));

    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    std::list<ZNT::LocalRecordInfo> lstRows;
    CheckResult(catalogue.Handler()->QueryAlarmRecordInfo(nTime, opt.nType, opt.strDevice.c_str(),
                                                          &lstRows),
                "alarm query");
    if (opt.bJson) {
        nlohmann::json j = JsonHead("alarm");
        // The key is the one RunRecordings uses, but AlarmJson gives each row fewer fields than
        // RecordJson.
        j["recordings"] = nlohmann::json::array();
        for (const auto& r : lstRows) j["recordings"].push_back(AlarmJson(r));
        PrintJson(out, j);
    } else {
        PrintAlarmTable(out, lstRows);
    }
}

namespace {

size_t DistinctCount(const std::vector<std::string>& vec) {
    return std::set<std::string>(vec.begin(), vec.end()).size();
}

// "3 picture rows and 1 recording row of device 101".
std::string RowsOfDevice(size_t nPictures, size_t nRecordings, int nDevice) {
    return Counted(static_cast<int64_t>(nPictures), "picture row", "picture rows") + " and " +
           Counted(static_cast<int64_t>(nRecordings), "recording row", "recording rows") +
           " of device " + std::to_string(nDevice);
}

// Reports from the rows already read and never touches the handler, so nothing is deleted on this
// path.
int DryRunDeleteDevice(const DeleteDeviceOptions& opt, const CDeviceRows& rows,
                       std::ostream& out) {
    const auto& vecPic = rows.PicturePaths();
    const auto& vecRec = rows.RecordingPaths();
    std::vector<std::string> vecAll(vecPic);
    vecAll.insert(vecAll.end(), vecRec.begin(), vecRec.end());
    // Both kinds of path are pooled before counting, so a file named by several rows counts once:
    // 3 rows over 2 paths give 2.
    const int64_t nFiles = opt.bFiles ? static_cast<int64_t>(DistinctCount(vecAll)) : 0;
    if (opt.bJson) {
        // "removed" is null because a dry run has no outcome yet; the real deletion puts true or
        // false there.
        auto list = [&](const std::vector<std::string>& vec) {
            nlohmann::json j = nlohmann::json::array();
            if (opt.bFiles) {
                for (const std::string& s : vec) j.push_back({{"path", s}, {"removed", nullptr}});
            }
            return j;
        };
        nlohmann::json j = JsonHead("delete-device");
        // The keys match those of the real deletion, so a script can read both. Here files_removed
        // is the number that would go, and dry_run tells the two apart.
        j.update({{"device", opt.nDevice}, {"dry_run", true}, {"files", opt.bFiles},
                  {"picture_rows", vecPic.size()}, {"recording_rows", vecRec.size()},
                  {"files_removed", nFiles}, {"files_left", 0},
                  {"pictures", list(vecPic)}, {"recordings", list(vecRec)}});
        PrintJson(out, j);
        return 0;
    }
    out << "Would delete the " << RowsOfDevice(vecPic.size(), vecRec.size(), opt.nDevice)
        << (opt.bFiles ? " and remove " + Counted(nFiles, "file", "files") : ", keeping the files")
        << " (dry run: nothing changed).\n";
    if (opt.bFiles) {
        // Prints one line per row, so a path shared by two rows appears twice although the count
        // above has it once.
        for (const std::string& s : vecAll) out << "  would remove  " << s << '\n';
    }
    return 0;
}

}  // namespace

int RunDeleteDevice(const DeleteDeviceOptions& opt, std::ostream& out) {
    if (opt.nDevice < 1) throw ToolError(kBad, "--device: must be 1 or more");

    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    // Read just before the deletion: the counts of what it removes (a row a
    // host adds in between goes uncounted).
    const CDeviceRows rows(opt.strDbFile, opt.nDevice);
    if (opt.bDryRun) return DryRunDeleteDevice(opt, rows, out);
    ZNT::IDBHandler* pHandler = catalogue.Handler();

    // Results: -2 the catalogue refused the deletion (nothing removed);
    // otherwise the rows are gone and a negative value is the result of the
    // last file removal, which the listing below checks file by file.
    std::list<std::string> lstPictures, lstRecordings;
    int rPic = pHandler->DeletePicInfoByDev(opt.nDevice, opt.bFiles, &lstPictures);
    // Stopping here leaves the recordings untouched, as their deletion has not been asked for yet.
    if (rPic == -2)
        throw ToolError(ToolError::kFailed, "the catalogue refused to delete the pictures");
    int rRec = pHandler->DeleteRecordInfoByDev(opt.nDevice, opt.bFiles, &lstRecordings);
    // By now the picture deletion has gone through, so the message has to say that half of the
    // work is done.
    if (rRec == -2) {
        throw ToolError(ToolError::kFailed,
                        "pictures deleted, but the catalogue refused to delete the recordings");
    }
    // A negative result counts as failure only when no paths came back: -1 with an empty list
    // throws, while -1 with two paths goes on to the check of each file.
    if ((rPic < 0 && lstPictures.empty()) || (rRec < 0 && lstRecordings.empty())) {
        throw ToolError(ToolError::kFailed, "deleting the rows of the device failed");
    }

    // Sets, so that a path listed for both a picture and a recording is counted once in the
    // totals.
    std::set<std::string> setRemoved, setLeft;
    auto describe = [&](const std::list<std::string>& lstPaths, nlohmann::json* pJson,
                        std::vector<std::string>* pLines) {
        for (const std::string& strPath : lstPaths) {
            // The conversion must come before the disk check: where '/' is the separator, a
            // backslash is an ordinary character and the library's form would name another file.
            std::string strNative = NativePath(strPath);
            std::error_code ec;
            bool bLeft = std::filesystem::exists(strNative, ec);
            (bLeft ? setLeft : setRemoved).insert(strNative);
            pJson->push_back({{"path", strNative}, {"removed", !bLeft}});
            pLines->push_back((bLeft ? "  NOT removed  " : "  removed  ") + strNative);
        }
    };
    nlohmann::json jPictures = nlohmann::json::array(), jRecordings = nlohmann::json::array();
    std::vector<std::string> vecPicLines, vecRecLines;
    describe(lstPictures, &jPictures, &vecPicLines);
    describe(lstRecordings, &jRecordings, &vecRecLines);
    const int nExit = setLeft.empty() ? 0 : 1;
    // Row counts come from the rows read before the deletion, not from the returned path lists.
    const size_t nPicRows = rows.PicturePaths().size(), nRecRows = rows.RecordingPaths().size();

    if (opt.bJson) {
        nlohmann::json j = JsonHead("delete-device");
        // The totals count distinct paths while the arrays keep each listed entry, so a path
        // listed twice gives two entries but adds 1 to files_removed or files_left.
        j.update({{"device", opt.nDevice}, {"dry_run", false}, {"files", opt.bFiles},
                  {"picture_rows", nPicRows}, {"recording_rows", nRecRows},
                  {"files_removed", setRemoved.size()}, {"files_left", setLeft.size()},
                  {"pictures", jPictures}, {"recordings", jRecordings}});
        PrintJson(out, j);
        return nExit;
    }
    out << "Deleted the " << RowsOfDevice(nPicRows, nRecRows, opt.nDevice);
    if (opt.bFiles) {
        out << "; removed " << Counted(static_cast<int64_t>(setRemoved.size()), "file", "files");
        if (!setLeft.empty()) {
            out << ", " << Counted(static_cast<int64_t>(setLeft.size()), "file", "files")
                << " NOT removed";
        }
        out << ".\n";
        out << "Picture files: " << vecPicLines.size() << "\n";
        for (const auto& s : vecPicLines) out << s << '\n';
        out << "Recording files: " << vecRecLines.size() << "\n";
        for (const auto& s : vecRecLines) out << s << '\n';
    } else {
        out << " (files kept).\n";
    }
    return nExit;
}

}  // namespace picrec_tools
