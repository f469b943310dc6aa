#include "db/CUpkeepConnection.h"

#include <algorithm>

#include "base/NClock.h"
#include "base/NThread.h"
#include "db/CTransaction.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

namespace {

// As the handler's own connection: another connection's batch holds the
// lock for a moment.
const int kBusyTimeoutMs = 5000;
const char* const kInProgressTable = "LocalRecPending";
// Busy timeouts a write transaction waits through before it gives up.
const int kBeginTries = 6;
// See Pause.
const int64_t kDensePollMs = 75;
const int kLongPauseMs = 110;
// The longest the upkeep waits for waiting writers to get in after a commit:
// far more than a woken thread needs to run, little beside a transaction.
const int kLetInMs = 5;

}  // namespace

CUpkeepConnection::CUpkeepConnection()
    : m_pDB(nullptr), m_nRows(500), m_nTransactionMs(40), m_nPauseMs(30), m_nReadChunk(2000) {}

CUpkeepConnection::~CUpkeepConnection() { sqlite3_close(m_pDB); }

bool CUpkeepConnection::Open(const std::string& strFile, std::shared_ptr<CWriteGate> pGate) {
    if (m_pDB || strFile.empty()) return false;
    sqlite3* pDB = nullptr;
    // Its deletes are durable when their commit returns, as the handler's
    // changes are (the journal's removal synced).
    if (sqlite3_open_v2(strFile.c_str(), &pDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(pDB, "PRAGMA synchronous=EXTRA;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(pDB);
        return false;
    }
    sqlite3_busy_timeout(pDB, kBusyTimeoutMs);
    m_pDB = pDB;
    m_pGate = std::move(pGate);
    return true;
}

int CUpkeepConnection::SetLimits(int nRows, int nTransactionMs, int nPauseMs) {
    if (nRows < 1 || nTransactionMs < 1 || nPauseMs < 0) return -1;
    m_nRows = nRows;
    m_nTransactionMs = nTransactionMs;
    m_nPauseMs = nPauseMs;
    return 0;
}

int CUpkeepConnection::ScanById(const char* szTable, const char* szSelect,
                                const std::function<void(const CSqlStatement&)>& onRow,
                                const std::function<void()>& onChunk) {
    const std::string strSql = std::string("SELECT nID, ") + szSelect + " FROM " + szTable +
                               " WHERE nID > ? ORDER BY nID LIMIT ?;";
    int64_t nLast = INT64_MIN;
    for (;;) {
        int nRows = 0;
        {
            CSqlStatement stmt(m_pDB, strSql.c_str());
            if (!stmt.IsPrepared()) return -1;
            stmt.BindInt64(1, nLast);
            stmt.BindInt(2, m_nReadChunk);
            int nStep;
            while ((nStep = stmt.Step()) == SQLITE_ROW) {
                ++nRows;
                nLast = stmt.ColumnInt64(0);
                onRow(stmt);
            }
            if (nStep != SQLITE_DONE) return -1;
        }
        if (onChunk) onChunk();
        if (nRows < m_nReadChunk) return 0;
    }
}

int CUpkeepConnection::ReadInProgress(std::vector<UpkeepRowRef>* pOut) {
    pOut->clear();
    {
        CSqlStatement probe(m_pDB, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
        if (!probe.IsPrepared()) return -1;
        probe.BindText(1, kInProgressTable);
        const int nStep = probe.Step();
        if (nStep == SQLITE_DONE) return 0;
        if (nStep != SQLITE_ROW) return -1;
    }
    CSqlStatement stmt(m_pDB, "SELECT szFilePath, szFileName FROM LocalRecPending;");
    if (!stmt.IsPrepared()) return -1;
    int nStep;
    while ((nStep = stmt.Step()) == SQLITE_ROW) {
        UpkeepRowRef ref;
        ref.strFolder = stmt.ColumnText(0);
        ref.strName = stmt.ColumnText(1);
        pOut->push_back(std::move(ref));
    }
    return nStep == SQLITE_DONE ? 0 : -1;
}

int CUpkeepConnection::ReadInProgressKeys(std::unordered_set<uint64_t>* pOut) {
    std::vector<UpkeepRowRef> vecFiles;
    pOut->clear();
    if (ReadInProgress(&vecFiles) != 0) return -1;
    for (const UpkeepRowRef& ref : vecFiles) pOut->insert(FileKey(ref.strFolder, ref.strName));
    return 0;
}

bool CUpkeepConnection::Begin(CTransaction* pTxn) {
    // IMMEDIATE: the write lock is taken (or waited for) at the start, never
    // half-way through the batch. A host that writes without a break can
    // outlast one busy timeout; the upkeep is the one that waits.
    for (int nTry = 0; nTry < kBeginTries; ++nTry) {
        const int r = pTxn->Begin();
        if (r == SQLITE_OK) return true;
        if (r != SQLITE_BUSY) return false;
        nox::NThread::SleepMs(m_nPauseMs > 0 ? m_nPauseMs : 1);
    }
    return false;
}

void CUpkeepConnection::Pause(int64_t nTookMs) const {
    if (m_nPauseMs <= 0) return;
    // SQLite's busy handler polls at least every 25 ms during the first
    // 78 ms of a wait, later only every 100 ms: after a long transaction a
    // waiting writer may poll that rarely, and the pause must outlast it.
    const int nPauseMs = nTookMs > kDensePollMs ? std::max(m_nPauseMs, kLongPauseMs) : m_nPauseMs;
    nox::NThread::SleepMs(nPauseMs);
}

int CUpkeepConnection::DeleteRow(const char* szTable, const UpkeepRowRef& ref) {
    const std::string strSql = std::string("DELETE FROM ") + szTable +
                               " WHERE nID = ? AND szFilePath = ? AND szFileName = ?;";
    CSqlStatement stmt(m_pDB, strSql.c_str());
    stmt.BindInt64(1, ref.nID);
    stmt.BindTextLen(2, ref.strFolder.data(), static_cast<int>(ref.strFolder.size()));
    stmt.BindTextLen(3, ref.strName.data(), static_cast<int>(ref.strName.size()));
    return stmt.Execute() ? sqlite3_changes(m_pDB) : -1;
}

int CUpkeepConnection::WriteInBatches(const std::function<BatchStep(int* pnRows)>& step,
                                      const std::function<void()>& onCommit) {
    nox::NClock& clock = nox::NClock::Current();
    for (;;) {
        CTransaction txn(m_pDB, CTransaction::Kind::kImmediate);
        if (!Begin(&txn)) return -2;
        if (m_pGate) m_pGate->Acquired();
        const int64_t nStart = clock.MonoMs();
        int nRows = 0;
        int nSteps = 0;
        // The earliest start of a host writer's wait seen in this
        // transaction: SQLite may count a long wait as several.
        int64_t nWaitSeenMs = -1;
        BatchStep eStep = BatchStep::kMore;
        while (nRows < m_nRows && clock.MonoMs() - nStart < m_nTransactionMs) {
            eStep = step(&nRows);
            if (eStep != BatchStep::kMore) break;
            ++nSteps;
            // A host's insert that has waited for this transaction a while
            // gets the rest of it.
            const int64_t nSince = m_pGate ? m_pGate->WaitingSinceMs() : -1;
            if (nSince >= 0) {
                if (nWaitSeenMs < 0 || nSince < nWaitSeenMs) nWaitSeenMs = nSince;
                if (nox::NClock::System().MonoMs() - nWaitSeenMs >= kYieldAfterMs) break;
            }
        }
        // Ended before the gate hears of it: a waiting writer woken then
        // finds the lock free.
        const bool bCommitted = eStep != BatchStep::kFailed && txn.Commit();
        if (!bCommitted) txn.Rollback();
        if (m_pGate) {
            m_pGate->Released();
            // Whatever the pause, a writer that waited for this transaction
            // goes first.
            m_pGate->LetWaitersIn(kLetInMs);
        }
        if (!bCommitted) return -2;
        // A last transaction that found nothing to do changed nothing.
        if (eStep == BatchStep::kDone && nSteps == 0 && nRows == 0) return 0;
        if (onCommit) onCommit();
        Pause(clock.MonoMs() - nStart);
        if (eStep == BatchStep::kDone) return 0;
    }
}

int CUpkeepConnection::WriteEach(size_t nCount, const std::function<bool(size_t i)>& row,
                                 const std::function<void()>& onCommit) {
    if (nCount == 0) return 0;
    size_t nNext = 0;
    return WriteInBatches(
        [&](int* pnRows) {
            if (!row(nNext++)) return BatchStep::kFailed;
            ++*pnRows;
            return nNext < nCount ? BatchStep::kMore : BatchStep::kDone;
        },
        onCommit);
}

int CUpkeepConnection::DeleteRows(const char* szTable, const std::vector<UpkeepRowRef>& vecRows,
                                  const std::function<void(int64_t)>& onBatch,
                                  int64_t* pnDeleted) {
    *pnDeleted = 0;
    int64_t nInBatch = 0;
    return WriteEach(
        vecRows.size(),
        [&](size_t i) {
            const int n = DeleteRow(szTable, vecRows[i]);
            if (n < 0) return false;
            nInBatch += n;
            return true;
        },
        [&]() {
            *pnDeleted += nInBatch;
            nInBatch = 0;
            if (onBatch) onBatch(*pnDeleted);
        });
}

}  // namespace ZNT
