/*
 * Answers a host's questions about a time window of the catalogue: its recordings, its alarms with
 * their recordings, statistics, or a pass over single recordings and then pictures. The queries
 * share one read-only reader and check their arguments before touching it. Recordings come from
 * CRecordingFiles, which loads rows and groups them into files in memory, while pictures are
 * streamed straight from PicCapture. Create hands the object out already opened, and the host
 * gives it back with Release.
 */
#include "db/CCatalogueQuery.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "db/CCatalogueStats.h"
#include "db/CDBHandler.h"
#include "db/CRecordingFiles.h"

namespace ZNT {

namespace {

// The reader puts nID in front as column 0, so nType is column 1 and szFileName column 12. This
// order and the column numbers read in Scan must change together.
const char* const kPictureColumns =
    "nType, nLenth, nFinishTime, szDeptID, szDevID, szDevTitle, szChnlID, szChnlTitle, "
    "szCatchReason, szRemark, szFilePath, szFileName";

// The files of `files` in the window, in channel and start order.
std::vector<const RecordingFile*> SortedInWindow(const CRecordingFiles& files,
                                                 const CatalogueWindowParam& param) {
    // The pointers lead into `files`, so the result must not outlive it or see it change.
    std::vector<const RecordingFile*> vec;
    for (const RecordingFile& f : files.Files()) {
        if (CRecordingFiles::InWindow(f, param)) vec.push_back(&f);
    }
    std::sort(vec.begin(), vec.end(), [](const RecordingFile* a, const RecordingFile* b) {
        return CRecordingFiles::Before(*a, *b);
    });
    return vec;
}

}  // namespace

ICatalogueQuery* ICatalogueQuery::Create(IDBHandler* pDBHandler) {
    // Only this library's handler knows its file.
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CCatalogueQuery* pQuery = new CCatalogueQuery();
    if (!pQuery->Open(strFile)) {
        pQuery->Release();
        return nullptr;
    }
    return pQuery;
}

bool CCatalogueQuery::IsValid(const CatalogueWindowParam& param) {
    return param.nFrom <= param.nTo &&
           (param.nMatch == CATALOGUE_OVERLAP || param.nMatch == CATALOGUE_INSIDE);
}

int CCatalogueQuery::QueryRecordings(const CatalogueWindowParam* pParam,
                                     std::vector<CatalogueRecording>* pResult) {
    if (!pParam || !pResult || !IsValid(*pParam)) return -1;
    pResult->clear();
    CRecordingFiles files;
    if (files.Load(&m_reader, *pParam) != 0) return -1;
    for (const RecordingFile* pFile : SortedInWindow(files, *pParam)) {
        pResult->emplace_back();
        CRecordingFiles::ToRecording(*pFile, &pResult->back());
    }
    return 0;
}

int CCatalogueQuery::QueryAlarms(const CatalogueWindowParam* pParam,
                                 std::vector<CatalogueAlarmRecordings>* pResult) {
    if (!pParam || !pResult || !IsValid(*pParam)) return -1;
    pResult->clear();
    CRecordingFiles files;
    if (files.Load(&m_reader, *pParam) != 0) return -1;
    // Alarms are picked by their own time, so the file filter is opened to the full range: a
    // loaded file lying outside the window still counts when one of its alarms falls inside. The
    // other fields stay as the caller set them.
    CatalogueWindowParam all = *pParam;
    all.nFrom = INT64_MIN;
    all.nTo = INT64_MAX;
    typedef std::tuple<int64_t, int32_t, std::string> AlarmKey;
    // Maps an alarm's time, type and device to its place in pResult. An index is kept, not a
    // pointer, because the vector moves its entries as it grows. An alarm noted on two files thus
    // becomes one entry with two recordings.
    std::map<AlarmKey, size_t> mapIndex;
    for (const RecordingFile* pFile : SortedInWindow(files, all)) {
        for (const CatalogueAlarm& a : pFile->vecAlarms) {
            if (a.nOccurTime < pParam->nFrom || a.nOccurTime > pParam->nTo) continue;
            AlarmKey key(a.nOccurTime, a.nType, a.strDevID);
            auto it = mapIndex.find(key);
            if (it == mapIndex.end()) {
                it = mapIndex.emplace(key, pResult->size()).first;
                pResult->emplace_back();
                pResult->back().alarm = a;
            }
            CatalogueAlarmRecordings& entry = (*pResult)[it->second];
            entry.vecRecordings.emplace_back();
            CRecordingFiles::ToRecording(*pFile, &entry.vecRecordings.back());
        }
    }
    // Entries were added in the order of their files; walking the map puts them in order of time,
    // then type, then device. Each index stands in the map once, so no entry is moved from twice.
    std::vector<CatalogueAlarmRecordings> vecSorted;
    vecSorted.reserve(pResult->size());
    for (const auto& e : mapIndex) vecSorted.push_back(std::move((*pResult)[e.second]));
    pResult->swap(vecSorted);
    return 0;
}

int CCatalogueQuery::QueryStats(const CatalogueWindowParam* pParam,
                                CatalogueStatsResult* pResult) {
    if (!pParam || !pResult || !IsValid(*pParam)) return -1;
    CCatalogueStats stats(&m_reader);
    return stats.Run(*pParam, pResult);
}

int CCatalogueQuery::Scan(const CatalogueWindowParam* pParam, ICatalogueScanListen* pListener) {
    if (!pParam || !pListener || !IsValid(*pParam)) return -1;
    {
        // The enclosing block frees the loaded files before the pictures are read. A listener that
        // stops here gets no pictures either, and the result is still 0.
        CRecordingFiles files;
        if (files.Load(&m_reader, *pParam) != 0) return -1;
        CatalogueRecording rec;
        for (const RecordingFile& f : files.Files()) {
            if (!CRecordingFiles::InWindow(f, *pParam)) continue;
            CRecordingFiles::ToRecording(f, &rec);
            if (!pListener->OnRecording(rec)) return 0;
        }
    }
    std::vector<std::string> vecTexts;
    std::string strWhere = ChannelDeviceCondition(*pParam, &vecTexts);
    const std::string strTime = PictureTimeCondition(*pParam);
    if (!strTime.empty()) strWhere += (strWhere.empty() ? "" : " AND ") + strTime;
    PicCaptureInfo pic;
    return m_reader.Scan("PicCapture", kPictureColumns, strWhere, vecTexts,
                         [&](const CSqlStatement& s) {
                             // A fresh record for each row, so nothing of the previous picture
                             // stays in a field.
                             pic = PicCaptureInfo(s.ColumnInt(1));
                             pic.nID = s.ColumnInt(0);
                             pic.nLenth = s.ColumnInt(2);
                             pic.nFinishTime = s.ColumnInt64(3);
                             s.CopyColumn(4, pic.szDeptID);
                             s.CopyColumn(5, pic.szDevID);
                             s.CopyColumn(6, pic.szDevTitle);
                             s.CopyColumn(7, pic.szChnlID);
                             s.CopyColumn(8, pic.szChnlTitle);
                             s.CopyColumn(9, pic.szCatchReason);
                             s.CopyColumn(10, pic.szRemark);
                             s.CopyColumn(11, pic.szFilePath);
                             s.CopyColumn(12, pic.szFileName);
                             return pListener->OnPicture(pic);
                         });
}

// The destructor is private, so this is how a host ends the query; the object must not be used
// afterwards.
void CCatalogueQuery::Release() { delete this; }

}  // namespace ZNT
