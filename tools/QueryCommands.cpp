/*
 * Answers the recording, alarm and statistics commands from the catalogue, as JSON or as text
 * tables. The three run alike: ParseQueryWindow turns the option texts into a window, then the
 * catalogue opens, CreateQuery gets its query object, and the result is printed. Wrong input thus
 * ends a command before the database is touched. Errors found here are thrown as ToolError, with
 * one code for bad input and another for a query that cannot be made or fails.
 */
#include "QueryCommands.h"

#include <memory>

#include "CCatalogue.h"
#include "CTextTable.h"
#include "CatalogueView.h"
#include "TimeText.h"
#include "ToolError.h"
#include "ToolOutput.h"

namespace picrec_tools {

namespace {

const int kBad = ToolError::kBadInput;

// Puts the option's name before the parser's message, so the user sees which of the times is
// wrong.
int64_t ParseTime(const std::string& strOption, const std::string& strText) {
    int64_t n = 0;
    std::string strError;
    if (!ParseTimeText(strText, &n, &strError)) throw ToolError(kBad, strOption + ": " + strError);
    return n;
}

// `nCap` is the size of the catalogue field with its closing null, so a field of 64 bytes would
// take ids of up to 63. An inner null is refused because text in such a field ends there. An empty
// list passes and sets no filter.
void CheckIds(const char* szOption, const std::vector<std::string>& vec, size_t nCap) {
    for (const std::string& s : vec) {
        if (s.empty()) throw ToolError(kBad, std::string(szOption) + ": empty id");
        if (s.size() >= nCap || s.find('\0') != std::string::npos) {
            throw ToolError(kBad, std::string(szOption) + ": not an id of the catalogue: " + s);
        }
    }
}

// The query object is given back through Release, not delete; unique_ptr does so even when a later
// step throws.
struct ReleaseQuery {
    void operator()(ZNT::ICatalogueQuery* p) const { p->Release(); }
};
using QueryPtr = std::unique_ptr<ZNT::ICatalogueQuery, ReleaseQuery>;

// Any result but 0 counts as a failure of the catalogue, not of the input, hence kFailed.
void CheckResult(int r, const std::string& strWhat) {
    if (r != 0) {
        throw ToolError(ToolError::kFailed, strWhat + " failed (result " + std::to_string(r) + ")");
    }
}

// Shows two decimals: 5400 seconds give 1.50.
std::string Hours(int64_t nSeconds) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%.2f", static_cast<double>(nSeconds) / 3600.0);
    return sz;
}

void PrintFiles(std::ostream& out, const std::vector<ZNT::CatalogueRecording>& vec) {
    if (vec.empty()) {
        out << "(no recordings)\n";
        return;
    }
    // The second list has one flag per heading, true for the columns of numbers; both lists and
    // the rows below must keep the same order.
    CTextTable table({"id", "channel", "device", "start", "end", "bytes", "alarms", "file"},
                     {true, false, false, false, false, true, false, false});
    for (const ZNT::CatalogueRecording& r : vec) {
        std::string strAlarms;
        for (const ZNT::CatalogueAlarm& a : r.vecAlarms) {
            // The separator goes before each alarm but the first, and a recording without alarms
            // leaves the cell empty.
            if (!strAlarms.empty()) strAlarms += ", ";
            strAlarms += "type " + std::to_string(a.nType) + " dev " + a.strDevID + " at " +
                         FormatLocalTime(a.nOccurTime);
        }
        table.AddRow({std::to_string(r.info.nID), FieldText(r.info.szChnlID),
                      FieldText(r.info.szDevID), FormatLocalTime(r.info.nStartTime),
                      FormatLocalTime(r.info.nEndTime), std::to_string(r.info.nLenth), strAlarms,
                      NativeFilePath(FieldText(r.info.szFilePath), FieldText(r.info.szFileName))});
    }
    table.Print(out);
}

}  // namespace

