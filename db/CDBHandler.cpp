#include "db/CDBHandler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NStr.h"
#include "db/CTbLocalRecord.h"
#include "db/CTbPicCapture.h"
#include "file/CFileSave.h"
#include "file/FolderChain.h"

namespace ZNT {

using nox::NCharsetConv;
using nox::NPlatform;
using nox::NStr;

namespace {

// Another process reading the catalogue (a backup, an SQLite shell) holds
// its lock for a moment; waiting this long keeps an insert from failing.
const int kBusyTimeoutMs = 5000;

const int kPathCap = 1024;
const int kFolderCap = 512;
const int kNameCap = 64;

std::unique_ptr<char[]> ZeroedBuffer(int nCap) { return std::unique_ptr<char[]>(new char[nCap]()); }

}  // namespace

CDBHandler::CDBHandler()
    : m_bInit(false),
      m_pDB(nullptr),
      m_pReadDB(nullptr),
      m_pTbPicCapture(nullptr),
      m_pTbLocalRecord(nullptr),
      m_pFileSave(nullptr) {}

CDBHandler::~CDBHandler() {
    // close_v2: a statement still open would make sqlite3_close fail with
    // SQLITE_BUSY and keep the handle; this one is released once it goes.
    sqlite3_close_v2(m_pReadDB);
    m_pReadDB = nullptr;
    sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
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
        [&platform](const char* szLevel) { return platform.MakeDir(szLevel); });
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
        SetUpCatalogue();
        return m_bInit ? 0 : -1;
    }

    sqlite3* pDB = nullptr;
    int nOpen = sqlite3_open_v2(strNative.c_str(), &pDB,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                nullptr);
    if (nOpen != SQLITE_OK) {
        sqlite3_close(pDB);
        m_pDB = nullptr;
        return -1;
    }
    m_pDB = pDB;
    m_strOpenedPath = strNative;
    sqlite3_busy_timeout(m_pDB, kBusyTimeoutMs);

    // The queries' own connection: a read never waits behind an insert that
    // waits for another process's lock, since readers may go on meanwhile.
    // Without it the queries read through the first one.
    sqlite3* pReadDB = nullptr;
    if (sqlite3_open_v2(strNative.c_str(), &pReadDB, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                        nullptr) == SQLITE_OK) {
        m_pReadDB = pReadDB;
        sqlite3_busy_timeout(m_pReadDB, kBusyTimeoutMs);
    } else {
        sqlite3_close(pReadDB);
    }

    SetUpCatalogue();
    return m_bInit ? 0 : -1;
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
    if (m_pTbPicCapture->CreateTable(m_pDB, nullptr) &&
        m_pTbLocalRecord->CreateTable(m_pDB, nullptr)) {
        m_bInit = true;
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
