#ifndef PICREC_TOOLS_CATALOGUEVIEW_H
#define PICREC_TOOLS_CATALOGUEVIEW_H

#include <cstring>
#include <list>
#include <map>
#include <ostream>
#include <string>

#include <picrec.h>
#include <nlohmann/json.hpp>

namespace picrec_tools {

// A record's text field up to its zero or its capacity, whichever comes first.
template <size_t N>
std::string FieldText(const char (&szField)[N]) {
    return std::string(szField, strnlen(szField, N));
}

// A catalogued folder and name as a path of this system: the library's
// backslashes become '/', and the two are joined with one separator.
std::string NativeFilePath(const std::string& strFolder, const std::string& strName);
// A path text of the library (backslashes) in native form.
std::string NativePath(std::string strPath);
// `strNative` relative to `strFolder` when it lies inside, else unchanged.
std::string RelativePath(const std::string& strFolder, const std::string& strNative);

// Aligned tables of catalogue rows; an empty result prints one line saying so.
void PrintPictureTable(std::ostream& out, const std::map<int, ZNT::PicCaptureInfo>& mapRows);
void PrintRecordTable(std::ostream& out, const std::map<int, ZNT::LocalRecordInfo>& mapRows);
void PrintAlarmTable(std::ostream& out, const std::list<ZNT::LocalRecordInfo>& lstRows);

// The same rows for scripts: one object per row, keys named as the
// catalogue's columns, plus "path" (the native file path); null where a
// column holds its "none" value (nAlarmType 0).
nlohmann::json PictureJson(const ZNT::PicCaptureInfo& info);
nlohmann::json RecordJson(const ZNT::LocalRecordInfo& info);
nlohmann::json AlarmJson(const ZNT::LocalRecordInfo& info);

// Writes `j` indented; texts that are not valid UTF-8 are replaced, not fatal.
void PrintJson(std::ostream& out, const nlohmann::json& j);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CATALOGUEVIEW_H
