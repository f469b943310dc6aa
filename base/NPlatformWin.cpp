// The Windows backend of the platform seam (the POSIX one is NPlatform.cpp;
// the build compiles one of them). Narrow paths are in the system code page
// and go to the narrow calls as they are; wide paths go to the wide calls.
// Windows takes the library's backslashes natively.
#include "NPlatform.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

#include "NClock.h"

namespace nox {

namespace {

NPlatform g_platform;
std::atomic<NPlatform*> g_pPlatform{&g_platform};

// A path in the system code page as the wide calls take it; false when it is
// not valid text there.
bool SystemToWide(const char* szPath, std::wstring* pOut) {
    pOut->clear();
    const int nLen = static_cast<int>(std::strlen(szPath));
    if (nLen == 0) return true;
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, szPath, nLen, nullptr, 0);
    if (units <= 0) return false;
    pOut->resize(static_cast<size_t>(units));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, szPath, nLen, &(*pOut)[0], units) ==
           units;
}

// A name from the wide calls in the system code page; false when the code
// page cannot hold one of its characters (no best-fit stand-in).
bool WideToSystem(const wchar_t* szName, std::string* pOut) {
    const int units = static_cast<int>(std::wcslen(szName));
    pOut->clear();
    if (units == 0) return true;
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, szName, units, nullptr, 0,
                                          nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    pOut->resize(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, szName, units, &(*pOut)[0], bytes,
                            nullptr, &usedDefault) != bytes) {
        return false;
    }
    return !usedDefault;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The C runtime's stat refuses a folder named with a trailing separator,
// except a drive's root ("C:\\"), which needs it.
void DropTrailingSeparators(std::wstring* pPath) {
    while (pPath->size() > 1 && IsSeparator(pPath->back())) {
        if (pPath->size() == 3 && (*pPath)[1] == L':') break;
        pPath->pop_back();
    }
}

// _wstat64 on a narrow path; 0, -1 when nothing is at it, -2 when it cannot
// be told.
int StatWide(const char* szPath, struct _stat64* pOut) {
    std::wstring wide;
    if (!SystemToWide(szPath, &wide)) return -2;
    if (wide.empty()) wide = L".";
    DropTrailingSeparators(&wide);
    if (_wstat64(wide.c_str(), pOut) == 0) return 0;
    return (errno == ENOENT || errno == ENOTDIR) ? -1 : -2;
}

void FillStat(const struct _stat64& st, NFileStat* pOut) {
    pOut->bIsFile = (st.st_mode & _S_IFMT) == _S_IFREG;
    pOut->nSize = pOut->bIsFile ? static_cast<int64_t>(st.st_size) : 0;
    pOut->nModified = static_cast<int64_t>(st.st_mtime);
    pOut->nVolume = static_cast<uint64_t>(st.st_dev);
}

}  // namespace

NPlatform& NPlatform::Current() { return *g_pPlatform.load(std::memory_order_acquire); }

void NPlatform::Install(NPlatform* p) {
    g_pPlatform.store(p ? p : &g_platform, std::memory_order_release);
}

std::string NPlatform::NativePath(const char* szPath) { return szPath ? szPath : ""; }

std::string NPlatform::PathCompareKey(const std::string& strUtf8) {
    // Upper case under the invariant locale, as the file system compares
    // names; ASCII folding when the text does not convert.
    std::string key;
    int nWide = strUtf8.empty() ? 0
        : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, strUtf8.data(),
                              static_cast<int>(strUtf8.size()), nullptr, 0);
    if (nWide > 0) {
        std::wstring wide(static_cast<size_t>(nWide), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, strUtf8.data(), static_cast<int>(strUtf8.size()),
                            &wide[0], nWide);
        std::wstring upper(wide.size(), L'\0');
        int nUpper = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), nWide,
                                   &upper[0], nWide, nullptr, nullptr, 0);
        if (nUpper == nWide) {
            int nBytes = WideCharToMultiByte(CP_UTF8, 0, upper.c_str(), nUpper, nullptr, 0,
                                             nullptr, nullptr);
            if (nBytes > 0) {
                key.assign(static_cast<size_t>(nBytes), '\0');
                WideCharToMultiByte(CP_UTF8, 0, upper.c_str(), nUpper, &key[0], nBytes,
                                    nullptr, nullptr);
            }
        }
    }
    if (key.empty() && !strUtf8.empty()) {
        key = strUtf8;
        for (char& c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    return key;
}

bool NPlatform::NativePathW(const wchar_t* szPath, std::string* pOut) {
    if (!szPath || !pOut) return false;
    const int units = static_cast<int>(std::wcslen(szPath));
    if (units == 0) {
        pOut->clear();
        return true;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, szPath, units, nullptr,
                                          0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, szPath, units, &out[0], bytes, nullptr,
                            nullptr) != bytes) {
        return false;
    }
    *pOut = out;
    return true;
}

