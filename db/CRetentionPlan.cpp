/*
 * Loads both tables into memory as items, marks those past an age limit, then marks more, oldest
 * first, until the rest fits the byte limits. Make does all the reading and deciding and leaves
 * only the outcome: row ids for pictures, file keys for recordings. Chosen then answers from these
 * sets without the database. Make clears them first and fills them last, so a failed scan leaves
 * nothing chosen.
 */
#include "db/CRetentionPlan.h"

#include <algorithm>
#include <unordered_map>

#include "ICatalogueUpkeep.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

namespace {

// Zero is a limit in its own right; only a negative number turns one off.
bool IsSet(int64_t n) { return n >= 0; }

// Older than `nMaxAge` seconds at `nNow`? Unset: no.
bool OlderThan(int64_t nTime, int64_t nMaxAge, int64_t nNow) {
    // Strictly older: at nNow 1000 with nMaxAge 100, a time of 899 is too old and 900 is not.
    return IsSet(nMaxAge) && nTime < nNow - nMaxAge;
}

}  // namespace

template <typename InScope>
void CRetentionPlan::TrimBytes(std::vector<Item>* pItems, int64_t nMaxBytes, InScope inScope) {
    if (!IsSet(nMaxBytes)) return;
    int64_t nLeft = 0;
    for (const Item& item : *pItems)
        if (!item.bChosen && inScope(item)) nLeft += item.nBytes;
    // Items are in time order.
    for (Item& item : *pItems) {
        // Sizes 50, 30 and 40 against a limit of 75: the sum is 120, choosing the first leaves 70,
        // and the next turn returns here.
        if (nLeft <= nMaxBytes) return;
        if (item.bChosen || !inScope(item)) continue;
        item.bChosen = true;
        nLeft -= item.nBytes;
    }
}

