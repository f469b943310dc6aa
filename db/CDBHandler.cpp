#include "db/CDBHandler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NStr.h"
#include "base/NPrintLog.h"
#include "db/CCatalogueRemovals.h"
#include "db/CSavepoint.h"
#include "db/CTbLocalRecJournal.h"
#include "db/CTbLocalRecPending.h"
#include "db/CTbLocalRecord.h"
#include "db/CTbPicCapture.h"
#include "db/CTransaction.h"
#include "db/CUpkeepConnection.h"
#include "db/CWriteGate.h"
#include "db/CatalogueFiles.h"
#include "file/CFileSave.h"
#include "file/FolderChain.h"

namespace ZNT {

using nox::NCharsetConv;
using nox::NLockGuard;
using nox::NPlatform;
using nox::NStr;

namespace {

// Another process reading the catalogue (a backup, an SQLite shell) holds
// its lock for a moment; waiting this long keeps an insert from failing.
const int kBusyTimeoutMs = 5000;
// The wait for the lock when a recording's note is added on the host's thread.
const int kNoteBusyTimeoutMs = 500;
// The longest wait of one replay transaction at Init: a catalogue locked for
// longer leaves the journal for a later Init rather than stalling this one.
const int kReplayBusyMs = 1000;
// The changes one replay transaction makes at most.
const int kReplayGroup = 2000;
// The journals whose marks one Init drops at most, and its wait for the
// lock to drop them: the rest go at a later Init.
const int kSweepJournals = 32;
const int kSweepBusyMs = 100;
// Init's share of the files a prune left to remove: files begun within it
// and each lock waited for at most this long; the rest wait for the next
// upkeep or Init.
const int kRemovalBudgetMs = 500;

const int kPathCap = 1024;
const int kFolderCap = 512;
const int kNameCap = 64;

std::unique_ptr<char[]> ZeroedBuffer(int nCap) { return std::unique_ptr<char[]>(new char[nCap]()); }

// The length of the file at `szPath` of `nSize` bytes without its trailing
// run of zero bytes; -1 when it cannot be read.
int64_t LengthBeforeZeroTail(const char* szPath, int64_t nSize) {
    const size_t kChunk = 64 * 1024;
    std::vector<unsigned char> buf(kChunk);
    NPlatform& platform = NPlatform::Current();
    int64_t nEnd = nSize;
    while (nEnd > 0) {
        const int64_t nStart = nEnd > static_cast<int64_t>(kChunk) ? nEnd - kChunk : 0;
        const size_t nWant = static_cast<size_t>(nEnd - nStart);
        if (platform.ReadFileAt(szPath, nStart, buf.data(), nWant) != static_cast<int64_t>(nWant))
            return -1;
        for (size_t i = nWant; i > 0; --i) {
            if (buf[i - 1] != 0) return nStart + static_cast<int64_t>(i);
        }
        nEnd = nStart;
    }
    return 0;
}

// A commit is durable when it returns: with the rollback journal it is so
// only once the journal's removal is, which EXTRA syncs (the folder).
bool SetDurableCommits(sqlite3* pDB) {
    return sqlite3_exec(pDB, "PRAGMA synchronous=EXTRA;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs `call` on the table `table` holds now, counted in `nRunning` so that a
// repeated Init can tell when no slot still holds a table it replaced. -1
// without a table.
template <class Table, class Call>
int OnTable(std::atomic<int>& nRunning, const std::atomic<Table*>& table, Call call) {
    nRunning.fetch_add(1);
    Table* pTable = table.load();
    const int nResult = pTable ? call(*pTable) : -1;
    nRunning.fetch_sub(1);
    return nResult;
}

}  // namespace

CDBHandler::CDBHandler()
    : m_bInit(false),
      m_pDB(nullptr),
      m_pReadDB(nullptr),
      m_pFileSave(nullptr),
      m_pTbPicCapture(nullptr),
      m_pTbLocalRecord(nullptr),
      m_nSlotsRunning(0),
      m_pDBRecord(nullptr),
      m_pTbRecordRows(nullptr),
      m_pTbPending(nullptr),
      m_pTbJournal(nullptr),
      m_bNotes(false),
      m_bMarks(false),
      m_nBusyTimeoutMs(kBusyTimeoutMs),
      m_pGate(std::make_shared<CWriteGate>()) {}

CDBHandler::~CDBHandler() {
    // close_v2: a statement still open would make sqlite3_close fail with
    // SQLITE_BUSY and keep the handle; this one is released once it goes.
    sqlite3_close_v2(m_pReadDB);
    m_pReadDB = nullptr;
    sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
    sqlite3_close_v2(m_pDBRecord);
    m_pDBRecord = nullptr;
    CloseRetired();
    delete m_pTbRecordRows;
    m_pTbRecordRows = nullptr;
    delete m_pTbPending;
    m_pTbPending = nullptr;
    delete m_pTbJournal;
    m_pTbJournal = nullptr;
    delete m_pTbPicCapture.exchange(nullptr);
    delete m_pTbLocalRecord.exchange(nullptr);
    delete m_pFileSave;
    m_pFileSave = nullptr;
}

int CDBHandler::Reserved(void* /*pParam*/) { return 0; }

int CDBHandler::MakeDirPath(const char* szPath, int nLen) {
    if (!szPath || nLen < 0) return -1;
    NPlatform& platform = NPlatform::Current();
    if (platform.PathExists(szPath)) return 0;

    char szBuffer[kFolderCap] = {};
    NStr::strcpy_x(szBuffer, sizeof(szBuffer), szPath);
    const int nChars = std::min(nLen, static_cast<int>(std::strlen(szBuffer)));
    // Only the levels before a separator: the last one of a path without a
    // trailing separator is the catalogue file's name prefix.
    return MakeFolderChain(
        szBuffer, static_cast<size_t>(nChars), false,
        [&platform](const char* szLevel) { return platform.PathExists(szLevel); },
        [&platform](const char* szLevel) {
            // Synced into its parent, so that the catalogue made in it
            // survives a power cut with it (also when another thread made it).
            if (platform.MakeDir(szLevel) != 0 && !platform.PathExists(szLevel)) return -1;
            return platform.SyncFolder(HoldingFolder(szLevel).c_str()) == 0 ? 0 : -2;
        });
}

std::string CDBHandler::CatalogueFile() const {
    if (!m_bInit || !m_pDB) return std::string();
    const char* szFile = sqlite3_db_filename(m_pDB, "main");
    return szFile ? szFile : "";
}

int CDBHandler::Init(const char* szDBPath, const char* szDBName, void* /*pReserved*/) {
    if (m_bInit) {
        // A component of this process may have left its journal on a
        // catalogue that was locked at its shut-down.
        {
            NLockGuard guard(&m_mutexRecord);
            if (m_bMarks) ReplayJournals();
        }
        FinishRemovals();
        return 0;
    }
    // One connection serves every thread: a build without mutexes cannot.
    if (sqlite3_threadsafe() == 0) return -1;

    std::unique_ptr<char[]> pPath = ZeroedBuffer(kPathCap);
    std::unique_ptr<char[]> pFolder = ZeroedBuffer(kFolderCap);
    std::unique_ptr<char[]> pName = ZeroedBuffer(kNameCap);

    if (szDBPath) {
        NStr::sprintf_x(pFolder.get(), kFolderCap, "%s", szDBPath);
    } else {
        char szCurrentDir[kFolderCap] = {};
        // Without it the default folder would land at the root.
        if (NPlatform::Current().GetCurrentDir(szCurrentDir, sizeof(szCurrentDir)) <= 0) return -1;
        NStr::sprintf_x(pFolder.get(), kFolderCap, "%s%s", szCurrentDir, "\\LocalRes\\");
    }
    NStr::sprintf_x(pName.get(), kNameCap, "%s", szDBName ? szDBName : "LocalResDB");

    int nMakeDir = MakeDirPath(pFolder.get(), static_cast<int>(std::strlen(pFolder.get())));
    NStr::sprintf_x(pPath.get(), kPathCap, "%s%s.db", pFolder.get(), pName.get());
    if (nMakeDir != 0) return -1;

    std::unique_ptr<char[]> pUtf8Path = ZeroedBuffer(kPathCap);
    NCharsetConv conv(NCharsetConv::CP_UTF8, NCharsetConv::CP_WIDE);
    conv.SetCP(NCharsetConv::CP_SYSTEM, NCharsetConv::CP_UTF8);
    // An empty path would open a private temporary database.
    if (conv.Conv(pPath.get(), static_cast<int>(std::strlen(pPath.get())), pUtf8Path.get(),
                  kPathCap) <= 0) {
        return -1;
    }

    const int nResult = OpenAndSetUp(NPlatform::NativePath(pUtf8Path.get()), pPath.get());
    if (nResult == 0) FinishRemovals();
    return nResult;
}

void CDBHandler::FinishRemovals() {
    // A connection of the upkeep's: the removals' drops go in its bounded
    // transactions, and the handler's connections wait for them as for any
    // upkeep.
    CUpkeepConnection conn;
    if (!conn.Open(CatalogueFile(), m_pGate)) return;
    sqlite3_busy_timeout(conn.Get(), kRemovalBudgetMs);
    conn.SetLimits(conn.RowsPerTransaction(), kRemovalBudgetMs, 0);
    int64_t nRemoved = 0, nKept = 0;
    const int r = CCatalogueRemovals(&conn, m_pFileSave).FinishAll(&nRemoved, &nKept,
                                                                    kRemovalBudgetMs);
    if (r != 0 || nKept > 0) {
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "db", nox::NLOG_PROGRESS,
            "files a prune left to remove: %lld removed, %lld still there (result %d); the rest "
            "wait for the next upkeep",
            static_cast<long long>(nRemoved), static_cast<long long>(nKept), r);
    }
}

int CDBHandler::OpenAndSetUp(const std::string& strNative, const char* szSystemPath) {
    const bool bNewFile = !NPlatform::Current().PathExists(szSystemPath);
    sqlite3* pDB = nullptr;
    if (sqlite3_open_v2(strNative.c_str(), &pDB,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(pDB);
        return -1;
    }
    // Even a pragma reads the schema, which waits for another process's
    // commit: the gate's wait from the first statement on.
    const int nBusyMs = m_nBusyTimeoutMs.load();
    m_pGate->Attach(pDB, nBusyMs);
    // The file's name is durable before any commit in it returns: SQLite
    // syncs the folder only for its journals.
    if ((bNewFile && NPlatform::Current().SyncFolder(HoldingFolder(szSystemPath).c_str()) != 0) ||
        !SetDurableCommits(pDB)) {
        sqlite3_close(pDB);
        return -1;
    }
    // The queries' own connection: a read never waits behind an insert that
    // waits for another process's lock, since readers may go on meanwhile.
    // Without it the queries read through the first one.
    sqlite3* pReadDB = nullptr;
    if (sqlite3_open_v2(strNative.c_str(), &pReadDB, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(pReadDB);
        pReadDB = nullptr;
    }
    sqlite3* pDBRecord = nullptr;
    const bool bRecordOpen = sqlite3_open_v2(strNative.c_str(), &pDBRecord,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                             nullptr) == SQLITE_OK;
    if (bRecordOpen) m_pGate->Attach(pDBRecord, nBusyMs);
    if (!bRecordOpen || !SetDurableCommits(pDBRecord)) {
        // Without it no stop could be catalogued: as a file that does not open.
        sqlite3_close(pDBRecord);
        sqlite3_close(pReadDB);
        sqlite3_close(pDB);
        return -1;
    }
    m_pGate->Attach(pReadDB, nBusyMs);

    if (!m_pFileSave) m_pFileSave = new CFileSave();
    std::unique_ptr<CTbPicCapture> pPic(new CTbPicCapture());
    pPic->SetFileSave(m_pFileSave);
    pPic->SetReadConnection(pReadDB);
    std::unique_ptr<CTbLocalRecord> pRec(new CTbLocalRecord());
    pRec->SetFileSave(m_pFileSave);
    pRec->SetReadConnection(pReadDB);
    std::unique_ptr<CTbLocalRecord> pRows(new CTbLocalRecord());
    std::unique_ptr<CTbLocalRecPending> pPending(new CTbLocalRecPending());
    std::unique_ptr<CTbLocalRecJournal> pJournal(new CTbLocalRecJournal());
    // Nobody else sees the new connections yet. The recording connection's
    // LocalRec object only binds to the table that the first connection
    // made and upgraded.
    const bool bPic = pPic->CreateTable(pDB, nullptr);
    const bool bInit = bPic && pRec->CreateTable(pDB, nullptr) &&
                       pRows->CreateTable(pDBRecord, nullptr);
    // A catalogue that cannot hold notes (an older file on read-only media,
    // say) still opens; its recordings are catalogued at their stop without.
    const bool bNotes = bInit && pPending->CreateTable(pDBRecord, nullptr);
    // Without marks no record could be applied exactly once: the component
    // then keeps no journal.
    const bool bMarks = bNotes && pJournal->CreateTable(pDBRecord, nullptr);
    if (!bPic) {
        // Not a catalogue (or one whose first table is blocked): nothing of
        // it could be served, and an open handle would keep the host from
        // removing or replacing the file before it calls Init again. The
        // tables go first: a statement they keep would hold a connection open.
        pPic.reset();
        pRec.reset();
        pRows.reset();
        pPending.reset();
        pJournal.reset();
        sqlite3_close_v2(pDBRecord);
        sqlite3_close_v2(pReadDB);
        sqlite3_close_v2(pDB);
        return -1;
    }

    // An earlier set-up failed part-way: its tables may be in use by slots
    // running now, so they are retired, not closed, until none runs.
    for (sqlite3* pOld : {m_pDB, m_pReadDB}) {
        if (pOld) m_vecRetiredDBs.push_back(pOld);
    }
    m_pDB = pDB;
    m_pReadDB = pReadDB;
    if (CTbPicCapture* pOld = m_pTbPicCapture.exchange(pPic.release()))
        m_vecRetiredTables.emplace_back(pOld);
    if (CTbLocalRecord* pOld = m_pTbLocalRecord.exchange(pRec.release()))
        m_vecRetiredTables.emplace_back(pOld);
    // A slot counted from here on reads the new tables; one still counted
    // may hold the old ones.
    if (m_nSlotsRunning.load() == 0) CloseRetired();

    NLockGuard guard(&m_mutexRecord);
    // The recording connection serves only under this lock: the old one is
    // idle now.
    sqlite3_close_v2(m_pDBRecord);
    m_pDBRecord = pDBRecord;
    delete m_pTbRecordRows;
    m_pTbRecordRows = pRows.release();
    delete m_pTbPending;
    m_pTbPending = pPending.release();
    delete m_pTbJournal;
    m_pTbJournal = pJournal.release();
    m_strCatalogueLib = szSystemPath;
    m_bNotes = bNotes;
    m_bMarks = bMarks;
    m_bInit = bInit;
    if (!m_bInit) return -1;
    // Journals first: the notes they add are completed right after.
    if (m_bMarks) {
        ReplayJournals();
        SweepJournalMarks();
    }
    if (m_bNotes) RecoverRecordings();
    return 0;
}

void CDBHandler::CloseRetired() {
    for (sqlite3* pDB : m_vecRetiredDBs) sqlite3_close_v2(pDB);
    m_vecRetiredDBs.clear();
    m_vecRetiredTables.clear();
}

void CDBHandler::SetBusyTimeoutMs(int nMs) {
    m_nBusyTimeoutMs.store(nMs);
    if (m_pDB) m_pGate->Attach(m_pDB, nMs);
    if (m_pReadDB) m_pGate->Attach(m_pReadDB, nMs);
    NLockGuard guard(&m_mutexRecord);
    if (m_pDBRecord) m_pGate->Attach(m_pDBRecord, nMs);
}

int CDBHandler::AddRecordNote(const LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    NLockGuard guard(&m_mutexRecord);
    if (!m_pTbPending || !m_pDBRecord) return -1;
    if (!m_bNotes) return 0;
    NPlatform& platform = NPlatform::Current();
    const int64_t nPid = platform.ProcessId();
    // Called on the host's thread: it waits out another writer's commit (this
    // process's own row writer, often), but a catalogue held for longer fails
    // it well before the busy timeout, and the caller leaves the note to its
    // row writer.
    m_pGate->Attach(m_pDBRecord, std::min(kNoteBusyTimeoutMs, m_nBusyTimeoutMs.load()));
    const int nResult =
        m_pTbPending->AddNote(*pInfo, nPid, platform.ProcessStartTime(nPid), platform.BootId());
    m_pGate->Attach(m_pDBRecord, m_nBusyTimeoutMs.load());
    return nResult;
}

int CDBHandler::DropRecordNote(const char* szFilePath, const char* szFileName) {
    if (!szFilePath || !szFileName) return -1;
    NLockGuard guard(&m_mutexRecord);
    if (!m_pTbPending || !m_pDBRecord) return -1;
    if (!m_bNotes) return 0;
    return m_pTbPending->DropNote(szFilePath, szFileName);
}

int CDBHandler::CompleteRecord(const LocalRecordInfo* pRow) {
    if (!pRow) return -1;
    NLockGuard guard(&m_mutexRecord);
    if (!m_pTbPending || !m_pTbRecordRows || !m_pDBRecord) return -1;
    return CompleteRecordLocked(*pRow);
}

int CDBHandler::CompleteRecordLocked(const LocalRecordInfo& row) {
    // Waits for another writer up to the busy timeout; a failure here has
    // changed nothing.
    CTransaction txn(m_pDBRecord, CTransaction::Kind::kImmediate);
    if (txn.Begin() != SQLITE_OK) return -2;
    LocalRecordInfo info = row;
    const std::string strFolder(info.szFilePath, strnlen(info.szFilePath, sizeof(info.szFilePath)));
    const std::string strName(info.szFileName, strnlen(info.szFileName, sizeof(info.szFileName)));
    bool bDone = m_pTbRecordRows->AddRecordInfo(&info) == 0 &&
                 m_pTbRecordRows->SetFileEnd(strFolder.c_str(), strName.c_str(), info.nEndTime,
                                             info.nLenth) == 0 &&
                 (!m_bNotes || m_pTbPending->DropNote(strFolder.c_str(), strName.c_str()) == 0) &&
                 txn.Commit();
    // Nothing of a failed stop stays (a commit that failed, on busy readers
    // or a full disk, included).
    return bDone ? 0 : -2;
}

std::string CDBHandler::JournalBase() {
    NLockGuard guard(&m_mutexRecord);
    return m_bInit && m_bMarks ? m_strCatalogueLib : std::string();
}

int CDBHandler::ApplyJournal(const char* szJournal, int64_t nOwnerPid, int64_t nOwnerStart,
                             const CRecordJournal::Entry* pEntries, int nCount, int* pResults,
                             int nBusyMs) {
    if (nCount < 0 || (nCount > 0 && (!pEntries || !pResults))) return -1;
    NLockGuard guard(&m_mutexRecord);
    return ApplyJournalLocked(szJournal, nOwnerPid, nOwnerStart, pEntries, nCount, pResults,
                              nBusyMs);
}

int CDBHandler::ApplyJournalLocked(const char* szJournal, int64_t nOwnerPid, int64_t nOwnerStart,
                                   const CRecordJournal::Entry* pEntries, int nCount,
                                   int* pResults, int nBusyMs) {
    if (!m_pDBRecord || !m_pTbRecordRows || !m_pTbPending || !m_pTbJournal || !m_bInit) return -1;
    if (szJournal && !m_bMarks) return -1;
    if (nCount == 0) return 0;
    m_pGate->Attach(m_pDBRecord, std::max(0, std::min(nBusyMs, m_nBusyTimeoutMs.load())));
    int nResult = -2;
    CTransaction txn(m_pDBRecord, CTransaction::Kind::kImmediate);
    if (txn.Begin() == SQLITE_OK) {
        std::set<std::string> setRefused;  // files with a change refused
        for (int i = 0; i < nCount; ++i) {
            const LocalRecordInfo& info = pEntries[i].info;
            std::string strKey(info.szFilePath, strnlen(info.szFilePath, sizeof(info.szFilePath)));
            strKey.push_back('\0');
            strKey.append(info.szFileName, strnlen(info.szFileName, sizeof(info.szFileName)));
            if (setRefused.count(strKey)) {
                pResults[i] = 1;
                continue;
            }
            int nChange;
            {
                // A refused change leaves nothing of itself; the others stay.
                CSavepoint change(txn, "change");
                nChange = ApplyEntry(pEntries[i], nOwnerPid, nOwnerStart);
                if (nChange == 0 && szJournal && pEntries[i].nSeq > 0 &&
                    m_pTbJournal->AddMark(szJournal, pEntries[i].nSeq) != 0)
                    nChange = -2;
                if (nChange == 0) change.Keep();
            }
            pResults[i] = nChange;
            if (nChange != 0) setRefused.insert(strKey);
        }
        if (txn.Commit()) nResult = 0;
    }
    m_pGate->Attach(m_pDBRecord, m_nBusyTimeoutMs.load());
    return nResult;
}

int CDBHandler::ApplyEntry(const CRecordJournal::Entry& entry, int64_t nOwnerPid,
                           int64_t nOwnerStart) {
    LocalRecordInfo info = entry.info;
    const std::string strFolder(info.szFilePath, strnlen(info.szFilePath, sizeof(info.szFilePath)));
    const std::string strName(info.szFileName, strnlen(info.szFileName, sizeof(info.szFileName)));
    switch (entry.nType) {
        case CRecordJournal::kNoteAdd:
            // The owner's boot is known only for this process's own notes;
            // a note of a gone owner counts as of an unknown boot, whose
            // recovery trusts only what cannot be a lost tail.
            return m_bNotes ? m_pTbPending->AddNote(info, nOwnerPid, nOwnerStart,
                                                    nOwnerPid == NPlatform::Current().ProcessId()
                                                        ? NPlatform::Current().BootId()
                                                        : std::string())
                            : 0;
        case CRecordJournal::kNoteDrop:
            return m_bNotes ? m_pTbPending->DropNote(strFolder.c_str(), strName.c_str()) : 0;
        case CRecordJournal::kAlarmRow:
            return m_pTbRecordRows->AddRecordInfo(&info) == 0 ? 0 : -2;
        case CRecordJournal::kStopRow:
            return m_pTbRecordRows->AddRecordInfo(&info) == 0 &&
                           m_pTbRecordRows->SetFileEnd(strFolder.c_str(), strName.c_str(),
                                                       info.nEndTime, info.nLenth) == 0 &&
                           (!m_bNotes ||
                            m_pTbPending->DropNote(strFolder.c_str(), strName.c_str()) == 0)
                       ? 0
                       : -2;
        case CRecordJournal::kDurableLengths:
            if (!m_bNotes) return 0;
            for (const CRecordJournal::DurableLength& length : entry.lengths) {
                if (m_pTbPending->SetDurableLength(length.strFolder, length.strName,
                                                   length.nLength) != 0)
                    return -2;
            }
            return 0;
        default:
            // A type of a later version: kept for it.
            return -3;
    }
}

int CDBHandler::DropJournalMarks(const char* szJournal) {
    if (!szJournal) return -1;
    NLockGuard guard(&m_mutexRecord);
    if (!m_pTbJournal || !m_bMarks) return -1;
    return m_pTbJournal->DropMarks(szJournal);
}

void CDBHandler::ReplayJournals() {
    std::vector<CRecordJournal::Found> found;
    if (CRecordJournal::ListClosed(m_strCatalogueLib, &found) != 0) return;
    std::sort(found.begin(), found.end(),
              [](const CRecordJournal::Found& a, const CRecordJournal::Found& b) {
                  return a.strName < b.strName;
              });
    NPlatform& platform = NPlatform::Current();
    const int64_t nSelf = platform.ProcessId();
    for (const CRecordJournal::Found& journal : found) {
        // Another process that still runs applies its own; this process's
        // journals listed here are closed.
        if (journal.nOwnerPid != nSelf &&
            platform.ProcessStartTime(journal.nOwnerPid) == journal.nOwnerStart) {
            continue;
        }
        ReplayJournal(journal);
    }
}

// A journal's marks are read only while its file is there, and no later
// journal takes its name; a component removes its journal at shut-down and
// leaves the marks, so as not to wait for the catalogue then. They go here.
// The look at the files and the deletes share one write transaction: a
// journal made meanwhile has its file before a mark of it can commit.
void CDBHandler::SweepJournalMarks() {
    m_pGate->Attach(m_pDBRecord, std::min(kSweepBusyMs, m_nBusyTimeoutMs.load()));
    {
        CTransaction txn(m_pDBRecord, CTransaction::Kind::kImmediate);
        if (txn.Begin() == SQLITE_OK) {
            bool bOk = true;
            int nDropped = 0;
            std::string strName;
            while (bOk && nDropped < kSweepJournals &&
                   m_pTbJournal->NextJournal(strName, &strName) == 0) {
                // Kept when its file is there or cannot be looked at.
                if (CRecordJournal::IsGone(m_strCatalogueLib, strName) != 1) continue;
                bOk = m_pTbJournal->DropMarks(strName.c_str()) == 0;
                ++nDropped;
            }
            if (bOk && nDropped > 0) txn.Commit();
        }
    }
    m_pGate->Attach(m_pDBRecord, m_nBusyTimeoutMs.load());
}

void CDBHandler::ReplayJournal(const CRecordJournal::Found& journal) {
    std::vector<CRecordJournal::Entry> entries;
    std::set<uint64_t> marks;
    if (CRecordJournal::ReadEntries(journal.strPath, &entries) != 0 ||
        m_pTbJournal->ReadMarks(journal.strName.c_str(), &marks) != 0) {
        return;
    }
    std::vector<CRecordJournal::Entry> todo;
    for (CRecordJournal::Entry& entry : entries)
        if (!marks.count(entry.nSeq)) todo.push_back(entry);
    nox::NPrintLog& log = *nox::NPrintLog::instance();
    bool bAllIn = true;
    std::set<std::string> setRefused;
    std::vector<CRecordJournal::Entry> group;
    std::vector<int> results;
    for (size_t nAt = 0; nAt < todo.size();) {
        group.clear();
        for (; nAt < todo.size() && group.size() < static_cast<size_t>(kReplayGroup); ++nAt) {
            const LocalRecordInfo& info = todo[nAt].info;
            const std::string strKey = std::string(info.szFilePath) + '\\' + info.szFileName;
            if (setRefused.count(strKey)) continue;
            group.push_back(todo[nAt]);
        }
        results.assign(group.size(), 0);
        // The journal's owner is gone (or is this process's closed
        // component): the notes it makes have no running owner (process id
        // 0) and are completed right after, as of an unknown boot.
        if (ApplyJournalLocked(journal.strName.c_str(), 0, journal.nOwnerStart, group.data(),
                               static_cast<int>(group.size()), results.data(),
                               kReplayBusyMs) != 0) {
            log.Log(__FILE__, __LINE__, __func__, "db", nox::NLOG_PROGRESS,
                    "durable record %s not applied now (catalogue busy or failing); kept for a "
                    "later start",
                    journal.strName.c_str());
            return;
        }
        for (size_t i = 0; i < group.size(); ++i) {
            if (results[i] == 0) continue;
            bAllIn = false;
            const LocalRecordInfo& info = group[i].info;
            if (results[i] < 0) {
                log.Log(__FILE__, __LINE__, __func__, "db", nox::NLOG_FAILURE,
                        "durable record %s: change %llu of type %d for %s%s refused (result %d); "
                        "kept",
                        journal.strName.c_str(), static_cast<unsigned long long>(group[i].nSeq),
                        group[i].nType, info.szFilePath, info.szFileName, results[i]);
            }
            setRefused.insert(std::string(info.szFilePath) + '\\' + info.szFileName);
        }
    }
    if (!bAllIn || !setRefused.empty()) return;
    // Every record is in: the file goes first, its marks after (a mark
    // without its journal is never read again).
    if (NPlatform::Current().RemoveFile(journal.strPath.c_str()) == 0)
        m_pTbJournal->DropMarks(journal.strName.c_str());
}

void CDBHandler::RecoverRecordings() {
    std::vector<CTbLocalRecPending::Note> notes;
    if (m_pTbPending->ReadNotes(&notes) != 0) return;
    NPlatform& platform = NPlatform::Current();
    const std::string strBoot = platform.BootId();
    for (CTbLocalRecPending::Note& note : notes) {
        const bool bKnownBoot = !strBoot.empty() && !note.strOwnerBoot.empty();
        const bool bEarlierBoot = bKnownBoot && note.strOwnerBoot != strBoot;
        // The same id with the same start time in this boot: that process
        // still runs (it may be this one, with a component that still
        // records). Without a start time, any process of that id may be the
        // owner (this one too, though it cannot read its own start time). No
        // process of an earlier boot runs.
        const int64_t nStartNow = platform.ProcessStartTime(note.nOwnerPid);
        const bool bOwnerRuns =
            note.nOwnerStart >= 0 ? nStartNow == note.nOwnerStart
                                  : nStartNow >= 0 || note.nOwnerPid == platform.ProcessId();
        if (!bEarlierBoot && bOwnerRuns) continue;
        // The library records only media files under plain names: a note
        // naming anything else is not its to catalogue (nor to drop, as a
        // record of what was asked).
        if (!IsUpkeepMediaFile(note.info.szFilePath, note.info.szFileName)) {
            if (m_setForeignNotes.insert(std::string(note.info.szFilePath) + '\\' +
                                         note.info.szFileName)
                    .second) {
                nox::NPrintLog::instance()->Log(
                    __FILE__, __LINE__, __func__, "db", nox::NLOG_FAILURE,
                    "note of a recording names %s%s, no media file of the library's: left, "
                    "not catalogued",
                    note.info.szFilePath, note.info.szFileName);
            }
            continue;
        }
        char szFullPath[kPathCap] = {};
        nox::NFileStat st;
        if (ITableBase::BuildFilePath(note.info.szFilePath, note.info.szFileName, "", szFullPath,
                                      sizeof(szFullPath)) < 0 ||
            platform.StatPath(szFullPath, &st) != 0) {
            // Its file was never made, or is gone: nothing to catalogue.
            m_pTbPending->DropNote(note.info.szFilePath, note.info.szFileName);
            continue;
        }
        // A process that crashed left every byte it wrote to the system. A
        // restart of the machine (or a boot that cannot be told) kept only
        // what was durable: the recorded durable length, the bytes after it
        // left in the file unclaimed. Where none is recorded, a tail the disk
        // never got reads as zeros: the row ends before it.
        const bool bSameBoot = bKnownBoot && !bEarlierBoot;
        int64_t nLength = st.nSize;
        if (!bSameBoot && note.nDurableLen >= 0)
            nLength = std::min(note.nDurableLen, st.nSize);
        else if (!bSameBoot)
            nLength = LengthBeforeZeroTail(szFullPath, st.nSize);
        if (nLength < 0) continue;  // unreadable: the note waits for the next Init
        // The file system's clock may lag the wall clock that stamped the
        // start by a moment: a recording never ends before it began.
        note.info.nEndTime = std::max(st.nModified, note.info.nStartTime);
        note.info.nLenth = nLength;
        // A failure leaves the note for the next Init.
        CompleteRecordLocked(note.info);
    }
}

int CDBHandler::AddPicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbPicCapture,
                   [&](CTbPicCapture& table) { return table.AddPicInfo(pInfo); });
}

int CDBHandler::QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) {
    if (!pParam || !pResult) return -1;
    return OnTable(m_nSlotsRunning, m_pTbPicCapture,
                   [&](CTbPicCapture& table) { return table.QueryPicInfo(pParam, pResult); });
}

int CDBHandler::QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbPicCapture,
                   [&](CTbPicCapture& table) { return table.QueryPicInfoByID(nID, pInfo); });
}