ZNT::CatalogueWindowParam ParseQueryWindow(const std::string& strFrom, const std::string& strTo,
                                           const std::vector<std::string>& vecChannels,
                                           const std::vector<std::string>& vecDevices) {
    ZNT::CatalogueWindowParam param;
    // An empty text leaves the default limit of CatalogueWindowParam in place.
    if (!strFrom.empty()) param.nFrom = ParseTime("--from", strFrom);
    if (!strTo.empty()) param.nTo = ParseTime("--to", strTo);
    // Equal times pass, which makes a window of a single moment.
    if (param.nFrom > param.nTo) throw ToolError(kBad, "--from is later than --to");
    // sizeof reads the limits from the library's own record type, so they follow it when the
    // fields change.
    CheckIds("--channel", vecChannels, sizeof(ZNT::LocalRecordInfo::szChnlID));
    CheckIds("--device", vecDevices, sizeof(ZNT::LocalRecordInfo::szDevID));
    param.vecChnlID = vecChannels;
    param.vecDevID = vecDevices;
    return param;
}

// The caller owns the pointer and must release it; the commands wrap it in a QueryPtr at once.
ZNT::ICatalogueQuery* CreateQuery(ZNT::IDBHandler* pHandler) {
    ZNT::ICatalogueQuery* p = ZNT::ICatalogueQuery::Create(pHandler);
    if (!p) throw ToolError(ToolError::kFailed, "cannot open the catalogue for its query");
    return p;
}

nlohmann::json RecordingFileJson(const ZNT::CatalogueRecording& rec) {
    nlohmann::json j = RecordJson(rec.info);
    j["rows"] = rec.nRows;
    // Made an array up front, so a recording without alarms gives [] and not null.
    nlohmann::json alarms = nlohmann::json::array();
    for (const ZNT::CatalogueAlarm& a : rec.vecAlarms) {
        alarms.push_back({{"AlarmOccurTime", a.nOccurTime},
                          {"nAlarmType", a.nType},
                          {"szAlarmDevId", a.strDevID}});
    }
    j["alarms"] = alarms;
    return j;
}

void RunFootage(const FootageOptions& opt, std::ostream& out) {
    ZNT::CatalogueWindowParam param =
        ParseQueryWindow(opt.strFrom, opt.strTo, opt.vecChannels, opt.vecDevices);
    if (!opt.strAt.empty()) {
        // The window was parsed first, so a malformed --from is reported before this clash.
        if (!opt.strFrom.empty() || !opt.strTo.empty()) {
            throw ToolError(kBad, "--at cannot go with --from or --to");
        }
        // Both ends get the same moment, so the query finds the recordings that cover it.
        param.nFrom = param.nTo = ParseTime("--at", opt.strAt);
    }
    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    // Declared after `catalogue` and so destroyed before it: the query is released while the
    // catalogue it was made from still exists.
    QueryPtr query(CreateQuery(catalogue.Handler()));
    std::vector<ZNT::CatalogueRecording> vec;
    CheckResult(query->QueryRecordings(&param, &vec), "recording query");
    if (opt.bJson) {
        nlohmann::json j = JsonHead("recordings");
        // Set even with no results, so readers find an empty list.
        j["recordings"] = nlohmann::json::array();
        for (const auto& r : vec) j["recordings"].push_back(RecordingFileJson(r));
        PrintJson(out, j);
    } else {
        PrintFiles(out, vec);
    }
}

void RunAlarms(const AlarmsOptions& opt, std::ostream& out) {
    ZNT::CatalogueWindowParam param =
        ParseQueryWindow(opt.strFrom, opt.strTo, opt.vecChannels, opt.vecDevices);
    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    QueryPtr query(CreateQuery(catalogue.Handler()));
    std::vector<ZNT::CatalogueAlarmRecordings> vec;
    CheckResult(query->QueryAlarms(&param, &vec), "alarm query");
    if (opt.bJson) {
        nlohmann::json jAlarms = nlohmann::json::array();
        // Keeps an alarm without recordings, with an empty list.
        for (const auto& a : vec) {
            nlohmann::json recs = nlohmann::json::array();
            for (const auto& r : a.vecRecordings) recs.push_back(RecordingFileJson(r));
            jAlarms.push_back({{"AlarmOccurTime", a.alarm.nOccurTime},
                               {"nAlarmType", a.alarm.nType},
                               {"szAlarmDevId", a.alarm.strDevID},
                               {"recordings", recs}});
        }
        nlohmann::json j = JsonHead("alarms");
        j["alarms"] = jAlarms;
        PrintJson(out, j);
        return;
    }
    if (vec.empty()) {
        out << "(no alarms)\n";
        return;
    }
    CTextTable table({"occurred", "type", "device", "channel", "start", "end", "file"},
                     {false, true, false, false, false, false, false});
    // Prints one line per pair of alarm and recording: an alarm with two recordings takes two
    // lines, and one with none takes no line here, although the JSON has it.
    for (const auto& a : vec) {
        for (const auto& r : a.vecRecordings) {
            table.AddRow({FormatLocalTime(a.alarm.nOccurTime), std::to_string(a.alarm.nType),
                          a.alarm.strDevID, FieldText(r.info.szChnlID),
                          FormatLocalTime(r.info.nStartTime), FormatLocalTime(r.info.nEndTime),
                          NativeFilePath(FieldText(r.info.szFilePath), FieldText(r.info.szFileName))});
        }
    }
    table.Print(out);
}

