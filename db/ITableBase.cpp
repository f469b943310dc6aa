#include "db/ITableBase.h"

#include <cstring>
#include <memory>

#include "base/NStr.h"
#include "db/CSqlStatement.h"
#include "file/CFileSave.h"

namespace ZNT {

using nox::NStr;

namespace {

bool RunProbe(sqlite3* pDB, const char* szSql, char** ppErrMsg) {
    char* pLocal = nullptr;
    char** ppErr = ppErrMsg ? ppErrMsg : &pLocal;
    *ppErr = nullptr;
    int nResult = pDB ? sqlite3_exec(pDB, szSql, nullptr, nullptr, ppErr) : SQLITE_MISUSE;
    if (*ppErr) {
        sqlite3_free(*ppErr);
        *ppErr = nullptr;
    }
    return nResult == SQLITE_OK;
}

}  // namespace

ITableBase::ITableBase() : m_szTableName{}, m_pDB(nullptr), m_pFileSave(nullptr) {}

ITableBase::~ITableBase() = default;

bool ITableBase::SetFileSave(IFileSave* pFileSave) {
    if (!pFileSave) return false;
    m_pFileSave = pFileSave;
    return true;
}

bool ITableBase::BindConnection(sqlite3* pDB, const char* szBaseName, const char* szSuffix) {
    if (!pDB) return false;
    m_pDB = pDB;
    if (szSuffix) {
        NStr::sprintf_x(m_szTableName, sizeof(m_szTableName), "%s%s", szBaseName, szSuffix);
    } else {
        NStr::sprintf_x(m_szTableName, sizeof(m_szTableName), "%s", szBaseName);
    }
    return true;
}

bool ITableBase::BindAndVerifyTable(sqlite3* pDB, const char* szBaseName, const char* szSuffix,
                                    const char* szCreateSql, const char* szVerifySql,
                                    char** ppErrMsg) {
    if (!BindConnection(pDB, szBaseName, szSuffix)) return false;

    char szVerify[256] = {};
    char szCreate[500] = {};
    NStr::sprintf_x(szVerify, sizeof(szVerify), szVerifySql, m_szTableName);
    NStr::sprintf_x(szCreate, sizeof(szCreate), szCreateSql, m_szTableName);
    return VerifyTable(szCreate, szVerify, ppErrMsg);
}

bool ITableBase::VerifyTable(const char* szCreateSql, const char* szVerifySql, char** ppErrMsg) {
    if (RunProbe(m_pDB, szVerifySql, ppErrMsg)) return true;

    char szSql[128] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "SELECT 1 FROM %s WHERE 1 = 2 ", m_szTableName);
    if (RunProbe(m_pDB, szSql, ppErrMsg)) return true;

    return RunProbe(m_pDB, szCreateSql, ppErrMsg);
}

bool ITableBase::VerifyColumn(const char* szAlterSql, const char* szColumn, char** ppErrMsg) {
    char szSql[128] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "SELECT %s FROM %s WHERE 0 ", szColumn, m_szTableName);
    if (RunProbe(m_pDB, szSql, ppErrMsg)) return true;
    return RunProbe(m_pDB, szAlterSql, ppErrMsg);
}

int ITableBase::BuildFilePath(const char* szFolder, const char* szName, const char* szExt,
                              char* szOut, int nOutCap) {
    return CFileSave::BuildFilePath(szFolder, szName, szExt, szOut, nOutCap);
}

int ITableBase::ExecSql(const char* szSql) {
    if (!m_pDB) return SQLITE_MISUSE;
    char* pErrMsg = nullptr;
    int nResult = sqlite3_exec(m_pDB, szSql, nullptr, nullptr, &pErrMsg);
    if (pErrMsg) {
        sqlite3_free(pErrMsg);
        pErrMsg = nullptr;
    }
    return nResult;
}

void ITableBase::EnsureIndex(const char* szNameSuffix, const char* szColumns,
                             const char* szWhere) {
    char szIndexName[300] = {};
    NStr::sprintf_x(szIndexName, sizeof(szIndexName), "%s%s", m_szTableName, szNameSuffix);
    {
        CSqlStatement stmt(m_pDB, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?;");
        if (!stmt.IsPrepared()) return;
        stmt.BindText(1, szIndexName);
        if (stmt.Step() == SQLITE_ROW) return;
    }
    char szSql[1024] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "CREATE INDEX IF NOT EXISTS %s ON %s(%s)%s%s;",
                    szIndexName, m_szTableName, szColumns, szWhere ? " WHERE " : "",
                    szWhere ? szWhere : "");
    ExecSql(szSql);
}

int ITableBase::ReadStoredFile(const char* szSql, char (&szFolder)[512], char (&szName)[256],
                               std::string* pWholeName) {
    CSqlStatement stmt(m_pDB, szSql);
    if (!stmt.IsPrepared()) return -1;
    int nRows = 0;
    while (stmt.Step() == SQLITE_ROW) {
        ++nRows;
        stmt.CopyColumn(0, szFolder);
        stmt.CopyColumn(1, szName);
        if (pWholeName) *pWholeName = stmt.ColumnText(1);
    }
    return nRows;
}

int ITableBase::RemoveStoredFile(const char* szFolder, const char* szName) {
    if (!m_pFileSave) return 0;
    return m_pFileSave->RemoveFile(szFolder, szName, 0);
}

int ITableBase::DeleteRowsOfDevice(int nDevID, bool bDelFile,
                                   std::list<std::string>* pDeletedFiles, const char* szFilesSql,
                                   const char* szDeleteSql, ListOrder eOrder) {
    if (nDevID < 1 || !pDeletedFiles) return -1;
    pDeletedFiles->clear();

    char szDevID[64] = {};
    NStr::sprintf_x(szDevID, sizeof(szDevID), "%d", nDevID);

    std::list<std::string> lstFolders;
    std::list<std::string> lstNames;
    char szSql[256] = {};
    if (bDelFile) {
        NStr::sprintf_x(szSql, sizeof(szSql), szFilesSql, m_szTableName, szDevID);
        CSqlStatement stmt(m_pDB, szSql);
        if (!stmt.IsPrepared()) return -1;
        char szFolder[512];
        char szName[256];
        while (stmt.Step() == SQLITE_ROW) {
            stmt.CopyColumn(0, szFolder);
            stmt.CopyColumn(1, szName);
            lstFolders.push_back(szFolder);
            lstNames.push_back(szName);
        }
    }

    // Rows first: a rejected delete removes no file.
    NStr::sprintf_x(szSql, sizeof(szSql), szDeleteSql, m_szTableName, szDevID);
    if (ExecSql(szSql) != SQLITE_OK) return -2;

    if (!bDelFile || !m_pFileSave) return 0;

    const int kPathCap = 1024;
    std::unique_ptr<char[]> pPath(new char[kPathCap]());
    auto listPath = [&](const std::string& strFolder, const std::string& strName) {
        if (BuildFilePath(strFolder.c_str(), strName.c_str(), "", pPath.get(), kPathCap) == 0) {
            pDeletedFiles->push_back(pPath.get());
        }
    };
    int nResult = 0;
    auto itFolder = lstFolders.begin();
    auto itName = lstNames.begin();
    for (; itFolder != lstFolders.end() && itName != lstNames.end(); ++itFolder, ++itName) {
        if (eOrder == ListOrder::kBeforeRemove) listPath(*itFolder, *itName);
        nResult = m_pFileSave->RemoveFile(itFolder->c_str(), itName->c_str(), 0);
        if (eOrder == ListOrder::kAfterRemove) listPath(*itFolder, *itName);
    }
    return nResult;
}

}  // namespace ZNT
