#ifndef PICREC_DB_CCATALOGUERETENTION_H
#define PICREC_DB_CCATALOGUERETENTION_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "db/CCatalogueRemovals.h"
#include "db/CUpkeepConnection.h"

namespace ZNT {

class IFileSave;

// Retention: rows and their files deleted oldest first.
//
// Order of the work, and what an interruption leaves: the candidates
// (id, time, catalogued length, file key) are read first in chunks and
// sorted in memory; then, inside bounded write transactions, each
// candidate's rows are read again and deleted and its file is listed in
// the removal list (CCatalogueRemovals); after the commit the files are
// removed and their entries dropped. Rows before files: a crash or a
// rejected commit leaves rows and files as they were, or rows gone and
// files listed, which the next run removes first. A picture file that
// several rows name is listed with the last of those rows read at the
// start; rows the host adds while it runs are not considered. Between two
// transactions the upkeep holds no lock at all.
// Borrowed connection and file storage.
class CCatalogueRetention {
public:
    CCatalogueRetention(CUpkeepConnection* pConn, IFileSave* pFileSave)
        : m_pConn(pConn), m_removals(pConn, pFileSave) {}

    // Fills `*pResult` (reset first). 0; -1 for a bad request (nothing
    // changes) or a catalogue that cannot be read; -2 when a deletion is
    // rejected (the counts say what was done).
    int Run(const CatalogueRetentionParam& param, CatalogueRetentionResult* pResult);

    // What a caller with rules of its own (a retention policy) narrows a
    // run to. Both optional; set before Run.
    //
    // Chosen(nTable, nFileKey, nID): is this picture (nID its row) or
    // recording file (FileKey of its folder and name) considered at all?
    // Asked once per candidate when they are read; the others are not
    // counted either.
    using Chooser = std::function<bool(int32_t nTable, uint64_t nFileKey, int64_t nID)>;
    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    // Kept(file): leave this file and its rows alone after all. Asked inside
    // the write transaction, once the candidate's rows have been read again,
    // so what it reads on this connection is what the deletion sees.
    using Keeper = std::function<bool(const UpkeepRowRef& file)>;
    void SetKeeper(Keeper keeper) { m_keeper = std::move(keeper); }
    // StopWhen(): end the run here, as if no candidate were left (what is
    // done so far stays done and counted; bTargetReached then tells
    // nothing). Asked before each candidate.
    using Stopper = std::function<bool()>;
    void SetStopWhen(Stopper stopper) { m_stopper = std::move(stopper); }

private:
    // One picture, or one recording file with all its rows.
    struct Candidate {
        int64_t nTime;
        int32_t nTable;  // UPKEEP_TABLE_PICTURE or UPKEEP_TABLE_RECORD
        int64_t nID;     // a row of it
        int64_t nBytes;  // catalogued length
        bool bInProgress;
    };

    int ReadCandidates(std::vector<Candidate>* pOut, int64_t* pnTotalBytes,
                       CatalogueRetentionResult* pResult);
    // The rows of `c` as they are now; false when they are gone.
    bool RowsOf(const Candidate& c, std::vector<UpkeepRowRef>* pRows);
    // Is the folder on the volume whose free space is asked? Cached by
    // normalized folder.
    bool OnTargetVolume(const std::string& strFolder);

    CUpkeepConnection* m_pConn;  // borrowed
    CCatalogueRemovals m_removals;
    Chooser m_chooser;  // may be empty; set before Run
    Keeper m_keeper;    // may be empty; set before Run
    Stopper m_stopper;  // may be empty; set before Run
    std::unordered_set<uint64_t> m_setInProgress;      // during Run
    std::unordered_map<uint64_t, int> m_mapPictureRows;  // during Run: picture rows per file
    uint64_t m_nVolume = 0;                         // during Run, for nMinFreeBytes
    std::map<std::string, bool> m_mapOnVolume;      // during Run
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUERETENTION_H
