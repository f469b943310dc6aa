/*
 * Adds up catalogue storage in one pass over recordings and one over pictures. Both passes feed
 * the same two maps, one keyed by device, channel and local day, the other by normalized folder,
 * so a day or folder holding both kinds ends up in one entry. Folder totals become volume totals
 * only after both passes, so the disk is asked once per folder instead of once per row. When
 * either pass cannot be read, the run ends with -1 and the result stays empty.
 */
#include "db/CCatalogueStats.h"

#include <ctime>
#include <map>
#include <tuple>

#include "base/NPlatform.h"
#include "db/CCatalogueReader.h"
#include "db/CRecordingFiles.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

using nox::NPlatform;

namespace {

// The map's order is also the order of the days handed out: by device, then channel, then day,
// where the date text sorts by time.
typedef std::tuple<std::string, std::string, std::string> DayKey;  // device, channel, day

struct FolderUse {
    std::string strFolder;  // as first seen
    int64_t nFiles = 0, nBytes = 0, nPictures = 0, nPictureBytes = 0;
};

// An empty strDay marks an entry the map has just created; LocalDay never returns empty text, so
// the fields are filled once. The titles are therefore those of the first row seen, and a
// recording's win over a picture's because recordings are read first.
CatalogueDayStats& DayEntry(std::map<DayKey, CatalogueDayStats>* pDays, const std::string& strDev,
                            const std::string& strChnl, const std::string& strDay,
                            const std::string& strDevTitle, const std::string& strChnlTitle) {
    CatalogueDayStats& d = (*pDays)[DayKey(strDev, strChnl, strDay)];
    if (d.strDay.empty()) {
        d.strDevID = strDev;
        d.strChnlID = strChnl;
        d.strDay = strDay;
        d.strDevTitle = strDevTitle;
        d.strChnlTitle = strChnlTitle;
    }
    return d;
}

// The folders by volume; those whose volume cannot be told last, as one.
void AddVolumes(const std::map<std::string, FolderUse>& mapFolders,
                std::vector<CatalogueVolumeStats>* pOut) {
    std::map<uint64_t, CatalogueVolumeStats> mapVolumes;
    CatalogueVolumeStats unknown;
    for (const auto& e : mapFolders) {
        const FolderUse& use = e.second;
        std::string strSystem, strUtf8 = NPlatform::NativePath(use.strFolder.c_str());
        nox::NFileStat st;
        CatalogueVolumeStats* pVol = &unknown;
        if (SystemFilePath(use.strFolder, "", &strSystem) &&
            NPlatform::Current().StatPath(strSystem.c_str(), &st) == 0 && !st.bIsFile) {
            pVol = &mapVolumes[st.nVolume];
            // nFolders is still 0 only for the volume's first folder, so free space is asked once
            // per volume. The count must go up after this test and the one for strFolder below.
            if (pVol->nFolders == 0) {
                pVol->nFreeBytes = NPlatform::Current().FreeSpace(strSystem.c_str());
            }
        }
        if (pVol->nFolders == 0) pVol->strFolder = strUtf8;
        ++pVol->nFolders;
        pVol->nFiles += use.nFiles;
        pVol->nBytes += use.nBytes;
        pVol->nPictures += use.nPictures;
        pVol->nPictureBytes += use.nPictureBytes;
    }
    for (auto& e : mapVolumes) pOut->push_back(e.second);
    if (unknown.nFolders > 0) pOut->push_back(unknown);
}

}  // namespace

// Both ends are inclusive, and INT64_MIN or INT64_MAX leaves an end open: 100 to 200 gives
// "nFinishTime >= 100 AND nFinishTime <= 200", while an open start gives only the second half.
std::string PictureTimeCondition(const CatalogueWindowParam& param) {
    std::string s;
    if (param.nFrom != INT64_MIN) s = "nFinishTime >= " + std::to_string(param.nFrom);
    if (param.nTo != INT64_MAX) {
        if (!s.empty()) s += " AND ";
        s += "nFinishTime <= " + std::to_string(param.nTo);
    }
    return s;
}

std::string CCatalogueStats::LocalDay(int64_t nTime) {
    struct tm tmLocal = {};
    char szDay[32] = {0};
    if (!NPlatform::Current().LocalTime(nTime, &tmLocal) ||
        std::strftime(szDay, sizeof(szDay), "%Y-%m-%d", &tmLocal) == 0) {
        return std::to_string(nTime);
    }
    return szDay;
}

int CCatalogueStats::Run(const CatalogueWindowParam& param, CatalogueStatsResult* pResult) {
    *pResult = CatalogueStatsResult();
    std::map<DayKey, CatalogueDayStats> mapDays;
    std::map<std::string, FolderUse> mapFolders;  // by normalized folder

    CRecordingFiles files;
    if (files.Load(m_pReader, param) != 0) return -1;
    for (const RecordingFile& f : files.Files()) {
        if (!CRecordingFiles::InWindow(f, param)) continue;
        // A file counts whole on the day it starts: one running from 23:50 to 00:10 adds all its
        // 1200 seconds to the first day and nothing to the next.
        CatalogueDayStats& d = DayEntry(&mapDays, f.strDevID, f.strChnlID, LocalDay(f.nStart),
                                        f.strDevTitle, f.strChnlTitle);
        ++d.nFiles;
        d.nBytes += f.nLenth;
        d.nSeconds += f.nEnd - f.nStart;
        d.nAlarms += static_cast<int64_t>(f.vecAlarms.size());
        FolderUse& use = mapFolders[NormalizedFolder(f.strFolder)];
        if (use.strFolder.empty()) use.strFolder = f.strFolder;
        ++use.nFiles;
        use.nBytes += f.nLenth;
    }

    std::vector<std::string> vecTexts;
    std::string strWhere = ChannelDeviceCondition(param, &vecTexts);
    const std::string strTime = PictureTimeCondition(param);
    // The time condition carries its numbers as text, so it adds nothing to vecTexts and may
    // follow the other condition freely.
    if (!strTime.empty()) strWhere += (strWhere.empty() ? "" : " AND ") + strTime;
    int r = m_pReader->Scan(
        "PicCapture", "szDevID, szChnlID, szDevTitle, szChnlTitle, nFinishTime, nLenth, szFilePath",
        strWhere, vecTexts, [&](const CSqlStatement& s) {
            // Column numbers here start at 1 for the first name listed, so 5 is nFinishTime, 6
            // nLenth and 7 szFilePath; a change to the list must shift them too.
            CatalogueDayStats& d =
                DayEntry(&mapDays, s.ColumnText(1), s.ColumnText(2),
                         LocalDay(s.ColumnInt64(5)), s.ColumnText(3), s.ColumnText(4));
            ++d.nPictures;
            d.nPictureBytes += s.ColumnInt64(6);
            const std::string strFolder = s.ColumnText(7);
            FolderUse& use = mapFolders[NormalizedFolder(strFolder)];
            if (use.strFolder.empty()) use.strFolder = strFolder;
            ++use.nPictures;
            use.nPictureBytes += s.ColumnInt64(6);
            return true;
        });
    if (r != 0) return -1;

    for (auto& e : mapDays) pResult->vecDays.push_back(std::move(e.second));
    AddVolumes(mapFolders, &pResult->vecVolumes);
    return 0;
}

}  // namespace ZNT
