/*
 * Merges the LocalRec rows that name the same file into one RecordingFile, and offers a window
 * test, an order and a conversion to the host's record for the result. Load fills m_vecFiles in a
 * single scan, widening each file's span row by row, and sorts the alarms once the scan is over.
 * ChannelDeviceCondition supplies the filter; its numbered parameters and the text list have to
 * stay in step.
 */
#include "db/CRecordingFiles.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "base/NStr.h"
#include "db/CCatalogueReader.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

using nox::NStr;

namespace {

// Load reads these by position, with the row id as column 0 and nProvider as column 1, so a change
// of order here must be made there too. IFNULL turns missing alarm values into 0 or ''.
const char* const kColumns =
    "nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, szChnlID, "
    "szChnlTitle, szFilePath, szFileName, IFNULL(bIsAlarm, 0), IFNULL(nAlarmType, 0), "
    "IFNULL(szAlarmDevId, ''), IFNULL(AlarmOccurTime, 0)";

std::string InList(const char* szColumn, const std::vector<std::string>& vecValues,
                   std::vector<std::string>* pTexts) {
    std::string s = std::string(szColumn) + " IN (";
    for (size_t i = 0; i < vecValues.size(); ++i) {
        // Appended before it is numbered, since SQL parameters count from 1: with two texts in the
        // list already, the next value becomes ?3.
        pTexts->push_back(vecValues[i]);
        s += (i ? ", ?" : "?") + std::to_string(pTexts->size());
    }
    return s + ")";
}

// Compares the same three fields as AlarmSame, so that equal alarms end up side by side, as
// std::unique requires.
bool AlarmLess(const CatalogueAlarm& a, const CatalogueAlarm& b) {
    return std::tie(a.nOccurTime, a.nType, a.strDevID) <
           std::tie(b.nOccurTime, b.nType, b.strDevID);
}

bool AlarmSame(const CatalogueAlarm& a, const CatalogueAlarm& b) {
    return a.nOccurTime == b.nOccurTime && a.nType == b.nType && a.strDevID == b.strDevID;
}

}  // namespace

std::string ChannelDeviceCondition(const CatalogueWindowParam& param,
                                   std::vector<std::string>* pTexts) {
    std::string s;
    if (!param.vecChnlID.empty()) s = InList("szChnlID", param.vecChnlID, pTexts);
    if (!param.vecDevID.empty()) {
        if (!s.empty()) s += " AND ";
        s += InList("szDevID", param.vecDevID, pTexts);
    }
    return s;
}

int CRecordingFiles::Load(CCatalogueReader* pReader, const CatalogueWindowParam& param) {
    m_vecFiles.clear();
    // The values are positions in m_vecFiles, which stay valid when push_back moves the elements;
    // pointers would not.
    std::unordered_map<std::string, size_t> mapIndex;  // folder key + '\n' + name
    std::vector<std::string> vecTexts;
    const std::string strWhere = ChannelDeviceCondition(param, &vecTexts);
    std::string strKey;
    int r = pReader->Scan("LocalRec", kColumns, strWhere, vecTexts, [&](const CSqlStatement& s) {
        const std::string strFolder = s.ColumnText(10);
        const std::string strName = s.ColumnText(11);
        strKey = NormalizedFolder(strFolder);
        // The separator keeps folder "a" with name "bc" apart from folder "ab" with name "c".
        strKey += '\n';
        strKey += strName;
        auto it = mapIndex.find(strKey);
        const int64_t nStart = s.ColumnInt64(3);
        const int64_t nEnd = std::max(nStart, s.ColumnInt64(4));
        if (it == mapIndex.end()) {
            mapIndex.emplace(strKey, m_vecFiles.size());
            RecordingFile f;
            f.nFirstID = s.ColumnInt64(0);
            f.nProvider = s.ColumnInt(1);
            f.nLenth = s.ColumnInt64(2);
            f.nStart = nStart;
            f.nEnd = nEnd;
            f.strDeptID = s.ColumnText(5);
            f.strDevID = s.ColumnText(6);
            f.strDevTitle = s.ColumnText(7);
            f.strChnlID = s.ColumnText(8);
            f.strChnlTitle = s.ColumnText(9);
            f.strFolder = strFolder;
            f.strName = strName;
            m_vecFiles.push_back(std::move(f));
            it = mapIndex.find(strKey);
        }
        RecordingFile& f = m_vecFiles[it->second];
        // The first row passes through here as well, which is why nRows starts at 0. A second row
        // of 150 to 300 widens a file of 100 to 200 to 100 to 300.
        ++f.nRows;
        f.nLenth = std::max(f.nLenth, s.ColumnInt64(2));
        f.nStart = std::min(f.nStart, nStart);
        f.nEnd = std::max(f.nEnd, nEnd);
        if (s.ColumnInt(12) == 1) {
            CatalogueAlarm a;
            a.nType = s.ColumnInt(13);
            a.strDevID = s.ColumnText(14);
            a.nOccurTime = s.ColumnInt64(15);
            f.vecAlarms.push_back(std::move(a));
        }
        return true;
    });
    if (r != 0) {
        // A scan that fails midway has already stored files; a partial list must not pass for the
        // whole.
        m_vecFiles.clear();
        return -1;
    }
    for (RecordingFile& f : m_vecFiles) {
        if (f.vecAlarms.size() < 2) continue;
        std::sort(f.vecAlarms.begin(), f.vecAlarms.end(), AlarmLess);
        f.vecAlarms.erase(std::unique(f.vecAlarms.begin(), f.vecAlarms.end(), AlarmSame),
                          f.vecAlarms.end());
    }
    return 0;
}

