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

// The file index of `wide` on its volume (_stat64 gives none); 0 when it
// cannot be told. Opened without access rights, sharing everything, so a
// writer holding the file is not disturbed.
uint64_t FileIndexOf(const std::wstring& wide) {
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    uint64_t nIndex = 0;
    if (GetFileInformationByHandle(h, &info)) {
        nIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return nIndex;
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

int NPlatform::RenameFile(const char* szFrom, const char* szTo) {
    std::wstring from, to;
    if (!szFrom || !szTo || !SystemToWide(szFrom, &from) || !SystemToWide(szTo, &to)) return -1;
    const DWORD nAttr = GetFileAttributesW(from.c_str());
    if (nAttr == INVALID_FILE_ATTRIBUTES || (nAttr & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails the move;
    // without MOVEFILE_COPY_ALLOWED another volume does.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int NPlatform::MoveFileOver(const char* szFrom, const char* szTo) {
    std::wstring from, to;
    if (!szFrom || !szTo || !SystemToWide(szFrom, &from) || !SystemToWide(szTo, &to)) return -1;
    const DWORD nAttr = GetFileAttributesW(from.c_str());
    if (nAttr == INVALID_FILE_ATTRIBUTES || (nAttr & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : -1;
}

int NPlatform::FlushFile(FILE* pFile) {
    if (!pFile) return -1;
    if (std::fflush(pFile) != 0) return -1;
    // A stream without a descriptor has no file of its own to commit.
    const int nFd = _fileno(pFile);
    if (nFd < 0) return 0;
    return _commit(nFd) == 0 ? 0 : -1;
}

namespace {

int SyncWideFolder(std::wstring folder) {
    if (folder.empty()) folder = L".";
    // A folder's handle (backup semantics) with write access: its flush
    // writes the folder's entries to the disk.
    HANDLE hFolder = CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE) return -1;
    const BOOL bFlushed = FlushFileBuffers(hFolder);
    const DWORD nError = bFlushed ? 0 : GetLastError();
    CloseHandle(hFolder);
    if (bFlushed) return 0;
    // A file system without a flush of a folder (FAT) has nothing more to give.
    return (nError == ERROR_INVALID_FUNCTION || nError == ERROR_NOT_SUPPORTED) ? 0 : -1;
}

}  // namespace

int NPlatform::SyncFolder(const char* szPath) {
    std::wstring wide;
    if (!szPath || !SystemToWide(szPath, &wide)) return -1;
    return SyncWideFolder(wide);
}

int NPlatform::SyncFolderW(const wchar_t* szPath) {
    if (!szPath) return -1;
    return SyncWideFolder(szPath);
}

int64_t NPlatform::ReadFileAt(const char* szPath, int64_t nOffset, void* pBuf, size_t nLen) {
    std::wstring wide;
    if (!szPath || !pBuf || nOffset < 0 || !SystemToWide(szPath, &wide)) return -1;
    FILE* pFile = _wfopen(wide.c_str(), L"rb");
    if (!pFile) return -1;
    int64_t nRead = -1;
    if (_fseeki64(pFile, nOffset, SEEK_SET) == 0) {
        const size_t n = std::fread(pBuf, 1, nLen, pFile);
        if (n == nLen || !std::ferror(pFile)) nRead = static_cast<int64_t>(n);
    }
    std::fclose(pFile);
    return nRead;
}

std::string NPlatform::BootId() {
    // The kernel's boot time (SystemTimeOfDayInformation: boot time first,
    // in 100 ns units), the same for every process of one boot.
    typedef LONG(WINAPI * QueryFn)(int, void*, ULONG, ULONG*);
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    if (!hNtdll) return std::string();
    QueryFn pQuery =
        reinterpret_cast<QueryFn>(GetProcAddress(hNtdll, "NtQuerySystemInformation"));
    if (!pQuery) return std::string();
    unsigned char arrInfo[48] = {};
    ULONG nGot = 0;
    if (pQuery(3, arrInfo, sizeof(arrInfo), &nGot) != 0 || nGot < 8) return std::string();
    int64_t nBoot = 0;
    std::memcpy(&nBoot, arrInfo, sizeof(nBoot));
    // To the second: the value is kept in finer units than the clock moves.
    return nBoot > 0 ? std::to_string(nBoot / 10000000) : std::string();
}

FILE* NPlatform::OpenAppend(const char* szPath, bool bTruncate) {
    if (!szPath || !*szPath) return nullptr;
    std::wstring wide;
    if (!SystemToWide(szPath, &wide)) return nullptr;
    return _wfopen(wide.c_str(), bTruncate ? L"wb" : L"ab");
}

int NPlatform::ReadWholeFile(const char* szPath, std::string* pOut) {
    if (!szPath || !pOut) return -2;
    pOut->clear();
    std::wstring wide;
    if (!SystemToWide(szPath, &wide)) return -2;
    FILE* pFile = _wfopen(wide.c_str(), L"rb");
    if (!pFile) return errno == ENOENT ? -1 : -2;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pFile)) > 0) pOut->append(buf, n);
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    return bFailed ? -2 : 0;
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
    std::wstring wide;
    if (SystemToWide(szPath, &wide)) {
        DropTrailingSeparators(&wide);
        pOut->nFileId = FileIndexOf(wide);
    }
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
        entry.stat.nFileId = FileIndexOf(folder + szName);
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
