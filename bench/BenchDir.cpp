/*
 * Gives a benchmark its own temporary folder and a few file helpers that report problems by a
 * plain value or not at all instead of throwing. The constructor leaves the path empty on failure,
 * so callers check Ok() before they use the folder.
 */
#include "BenchDir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace picrec_bench {

BenchDir::BenchDir(const char* szTag) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string strPattern = (base / ("picrec-bench-" + std::string(szTag) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // null.
    std::vector<char> vecBuf(strPattern.begin(), strPattern.end());
    vecBuf.push_back('\0');
    if (mkdtemp(vecBuf.data())) m_strPath = vecBuf.data();
}

BenchDir::~BenchDir() {
    // An empty path means no folder was made, so there is nothing to remove.
    if (!m_strPath.empty()) RemoveAll(m_strPath);
}

std::string BenchDir::Folder(const std::string& strName) const {
    std::string strFolder = m_strPath + "/" + strName;
    std::error_code ec;
    std::filesystem::create_directories(strFolder, ec);
    return strFolder + "/";
}

std::string NativePath(const std::string& strLibraryPath) {
    std::string strOut = strLibraryPath;
    std::replace(strOut.begin(), strOut.end(), '\\', '/');
    return strOut;
}

unsigned long long FileBytes(const std::string& strNativePath) {
    std::error_code ec;
    const auto nSize = std::filesystem::file_size(strNativePath, ec);
    return ec ? 0 : static_cast<unsigned long long>(nSize);
}

void RemoveAll(const std::string& strNativePath) {
    std::error_code ec;
    std::filesystem::remove_all(strNativePath, ec);
}

}  // namespace picrec_bench