int CDBHandler::UpdatePicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbPicCapture,
                   [&](CTbPicCapture& table) { return table.UpdatePicInfo(pInfo); });
}

int CDBHandler::DeletePicInfoByID(int nID) {
    return OnTable(m_nSlotsRunning, m_pTbPicCapture,
                   [&](CTbPicCapture& table) { return table.DeletePicInfoByID(nID); });
}

int CDBHandler::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles) {
    if (!pDeletedFiles) return -1;
    return OnTable(m_nSlotsRunning, m_pTbPicCapture, [&](CTbPicCapture& table) {
        return table.DeletePicInfoByDev(nDevID, bDelFile, pDeletedFiles);
    });
}

int CDBHandler::AddRecordInfo(LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord,
                   [&](CTbLocalRecord& table) { return table.AddRecordInfo(pInfo); });
}

int CDBHandler::QueryRecordInfo(RecordQueryParam* pParam, std::map<int, LocalRecordInfo>* pResult) {
    if (!pParam || !pResult) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord,
                   [&](CTbLocalRecord& table) { return table.QueryRecordInfo(pParam, pResult); });
}

int CDBHandler::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType,
                                     const char* szAlarmDevId,
                                     std::list<LocalRecordInfo>* pResult) {
    if (!szAlarmDevId || !pResult) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord, [&](CTbLocalRecord& table) {
        return table.QueryAlarmRecordInfo(nAlarmOccurTime, nAlarmType, szAlarmDevId, pResult);
    });
}

