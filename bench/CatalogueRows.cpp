/*
 * Makes the picture and recording rows that fill a benchmark catalogue. Each row follows from its
 * arguments alone: the channel number gives device, channel id and titles, and time and serial go
 * into the file name. Equal arguments therefore give equal rows, and a query can rebuild a row's
 * channel id with ChannelID.
 */
#include "CatalogueRows.h"

#include <cstdio>

namespace picrec_bench {

namespace {

// Four channels share a device: 0 to 3 give 1000, and 99 gives 1024.
int DeviceOf(int nChannel) { return 1000 + nChannel / 4; }

// N is deduced from the array, so a field must be passed as an array, not a pointer. Longer text
// is cut to N - 1 characters and still ends in a zero.
template <size_t N>
void Put(char (&szField)[N], const std::string& strText) {
    std::snprintf(szField, N, "%s", strText.c_str());
}

}  // namespace

// Channel 7 is the fourth of device 1001, which gives 1001$1$0$4.
std::string ChannelID(int nChannel) {
    return std::to_string(DeviceOf(nChannel)) + "$1$0$" + std::to_string(nChannel % 4 + 1);
}

ZNT::PicCaptureInfo PicRow(int nChannel, int64_t nTime, uint64_t nSerial) {
    ZNT::PicCaptureInfo info(1);
    info.nLenth = 200000;
    info.nFinishTime = nTime;
    const std::string strDevTitle = "Gate " + std::to_string(DeviceOf(nChannel));
    const std::string strChnlTitle = "Camera " + std::to_string(nChannel % 4 + 1);
    Put(info.szDeptID, "dept-0001");
    Put(info.szDevID, std::to_string(DeviceOf(nChannel)));
    Put(info.szChnlID, ChannelID(nChannel));
    Put(info.szDevTitle, strDevTitle);
    Put(info.szChnlTitle, strChnlTitle);
    Put(info.szFilePath, "D:\\Surveillance\\Picture\\");
    // The serial keeps two pictures of one channel in the same second apart. Channel 7 with serial
    // 42 gives Gate1001_Camera4_main_, the time, then _42.jpg.
    Put(info.szFileName, "Gate" + std::to_string(DeviceOf(nChannel)) + "_Camera" +
                             std::to_string(nChannel % 4 + 1) + "_main_" + std::to_string(nTime) +
                             "_" + std::to_string(nSerial) + ".jpg");
    return info;
}

ZNT::LocalRecordInfo RecRow(int nChannel, int64_t nStart, int64_t nDuration, uint64_t nSerial) {
    ZNT::LocalRecordInfo info;
    info.nProvider = 1;
    // The size grows with the duration: 300 seconds give 150000000.
    info.nLenth = nDuration * 500000;
    info.nStartTime = nStart;
    info.nEndTime = nStart + nDuration;
    Put(info.szDeptID, "dept-0001");
    Put(info.szDevID, std::to_string(DeviceOf(nChannel)));
    Put(info.szChnlID, ChannelID(nChannel));
    Put(info.szDevTitle, "Gate " + std::to_string(DeviceOf(nChannel)));
    Put(info.szChnlTitle, "Camera " + std::to_string(nChannel % 4 + 1));
    Put(info.szFilePath, "D:\\Surveillance\\Record\\");
    Put(info.szFileName, "Gate" + std::to_string(DeviceOf(nChannel)) + "_Camera" +
                             std::to_string(nChannel % 4 + 1) + "_main_" + std::to_string(nStart) +
                             "_" + std::to_string(nSerial) + ".kvr");
    // Serial 0 is an alarm too. The alarm carries the recording's own device and start time; other
    // rows keep the alarm fields as constructed.
    if (nSerial % 10 == 0) {
        info.bIsAlarm = true;
        info.nAlarmType = 3;
        Put(info.szAlarmDevId, std::to_string(DeviceOf(nChannel)));
        info.AlarmOccurTime = nStart;
    }
    return info;
}

}  // namespace picrec_bench
