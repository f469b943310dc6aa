#ifndef PICREC_TESTS_FAULTPLATFORM_H
#define PICREC_TESTS_FAULTPLATFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/NPlatform.h"
#include "support/LimitedStream.h"

namespace picrec_test {

// The production platform with the faults a test asks for; each call not
// given a fault behaves as in production. Choose the faults before the code
// under test runs; the calls themselves may come from any thread. Install
// it with ScopedPlatform.
class FaultPlatform : public nox::NPlatform {
public:
    // Folders. Every MakeDirW is recorded (native form). At `strNative` it
    // gives -1: without making the folder (FailMakeDirAt), or after making
    // it, as when another thread was quicker (RaceMakeDirAt).
    void FailMakeDirAt(const std::string& strNative);
    void RaceMakeDirAt(const std::string& strNative);
    std::vector<std::string> Made();
    void ClearMade();

    // Files opened for writing (created new or truncated). FullDisk: every open lands on a full disk
    // (no write is taken, the close fails). FillAfter: each file takes
    // `nLimit` bytes, then refuses every write, like a disk that fills; the
    // file stays in memory, Stream(i) being the one opened i-th.
    void FullDisk();
    void FillAfter(size_t nLimit);
    LimitedStream& Stream(size_t i);

    // Local time cannot be determined.
    void NoLocalTime();

    // Removing a file (narrow or wide path) whose native path ends in
    // `strEnding` fails; the file stays.
    void FailRemoveEnding(const std::string& strEnding);
    // The volume reports `nBytes` free, plus every byte a successful
    // RemoveFile takes away afterwards.
    void SetFreeSpace(int64_t nBytes);
    // Paths under `strNative` (a native folder) report another volume.
    void OtherVolumeUnder(const std::string& strNative);

    int MakeDirW(const wchar_t* szPath) override;
    FILE* OpenWriteW(const wchar_t* szPath) override;
    // Under FullDisk or FillAfter the new file exists only in memory: the
    // path on disk is not claimed.
    int CreateNewW(const wchar_t* szPath, FILE** ppOut) override;
    // The writes, the flush and the close of a LimitedStream's file reach that object,
    // wherever the file came from; other files are the real file system's.
    int64_t WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) override;
    size_t WriteFile(FILE* pFile, const void* pData, size_t nBytes) override;
    int FlushFile(FILE* pFile) override;
    int CloseFile(FILE* pFile) override;
    bool LocalTime(int64_t nTime, struct tm* pOut) override;
    int RemoveFile(const char* szPath) override;
    int RemoveFileW(const wchar_t* szPath) override;
    int StatPath(const char* szPath, nox::NFileStat* pOut) override;
    int64_t FreeSpace(const char* szPath) override;

private:
    // The stream of a faulty disk, or null while the disk is normal.
    // m_mutex held.
    FILE* FaultyStreamLocked();
    bool RemoveRefused(const std::string& strNative);
    void Freed(int64_t nBytes);

    enum class Disk { kNormal, kFull, kFilling };

    std::mutex m_mutex;
    // guarded by m_mutex:
    std::string m_strFailAt;
    std::string m_strRaceAt;
    std::vector<std::string> m_lstMade;
    Disk m_disk = Disk::kNormal;
    size_t m_nLimit = 0;
    std::vector<std::unique_ptr<LimitedStream>> m_lstStreams;
    bool m_bNoLocalTime = false;
    std::vector<std::string> m_lstRemoveFails;
    bool m_bFreeSpace = false;
    int64_t m_nFreeSpace = 0;
    std::string m_strOtherVolume;
};

// Installs a platform (not owned) for one scope, then the production one.
class ScopedPlatform {
public:
    explicit ScopedPlatform(nox::NPlatform* pPlatform) { nox::NPlatform::Install(pPlatform); }
    ~ScopedPlatform() { nox::NPlatform::Install(nullptr); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_FAULTPLATFORM_H
