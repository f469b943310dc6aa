#ifndef PICREC_DB_CUPKEEPCONNECTION_H
#define PICREC_DB_CUPKEEPCONNECTION_H

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/CSqlStatement.h"
#include "db/CWriteGate.h"

namespace ZNT {

class CTransaction;

// One row a change of the upkeep deletes: its id and the folder and name it
// had when it was chosen, exactly as stored. A row whose texts changed
// meanwhile (the host moved its file) is not deleted.
struct UpkeepRowRef {
    int64_t nID = 0;
    std::string strFolder;
    std::string strName;
};

// What one step of CUpkeepConnection::WriteInBatches did.
enum class BatchStep {
    kMore,       // did its part; call again
    kCommitNow,  // end this transaction here, then carry on after the pause
    kDone,       // nothing more: commit and return
    kFailed      // roll this transaction back and return
};

// The upkeep's own connection to a catalogue file, and the bounded batches
// every read and change of the upkeep goes through.
//
// Why a connection of its own: the handler's connection is shared by every
// thread, so a transaction opened on it would take in whatever the host's
// threads run meanwhile. Here the host's statements on its connection wait
// for a batch through SQLite's file locks: a read chunk or a write
// transaction is bounded (rows and milliseconds), a write transaction
// commits early once one of the handler's connections waits for it (the
// handler's CWriteGate, shared), and each is followed by a pause long
// enough for a waiting writer to get in.
//
// One thread at a time; limits are constant during an operation.
class CUpkeepConnection {
public:
    // A host writer that has waited this long for a write transaction (see
    // CWriteGate) ends it at the next step. Shorter would end nearly every
    // transaction early beside a busy host and multiply the commits that
    // everyone waits for.
    static constexpr int64_t kYieldAfterMs = 20;

    CUpkeepConnection();
    ~CUpkeepConnection();
    CUpkeepConnection(const CUpkeepConnection&) = delete;
    CUpkeepConnection& operator=(const CUpkeepConnection&) = delete;

    // Opens the existing file `strFile` (native, UTF-8) for reading and
    // writing; false when it does not open. `pGate`: the gate of the
    // handler on that file, or null.
    bool Open(const std::string& strFile, std::shared_ptr<CWriteGate> pGate);

    // 0, or -1 for a value out of range (nothing changes).
    int SetLimits(int nRows, int nTransactionMs, int nPauseMs);

    // Reads `szTable` in chunks in id order: `szSelect` is the column list
    // after nID (column 0 is nID, the rest start at 1). `onRow(stmt)` is
    // called for every row while the chunk's statement is open;
    // `onChunk()` after each chunk, once its statement is finished (so slow
    // work there holds no lock). 0, or -1 when a chunk's statement does not
    // prepare or fails.
    int ScanById(const char* szTable, const char* szSelect,
                 const std::function<void(const CSqlStatement&)>& onRow,
                 const std::function<void()>& onChunk);

    // The folder and name of every file the crash-recovery table lists as
    // a recording in progress ("" folders and names included); none when
    // that table does not exist. -1 when it exists but cannot be read.
    int ReadInProgress(std::vector<UpkeepRowRef>* pOut);
    // ReadInProgress as a set of FileKey values. -1 as above.
    int ReadInProgressKeys(std::unordered_set<uint64_t>* pOut);

    // Runs `step(pnRows)` again and again inside write transactions. A
    // transaction commits once its steps have touched the row bound (each
    // adds its rows to *pnRows) or have run the time bound, or when a step
    // asks; then `onCommit()` runs and the connection pauses, holding no
    // lock. 0; -2 when a step failed or a transaction did not start or
    // commit (that transaction is rolled back; earlier ones stay).
    int WriteInBatches(const std::function<BatchStep(int* pnRows)>& step,
                       const std::function<void()>& onCommit);
    // WriteInBatches with one step per item, 0 to nCount - 1 in order, each
    // touching one row: `row(i)` false fails the step. Nothing, and 0, when
    // nCount is 0.
    int WriteEach(size_t nCount, const std::function<bool(size_t i)>& row,
                  const std::function<void()>& onCommit);
    // Inside a batch: deletes row `ref` of `szTable` while its folder and
    // name are still those of `ref`. The rows deleted (0 or 1), or -1.
    int DeleteRow(const char* szTable, const UpkeepRowRef& ref);

    // Deletes the rows of `vecRows` from `szTable` (PicCapture or LocalRec)
    // in bounded transactions with a pause after each; `onBatch(nDeleted)`
    // (optional) after each commit with the total so far. `*pnDeleted`
    // receives the rows deleted. 0, or -2 when a transaction is rejected
    // (that transaction's rows stay; earlier ones are gone and counted).
    int DeleteRows(const char* szTable, const std::vector<UpkeepRowRef>& vecRows,
                   const std::function<void(int64_t)>& onBatch, int64_t* pnDeleted);

    int RowsPerTransaction() const { return m_nRows; }
    sqlite3* Get() const { return m_pDB; }

private:
    // Begins `*pTxn` (IMMEDIATE), tried again while the file stays busy;
    // false when it does not start.
    bool Begin(CTransaction* pTxn);
    // After a transaction that took `nTookMs`, commit included.
    void Pause(int64_t nTookMs) const;

    sqlite3* m_pDB;        // owned; constant after Open
    std::shared_ptr<CWriteGate> m_pGate;  // may be null; constant after Open
    int m_nRows;           // rows per write transaction
    int m_nTransactionMs;  // a write transaction commits once it has run this long
    int m_nPauseMs;        // after each write transaction
    int m_nReadChunk;      // rows per read chunk; constant
};

}  // namespace ZNT

#endif  // PICREC_DB_CUPKEEPCONNECTION_H
