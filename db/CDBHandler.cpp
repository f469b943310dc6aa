#include "db/CDBHandler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NStr.h"
#include "db/CTbLocalRecPending.h"
#include "db/CTbLocalRecord.h"
#include "db/CTbPicCapture.h"
#include "db/CWriteGate.h"
#include "file/CFileSave.h"
#include "file/FolderChain.h"

namespace ZNT {

using nox::NCharsetConv;
using nox::NMutexGuard;
using nox::NPlatform;
using nox::NStr;

namespace {

// Another process reading the catalogue (a backup, an SQLite shell) holds
// its lock for a moment; waiting this long keeps an insert from failing.
const int kBusyTimeoutMs = 5000;
// The wait for the lock when a recording's note is added on the host's thread.
const int kNoteBusyTimeoutMs = 500;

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

}  // namespace

CDBHandler::CDBHandler()
    : m_bInit(false),
      m_pDB(nullptr),
      m_pReadDB(nullptr),
      m_pTbPicCapture(nullptr),
      m_pTbLocalRecord(nullptr),
      m_pFileSave(nullptr),
      m_pDBRecord(nullptr),
      m_pTbRecordRows(nullptr),
      m_pTbPending(nullptr),
      m_bNotes(false),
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
    delete m_pTbRecordRows;
    m_pTbRecordRows = nullptr;
    delete m_pTbPending;
    m_pTbPending = nullptr;
    delete m_pTbPicCapture;
    m_pTbPicCapture = nullptr;
    delete m_pTbLocalRecord;
    m_pTbLocalRecord = nullptr;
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
    if (m_bInit) return 0;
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

    const std::string strNative = NPlatform::NativePath(pUtf8Path.get());
    if (m_pDB) {
        // A repeated Init after a failed set-up. Other threads may be using
        // the connection and the tables already: the connection stays, and
        // only the set-up runs again, on the same file.
        if (strNative != m_strOpenedPath) return -1;
        return SetUpAndRecover();
    }

    const bool bNewFile = !NPlatform::Current().PathExists(pPath.get());
    sqlite3* pDB = nullptr;
    int nOpen = sqlite3_open_v2(strNative.c_str(), &pDB,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                nullptr);
    if (nOpen != SQLITE_OK) {
        sqlite3_close(pDB);
        m_pDB = nullptr;
        return -1;
    }
    // The file's name is durable before any commit in it returns: SQLite
    // syncs the folder only for its journals.
    if ((bNewFile && NPlatform::Current().SyncFolder(HoldingFolder(pPath.get()).c_str()) != 0) ||
        !SetDurableCommits(pDB)) {
        sqlite3_close(pDB);
        return -1;
    }
    m_pDB = pDB;
    m_strOpenedPath = strNative;
    m_pGate->Attach(m_pDB, m_nBusyTimeoutMs.load());

    // The queries' own connection: a read never waits behind an insert that
    // waits for another process's lock, since readers may go on meanwhile.
    // Without it the queries read through the first one.
    sqlite3* pReadDB = nullptr;
    if (sqlite3_open_v2(strNative.c_str(), &pReadDB, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                        nullptr) == SQLITE_OK) {
        m_pReadDB = pReadDB;
        m_pGate->Attach(m_pReadDB, m_nBusyTimeoutMs.load());
    } else {
        sqlite3_close(pReadDB);
    }

