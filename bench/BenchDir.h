#ifndef PICREC_BENCH_BENCHDIR_H
#define PICREC_BENCH_BENCHDIR_H

#include <string>

namespace picrec_bench {

// A fresh folder under the system's temporary folder ($TMPDIR when set),
// removed with everything in it when the object goes. The
// benchmarks' catalogues and media files live there, on disk.
class BenchDir {
public:
    explicit BenchDir(const char* szTag);
    ~BenchDir();
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    // False when the folder could not be made.
    bool Ok() const { return !m_strPath.empty(); }
    // Native path, without a trailing separator.
    const std::string& Path() const { return m_strPath; }
    // `Path()/strName/`, created when missing: a folder text as the library
    // takes it (ending in a separator).
    std::string Folder(const std::string& strName) const;

private:
    std::string m_strPath;
};

// The library's form of a path ("\" separators) as a native one.
std::string NativePath(const std::string& strLibraryPath);

// Size of a file in bytes; 0 when it is missing.
unsigned long long FileBytes(const std::string& strNativePath);

// Removes a file or a folder with everything in it; no error when missing.
void RemoveAll(const std::string& strNativePath);

}  // namespace picrec_bench

#endif  // PICREC_BENCH_BENCHDIR_H