int NPlatform::GetCurrentDir(char* szOut, int nCap) {
    if (!szOut || nCap < 1) return 0;
    // The length without the zero, or the room needed with it when too small.
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(nCap), szOut);
    if (n == 0 || n >= static_cast<DWORD>(nCap)) {
        szOut[0] = '\0';
        return 0;
    }
    return static_cast<int>(n);
}

bool NPlatform::PathExists(const char* szPath) {
    return szPath && _access(szPath, 0) == 0;
}

bool NPlatform::PathExistsW(const wchar_t* szPath) {
    return szPath && _waccess(szPath, 0) == 0;
}

int NPlatform::MakeDir(const char* szPath) {
    return szPath && _mkdir(szPath) == 0 ? 0 : -1;
}

int NPlatform::MakeDirW(const wchar_t* szPath) {
    return szPath && _wmkdir(szPath) == 0 ? 0 : -1;
}

FILE* NPlatform::OpenWriteW(const wchar_t* szPath) {
    if (!szPath || szPath[0] == L'\0') return nullptr;
    // Binary: the bytes written reach the file unchanged (no line-end or
    // text-encoding translation).
    return _wfopen(szPath, L"wb+");
}

int NPlatform::CreateNewW(const wchar_t* szPath, FILE** ppOut) {
    if (!ppOut) return -2;
    *ppOut = nullptr;
    if (!szPath || szPath[0] == L'\0') return -2;
    // CREATE_NEW: the existence test and the creation are one step of the
    // file system. Shared as _wfopen shares, so readers may open it.
    HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD nError = GetLastError();
        return (nError == ERROR_FILE_EXISTS || nError == ERROR_ALREADY_EXISTS) ? -1 : -2;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(hFile);
        DeleteFileW(szPath);
        return -2;
    }
    FILE* pFile = _fdopen(fd, "wb");
    if (!pFile) {
        _close(fd);
        DeleteFileW(szPath);
        return -2;
    }
    *ppOut = pFile;
    return 0;
}

int64_t NPlatform::WriteGather(FILE* pFile, const NIoSlice* pSlices, int nCount) {
    if (!pFile || nCount < 0 || (nCount > 0 && !pSlices)) return -1;
    if (nCount == 0) return 0;
    if (std::fflush(pFile) != 0) return -1;
    // The C runtime has no gather write (WriteFileGather wants unbuffered,
    // page-aligned I/O): one _write per slice, past the stream's buffer.
    const int fd = _fileno(pFile);
    if (fd < 0) return -1;
    int64_t nDone = 0;
    for (int i = 0; i < nCount; ++i) {
        const char* p = static_cast<const char*>(pSlices[i].pData);
        size_t nLeft = pSlices[i].nLen;
        while (nLeft > 0) {
            const unsigned nChunk = nLeft > (1u << 30) ? (1u << 30) : static_cast<unsigned>(nLeft);
            const int n = _write(fd, p, nChunk);
            if (n <= 0) return nDone > 0 ? nDone : -1;
            nDone += n;
            p += n;
            nLeft -= static_cast<size_t>(n);
        }
    }
    return nDone;
}

size_t NPlatform::WriteFile(FILE* pFile, const void* pData, size_t nBytes) {
    if (!pFile || !pData) return 0;
    return std::fwrite(pData, 1, nBytes, pFile);
}

