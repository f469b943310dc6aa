#ifndef PICREC_BENCH_QUOTAPLATFORM_H
#define PICREC_BENCH_QUOTAPLATFORM_H

#include <cstdint>
#include <mutex>

#include "base/NPlatform.h"

namespace picrec_bench {

// A small volume in front of the real one: it holds `nCapacity` bytes of
// the recording data written through WriteGather. A write that would not
// fit is refused whole (-1, as a full disk gives), free space is what is
// left, and a removed file gives its size back. Install with
// NPlatform::Install for one benchmark.
class QuotaPlatform : public nox::NPlatform {
public:
    explicit QuotaPlatform(int64_t nCapacity) : m_nCapacity(nCapacity) {}

    int64_t WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) override;
    int RemoveFile(const char* szPath) override;
    int RemoveFileW(const wchar_t* szPath) override;
    int64_t FreeSpace(const char* szPath) override;

    int64_t RefusedWrites();
    int64_t LeastFree();  // the least free space a write left

private:
    // After a removal that gave `r` of a file of `nSize` bytes (-1: unknown).
    void Freed(int r, int64_t nSize);

    const int64_t m_nCapacity;
    std::mutex m_mutex;
    int64_t m_nUsed = 0;      // guarded by m_mutex
    int64_t m_nRefused = 0;   // guarded by m_mutex
    int64_t m_nLeastFree = INT64_MAX;  // guarded by m_mutex
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_QUOTAPLATFORM_H
