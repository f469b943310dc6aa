/*
 * Turns catalogue rows into output: aligned text tables for people and JSON objects for scripts.
 * Both forms read the fixed-size text fields through FieldText and build the file's path with
 * NativeFilePath, so a row shows the same path in either. They differ in the values: the tables
 * format times and name the types, while the JSON keeps the stored numbers. The functions hold no
 * state and write only to the stream they are given.
 */
#include "CatalogueView.h"

#include "CTextTable.h"
#include "TimeText.h"

namespace picrec_tools {

namespace {

// Any value other than 0 and 1 shows as TIFF, so a further type would need its own case here.
// PictureJson gives the number itself.
const char* PictureTypeName(int nType) {
    switch (nType) {
        case 0:
            return "BMP";
        case 1:
            return "JPEG";
        default:
            return "TIFF";
    }
}

// Unlike PictureTypeName, a value without a case shows as "?" and not as one of the known names.
const char* ProviderName(int nProvider) {
    switch (nProvider) {
        case 1:
            return "kvr";
        case 2:
            return "kvq";
        default:
            return "?";
    }
}

}  // namespace

// Takes its argument by value because the first pass rewrites the separators in place. Only then
// can the second pass see mixed pairs: "/data/\pics" becomes "/data//pics" and then "/data/pics".
// A run of any length shrinks to one '/', also at the start of the path.
std::string NativePath(std::string strPath) {
    for (char& c : strPath) {
        if (c == '\\') c = '/';
    }
    // Folders the library joins with a backslash after a '/' give "//".
    std::string strOut;
    for (char c : strPath) {
        if (c == '/' && !strOut.empty() && strOut.back() == '/') continue;
        strOut += c;
    }
    return strOut;
}

std::string NativeFilePath(const std::string& strFolder, const std::string& strName) {
    // Joining an empty folder would put a '/' in front of the name and turn a relative path into
    // an absolute one.
    if (strFolder.empty()) return NativePath(strName);
    return NativePath(strFolder + "/" + strName);
}

// The '/' added to the folder makes the match end at a whole folder name: with "/data/pics",
// "/data/pics/a.jpg" gives "a.jpg", but "/data/pics2/a.jpg" stays as it is. The folder is expected
// in native form without a trailing '/'. A path shorter than the prefix simply does not match.
std::string RelativePath(const std::string& strFolder, const std::string& strNative) {
    std::string strPrefix = strFolder + "/";
    if (strNative.compare(0, strPrefix.size(), strPrefix) == 0) {
        return strNative.substr(strPrefix.size());
    }
    return strNative;
}

void PrintPictureTable(std::ostream& out, const std::map<int, ZNT::PicCaptureInfo>& mapRows) {
    if (mapRows.empty()) {
        out << "(no pictures)\n";
        return;
    }
    // Headings, flags and the cells of AddRow pair up by position, ten of each, so a new column
    // must go into the same place in all three. The flags are true for the numeric columns.
    CTextTable table({"id", "type", "channel", "device", "channel title", "taken", "bytes",
                      "reason", "remark", "file"},
                     {true, false, false, false, false, false, true, false, false, false});
    for (const auto& entry : mapRows) {
        const ZNT::PicCaptureInfo& r = entry.second;
        table.AddRow({std::to_string(r.nID), PictureTypeName(r.nType), FieldText(r.szChnlID),
                      FieldText(r.szDevTitle), FieldText(r.szChnlTitle),
                      FormatLocalTime(r.nFinishTime), std::to_string(r.nLenth),
                      FieldText(r.szCatchReason), FieldText(r.szRemark),
                      NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))});
    }
    table.Print(out);
}

