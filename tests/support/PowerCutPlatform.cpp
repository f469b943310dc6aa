/*
 * Lets the real file system do the work, then tells a PowerCutDisk about each creation, sync and
 * removal that succeeded. m_mapOpen ties an open FILE* to its native path, so that a flush, which
 * gets only the stream, can be reported for the right file. m_mutex is released or not yet taken
 * whenever the disk object is called, so the two locks are not nested here.
 */
#include "support/PowerCutPlatform.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace picrec_test {

namespace {

std::string Native(const wchar_t* szPath) {
    std::string native;
    return nox::NPlatform::NativePathW(szPath, &native) ? native : std::string();
}

}  // namespace

void PowerCutPlatform::SetBootId(const std::string& strBoot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strBoot = strBoot;
}

std::string PowerCutPlatform::BootId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strBoot;
}

FILE* PowerCutPlatform::OpenWriteW(const wchar_t* szPath) {
    const std::string strNative = Native(szPath);
    // Has to be asked before the open, which itself creates the file. An existing file that is
    // truncated is not reported as created: it keeps its number, and so its old durable bytes
    // until the next sync.
    const bool bExisted = !strNative.empty() && PathExistsW(szPath);
    FILE* pFile = NPlatform::OpenWriteW(szPath);
    if (!pFile) return nullptr;
    if (!bExisted) m_pDisk->Created(strNative);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapOpen[pFile] = strNative;
    return pFile;
}

int PowerCutPlatform::CreateNewW(const wchar_t* szPath, FILE** ppOut) {
    const int nResult = NPlatform::CreateNewW(szPath, ppOut);
    if (nResult != 0) return nResult;
    const std::string strNative = Native(szPath);
    // Needs no earlier existence check, since a result of 0 is taken to mean that the file is new.
    m_pDisk->Created(strNative);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapOpen[*ppOut] = strNative;
    return 0;
}

FILE* PowerCutPlatform::OpenAppend(const char* szPath, bool bTruncate) {
    if (!szPath) return nullptr;
    const std::string strNative = NativePath(szPath);
    const bool bExisted = PathExists(szPath);
    FILE* pFile = NPlatform::OpenAppend(szPath, bTruncate);
    if (!pFile) return nullptr;
    if (!bExisted) m_pDisk->Created(strNative);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapOpen[pFile] = strNative;
    return pFile;
}

int PowerCutPlatform::FlushFile(FILE* pFile) {
    const int nResult = NPlatform::FlushFile(pFile);
    std::string strNative;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapOpen.find(pFile);
        if (it != m_mapOpen.end()) strNative = it->second;
    }
    // Only a successful flush of a stream opened through this object counts as a sync. The file is
    // then read back whole, because SyncedFile replaces all its durable bytes.
    if (nResult == 0 && !strNative.empty()) {
        std::ifstream in(std::filesystem::u8path(strNative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        m_pDisk->SyncedFile(strNative, content.str());
    }
    return nResult;
}

int PowerCutPlatform::CloseFile(FILE* pFile) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erased before the close: once the stream is gone another thread's open may get the same
        // FILE*, and a later erase would drop that file's entry. Closing reports no sync, so bytes
        // written since the last flush stay undurable.
        m_mapOpen.erase(pFile);
    }
    return NPlatform::CloseFile(pFile);
}

int PowerCutPlatform::SyncFolder(const char* szPath) {
    const int nResult = NPlatform::SyncFolder(szPath);
    if (nResult == 0 && szPath) m_pDisk->SyncedFolder(szPath[0] ? szPath : ".");
    return nResult;
}

int PowerCutPlatform::SyncFolderW(const wchar_t* szPath) {
    const int nResult = NPlatform::SyncFolderW(szPath);
    if (nResult == 0) m_pDisk->SyncedFolder(Native(szPath));
    return nResult;
}

int PowerCutPlatform::RemoveFile(const char* szPath) {
    const int nResult = NPlatform::RemoveFile(szPath);
    if (nResult == 0) m_pDisk->Removed(szPath);
    return nResult;
}

int PowerCutPlatform::RemoveFileW(const wchar_t* szPath) {
    const int nResult = NPlatform::RemoveFileW(szPath);
    if (nResult == 0) m_pDisk->Removed(Native(szPath));
    return nResult;
}

}  // namespace picrec_test
