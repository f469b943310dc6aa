#include "support/FaultPlatform.h"

#include <cstdio>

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

void FaultPlatform::FillAfter(size_t nLimit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disk = Disk::kFilling;
    m_nLimit = nLimit;
}

LimitedStream& FaultPlatform::Stream(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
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
        m_lstMade.push_back(native);
        bFail = native == m_strFailAt;
        bRace = native == m_strRaceAt;
    }
    if (bFail) return -1;
    if (bRace) {
        NPlatform::MakeDirW(szPath);
        return -1;
    }
    return NPlatform::MakeDirW(szPath);
}

FILE* FaultPlatform::OpenWriteW(const wchar_t* szPath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_disk) {
        case Disk::kFull:
            return std::fopen("/dev/full", "wb");
        case Disk::kFilling:
            m_lstStreams.emplace_back(new LimitedStream(m_nLimit));
            return m_lstStreams.back()->file();
        case Disk::kNormal:
            break;
    }
    return NPlatform::OpenWriteW(szPath);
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

int FaultPlatform::RemoveFile(const char* szPath) {
    const std::string strNative = NativePath(szPath);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& strEnding : m_lstRemoveFails) {
            if (strNative.size() >= strEnding.size() &&
                strNative.compare(strNative.size() - strEnding.size(), strEnding.size(),
                                  strEnding) == 0) {
                return -1;
            }
        }
    }
    nox::NFileStat st;
    const int64_t nSize = NPlatform::StatPath(szPath, &st) == 0 ? st.nSize : 0;
    const int r = NPlatform::RemoveFile(szPath);
    if (r == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nFreeSpace += nSize;
    }
    return r;
}

int FaultPlatform::StatPath(const char* szPath, nox::NFileStat* pOut) {
    const int r = NPlatform::StatPath(szPath, pOut);
    std::lock_guard<std::mutex> lock(m_mutex);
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
