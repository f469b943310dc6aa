/*
 * Puts a configurable layer of faults over nox::NPlatform: setters store under m_mutex what should
 * go wrong, and each override checks that state before or after handing the call to the base
 * class. Opens on a faulty disk return the FILE* of a LimitedStream that m_lstStreams owns. Later
 * writes, flushes and closes recognise such a file through LimitedStream::Find rather than through
 * state kept here, so they take no m_mutex. The removals also feed the simulated free space, which
 * FreeSpace reports once it has been set.
 */
#include "support/FaultPlatform.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace picrec_test {

void FaultPlatform::FailMakeDirAt(const std::string& strNative) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strFailAt = strNative;
}

void FaultPlatform::RaceMakeDirAt(const std::string& strNative) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strRaceAt = strNative;
}

std::vector<std::string> FaultPlatform::Made() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstMade;
}

void FaultPlatform::ClearMade() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstMade.clear();
}

void FaultPlatform::FullDisk() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disk = Disk::kFull;
}

// The limit is handed to each stream as it is opened, so it is a budget per file, not one shared
// by the disk, and files that are already open keep the limit they started with.
void FaultPlatform::FillAfter(size_t nLimit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disk = Disk::kFilling;
    m_nLimit = nLimit;
}

LimitedStream& FaultPlatform::Stream(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index that was not opened yet makes at() throw std::out_of_range. The reference survives
    // later opens, because a growing vector moves the unique_ptrs and not the streams they own.
    return *m_lstStreams.at(i);
}

void FaultPlatform::NoLocalTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bNoLocalTime = true;
}

int FaultPlatform::MakeDirW(const wchar_t* szPath) {
    std::string native;
    NativePathW(szPath, &native);
    bool bFail = false;
    bool bRace = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before any fault is applied, so Made() lists attempts, including those that
        // return -1.
        m_lstMade.push_back(native);
        bFail = native == m_strFailAt;
        bRace = native == m_strRaceAt;
    }
    // If both faults name the same path, the plain failure wins and no folder is made.
    if (bFail) return -1;
    if (bRace) {
        // The folder is really made and its result dropped: the caller gets -1 for a folder that
        // exists, and has to look at the disk to tell this from a true failure.
        NPlatform::MakeDirW(szPath);
        return -1;
    }
    return NPlatform::MakeDirW(szPath);
}

// Appends to m_lstStreams, so the order in which opens get here is the index that Stream(i) uses.
// A null result sends the caller on to the real open.
FILE* FaultPlatform::FaultyStreamLocked() {
    switch (m_disk) {
        case Disk::kFull:
            // A file that takes nothing, and whose close then fails.
            m_lstStreams.emplace_back(new LimitedStream(0));
            return m_lstStreams.back()->file();
        case Disk::kFilling:
            m_lstStreams.emplace_back(new LimitedStream(m_nLimit));
            return m_lstStreams.back()->file();
        case Disk::kNormal:
            break;
    }
    return nullptr;
}

FILE* FaultPlatform::OpenWriteW(const wchar_t* szPath) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (FILE* pFile = FaultyStreamLocked()) return pFile;
    }
    return NPlatform::OpenWriteW(szPath);
}

int FaultPlatform::CreateNewW(const wchar_t* szPath, FILE** ppOut) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (FILE* pFile = FaultyStreamLocked()) {
            if (!ppOut) return -2;
            *ppOut = pFile;
            return 0;
        }
    }
    return NPlatform::CreateNewW(szPath, ppOut);
}

// Adds up the slices until one comes up short, then returns the partial count, or -1 if nothing at
// all was taken. With a limit of 10 and slices of 6 and 8 bytes, the stream takes 6 and then 4,
// and the call returns 10; a repeated call takes 0 and returns -1.
int64_t FaultPlatform::WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) {
    LimitedStream* p = LimitedStream::Find(pFile);
    if (!p) return NPlatform::WriteGather(pFile, pSlices, nCount);
    if (nCount < 0 || (nCount > 0 && !pSlices)) return -1;
    int64_t nDone = 0;
    for (int i = 0; i < nCount; ++i) {
        const size_t n = p->Write(pSlices[i].pData, pSlices[i].nLen);
        nDone += static_cast<int64_t>(n);
        if (n < pSlices[i].nLen) return nDone > 0 ? nDone : -1;
    }
    return nDone;
}

