#ifndef PICREC_DB_CRETENTIONPLAN_H
#define PICREC_DB_CRETENTIONPLAN_H

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "IRetentionKeeper.h"
#include "db/CUpkeepConnection.h"

namespace ZNT {

// Which pictures and recording files a retention policy's age and byte
// limits remove, as the catalogue is now. Read-only: CCatalogueRetention
// then removes what is chosen, with its own checks.
//
// Each limit on its own, oldest first: the ages first, then the byte limits
// of channels, of devices, of all recordings and of pictures, each counting
// what an earlier one chose as gone. Recordings in progress and protected
// ones are left out before any limit: never chosen, never counted.
class CRetentionPlan {
public:
    // Reads both tables through `pConn` (borrowed). `nNow`: seconds since
    // 1970 UTC. 0, or -1 when a table cannot be read.
    int Make(CUpkeepConnection* pConn, const CatalogueRetentionPolicy& policy, int64_t nNow,
             const std::unordered_set<uint64_t>& setProtected,
             const std::unordered_set<uint64_t>& setInProgress);

    // After Make: is the candidate chosen? (CCatalogueRetention::Chooser)
    bool Chosen(int32_t nTable, uint64_t nFileKey, int64_t nID) const;
    size_t ChosenCount() const { return m_setPictures.size() + m_setFiles.size(); }
    // The folders catalogued recordings lie in, as stored, each once.
    const std::set<std::string>& RecordFolders() const { return m_setRecordFolders; }

private:
    struct Item {
        int64_t nTime;
        int64_t nBytes;
        int64_t nID;        // a picture's row, a recording's first row
        uint64_t nFileKey;  // recordings
        bool bAlarm;
        std::string strDev, strChnl;
        bool bChosen;
    };
    // Chooses the oldest of `items` not yet chosen until those left take
    // at most `nMaxBytes`; only those `inScope` says.
    template <typename InScope>
    static void TrimBytes(std::vector<Item>* pItems, int64_t nMaxBytes, InScope inScope);

    std::unordered_set<int64_t> m_setPictures;  // row ids
    std::unordered_set<uint64_t> m_setFiles;    // recording file keys
    std::set<std::string> m_setRecordFolders;
};

}  // namespace ZNT

#endif  // PICREC_DB_CRETENTIONPLAN_H
