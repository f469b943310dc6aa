#include "db/ITableBase.h"

#include <cstring>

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

void ITableBase::EnsureIndex(const char* szNameSuffix, const char* szColumns) {
    char szIndexName[300] = {};
    NStr::sprintf_x(szIndexName, sizeof(szIndexName), "%s%s", m_szTableName, szNameSuffix);
    {
        CSqlStatement stmt(m_pDB, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?;");
        if (!stmt.IsPrepared()) return;
        stmt.BindText(1, szIndexName);
        if (stmt.Step() == SQLITE_ROW) return;
    }
    char szSql[512] = {};
    NStr::sprintf_x(szSql, sizeof(szSql), "CREATE INDEX IF NOT EXISTS %s ON %s(%s);", szIndexName,
                    m_szTableName, szColumns);
    ExecSql(szSql);
}

}  // namespace ZNT