int CRetentionPlan::Make(CUpkeepConnection* pConn, const CatalogueRetentionPolicy& policy,
                         int64_t nNow, const std::unordered_set<uint64_t>& setProtected,
                         const std::unordered_set<uint64_t>& setInProgress) {
    m_setPictures.clear();
    m_setFiles.clear();
    m_setRecordFolders.clear();

    std::vector<Item> vecPictures;
    int r = pConn->ScanById(
        "PicCapture", "nFinishTime, nLenth, szFilePath, szFileName",
        [&](const CSqlStatement& stmt) {
            const uint64_t nKey = FileKey(stmt.ColumnText(3), stmt.ColumnText(4));
            // setProtected is not asked here: it holds back recordings only.
            if (setInProgress.count(nKey)) return;
            vecPictures.push_back(Item{stmt.ColumnInt64(1), std::max<int64_t>(0, stmt.ColumnInt64(2)),
                                       stmt.ColumnInt64(0), nKey, false, "", "", false});
        },
        nullptr);
    if (r != 0) return -1;

    // One item per recording file, as the retention takes them: the latest
    // time and the longest length its rows give; alarm rows mark it.
    std::vector<Item> vecRecords;
    // File key to index in vecRecords. An index stays right while the vector grows, but not after
    // the sort below.
    std::unordered_map<uint64_t, size_t> mapFiles;
    r = pConn->ScanById(
        "LocalRec",
        "nStartTime, nEndTime, nLenth, IFNULL(bIsAlarm, 0), IFNULL(szDevID, ''), "
        "IFNULL(szChnlID, ''), IFNULL(szFilePath, ''), IFNULL(szFileName, '')",
        [&](const CSqlStatement& stmt) {
            const std::string strFolder = stmt.ColumnText(7);
            const uint64_t nKey = FileKey(strFolder, stmt.ColumnText(8));
            // Noted before the skip below, so folders holding only protected or unfinished
            // recordings are listed too.
            m_setRecordFolders.insert(strFolder);
            if (setInProgress.count(nKey) || setProtected.count(nKey)) return;
            // A row with no end time yet, read as 0, is dated by its start.
            const int64_t nTime = std::max(stmt.ColumnInt64(1), stmt.ColumnInt64(2));
            const int64_t nBytes = std::max<int64_t>(0, stmt.ColumnInt64(3));
            const bool bAlarm = stmt.ColumnInt64(4) != 0;
            auto it = mapFiles.find(nKey);
            if (it != mapFiles.end()) {
                Item& item = vecRecords[it->second];
                // Rows of 100 and 300 bytes for one file make one item of 300, so its bytes count
                // once. Device and channel stay those of the first row.
                item.nTime = std::max(item.nTime, nTime);
                item.nBytes = std::max(item.nBytes, nBytes);
                item.bAlarm = item.bAlarm || bAlarm;
                return;
            }
            mapFiles.emplace(nKey, vecRecords.size());
            vecRecords.push_back(Item{nTime, nBytes, stmt.ColumnInt64(0), nKey, bAlarm,
                                      stmt.ColumnText(5), stmt.ColumnText(6), false});
        },
        nullptr);
    if (r != 0) return -1;

    auto byTime = [](const Item& a, const Item& b) {
        // The id settles equal times, so the same rows give the same plan.
        return a.nTime != b.nTime ? a.nTime < b.nTime : a.nID < b.nID;
    };
    std::sort(vecPictures.begin(), vecPictures.end(), byTime);
    std::sort(vecRecords.begin(), vecRecords.end(), byTime);

    // Ages.
    for (Item& item : vecPictures) item.bChosen = OlderThan(item.nTime, policy.nPictureMaxAgeSeconds, nNow);
    for (Item& item : vecRecords) {
        // With an alarm age set, it alone decides: a longer one keeps alarm recordings past the
        // general and scope ages, a shorter one removes them sooner.
        if (item.bAlarm && IsSet(policy.nAlarmMaxAgeSeconds)) {
            item.bChosen = OlderThan(item.nTime, policy.nAlarmMaxAgeSeconds, nNow);
            continue;
        }
        bool bOld = OlderThan(item.nTime, policy.nMaxAgeSeconds, nNow);
        for (const RetentionScopeLimit& scope : policy.vecScopes) {
            // One exceeded limit is enough: at age 700, a scope limit of 500 chooses the item
            // although the general limit is 1000.
            if (item.strDev == scope.strDevID &&
                (scope.strChnlID.empty() || item.strChnl == scope.strChnlID) &&
                OlderThan(item.nTime, scope.nMaxAgeSeconds, nNow)) {
                bOld = true;
            }
        }
        item.bChosen = bOld;
    }

    // Bytes: the narrowest scopes first.
    for (int bChannels = 1; bChannels >= 0; --bChannels) {
        for (const RetentionScopeLimit& scope : policy.vecScopes) {
            // Skips the scopes of the other turn: those without a channel while bChannels is 1,
            // those with one while it is 0.
            if (scope.strChnlID.empty() == (bChannels != 0)) continue;
            TrimBytes(&vecRecords, scope.nMaxBytes, [&](const Item& item) {
                return item.strDev == scope.strDevID &&
                       (scope.strChnlID.empty() || item.strChnl == scope.strChnlID);
            });
        }
    }
    // Alarm recordings count here like the others and can be chosen even when their own age limit
    // would keep them.
    TrimBytes(&vecRecords, policy.nMaxBytes, [](const Item&) { return true; });
    TrimBytes(&vecPictures, policy.nPictureMaxBytes, [](const Item&) { return true; });

    for (const Item& item : vecPictures)
        if (item.bChosen) m_setPictures.insert(item.nID);
    for (const Item& item : vecRecords)
        if (item.bChosen) m_setFiles.insert(item.nFileKey);
    return 0;
}

bool CRetentionPlan::Chosen(int32_t nTable, uint64_t nFileKey, int64_t nID) const {
    if (nTable == UPKEEP_TABLE_PICTURE) return m_setPictures.count(nID) > 0;
    // nID plays no part for recordings, so all rows of one file get the same answer.
    return m_setFiles.count(nFileKey) > 0;
}

}  // namespace ZNT