size_t FaultPlatform::WriteFile(FILE* pFile, const void* pData, size_t nBytes) {
    if (LimitedStream* p = LimitedStream::Find(pFile)) return p->Write(pData, nBytes);
    return NPlatform::WriteFile(pFile, pData, nBytes);
}

int FaultPlatform::FlushFile(FILE* pFile) {
    // Nothing of a LimitedStream waits in a buffer: what it took is in place.
    if (LimitedStream::Find(pFile)) return 0;
    return NPlatform::FlushFile(pFile);
}

int FaultPlatform::CloseFile(FILE* pFile) {
    if (LimitedStream* p = LimitedStream::Find(pFile)) return p->Close();
    return NPlatform::CloseFile(pFile);
}

bool FaultPlatform::LocalTime(int64_t nTime, struct tm* pOut) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bNoLocalTime) return false;
    }
    return NPlatform::LocalTime(nTime, pOut);
}

void FaultPlatform::FailRemoveEnding(const std::string& strEnding) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstRemoveFails.push_back(strEnding);
}

void FaultPlatform::SetFreeSpace(int64_t nBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFreeSpace = true;
    m_nFreeSpace = nBytes;
}

void FaultPlatform::OtherVolumeUnder(const std::string& strNative) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strOtherVolume = strNative;
}

// Locks m_mutex itself, which is not recursive, so a caller must not hold it. The match is on
// trailing characters: "b.jpg" refuses "/a/b.jpg" and "/a/bb.jpg" alike.
bool FaultPlatform::RemoveRefused(const std::string& strNative) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& strEnding : m_lstRemoveFails) {
        // The length test must come first: for a path shorter than the ending the subtraction
        // below would wrap, and compare would throw.
        if (strNative.size() >= strEnding.size() &&
            strNative.compare(strNative.size() - strEnding.size(), strEnding.size(), strEnding) ==
                0) {
            return true;
        }
    }
    return false;
}

void FaultPlatform::Freed(int64_t nBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFreeSpace += nBytes;
}

int FaultPlatform::RemoveFile(const char* szPath) {
    if (RemoveRefused(NativePath(szPath))) return -1;
    nox::NFileStat st;
    // The size has to be read before the removal, as afterwards there is no file to ask. If it
    // can't be read the removal still goes ahead and credits 0 bytes.
    const int64_t nSize = NPlatform::StatPath(szPath, &st) == 0 ? st.nSize : 0;
    const int r = NPlatform::RemoveFile(szPath);
    if (r == 0) Freed(nSize);
    return r;
}

int FaultPlatform::RemoveFileW(const wchar_t* szPath) {
    std::string strNative;  // UTF-8
    // A null or unconvertible path can't be matched against the endings, so it goes straight to
    // the base class and credits no space.
    if (!szPath || !NativePathW(szPath, &strNative)) return NPlatform::RemoveFileW(szPath);
    if (RemoveRefused(strNative)) return -1;
    std::error_code ec;
    const uintmax_t nSize = std::filesystem::file_size(std::filesystem::u8path(strNative), ec);
    const int r = NPlatform::RemoveFileW(szPath);
    if (r == 0 && !ec) Freed(static_cast<int64_t>(nSize));
    return r;
}

int FaultPlatform::StatPath(const char* szPath, nox::NFileStat* pOut) {
    const int r = NPlatform::StatPath(szPath, pOut);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The empty test matters, since an empty prefix would match every path. A failed stat is
    // passed on with pOut untouched.
    if (r == 0 && !m_strOtherVolume.empty() &&
        NativePath(szPath).compare(0, m_strOtherVolume.size(), m_strOtherVolume) == 0) {
        pOut->nVolume += 1;
    }
    return r;
}

int64_t FaultPlatform::FreeSpace(const char* szPath) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFreeSpace) return m_nFreeSpace;
    }
    return NPlatform::FreeSpace(szPath);
}

}  // namespace picrec_test