bool CRecordingFiles::InWindow(const RecordingFile& f, const CatalogueWindowParam& param) {
    // Bounds are inclusive, and every match mode other than CATALOGUE_INSIDE means overlap. A file
    // from 100 to 200 overlaps the window 200 to 300 but is not inside it.
    if (param.nMatch == CATALOGUE_INSIDE) return f.nStart >= param.nFrom && f.nEnd <= param.nTo;
    return f.nStart <= param.nTo && f.nEnd >= param.nFrom;
}

bool CRecordingFiles::Before(const RecordingFile& a, const RecordingFile& b) {
    // The row id settles ties, giving files that start together on one channel a fixed order.
    return std::tie(a.strChnlID, a.nStart, a.nFirstID) <
           std::tie(b.strChnlID, b.nStart, b.nFirstID);
}

void CRecordingFiles::ToRecording(const RecordingFile& f, CatalogueRecording* pOut) {
    LocalRecordInfo& info = pOut->info;
    // Clears what an earlier use of `pOut` left, so that a file without alarms shows no old alarm
    // fields.
    info = LocalRecordInfo();
    info.nID = static_cast<int32_t>(f.nFirstID);
    info.nProvider = f.nProvider;
    info.nLenth = f.nLenth;
    info.nStartTime = f.nStart;
    info.nEndTime = f.nEnd;
    NStr::strcpy_x(info.szDeptID, sizeof(info.szDeptID), f.strDeptID.c_str());
    NStr::strcpy_x(info.szDevID, sizeof(info.szDevID), f.strDevID.c_str());
    NStr::strcpy_x(info.szChnlID, sizeof(info.szChnlID), f.strChnlID.c_str());
    NStr::strcpy_x(info.szDevTitle, sizeof(info.szDevTitle), f.strDevTitle.c_str());
    NStr::strcpy_x(info.szChnlTitle, sizeof(info.szChnlTitle), f.strChnlTitle.c_str());
    NStr::strcpy_x(info.szFilePath, sizeof(info.szFilePath), f.strFolder.c_str());
    NStr::strcpy_x(info.szFileName, sizeof(info.szFileName), f.strName.c_str());
    if (!f.vecAlarms.empty()) {
        // The record has room for one alarm; after Load's sort the first is the earliest. The full
        // list goes out in vecAlarms.
        const CatalogueAlarm& a = f.vecAlarms.front();
        info.bIsAlarm = true;
        info.nAlarmType = a.nType;
        info.AlarmOccurTime = a.nOccurTime;
        NStr::strcpy_x(info.szAlarmDevId, sizeof(info.szAlarmDevId), a.strDevID.c_str());
    }
    pOut->nRows = f.nRows;
    pOut->vecAlarms = f.vecAlarms;
}

}  // namespace ZNT
