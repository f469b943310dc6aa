#ifndef PICREC_TESTS_TEMPDIR_H
#define PICREC_TESTS_TEMPDIR_H

#include <string>

namespace picrec_test {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Native path, without a trailing separator.
    const std::string& path() const { return m_path; }
    // `path()/relative`.
    std::string Join(const std::string& relative) const;

private:
    std::string m_path;
};

// Makes `dir` the process's current directory for one scope.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string m_previous;
};

// The library's form of a native path: '/' becomes '\'.
std::string LibraryPath(const std::string& native);

// Small file helpers for assertions.
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// How often this process has `path` open: the count of its descriptors on
// Linux; on Windows 1 when the file is open at all (it then refuses an
// exclusive open), else 0.
int OpenHandles(const std::string& path);

}  // namespace picrec_test

#endif  // PICREC_TESTS_TEMPDIR_H
