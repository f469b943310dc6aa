#include "support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace picrec_test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "picrec-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Join(const std::string& relative) const { return m_path + "/" + relative; }

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof(buf))) m_previous = buf;
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) {
        // Nothing sensible to do in a destructor; the next test makes its own.
    }
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string LibraryPath(const std::string& native) {
    std::string s = native;
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

}  // namespace picrec_test
