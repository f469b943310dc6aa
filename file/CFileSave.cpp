#include "file/CFileSave.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "base/NStr.h"
#include "file/FolderChain.h"

namespace ZNT {

using nox::NCharsetConv;
using nox::NPlatform;
using nox::NStr;

namespace {

const int kWidePathUnits = 1024;

}  // namespace

const char* CFileSave::ExtensionForType(int nType) {
    switch (nType) {
        case 0:
            return "bmp";
        case 2:
            return "tiff";
        default:
            return "jpg";
    }
}

int CFileSave::GetCodePage(int nCodeFlag) {
    return nCodeFlag == 1 ? NCharsetConv::CP_SYSTEM : NCharsetConv::CP_UTF8;
}

bool CFileSave::ToWide(const char* szPath, int nLen, int nCodeFlag, wchar_t* szOut, int nCap) {
    NCharsetConv conv(NCharsetConv::CP_UTF8, NCharsetConv::CP_WIDE);
    conv.SetCP(GetCodePage(nCodeFlag), NCharsetConv::CP_WIDE);
    return conv.Conv(szPath, nLen, reinterpret_cast<char*>(szOut),
                     nCap * static_cast<int>(sizeof(wchar_t))) >= 0;
}

std::string CFileSave::JoinPath(const std::string& strFolder, const std::string& strName) {
    // An empty folder stays empty: "\name" would be a path at the root,
    // while the name alone opens in the current directory.
    if (strFolder.empty()) return strName;
    if (strFolder.back() == '\\') return strFolder + strName;
    return strFolder + '\\' + strName;
}

int CFileSave::BuildFilePath(const char* szFolder, const char* szName, const char* szExt,
                             char* szOut, int nOutCap) {
    if (!szFolder || !szName || !szExt || !szOut || nOutCap < 1) return -1;
    std::memset(szOut, 0, static_cast<size_t>(nOutCap));

    const size_t kBuffCap = 512;
    // Bounded reads: a text longer than either limit fails below anyway.
    size_t nFolderLen = strnlen(szFolder, kBuffCap);
    if (nFolderLen >= static_cast<size_t>(nOutCap)) return -1;
    if (nFolderLen >= kBuffCap) return -1;
    // No room for the separator the join adds.
    if (nFolderLen + 1 >= kBuffCap && szFolder[nFolderLen - 1] != '\\') return -1;

    // Name and extension are read at most up to the output's capacity, which
    // cuts them no further than the bounded copy does.
    std::string strName(szName, strnlen(szName, static_cast<size_t>(nOutCap)));
    const size_t nExtLen = strnlen(szExt, static_cast<size_t>(nOutCap));
    if (nExtLen > 0) strName += '.' + std::string(szExt, nExtLen);
    const std::string strPath = JoinPath(std::string(szFolder, nFolderLen), strName);
    NStr::strcpy_x(szOut, nOutCap, strPath.c_str());
    return 0;
}

int CFileSave::MakeDirPathW(const char* szFolder, int nLen, int nCodeFlag) {
    if (!szFolder || nLen < 0) return -1;
    const int nBytes = static_cast<int>(strnlen(szFolder, static_cast<size_t>(nLen)));
    if (nBytes == 0) return 0;

    wchar_t szFullPath[kWidePathUnits] = {};
    if (!ToWide(szFolder, nBytes, nCodeFlag, szFullPath, kWidePathUnits)) return -1;

    NPlatform& platform = NPlatform::Current();
    if (platform.PathExistsW(szFullPath)) return 0;
    return MakeFolderChain(
        szFullPath, std::wcslen(szFullPath), true,
        [&platform](const wchar_t* szLevel) { return platform.PathExistsW(szLevel); },
        [&platform](const wchar_t* szLevel) {
            // Synced into its parent at once: the files made in it later are
            // durable only with the folder itself.
            // (Also when another thread made it first.)
            if (platform.MakeDirW(szLevel) != 0 && !platform.PathExistsW(szLevel)) return -1;
            return platform.SyncFolderW(HoldingFolder(szLevel).c_str()) == 0 ? 0 : -2;
        });
}

int CFileSave::SavePicture(int nType, const void* pData, int nLen, const char* szFolder,
                           const char* szName, int nCodeFlag) {
    if (!pData || nLen < 0) return -1;

    char szSuffix[10] = {};
    NStr::strcpy_x(szSuffix, sizeof(szSuffix), ExtensionForType(nType));

    char szFullPath[512] = {};
    if (BuildFilePath(szFolder, szName, szSuffix, szFullPath, sizeof(szFullPath)) < 0) return -1;
    if (MakeDirPathW(szFolder, static_cast<int>(std::strlen(szFolder)), nCodeFlag) < 0) return -1;

    wchar_t szFullPathWide[kWidePathUnits] = {};
    if (!ToWide(szFullPath, static_cast<int>(std::strlen(szFullPath)), nCodeFlag, szFullPathWide,
                kWidePathUnits)) {
        return -1;
    }

    NPlatform& platform = NPlatform::Current();
    FILE* pFile = OpenDurably(szFolder, szFullPathWide, nCodeFlag);
    if (!pFile) return -1;
    const size_t nWritten = platform.WriteFile(pFile, pData, static_cast<size_t>(nLen));
    const bool bWhole = nLen > 0 && nWritten == static_cast<size_t>(nLen);
    // On stable storage before the caller catalogues it: a crash after the
    // row must not leave a row that points at a short or empty picture.
    const int nFlushed = bWhole ? platform.FlushFile(pFile) : -1;
    // A failed close can lose buffered bytes: the picture is then not whole.
    const int nClosed = platform.CloseFile(pFile);
    return (bWhole && nFlushed == 0 && nClosed == 0) ? 0 : -1;
}

int CFileSave::RemoveFile(const char* szFolder, const char* szName, int nCodeFlag) {
    if (!szFolder || !szName || szName[0] == '\0') return -1;
    // The bounds of the catalogue's folder and name texts.
    if (strnlen(szFolder, 512) >= 512 || strnlen(szName, 256) >= 256) return -1;

    char szFullPath[1024] = {};
    if (BuildFilePath(szFolder, szName, "", szFullPath, sizeof(szFullPath)) < 0) return -1;
    // Through the wide name, as the file was written: a name that the system
    // code page cannot hold is removed all the same.
    wchar_t szFullPathWide[kWidePathUnits] = {};
    if (!ToWide(szFullPath, static_cast<int>(std::strlen(szFullPath)), nCodeFlag, szFullPathWide,
                kWidePathUnits)) {
        return -1;
    }
    return NPlatform::Current().RemoveFileW(szFullPathWide);
}

FILE* CFileSave::OpenFile(const char* szFolder, const char* szName, int nCodeFlag) {
    char szFullPath[1024] = {};
    if (BuildFilePath(szFolder, szName, "", szFullPath, sizeof(szFullPath)) < 0) return nullptr;
    if (MakeDirPathW(szFolder, static_cast<int>(std::strlen(szFolder)), nCodeFlag) < 0) {
        return nullptr;
    }
    wchar_t szFullPathWide[kWidePathUnits] = {};
    if (!ToWide(szFullPath, static_cast<int>(std::strlen(szFullPath)), nCodeFlag, szFullPathWide,
                kWidePathUnits)) {
        return nullptr;
    }
    return OpenDurably(szFolder, szFullPathWide, nCodeFlag);
}

FILE* CFileSave::OpenDurably(const char* szFolder, const wchar_t* szFullPathWide, int nCodeFlag) {
    NPlatform& platform = NPlatform::Current();
    FILE* pFile = platform.OpenWriteW(szFullPathWide);
    if (!pFile) return nullptr;
    // The new name is durable before a row or a note can point at it: after
    // a power cut a synced file would else be lost with its name.
    wchar_t szFolderWide[kWidePathUnits] = {};
    if (!ToWide(szFolder, static_cast<int>(std::strlen(szFolder)), nCodeFlag, szFolderWide,
                kWidePathUnits) ||
        platform.SyncFolderW(szFolderWide) != 0) {
        platform.CloseFile(pFile);
        return nullptr;
    }
    return pFile;
}

int CFileSave::CreateNewFile(const char* szFolder, const char* szName, FILE** ppOut) {
    if (!ppOut) return -2;
    *ppOut = nullptr;
    char szFullPath[1024] = {};
    if (BuildFilePath(szFolder, szName, "", szFullPath, sizeof(szFullPath)) < 0) return -2;
    if (MakeDirPathW(szFolder, static_cast<int>(std::strlen(szFolder)), 0) < 0) return -2;
    wchar_t szFullPathWide[kWidePathUnits] = {};
    if (!ToWide(szFullPath, static_cast<int>(std::strlen(szFullPath)), 0, szFullPathWide,
                kWidePathUnits)) {
        return -2;
    }
    NPlatform& platform = NPlatform::Current();
    const int nCreated = platform.CreateNewW(szFullPathWide, ppOut);
    if (nCreated != 0) return nCreated;
    // The claimed name is durable before a note or a row can point at it.
    wchar_t szFolderWide[kWidePathUnits] = {};
    if (!ToWide(szFolder, static_cast<int>(std::strlen(szFolder)), 0, szFolderWide,
                kWidePathUnits) ||
        platform.SyncFolderW(szFolderWide) != 0) {
        platform.CloseFile(*ppOut);
        *ppOut = nullptr;
        platform.RemoveFileW(szFullPathWide);
        return -2;
    }
    return 0;
}

void CFileSave::GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                            unsigned char* pBuf, int nBufLen, int nCodeFlag) {
    if (!szFolder || !szName || !szOut || !pBuf || nOutLen < 0 || nBufLen < 0) return;
    std::memset(szOut, 0, static_cast<size_t>(nOutLen));
    std::memset(pBuf, 0, static_cast<size_t>(nBufLen));

    char szFullPath[1024] = {};
    if (BuildFilePath(szFolder, szName, "", szFullPath, sizeof(szFullPath)) < 0) return;
    if (MakeDirPathW(szFolder, static_cast<int>(std::strlen(szFolder)), nCodeFlag) < 0) return;

    wchar_t szFullPathWide[kWidePathUnits] = {};
    if (!ToWide(szFullPath, static_cast<int>(std::strlen(szFullPath)), nCodeFlag, szFullPathWide,
                kWidePathUnits)) {
        return;
    }
    if (nOutLen < 1) return;
    // Back from the wide form into the callers' character set, independent of
    // the process locale. Conv leaves szOut all zero when the text does not
    // fit in nOutLen bytes with its zero.
    NCharsetConv conv(NCharsetConv::CP_UTF8, NCharsetConv::CP_WIDE);
    conv.SetCP(NCharsetConv::CP_WIDE, GetCodePage(nCodeFlag));
    conv.Conv(reinterpret_cast<const char*>(szFullPathWide),
              static_cast<int>(std::wcslen(szFullPathWide) * sizeof(wchar_t)), szOut, nOutLen);
}

}  // namespace ZNT