int CDBHandler::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord,
                   [&](CTbLocalRecord& table) { return table.QueryRecordInfoByID(nID, pInfo); });
}

int CDBHandler::DeleteRecordInfoByID(int nID) {
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord,
                   [&](CTbLocalRecord& table) { return table.DeleteRecordInfoByID(nID); });
}

int CDBHandler::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                      std::list<std::string>* pDeletedFiles) {
    if (!pDeletedFiles) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord, [&](CTbLocalRecord& table) {
        return table.DeleteRecordInfoByDev(nDevID, bDelFile, pDeletedFiles);
    });
}

int CDBHandler::UpdateRecordPath(LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord,
                   [&](CTbLocalRecord& table) { return table.UpdateRecordPath(pInfo); });
}

int CDBHandler::SetRecordEndTime(const char* szFileName, int64_t nEndTime) {
    if (!szFileName) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord, [&](CTbLocalRecord& table) {
        return table.SetRecordEndTime(szFileName, nEndTime);
    });
}

int CDBHandler::SetRecordLength(const char* szFileName, int64_t nLenth) {
    if (!szFileName) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord, [&](CTbLocalRecord& table) {
        return table.SetRecordLength(szFileName, nLenth);
    });
}

int CDBHandler::SetRecordFilePath(const char* szFileName, const char* szFilePath) {
    if (!szFileName || !szFilePath) return -1;
    return OnTable(m_nSlotsRunning, m_pTbLocalRecord, [&](CTbLocalRecord& table) {
        return table.SetRecordFilePath(szFileName, szFilePath);
    });
}

}  // namespace ZNT