void RunStats(const StatsOptions& opt, std::ostream& out) {
    ZNT::CatalogueWindowParam param =
        ParseQueryWindow(opt.strFrom, opt.strTo, opt.vecChannels, opt.vecDevices);
    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    QueryPtr query(CreateQuery(catalogue.Handler()));
    ZNT::CatalogueStatsResult stats;
    CheckResult(query->QueryStats(&param, &stats), "statistics query");
    if (opt.bJson) {
        nlohmann::json days = nlohmann::json::array(), volumes = nlohmann::json::array();
        // The JSON carries the titles and the plain seconds, which the text table leaves out or
        // turns into hours.
        for (const auto& d : stats.vecDays) {
            days.push_back({{"device", d.strDevID}, {"channel", d.strChnlID},
                            {"device_title", d.strDevTitle}, {"channel_title", d.strChnlTitle},
                            {"day", d.strDay}, {"files", d.nFiles}, {"bytes", d.nBytes},
                            {"seconds", d.nSeconds}, {"alarms", d.nAlarms},
                            {"pictures", d.nPictures}, {"picture_bytes", d.nPictureBytes}});
        }
        for (const auto& v : stats.vecVolumes) {
            volumes.push_back({{"folder", v.strFolder}, {"folders", v.nFolders},
                               {"files", v.nFiles}, {"bytes", v.nBytes},
                               {"pictures", v.nPictures}, {"picture_bytes", v.nPictureBytes},
                               {"free_bytes", OrNull(v.nFreeBytes)}});
        }
        nlohmann::json j = JsonHead("stats");
        j.update({{"days", days}, {"volumes", volumes}});
        PrintJson(out, j);
        return;
    }
    // Having no days does not end the command; the volumes below are still handled.
    if (stats.vecDays.empty()) {
        out << "(nothing stored)\n";
    } else {
        CTextTable table({"device", "channel", "day", "files", "bytes", "hours", "alarms",
                          "pictures", "picture bytes"},
                         {false, false, false, true, true, true, true, true, true});
        for (const auto& d : stats.vecDays) {
            table.AddRow({d.strDevID, d.strChnlID, d.strDay, std::to_string(d.nFiles),
                          std::to_string(d.nBytes), Hours(d.nSeconds), std::to_string(d.nAlarms),
                          std::to_string(d.nPictures), std::to_string(d.nPictureBytes)});
        }
        table.Print(out);
    }
    out << "\n";
    CTextTable vols({"volume (first folder)", "folders", "files", "bytes", "pictures",
                     "picture bytes", "free bytes"},
                    {false, true, true, true, true, true, true});
    for (const auto& v : stats.vecVolumes) {
        // A negative `nFreeBytes` stands for no known value and prints as unknown.
        vols.AddRow({v.strFolder, std::to_string(v.nFolders), std::to_string(v.nFiles),
                     std::to_string(v.nBytes), std::to_string(v.nPictures),
                     std::to_string(v.nPictureBytes),
                     v.nFreeBytes < 0 ? "unknown" : std::to_string(v.nFreeBytes)});
    }
    // Without volumes the heading is left out too.
    if (vols.RowCount()) vols.Print(out);
}

}  // namespace picrec_tools
