#ifndef PICREC_TOOLS_QUERYCOMMANDS_H
#define PICREC_TOOLS_QUERYCOMMANDS_H

#include <ostream>
#include <string>
#include <vector>

#include <picrec.h>
#include <nlohmann/json.hpp>

namespace picrec_tools {

// The subcommands answered by the library's catalogue query (recordings as
// files, alarms, statistics). Input is checked before the database opens;
// failures throw ToolError.

struct StatsOptions {
    std::string strDbFile;
    std::vector<std::string> vecChannels, vecDevices;  // empty: all
    std::string strFrom, strTo;
    bool bJson = false;
};

struct AlarmsOptions {
    std::string strDbFile;
    std::vector<std::string> vecChannels, vecDevices;
    std::string strFrom, strTo;  // when the alarms occurred
    bool bJson = false;
};

// The recording files overlapping a window or a moment.
struct FootageOptions {
    std::string strDbFile;
    std::vector<std::string> vecChannels, vecDevices;
    std::string strFrom, strTo, strAt;  // --at excludes --from and --to
    bool bJson = false;
};

// A window of the catalogue query from the texts of the options: ids must
// not be empty, times must parse and --from must not come after --to.
ZNT::CatalogueWindowParam ParseQueryWindow(const std::string& strFrom, const std::string& strTo,
                                           const std::vector<std::string>& vecChannels,
                                           const std::vector<std::string>& vecDevices);

// The catalogue query of the open handler; throws ToolError when there is none.
ZNT::ICatalogueQuery* CreateQuery(ZNT::IDBHandler* pHandler);

void RunStats(const StatsOptions& opt, std::ostream& out);
void RunAlarms(const AlarmsOptions& opt, std::ostream& out);
void RunFootage(const FootageOptions& opt, std::ostream& out);

// The JSON of one recording file, its alarms included.
nlohmann::json RecordingFileJson(const ZNT::CatalogueRecording& rec);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_QUERYCOMMANDS_H
