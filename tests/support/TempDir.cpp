/*
 * Gives tests a folder of their own, a scoped current directory and small file helpers. TempDir
 * makes a randomly named folder, and Join builds the paths inside it that the helpers take. The
 * constructors throw when a folder cannot be made or entered, while the destructors ignore errors,
 * since they must not throw.
 */
#include "support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace picrec_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // Making the folder is the test that the name is free, so parallel test
    // processes never share one.
    static std::atomic<unsigned> s_counter{0};
    // The counter separates objects of one process made at the same clock tick; random_device
    // helps to separate processes.
    std::mt19937_64 random(static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()) ^ (s_counter++ * 0x9e3779b97f4a7c15ULL)
        ^ std::random_device{}());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "picrec-test-" << std::hex << (random() & 0xffffffffffULL);
        std::error_code ec;
        const fs::path candidate = base / name.str();
        // Returns false without an error when the name is already taken, so the loop simply draws
        // another.
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(m_path), ec);
}

std::string TempDir::Join(const std::string& relative) const {
#if defined(_WIN32)
    std::string native = relative;
    for (char& c : native) {
        if (c == '/') c = '\\';
    }
    return m_path + "\\" + native;
#else
    return m_path + "/" + relative;
#endif
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
    std::error_code ec;
    m_previous = fs::current_path(ec).string();
    fs::current_path(fs::u8path(dir), ec);
    if (ec) throw std::runtime_error("cannot change to folder: " + dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    // Nothing sensible to do on failure in a destructor; the next test
    // makes its own folder.
    std::error_code ec;
    // Empty when the previous folder could not be read, and then there is nothing to go back to.
    if (!m_previous.empty()) fs::current_path(m_previous, ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::u8path(path), ec);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

// A file that cannot be opened reads as an empty string, so check FileExists where the difference
// matters.
std::string ReadFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string LibraryPath(const std::string& native) {
    std::string s = native;
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    return s;
}

int OpenHandles(const std::string& path) {
#if defined(_WIN32)
    // Share mode 0 asks for exclusive use, which Windows refuses while another handle is open.
    // Success therefore means 0, and other errors, such as a missing file, count as 0 too.
    HANDLE h = CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return 0;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
#else
    std::error_code ec;
    // The links under /proc/self/fd name resolved paths, so the path must be resolved as well
    // before comparing. A file opened twice has two links and counts 2.
    const fs::path target = fs::canonical(path, ec);
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code e2;
        if (fs::read_symlink(entry.path(), e2) == target) ++n;
    }
    return n;
#endif
}

}  // namespace picrec_test
