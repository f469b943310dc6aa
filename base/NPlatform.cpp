/*
 * Carries out file, folder, process and time requests through POSIX calls, with boot and process
 * facts read from /proc. Callers reach the instance through one atomic pointer, which starts at a
 * built-in object and is switched by Install. A path is made native before the system sees it:
 * narrow text goes through NarrowNative, wide text through NativePathW, both meant to end as UTF-8
 * with forward slashes, while names listed from the disk go the other way, into the system code
 * page. The calls keep no state between them, so an open stream belongs to the caller, who passes
 * it back to write, flush and close.
 */
#include "NPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "NCharsetConv.h"
#include "NClock.h"

namespace nox {

namespace {

NPlatform g_platform;
// Not null at any time: it starts at the built-in instance and Install swaps a null for it, so
// Current can dereference without a test.
std::atomic<NPlatform*> g_pPlatform{&g_platform};

// File names on disk are UTF-8, as the wide calls write them; a narrow path
// in another system code page is converted first, so both kinds of call
// name the same file.
std::string NarrowNative(const char* szPath) {
    if (NCharsetConv::SystemIsUtf8()) return NPlatform::NativePath(szPath);
    size_t len = std::strlen(szPath);
    // Room for four bytes per input byte and one more: a 10-byte path gets 41. The vector starts
    // zeroed, so text shorter than the buffer is followed by a zero.
    std::vector<char> buf(len * 4 + 1);
    NCharsetConv conv(NCharsetConv::CP_SYSTEM, NCharsetConv::CP_UTF8);
    if (conv.Conv(szPath, static_cast<int>(len), buf.data(), static_cast<int>(buf.size())) < 0)
        return NPlatform::NativePath(szPath);
    // Slashes are turned after the conversion. In UTF-8 the byte of a backslash occurs only as a
    // backslash, while in some code pages it can be the second half of a character.
    return NPlatform::NativePath(buf.data());
}

// A name read from the disk (UTF-8) in the system code page; false when it
// has no form there.
bool DiskNameToSystem(const char* szName, std::string* pOut) {
    if (NCharsetConv::SystemIsUtf8()) {
        *pOut = szName;
        return true;
    }
    size_t len = std::strlen(szName);
    std::vector<char> buf(len * 4 + 1);
    NCharsetConv conv(NCharsetConv::CP_UTF8, NCharsetConv::CP_SYSTEM);
    // Unlike NarrowNative there is no fallback to the raw bytes: the caller must learn that the
    // name cannot be expressed.
    if (conv.Conv(szName, static_cast<int>(len), buf.data(), static_cast<int>(buf.size())) < 0)
        return false;
    *pOut = buf.data();
    return true;
}

void FillStat(const struct stat& st, NFileStat* pOut) {
    pOut->bIsFile = S_ISREG(st.st_mode);
    // The system reports a size for folders too, but it says nothing of their content, so anything
    // but a regular file gets 0.
    pOut->nSize = pOut->bIsFile ? static_cast<int64_t>(st.st_size) : 0;
    pOut->nModified = static_cast<int64_t>(st.st_mtime);
    pOut->nVolume = static_cast<uint64_t>(st.st_dev);
    pOut->nFileId = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

NPlatform& NPlatform::Current() { return *g_pPlatform.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in Current: a thread that sees the new pointer
// also sees the object as built before the call. Nothing here waits for calls still running on the
// previous instance, so that one must outlive them.
void NPlatform::Install(NPlatform* p) {
    g_pPlatform.store(p ? p : &g_platform, std::memory_order_release);
}

// Null gives an empty string, so the result can always be used as text.
std::string NPlatform::NativePath(const char* szPath) {
    std::string path = szPath ? szPath : "";
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Case is kept here: "a/b" and "a\b" share the key "a\b", but "A\b" has another.
std::string NPlatform::PathCompareKey(const std::string& strUtf8) {
    std::string key(strUtf8);
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    return key;
}

// An empty path succeeds with empty output, so callers that need a name test for that themselves.
// When the conversion fails, `*pOut` is left as it was.
bool NPlatform::NativePathW(const wchar_t* szPath, std::string* pOut) {
    if (!szPath || !pOut) return false;
    size_t units = std::wcslen(szPath);
    if (units == 0) {
        pOut->clear();
        return true;
    }
    // Each wide unit becomes at most four UTF-8 bytes.
    std::vector<char> buf(units * 4 + 1);
    NCharsetConv conv(NCharsetConv::CP_WIDE, NCharsetConv::CP_UTF8);
    // The input length is passed in bytes, not units: 3 units of a 4-byte wchar_t are 12.
    int n = conv.Conv(reinterpret_cast<const char*>(szPath),
                      static_cast<int>(units * sizeof(wchar_t)), buf.data(),
                      static_cast<int>(buf.size()));
    if (n < 0) return false;
    *pOut = NativePath(buf.data());
    return true;
}

int NPlatform::GetCurrentDir(char* szOut, int nCap) {
    if (!szOut || nCap < 1) return 0;
    // The capacity must include the closing zero: a directory of 5 bytes needs at least 6.
    if (!getcwd(szOut, static_cast<size_t>(nCap))) {
        szOut[0] = '\0';
        return 0;
    }
    if (!NCharsetConv::SystemIsUtf8()) {
        // A copy, because the conversion reads this text while it writes into `szOut`.
        std::string utf8 = szOut;
        NCharsetConv conv(NCharsetConv::CP_UTF8, NCharsetConv::CP_SYSTEM);
        if (conv.Conv(utf8.c_str(), static_cast<int>(utf8.size()), szOut, nCap) < 0) return 0;
    }
    return static_cast<int>(std::strlen(szOut));
}

bool NPlatform::PathExists(const char* szPath) {
    if (!szPath) return false;
    // access follows symbolic links, so a link whose target is gone counts as missing.
    return access(NarrowNative(szPath).c_str(), F_OK) == 0;
}

bool NPlatform::PathExistsW(const wchar_t* szPath) {
    std::string native;
    return NativePathW(szPath, &native) && access(native.c_str(), F_OK) == 0;
}

int NPlatform::MakeDir(const char* szPath) {
    if (!szPath) return -1;
    // One level only: a missing parent makes it fail. The mode is narrowed by the process's umask.
    return mkdir(NarrowNative(szPath).c_str(), 0777) == 0 ? 0 : -1;
}

int NPlatform::MakeDirW(const wchar_t* szPath) {
    std::string native;
    if (!NativePathW(szPath, &native)) return -1;
    return mkdir(native.c_str(), 0777) == 0 ? 0 : -1;
}

FILE* NPlatform::OpenWriteW(const wchar_t* szPath) {
    std::string native;
    if (!NativePathW(szPath, &native) || native.empty()) return nullptr;
    // Binary: the bytes written reach the file unchanged.
    return std::fopen(native.c_str(), "wb+");
}

int NPlatform::CreateNewW(const wchar_t* szPath, FILE** ppOut) {
    if (!ppOut) return -2;
    *ppOut = nullptr;
    std::string native;
    if (!szPath || !NativePathW(szPath, &native) || native.empty()) return -2;
    // O_EXCL with O_CREAT makes the test and the creation one step; a symbolic link at the path
    // counts as existing, even a dangling one. O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? -1 : -2;
    FILE* pFile = fdopen(fd, "wb");
    if (!pFile) {
        // fdopen takes over the descriptor only when it succeeds, so here it is still ours to
        // close.
        close(fd);
        // Made, but not usable: it is not left behind as a claim.
        unlink(native.c_str());
        return -2;
    }
    *ppOut = pFile;
    return 0;
}

int64_t NPlatform::WriteGather(FILE* pFile, const NIoSlice* pSlices, int nCount) {
    if (!pFile || nCount < 0 || (nCount > 0 && !pSlices)) return -1;
    if (nCount == 0) return 0;
    // Bytes still in the stream's buffer come earlier in the file, so they must go out before
    // writev bypasses that buffer.
    if (std::fflush(pFile) != 0) return -1;
    int64_t nDone = 0;
    const int fd = fileno(pFile);
    if (fd < 0) {
        // A stream without a descriptor (made by the runtime over callbacks):
        // its own writes, slice by slice.
        for (int i = 0; i < nCount; ++i) {
            const size_t n = std::fwrite(pSlices[i].pData, 1, pSlices[i].nLen, pFile);
            // Counts what the stream accepted, which may still be buffered.
            nDone += static_cast<int64_t>(n);
            if (n < pSlices[i].nLen) return nDone > 0 ? nDone : -1;
        }
        return nDone;
    }
    // IOV_MAX is the most pieces one writev takes; a longer list goes round the loop again. With a
    // limit of 1024, 2500 non-empty slices need at least three calls.
    struct iovec arrIov[IOV_MAX];
    int nNext = 0;        // first slice not wholly written
    size_t nSkip = 0;     // bytes of it already written
    // Each round rebuilds the list from the first unfinished slice, since writev may stop
    // anywhere, even inside a slice. Between rounds `nSkip` is 0 or less than the length of slice
    // `nNext`.
    while (nNext < nCount) {
        int nIov = 0;
        for (int i = nNext; i < nCount && nIov < IOV_MAX; ++i) {
            const size_t nOff = i == nNext ? nSkip : 0;
            if (pSlices[i].nLen <= nOff) continue;
            arrIov[nIov].iov_base =
                const_cast<char*>(static_cast<const char*>(pSlices[i].pData) + nOff);
            arrIov[nIov].iov_len = pSlices[i].nLen - nOff;
            ++nIov;
        }
        if (nIov == 0) break;  // only empty slices left
        const ssize_t n = writev(fd, arrIov, nIov);
        // Interrupted before any byte was written, so the same list is simply sent again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nDone > 0 ? nDone : -1;
        nDone += n;
        // Past the slices the file took whole.
        size_t nLeft = static_cast<size_t>(n);
        // With slices of 5, 0 and 4 bytes and 7 written: the first uses up 5, the empty one 0, and
        // the remaining 2 do not cover the third. `nNext` is then 2 and `nSkip` 2, so the next
        // round starts at the third slice's third byte.
        while (nNext < nCount && nLeft >= pSlices[nNext].nLen - nSkip) {
            nLeft -= pSlices[nNext].nLen - nSkip;
            nSkip = 0;
            ++nNext;
        }
        nSkip += nLeft;
    }
    return nDone;
}

size_t NPlatform::WriteFile(FILE* pFile, const void* pData, size_t nBytes) {
    if (!pFile || !pData) return 0;
    // An item size of 1 makes fwrite's count a count of bytes. They may only be buffered, so a
    // full disk can first show in FlushFile or CloseFile.
    return std::fwrite(pData, 1, nBytes, pFile);
}

// The stream is gone after fclose even when the result is -1; it must not be used or closed again.
int NPlatform::CloseFile(FILE* pFile) { return pFile && std::fclose(pFile) == 0 ? 0 : -1; }

int NPlatform::RemoveFile(const char* szPath) {
    if (!szPath) return -1;
    // unlink, not remove: remove takes an empty folder as well.
    return ::unlink(NarrowNative(szPath).c_str()) == 0 ? 0 : -1;
}

int NPlatform::RemoveFileW(const wchar_t* szPath) {
    std::string native;
    if (!NativePathW(szPath, &native) || native.empty()) return -1;
    return ::unlink(native.c_str()) == 0 ? 0 : -1;
}

int NPlatform::RenameFile(const char* szFrom, const char* szTo) {
    if (!szFrom || !szTo) return -1;
    const std::string from = NarrowNative(szFrom), to = NarrowNative(szTo);
    struct stat st;
    if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // A hard link fails on an existing name, so nothing is overwritten; file
    // systems without links take a rename after a look at the target.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : -1;
    // Only these codes, which say that a link cannot be made here, lead on to the rename. Others,
    // such as EEXIST for a taken name or EXDEV for another volume, end the call.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
    // lstat, not stat, so a dangling symbolic link at the target still counts as a taken name.
    // Only ENOENT shows the name to be free.
    if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) return -1;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int NPlatform::MoveFileOver(const char* szFrom, const char* szTo) {
    if (!szFrom || !szTo) return -1;
    const std::string from = NarrowNative(szFrom), to = NarrowNative(szTo);
    struct stat st;
    if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // rename replaces an existing target atomically, so no moment passes without a file under
    // `szTo`.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int NPlatform::FlushFile(FILE* pFile) {
    if (!pFile) return -1;
    // fsync covers only what the kernel already has, so the stream's own buffer must be emptied
    // first.
    if (std::fflush(pFile) != 0) return -1;
    // A stream without a descriptor has no file of its own to sync.
    const int nFd = fileno(pFile);
    if (nFd < 0) return 0;
    return fsync(nFd) == 0 ? 0 : -1;
}

namespace {

int SyncNativeFolder(std::string native) {
    if (native.empty()) native = ".";
    // O_DIRECTORY makes the open fail when the path names something other than a folder.
    const int nFd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) return -1;
    int nResult = 0;
    while (fsync(nFd) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot sync a folder (EINVAL) keeps its entries
        // as it does anyway: nothing more can be asked of it.
        if (errno != EINVAL) nResult = -1;
        break;
    }
    ::close(nFd);
    return nResult;
}

}  // namespace

int NPlatform::SyncFolder(const char* szPath) {
    if (!szPath) return -1;
    return SyncNativeFolder(NarrowNative(szPath));
}

int NPlatform::SyncFolderW(const wchar_t* szPath) {
    std::string native;
    if (!NativePathW(szPath, &native)) return -1;
    return SyncNativeFolder(native);
}

int64_t NPlatform::ReadFileAt(const char* szPath, int64_t nOffset, void* pBuf, size_t nLen) {
    if (!szPath || !pBuf || nOffset < 0) return -1;
    const int nFd = ::open(NarrowNative(szPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0) return -1;
    ssize_t n;
    do {
        // pread takes the offset itself and leaves no file position to manage. It is repeated only
        // after an interruption, so a short count is returned as it is.
        n = pread(nFd, pBuf, nLen, static_cast<off_t>(nOffset));
    } while (n < 0 && errno == EINTR);
    ::close(nFd);
    return n < 0 ? -1 : static_cast<int64_t>(n);
}

std::string NPlatform::BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!in || !std::getline(in, id)) return std::string();
    return id;
}

FILE* NPlatform::OpenAppend(const char* szPath, bool bTruncate) {
    if (!szPath || !*szPath) return nullptr;
    return std::fopen(NarrowNative(szPath).c_str(), bTruncate ? "wb" : "ab");
}

int NPlatform::ReadWholeFile(const char* szPath, std::string* pOut) {
    if (!szPath || !pOut) return -2;
    pOut->clear();
    FILE* pFile = std::fopen(NarrowNative(szPath).c_str(), "rb");
    // errno is read before any other call can change it. ENOTDIR means that a parent in the path
    // is a file, so nothing can exist below it.
    if (!pFile) return errno == ENOENT || errno == ENOTDIR ? -1 : -2;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pFile)) > 0) pOut->append(buf, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the stream is closed. After a failure `*pOut` keeps the bytes read so far.
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    return bFailed ? -2 : 0;
}

int64_t NPlatform::ProcessId() { return static_cast<int64_t>(getpid()); }

// The value counts clock ticks since the machine started, so it can be compared only within one
// boot.
int64_t NPlatform::ProcessStartTime(int64_t nPid) {
    if (nPid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return -1;
    // The name in parentheses may hold spaces; the fields after it are
    // plain. The start time is field 22, the 20th after the name.
    const size_t nClose = line.rfind(')');
    if (nClose == std::string::npos) return -1;
    std::istringstream fields(line.substr(nClose + 1));
    std::string field;
    // The first field after the name is field 3, so 19 reads use up fields 3 to 21 and the next
    // one is field 22.
    for (int i = 0; i < 19; ++i) {
        if (!(fields >> field)) return -1;
    }
    int64_t nStart = -1;
    if (!(fields >> nStart)) return -1;
    return nStart;
}

int NPlatform::StatPath(const char* szPath, NFileStat* pOut) {
    if (!szPath || !pOut) return -2;
    struct stat st;
    if (stat(NarrowNative(szPath).c_str(), &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? -1 : -2;
    }
    FillStat(st, pOut);
    return 0;
}

int NPlatform::ListFolder(const char* szFolder, std::vector<NFolderEntry>* pOut) {
    if (!szFolder || !pOut) return -1;
    pOut->clear();
    std::string native = NarrowNative(szFolder);
    if (native.empty()) native = ".";
    DIR* pDir = opendir(native.c_str());
    if (!pDir) return -1;
    const int nDirFd = dirfd(pDir);
    while (struct dirent* pEntry = readdir(pDir)) {
        const char* szName = pEntry->d_name;
        if (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0) continue;
        struct stat st;
        // Looks the name up relative to the open folder, with the raw bytes from the disk, so no
        // path is built or converted. Links are followed, and a dangling one is left out.
        if (fstatat(nDirFd, szName, &st, 0) != 0) continue;
        NFolderEntry entry;
        // A name without a form in the system code page cannot be named
        // back by the other calls: it is left out.
        if (!DiskNameToSystem(szName, &entry.strName)) continue;
        FillStat(st, &entry.stat);
        pOut->push_back(std::move(entry));
    }
    // Also closes `nDirFd`, which belongs to the directory stream and must not be closed
    // separately.
    closedir(pDir);
    return 0;
}

int64_t NPlatform::FreeSpace(const char* szPath) {
    if (!szPath) return -1;
    std::string native = NarrowNative(szPath);
    if (native.empty()) native = ".";
    struct statvfs st;
    if (statvfs(native.c_str(), &st) != 0) return -1;
    // f_bavail leaves out the blocks reserved for privileged users, and f_frsize is the unit it
    // counts in: 1000 blocks of 4096 bytes give 4096000. Both are widened before the product.
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

int64_t NPlatform::TimeSeconds() { return NClock::Current().NowMs() / 1000; }

bool NPlatform::LocalTime(int64_t nTime, struct tm* pOut) {
    if (!pOut) return false;
    time_t t = static_cast<time_t>(nTime);
    // localtime_r fills the caller's structure instead of a shared static one, so threads do not
    // overwrite each other's result.
    return localtime_r(&t, pOut) != nullptr;
}

}  // namespace nox
