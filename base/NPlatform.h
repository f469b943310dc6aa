#ifndef NOX_NPLATFORM_H
#define NOX_NPLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace nox {

// One piece of a gather write: `nLen` bytes at `pData`.
struct NIoSlice {
    const void* pData;
    size_t nLen;
};

// What StatPath tells of a path.
struct NFileStat {
    bool bIsFile = false;   // a regular file (else a folder or another kind)
    int64_t nSize = 0;      // bytes of a regular file
    int64_t nModified = 0;  // last change, seconds since 1970-01-01 UTC
    uint64_t nVolume = 0;   // the volume holding it: equal for paths on one volume
    uint64_t nFileId = 0;   // the file on its volume: two paths with equal nVolume and
                            // nFileId name one file (links, other spellings); 0 when unknown
};

// One entry of a folder listing.
struct NFolderEntry {
    std::string strName;  // in the system code page
    NFileStat stat;
};

// Everything the library asks of the operating system and its runtime. Texts
// keep the library's backslash convention; each call turns backslashes into
// the native separator at the last moment (NativePath). One production
// instance; tests may install their own to inject faults.
class NPlatform {
public:
    virtual ~NPlatform() = default;

    // The process's current directory in the system code page, zero-
    // terminated; returns its length, or 0 when it does not fit or fails.
    virtual int GetCurrentDir(char* szOut, int nCap);
    // Does the path exist (file or folder)?
    virtual bool PathExists(const char* szPath);
    virtual bool PathExistsW(const wchar_t* szPath);
    // Makes one folder; 0, or -1 (also when it exists already).
    virtual int MakeDir(const char* szPath);
    virtual int MakeDirW(const wchar_t* szPath);
    // Opens a file for binary writing, created or truncated; null on failure.
    virtual FILE* OpenWriteW(const wchar_t* szPath);
    // Creates the file for binary writing only when nothing is at the path
    // yet, in one step of the file system, so that of two processes naming
    // one file only one gets it. 0 with `*ppOut` the open, empty file; -1
    // when the path exists already (`*ppOut` null); -2 when the file cannot
    // be made otherwise (no folder, no permission, bad arguments).
    virtual int CreateNewW(const wchar_t* szPath, FILE** ppOut);
    // Writes the `nCount` slices to `pFile` in order, as one stretch of the
    // file, after anything the stream holds buffered. The bytes go to the
    // file in as few system calls as it takes, not through the stream's
    // buffer, so a caller that writes a file this way writes it only this
    // way. Returns the bytes the file took: fewer than asked when it refused
    // the rest (full disk, error); -1 when it took none and failed; 0 for no
    // slices. Bad arguments (null stream, negative count, null slices): -1.
    virtual int64_t WriteGather(FILE* pFile, const NIoSlice* pSlices, int nCount);
    // Writes to a file from OpenWriteW; the number of bytes written, short
    // when the file takes no more (as fwrite).
    virtual size_t WriteFile(FILE* pFile, const void* pData, size_t nBytes);
    // Closes a file from OpenWriteW; 0, or -1 when bytes still buffered did
    // not reach it.
    virtual int CloseFile(FILE* pFile);
    // Removes a file (path in the system code page, or wide); 0, or -1 (also
    // for a folder, which is never removed).
    virtual int RemoveFile(const char* szPath);
    virtual int RemoveFileW(const wchar_t* szPath);
    // Moves a file (paths in the system code page) to a new name on the same
    // volume; 0, or -1 when it cannot (another volume, no such file, a
    // folder, or `szTo` exists already: nothing is ever overwritten).
    virtual int RenameFile(const char* szFrom, const char* szTo);
    // Puts the file `szFrom` in the place of `szTo` in one step (on the same
    // volume): `szTo` names either its old file or the new one, never
    // neither. 0, or -1 (`szFrom` no file, another volume, `szTo` a folder).
    virtual int MoveFileOver(const char* szFrom, const char* szTo);
    // Pushes what the stream buffers to the file and the file to stable
    // storage (fflush, then fsync); 0, or -1 when either fails.
    virtual int FlushFile(FILE* pFile);
    // Makes the entries of a folder (the names made, removed or renamed in
    // it) durable, so that a name that was just created survives a power cut
    // as its synced bytes do: fsync of the folder here, a flush of the
    // folder's handle on Windows. An empty path is the current directory.
    // 0, also where the file system has no way to sync a folder; -1 when the
    // folder cannot be opened or the sync fails.
    virtual int SyncFolder(const char* szPath);
    virtual int SyncFolderW(const wchar_t* szPath);
    // Reads up to `nLen` bytes at `nOffset` of a file; the bytes read (0 at
    // its end), or -1 when it cannot be opened or read.
    virtual int64_t ReadFileAt(const char* szPath, int64_t nOffset, void* pBuf, size_t nLen);
    // A text that names this run of the machine, equal for every process
    // until it restarts (the boot id here, the boot time on Windows); "" when
    // it cannot be told.
    virtual std::string BootId();
    // The durable record's files (a path in the system code page).
    // OpenAppend opens a file for binary appending, created when missing and
    // emptied first with `bTruncate`; null on failure. ReadWholeFile reads
    // a file's bytes into `*pOut`: 0; -1 when nothing is at the path; -2 when
    // it cannot be read (or `pOut` is null).
    virtual FILE* OpenAppend(const char* szPath, bool bTruncate);
    virtual int ReadWholeFile(const char* szPath, std::string* pOut);

    // This process's id.
    virtual int64_t ProcessId();
    // A value that tells one run of process `nPid` from a later process that
    // reuses its id (its start time), or -1 when no process has that id.
    virtual int64_t ProcessStartTime(int64_t nPid);
    // 0 with `*pOut` filled; -1 when nothing is at the path; -2 when it
    // cannot be told (no permission, an I/O error) or `pOut` is null.
    virtual int StatPath(const char* szPath, NFileStat* pOut);
    // The entries of a folder ("." and ".." left out) into `*pOut` (cleared
    // first), in no particular order; an entry that vanishes while listed is
    // left out. 0, or -1 when the folder cannot be read.
    virtual int ListFolder(const char* szFolder, std::vector<NFolderEntry>* pOut);
    // Bytes the process may still write on the volume holding `szPath`;
    // -1 when it cannot be told.
    virtual int64_t FreeSpace(const char* szPath);
    // Current time in seconds since 1970-01-01 UTC (from NClock).
    virtual int64_t TimeSeconds();
    // Local broken-down time of `nTime`; false when it cannot be determined.
    virtual bool LocalTime(int64_t nTime, struct tm* pOut);

    static NPlatform& Current();
    // Installs `p` (not owned); null restores the production instance.
    static void Install(NPlatform* p);

    // The native form of a library path: backslashes become '/'.
    static std::string NativePath(const char* szPath);
    // A wide path as native bytes (UTF-8), backslashes turned into '/';
    // false when it does not convert.
    static bool NativePathW(const wchar_t* szPath, std::string* pOut);
    // The form of a UTF-8 path or file name under which two spellings that
    // the file system takes for one name compare equal: '/' becomes '\',
    // and where file names are case-insensitive (Windows) letters are
    // folded to one case. Runs of separators and trailing ones are the
    // caller's to normalise. For comparing only: never a path to open.
    static std::string PathCompareKey(const std::string& strUtf8);
};

}  // namespace nox

#endif  // NOX_NPLATFORM_H
