#ifndef PICREC_RECORD_CRECORDFILE_H
#define PICREC_RECORD_CRECORDFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/NPlatform.h"
#include "record/CBlockPool.h"

namespace ZNT {

// The file one recording writes, as its writer sees it: the stream, the pace
// of its syncs and whether it refuses writes. Owned by a CRecordSession and
// used by one thread at a time, its writer's or, while no writer runs, its
// owner's; it takes no lock. The binding changes only while no writer runs,
// so IsBound may then be read from another thread. The sync pace is
// measured on the process clock (NClock::Current()).
class CRecordFile {
public:
    // A running recording's file is synced once this long has passed or
    // this many bytes were written since its last sync, whichever comes
    // first, and when its writer goes idle with bytes not yet synced: what
    // a power cut can cost of it is bounded by these.
    static constexpr int64_t kSyncEveryMs = 2000;
    static constexpr uint64_t kSyncEveryBytes = 8u << 20;
    // Most blocks of one write: one system gather call takes them.
    static constexpr size_t kMaxBlocks = 1024;

    CRecordFile();
    // Closes a bound file, unchecked.
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Owns `pFile` from here on; the sync pace counts from now. Only on a
    // file not bound (new, or after Reset).
    void Bind(FILE* pFile);
    bool IsBound() const { return m_pFile != nullptr; }
    // Syncs and closes the file: false when either failed. The bytes before
    // a refused write are synced too; a refusal stays until Reset.
    bool Finish();
    // Closes a bound file unchecked and forgets the pace and a refusal: for
    // a new file.
    void Reset();

    // Hands the `nCount` blocks (1 to kMaxBlocks) to the file in one gather
    // write; the bytes it took, fewer than the blocks hold when it refused
    // the rest.
    size_t Write(const DataBlock* const* ppBlocks, size_t nCount);
    // Syncs when `nWritten`, all the file took so far, goes beyond the last
    // sync and a sync is due: kSyncEveryMs or kSyncEveryBytes since the last
    // one, or at once when `bIdle` (the writer is about to wait). 1 synced,
    // 0 nothing due (also while unbound or refusing), -1 the sync failed,
    // which is the file's write failure.
    int SyncIfDue(uint64_t nWritten, bool bIdle);
    // The bytes at the file's start the last sync covered.
    uint64_t SyncedSize() const { return m_nSyncedSize; }

    // After a short write or a failed sync nothing more goes into the file,
    // as a later write that succeeded would leave a hole in the stream, until
    // the recording is started again: `nStart` is the recording's start
    // count now, ResumeIfRestarted gets the count at a later pass. Refuse is
    // false when the file refused already.
    bool Refuse(uint32_t nStart);
    void ResumeIfRestarted(uint32_t nStarts);
    bool Refuses() const { return m_bRefused; }

private:
    FILE* m_pFile;
    nox::NIoSlice m_arrSlices[kMaxBlocks];  // the write in progress
    int64_t m_nLastSyncMs;   // monotonic, of the last sync (or the binding)
    uint64_t m_nSyncedSize;  // nWritten at the last sync
    bool m_bRefused;
    uint32_t m_nRefusedAtStart;  // the start count when it refused
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDFILE_H
