#ifndef PICREC_DB_CCATALOGUEREMOVALS_H
#define PICREC_DB_CCATALOGUEREMOVALS_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZNT {

class CUpkeepConnection;
class IFileSave;

// The files whose last row the upkeep has deleted and that are still to be
// removed: table UpkeepRemoval, one entry per file, added in the very
// transaction that deletes the rows, dropped once the file is gone.
//
// Rows before files: a crash or a rejected commit before the transaction
// ends leaves rows and file as they were; one after it leaves entries whose
// files may still be there, which the next upkeep (Finish) removes. No row
// ever points at a removed file. Readers of PicCapture and LocalRec never
// look at this table. Borrowed connection and file storage; the thread of
// the upkeep.
class CCatalogueRemovals {
public:
    static const char* const kTable;
    static const char* const kCreateSql;

    struct Entry {
        int64_t nEntryID = 0;
        std::string strFolder;  // as the rows stored it
        std::string strName;
    };

    CCatalogueRemovals(CUpkeepConnection* pConn, IFileSave* pFileSave)
        : m_pConn(pConn), m_pFileSave(pFileSave) {}

    // Creates the table when missing; false when it cannot be (read-only).
    bool Ensure();
    // Inside a write transaction: lists a file. Its entry id, or -1.
    int64_t Add(const std::string& strFolder, const std::string& strName);
    // Inside a write transaction: drops an entry. 0, or -1.
    int Drop(int64_t nEntryID);
    // Every entry (none when the table does not exist); -1 unreadable.
    int ReadAll(std::vector<Entry>* pOut);
    // FileKey of every entry's file; -1 as ReadAll.
    int ReadKeys(std::unordered_set<uint64_t>* pOut);

    // Removes the entry's file: 1 removed, 0 it was gone already (or is no
    // file of the library's, left alone), -1 it is still there.
    int RemoveFile(const Entry& entry);
    // Outside a transaction: removes the file of every entry and drops the
    // entries whose file is gone, in bounded transactions. `*pnRemoved`
    // files gone, `*pnKept` still there (their entries stay for the next
    // upkeep). With `nBudgetMs` >= 0 no file is begun after that many
    // milliseconds: the rest stay listed, uncounted. 0; -1 unreadable; -2 a
    // drop was rejected.
    int FinishAll(int64_t* pnRemoved, int64_t* pnKept, int64_t nBudgetMs = -1);

private:
    CUpkeepConnection* m_pConn;  // borrowed
    IFileSave* m_pFileSave;      // borrowed
};

}  // namespace ZNT

#endif  // PICREC_DB_CCATALOGUEREMOVALS_H