    sqlite3* pDBRecord = nullptr;
    if (sqlite3_open_v2(strNative.c_str(), &pDBRecord,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
        !SetDurableCommits(pDBRecord)) {
        // Without it no stop could be catalogued: as a file that does not open.
        sqlite3_close(pDBRecord);
        sqlite3_close(m_pReadDB);
        m_pReadDB = nullptr;
        sqlite3_close(m_pDB);
        m_pDB = nullptr;
        m_strOpenedPath.clear();
        return -1;
    }
    {
        NMutexGuard guard(&m_mutexRecord);
        m_pDBRecord = pDBRecord;
        m_pGate->Attach(m_pDBRecord, m_nBusyTimeoutMs.load());
    }
    return SetUpAndRecover();
}

int CDBHandler::SetUpAndRecover() {
    SetUpCatalogue();
    if (!m_bInit) return -1;
    NMutexGuard guard(&m_mutexRecord);
    if (m_bNotes) RecoverRecordings();
    return 0;
}

void CDBHandler::SetBusyTimeoutMs(int nMs) {
    m_nBusyTimeoutMs.store(nMs);
    if (m_pDB) m_pGate->Attach(m_pDB, nMs);
    if (m_pReadDB) m_pGate->Attach(m_pReadDB, nMs);
    NMutexGuard guard(&m_mutexRecord);
    if (m_pDBRecord) m_pGate->Attach(m_pDBRecord, nMs);
}

void CDBHandler::SetUpCatalogue() {
    if (!m_pFileSave) m_pFileSave = new CFileSave();
    if (!m_pTbPicCapture) {
        m_pTbPicCapture = new CTbPicCapture();
        m_pTbPicCapture->SetFileSave(m_pFileSave);
        m_pTbPicCapture->SetReadConnection(m_pReadDB);
    }
    if (!m_pTbLocalRecord) {
        m_pTbLocalRecord = new CTbLocalRecord();
        m_pTbLocalRecord->SetFileSave(m_pFileSave);
        m_pTbLocalRecord->SetReadConnection(m_pReadDB);
    }
    if (!m_pTbRecordRows) m_pTbRecordRows = new CTbLocalRecord();
    if (!m_pTbPending) m_pTbPending = new CTbLocalRecPending();
    NMutexGuard guard(&m_mutexRecord);
    // The recording connection's LocalRec object only binds to the table
    // that the first connection made and upgraded.
    if (m_pTbPicCapture->CreateTable(m_pDB, nullptr) &&
        m_pTbLocalRecord->CreateTable(m_pDB, nullptr) &&
        m_pTbRecordRows->CreateTable(m_pDBRecord, nullptr)) {
        m_bInit = true;
    }
    // A catalogue that cannot hold notes (an older file on read-only media,
    // say) still opens; its recordings are catalogued at their stop without.
    m_bNotes = m_bInit && m_pTbPending->CreateTable(m_pDBRecord, nullptr);
}

int CDBHandler::AddRecordNote(const LocalRecordInfo* pInfo) {
    if (!pInfo) return -1;
    NMutexGuard guard(&m_mutexRecord);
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
    NMutexGuard guard(&m_mutexRecord);
    if (!m_pTbPending || !m_pDBRecord) return -1;
    if (!m_bNotes) return 0;
    return m_pTbPending->DropNote(szFilePath, szFileName);
}

int CDBHandler::CompleteRecord(const LocalRecordInfo* pRow) {
    if (!pRow) return -1;
    NMutexGuard guard(&m_mutexRecord);
    if (!m_pTbPending || !m_pTbRecordRows || !m_pDBRecord) return -1;
    return CompleteRecordLocked(*pRow);
}

int CDBHandler::CompleteRecordLocked(const LocalRecordInfo& row) {
    // Waits for another writer up to the busy timeout; a failure here has
    // changed nothing.
    if (sqlite3_exec(m_pDBRecord, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return -2;
    LocalRecordInfo info = row;
    const std::string strFolder(info.szFilePath, strnlen(info.szFilePath, sizeof(info.szFilePath)));
    const std::string strName(info.szFileName, strnlen(info.szFileName, sizeof(info.szFileName)));
    bool bDone = m_pTbRecordRows->AddRecordInfo(&info) == 0 &&
                 m_pTbRecordRows->SetFileEnd(strFolder.c_str(), strName.c_str(), info.nEndTime,
                                             info.nLenth) == 0 &&
                 (!m_bNotes || m_pTbPending->DropNote(strFolder.c_str(), strName.c_str()) == 0) &&
                 sqlite3_exec(m_pDBRecord, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (bDone) return 0;
    // A COMMIT that failed (busy readers, a full disk) leaves the
    // transaction open: nothing of it stays.
    if (!sqlite3_get_autocommit(m_pDBRecord))
        sqlite3_exec(m_pDBRecord, "ROLLBACK;", nullptr, nullptr, nullptr);
    return -2;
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
        // records). No process of an earlier boot runs.
        if (!bEarlierBoot && note.nOwnerStart >= 0 &&
            platform.ProcessStartTime(note.nOwnerPid) == note.nOwnerStart)
            continue;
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
        // what was durable, and where that is not known, a tail the disk
        // never got reads as zeros: the row ends before it.
        const bool bSameBoot = bKnownBoot && !bEarlierBoot;
        const int64_t nLength = bSameBoot ? st.nSize : LengthBeforeZeroTail(szFullPath, st.nSize);
        if (nLength < 0) continue;  // unreadable: the note waits for the next Init
        note.info.nEndTime = st.nModified;
        note.info.nLenth = nLength;
        // A failure leaves the note for the next Init.
        CompleteRecordLocked(note.info);
    }
}


int CDBHandler::AddPicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo || !m_pTbPicCapture) return -1;
    return m_pTbPicCapture->AddPicInfo(pInfo);
}

int CDBHandler::QueryPicInfo(PicQueryParam* pParam, std::map<int, PicCaptureInfo>* pResult) {
    if (!pParam || !pResult || !m_pTbPicCapture) return -1;
    return m_pTbPicCapture->QueryPicInfo(pParam, pResult);
}

int CDBHandler::QueryPicInfoByID(int nID, PicCaptureInfo* pInfo) {
    if (!pInfo || !m_pTbPicCapture) return -1;
    return m_pTbPicCapture->QueryPicInfoByID(nID, pInfo);
}

int CDBHandler::UpdatePicInfo(PicCaptureInfo* pInfo) {
    if (!pInfo || !m_pTbPicCapture) return -1;
    return m_pTbPicCapture->UpdatePicInfo(pInfo);
}

int CDBHandler::DeletePicInfoByID(int nID) {
    if (!m_pTbPicCapture) return -1;
    return m_pTbPicCapture->DeletePicInfoByID(nID);
}

int CDBHandler::DeletePicInfoByDev(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles) {
    if (!pDeletedFiles || !m_pTbPicCapture) return -1;
    return m_pTbPicCapture->DeletePicInfoByDev(nDevID, bDelFile, pDeletedFiles);
}

int CDBHandler::AddRecordInfo(LocalRecordInfo* pInfo) {
    if (!pInfo || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->AddRecordInfo(pInfo);
}

int CDBHandler::QueryRecordInfo(RecordQueryParam* pParam, std::map<int, LocalRecordInfo>* pResult) {
    if (!pParam || !pResult || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->QueryRecordInfo(pParam, pResult);
}

int CDBHandler::QueryAlarmRecordInfo(int64_t nAlarmOccurTime, int nAlarmType,
                                     const char* szAlarmDevId,
                                     std::list<LocalRecordInfo>* pResult) {
    if (!szAlarmDevId || !pResult || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->QueryAlarmRecordInfo(nAlarmOccurTime, nAlarmType, szAlarmDevId,
                                                  pResult);
}

int CDBHandler::QueryRecordInfoByID(int nID, LocalRecordInfo* pInfo) {
    if (!pInfo || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->QueryRecordInfoByID(nID, pInfo);
}

int CDBHandler::DeleteRecordInfoByID(int nID) {
    if (!m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->DeleteRecordInfoByID(nID);
}

int CDBHandler::DeleteRecordInfoByDev(int nDevID, bool bDelFile,
                                      std::list<std::string>* pDeletedFiles) {
    if (!pDeletedFiles || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->DeleteRecordInfoByDev(nDevID, bDelFile, pDeletedFiles);
}

int CDBHandler::UpdateRecordPath(LocalRecordInfo* pInfo) {
    if (!pInfo || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->UpdateRecordPath(pInfo);
}

int CDBHandler::SetRecordEndTime(const char* szFileName, int64_t nEndTime) {
    if (!szFileName || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->SetRecordEndTime(szFileName, nEndTime);
}

int CDBHandler::SetRecordLength(const char* szFileName, int64_t nLenth) {
    if (!szFileName || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->SetRecordLength(szFileName, nLenth);
}

int CDBHandler::SetRecordFilePath(const char* szFileName, const char* szFilePath) {
    if (!szFileName || !szFilePath || !m_pTbLocalRecord) return -1;
    return m_pTbLocalRecord->SetRecordFilePath(szFileName, szFilePath);
}

}  // namespace ZNT