// Rows come out in the order of the map's keys, while the id shown is the record's own nID. An
// alarm type of 0 leaves its cell empty, matching the null in RecordJson.
void PrintRecordTable(std::ostream& out, const std::map<int, ZNT::LocalRecordInfo>& mapRows) {
    if (mapRows.empty()) {
        out << "(no recordings)\n";
        return;
    }
    CTextTable table({"id", "format", "channel", "device", "channel title", "start", "end", "bytes",
                      "alarm", "file"},
                     {true, false, false, false, false, false, false, true, true, false});
    for (const auto& entry : mapRows) {
        const ZNT::LocalRecordInfo& r = entry.second;
        table.AddRow({std::to_string(r.nID), ProviderName(r.nProvider), FieldText(r.szChnlID),
                      FieldText(r.szDevTitle), FieldText(r.szChnlTitle),
                      FormatLocalTime(r.nStartTime), FormatLocalTime(r.nEndTime),
                      std::to_string(r.nLenth), r.nAlarmType ? std::to_string(r.nAlarmType) : "",
                      NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))});
    }
    table.Print(out);
}

// These rows show the device id as well as its title, but no id or times of the recording. The
// size stands under "avg bytes" here.
void PrintAlarmTable(std::ostream& out, const std::list<ZNT::LocalRecordInfo>& lstRows) {
    if (lstRows.empty()) {
        out << "(no recordings of that alarm)\n";
        return;
    }
    CTextTable table({"device", "channel", "device title", "channel title", "avg bytes", "file"},
                     {false, false, false, false, true, false});
    for (const ZNT::LocalRecordInfo& r : lstRows) {
        table.AddRow({FieldText(r.szDevID), FieldText(r.szChnlID), FieldText(r.szDevTitle),
                      FieldText(r.szChnlTitle), std::to_string(r.nLenth),
                      NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))});
    }
    table.Print(out);
}

// The nested braces become one object because every inner pair starts with a string. Folder and
// name are given as stored, backslashes included; only "path" is converted.
nlohmann::json PictureJson(const ZNT::PicCaptureInfo& r) {
    return {{"nID", r.nID},
            {"nType", r.nType},
            {"nLenth", r.nLenth},
            {"nFinishTime", r.nFinishTime},
            {"szDeptID", FieldText(r.szDeptID)},
            {"szDevID", FieldText(r.szDevID)},
            {"szDevTitle", FieldText(r.szDevTitle)},
            {"szChnlID", FieldText(r.szChnlID)},
            {"szChnlTitle", FieldText(r.szChnlTitle)},
            {"szCatchReason", FieldText(r.szCatchReason)},
            {"szRemark", FieldText(r.szRemark)},
            {"szFilePath", FieldText(r.szFilePath)},
            {"szFileName", FieldText(r.szFileName)},
            {"path", NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))}};
}

// Both branches of the nAlarmType choice are wrapped in json because a conditional needs one
// common type for a number and null.
nlohmann::json RecordJson(const ZNT::LocalRecordInfo& r) {
    return {{"nID", r.nID},
            {"nProvider", r.nProvider},
            {"nLenth", r.nLenth},
            {"nStartTime", r.nStartTime},
            {"nEndTime", r.nEndTime},
            {"szDeptID", FieldText(r.szDeptID)},
            {"szDevID", FieldText(r.szDevID)},
            {"szDevTitle", FieldText(r.szDevTitle)},
            {"szChnlID", FieldText(r.szChnlID)},
            {"szChnlTitle", FieldText(r.szChnlTitle)},
            {"szFilePath", FieldText(r.szFilePath)},
            {"szFileName", FieldText(r.szFileName)},
            // 0 marks a row of no alarm.
            {"nAlarmType", r.nAlarmType ? nlohmann::json(r.nAlarmType) : nlohmann::json(nullptr)},
            {"path", NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))}};
}

// Carries the columns PrintAlarmTable shows, with folder and name also given separately.
nlohmann::json AlarmJson(const ZNT::LocalRecordInfo& r) {
    return {{"szDevID", FieldText(r.szDevID)},
            {"szChnlID", FieldText(r.szChnlID)},
            {"szDevTitle", FieldText(r.szDevTitle)},
            {"szChnlTitle", FieldText(r.szChnlTitle)},
            {"szFilePath", FieldText(r.szFilePath)},
            {"szFileName", FieldText(r.szFileName)},
            {"nLenth", r.nLenth},
            {"path", NativeFilePath(FieldText(r.szFilePath), FieldText(r.szFileName))}};
}

void PrintJson(std::ostream& out, const nlohmann::json& j) {
    out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace picrec_tools
