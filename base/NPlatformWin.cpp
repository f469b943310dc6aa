// The Windows backend of the platform seam (the POSIX one is NPlatform.cpp;
// the build compiles one of them). Narrow paths are in the system code page
// and go to the narrow calls as they are; wide paths go to the wide calls.
// Windows takes the library's backslashes natively.
#include "NPlatform.h"

#include <direct.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "NClock.h"

namespace nox {

namespace {

NPlatform g_platform;
std::atomic<NPlatform*> g_pPlatform{&g_platform};

}  // namespace

NPlatform& NPlatform::Current() { return *g_pPlatform.load(std::memory_order_acquire); }

void NPlatform::Install(NPlatform* p) {
    g_pPlatform.store(p ? p : &g_platform, std::memory_order_release);
}

std::string NPlatform::NativePath(const char* szPath) { return szPath ? szPath : ""; }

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

int64_t NPlatform::TimeSeconds() { return NClock::Current().NowMs() / 1000; }

bool NPlatform::LocalTime(int64_t nTime, struct tm* pOut) {
    if (!pOut) return false;
    const __time64_t t = static_cast<__time64_t>(nTime);
    return _localtime64_s(pOut, &t) == 0;
}

}  // namespace nox
