#ifndef PICREC_TOOLS_DEMORUN_H
#define PICREC_TOOLS_DEMORUN_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <picrec.h>

#include "CDemoPictureListener.h"

namespace picrec_tools {

// What one run of the demo did, as the report and the checks need it.

struct DemoChannel {  // a channel with a continuous capture
    int nPort = 0;
    std::string strChannelID;
    std::string strChannelName;
    int nRequest = -1;  // the capture's request id
};

struct DemoStream {  // a recorded live stream
    uint32_t nStreamID = 0;
    uint32_t nSessionID = 0;
    std::string strChannelID;
    std::string strChannelName;
    std::string strFileName;  // as catalogued
    std::string strFile;      // native path
    uint64_t nFedBytes = 0;   // handed to the record component
    uint32_t nFedCrc = 0;     // CRC-32 of those bytes
};

struct DemoRun {
    std::string strFolder;   // absolute, native
    std::string strDir;      // the folder as the user named it
    std::string strProgram;  // how the closing hints name the tool
    int nPictureType = 1;
    int64_t nRunStart = 0;  // epoch seconds before the first capture
    int64_t nAlarmTime = 0;
    int nAlarmType = 0;
    std::string strAlarmDevice;
    std::vector<DemoChannel> lstChannels;
    std::vector<DemoStream> lstStreams;
    std::map<int, CDemoPictureListener::Report> mapReports;  // by request id
    std::vector<ZNT::RecordResult> lstResults;               // sessions that ended by themselves
    std::vector<std::string> lstProblems;                    // failures seen while running
};

// Prints the catalogue rows of the run (through `pDBHandler`, after both
// components are gone), one check line per capture request, picture and
// recording, a summary and hints on where to look. 0 when every check held,
// else 1.
int ReportDemoRun(std::ostream& out, ZNT::IDBHandler* pDBHandler, const DemoRun& run);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_DEMORUN_H
