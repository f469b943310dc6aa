/*
 * Keeps count of the bytes used on a pretend volume and passes the real work on to NPlatform.
 * WriteGather reserves its bytes before writing and returns what was not written; the two removals
 * read a file's size first and credit it after success. The count and its statistics share one
 * mutex, which is not held during file operations.
 */
#include "QuotaPlatform.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace picrec_bench {

namespace {

// Gives -1 when the size cannot be read, which Freed ignores.
int64_t SizeOf(const std::string& strNative) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(std::filesystem::u8path(strNative), ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

}  // namespace

int64_t QuotaPlatform::WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) {
    int64_t nBytes = 0;
    for (int i = 0; i < nCount && pSlices; ++i) nBytes += static_cast<int64_t>(pSlices[i].nLen);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An exact fit is accepted: with 900 of 1000 bytes used, 100 more go through and 101 are
        // refused.
        if (m_nUsed + nBytes > m_nCapacity) {
            ++m_nRefused;
            return -1;
        }
        // Taken before the write: two writers never share the last bytes.
        m_nUsed += nBytes;
        // Measured with the reservation in place, so writes still under way count as used.
        m_nLeastFree = std::min(m_nLeastFree, m_nCapacity - m_nUsed);
    }
    const int64_t nDone = NPlatform::WriteGather(pFile, pSlices, nCount);
    std::lock_guard<std::mutex> lock(m_mutex);
    // If 60 of 100 bytes were written, 40 go back; after a failure all 100 do.
    m_nUsed -= nBytes - std::max<int64_t>(0, nDone);
    return nDone;
}

void QuotaPlatform::Freed(int r, int64_t nSize) {
    if (r != 0 || nSize <= 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Held at zero, as a removed file may contain bytes that were not counted here.
    m_nUsed = std::max<int64_t>(0, m_nUsed - nSize);
}

int QuotaPlatform::RemoveFile(const char* szPath) {
    // The size has to be read before the removal, when the file still exists.
    const int64_t nSize = szPath ? SizeOf(szPath) : -1;
    const int r = NPlatform::RemoveFile(szPath);
    Freed(r, nSize);
    return r;
}

int QuotaPlatform::RemoveFileW(const wchar_t* szPath) {
    std::string strNative;
    const int64_t nSize = szPath && NativePathW(szPath, &strNative) ? SizeOf(strNative) : -1;
    const int r = NPlatform::RemoveFileW(szPath);
    Freed(r, nSize);
    return r;
}

int64_t QuotaPlatform::FreeSpace(const char* /*szPath*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCapacity - m_nUsed;
}

int64_t QuotaPlatform::RefusedWrites() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nRefused;
}

int64_t QuotaPlatform::LeastFree() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLeastFree;
}

}  // namespace picrec_bench
