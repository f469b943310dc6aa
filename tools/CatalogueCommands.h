#ifndef PICREC_TOOLS_CATALOGUECOMMANDS_H
#define PICREC_TOOLS_CATALOGUECOMMANDS_H

#include <ostream>
#include <string>
#include <vector>

namespace picrec_tools {

// The catalogue subcommands. Each checks all of its input before it opens
// the database, so bad input changes nothing; failures throw ToolError.
// Results go to `out` as aligned tables, or as JSON with `bJson`.

struct PicturesOptions {
    std::string strDbFile;
    std::vector<std::string> vecChannels;  // one or more channel ids
    std::string strFrom, strTo;            // time texts; empty: unbounded
    std::string strRemark, strReason;      // "contains" filters; empty: any
    bool bJson = false;
};

struct RecordingsOptions {
    std::string strDbFile;
    std::vector<std::string> vecChannels;
    std::string strFrom, strTo;
    bool bJson = false;
};

struct AlarmOptions {
    std::string strDbFile;
    std::string strTime;    // when the alarm occurred
    int nType = 0;          // alarm type
    std::string strDevice;  // id of the device that raised the alarm
    bool bJson = false;
};

struct DeleteDeviceOptions {
    std::string strDbFile;
    int nDevice = 0;  // 1 or more
    bool bFiles = false;
    bool bDryRun = false;  // say what would be deleted, change nothing
    bool bJson = false;
};

void RunPictures(const PicturesOptions& opt, std::ostream& out);
void RunRecordings(const RecordingsOptions& opt, std::ostream& out);
void RunAlarm(const AlarmOptions& opt, std::ostream& out);
// Says how many rows and files it removed (or with bDryRun would remove).
// Exit code: 0, or 1 when a listed file could not be removed.
int RunDeleteDevice(const DeleteDeviceOptions& opt, std::ostream& out);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CATALOGUECOMMANDS_H