int NPlatform::CloseFile(FILE* pFile) { return pFile && std::fclose(pFile) == 0 ? 0 : -1; }

int NPlatform::RemoveFile(const char* szPath) {
    return szPath && std::remove(szPath) == 0 ? 0 : -1;
}

int NPlatform::RemoveFileW(const wchar_t* szPath) {
    return szPath && _wremove(szPath) == 0 ? 0 : -1;
}

int NPlatform::FlushFile(FILE* pFile) {
    if (!pFile) return -1;
    if (std::fflush(pFile) != 0) return -1;
    // A stream without a descriptor has no file of its own to commit.
    const int nFd = _fileno(pFile);
    if (nFd < 0) return 0;
    return _commit(nFd) == 0 ? 0 : -1;
}

int64_t NPlatform::ProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

int64_t NPlatform::ProcessStartTime(int64_t nPid) {
    if (nPid <= 0 || nPid > static_cast<int64_t>(MAXDWORD)) return -1;
    HANDLE hProcess =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(nPid));
    if (!hProcess) return -1;
    int64_t nStart = -1;
    FILETIME created, exited, kernel, user;
    DWORD nExitCode = 0;
    // A process that has ended keeps its id while a handle to it is open:
    // it no longer runs, as when no process had the id.
    if (GetExitCodeProcess(hProcess, &nExitCode) && nExitCode == STILL_ACTIVE &&
        GetProcessTimes(hProcess, &created, &exited, &kernel, &user)) {
        nStart = static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) |
                                      created.dwLowDateTime);
    }
    CloseHandle(hProcess);
    return nStart;
}

int NPlatform::StatPath(const char* szPath, NFileStat* pOut) {
    if (!szPath || !pOut) return -2;
    struct _stat64 st;
    const int r = StatWide(szPath, &st);
    if (r != 0) return r;
    FillStat(st, pOut);
    return 0;
}

int NPlatform::ListFolder(const char* szFolder, std::vector<NFolderEntry>* pOut) {
    if (!szFolder || !pOut) return -1;
    pOut->clear();
    std::wstring folder;
    if (!SystemToWide(szFolder, &folder)) return -1;
    if (folder.empty()) folder = L".";
    if (!IsSeparator(folder.back())) folder += L'\\';
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((folder + L"*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) return -1;
    do {
        const wchar_t* szName = found.cFileName;
        if (std::wcscmp(szName, L".") == 0 || std::wcscmp(szName, L"..") == 0) continue;
        NFolderEntry entry;
        // A name without a form in the system code page cannot be named
        // back by the other calls: it is left out.
        if (!WideToSystem(szName, &entry.strName)) continue;
        // The same stat as StatPath, so that both tell the same volume.
        struct _stat64 st;
        if (_wstat64((folder + szName).c_str(), &st) != 0) continue;
        FillStat(st, &entry.stat);
        pOut->push_back(std::move(entry));
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return 0;
}

int64_t NPlatform::FreeSpace(const char* szPath) {
    if (!szPath) return -1;
    std::wstring wide;
    if (!SystemToWide(szPath, &wide)) return -1;
    if (wide.empty()) wide = L".";
    DropTrailingSeparators(&wide);
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0) return -1;
    // The call takes a folder: a file's volume is its folder's.
    if ((st.st_mode & _S_IFMT) != _S_IFDIR) {
        size_t nSep = wide.size();
        while (nSep > 0 && !IsSeparator(wide[nSep - 1])) --nSep;
        wide = nSep == 0 ? std::wstring(L".") : wide.substr(0, nSep);
    }
    if (!IsSeparator(wide.back())) wide += L'\\';
    ULARGE_INTEGER nAvailable;
    if (!GetDiskFreeSpaceExW(wide.c_str(), &nAvailable, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(nAvailable.QuadPart);
}

int64_t NPlatform::TimeSeconds() { return NClock::Current().NowMs() / 1000; }

bool NPlatform::LocalTime(int64_t nTime, struct tm* pOut) {
    if (!pOut) return false;
    const __time64_t t = static_cast<__time64_t>(nTime);
    return _localtime64_s(pOut, &t) == 0;
}

}  // namespace nox
