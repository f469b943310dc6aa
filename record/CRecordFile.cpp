/*
 * Writes gathered blocks to one stream and paces its syncs by elapsed time and new bytes. The
 * caller keeps the running byte total and passes it to SyncIfDue, which compares it with the total
 * at the last successful sync. Write tests neither the binding nor a refusal, so its caller must.
 */
#include "record/CRecordFile.h"

#include "base/NClock.h"

namespace ZNT {

CRecordFile::CRecordFile()
    : m_pFile(nullptr),
      m_arrSlices(),
      m_nLastSyncMs(0),
      m_nSyncedSize(0),
      m_bRefused(false),
      m_nRefusedAtStart(0) {}

CRecordFile::~CRecordFile() { Reset(); }

void CRecordFile::Bind(FILE* pFile) {
    m_pFile = pFile;
    m_nLastSyncMs = nox::NClock::Current().MonoMs();
}

bool CRecordFile::Finish() {
    if (!m_pFile) return true;
    nox::NPlatform& platform = nox::NPlatform::Current();
    const int nFlushed = platform.FlushFile(m_pFile);
    // Closes even after a failed flush, so the stream is released either way and both results
    // count.
    const int nClosed = platform.CloseFile(m_pFile);
    m_pFile = nullptr;
    return nFlushed == 0 && nClosed == 0;
}

void CRecordFile::Reset() {
    if (m_pFile) nox::NPlatform::Current().CloseFile(m_pFile);
    m_pFile = nullptr;
    m_nLastSyncMs = 0;
    m_nSyncedSize = 0;
    m_bRefused = false;
}

size_t CRecordFile::Write(const DataBlock* const* ppBlocks, size_t nCount) {
    for (size_t k = 0; k < nCount; ++k) {
        m_arrSlices[k].pData = ppBlocks[k]->buf;
        m_arrSlices[k].nLen = static_cast<size_t>(ppBlocks[k]->nLen);
    }
    const int64_t nTaken =
        nox::NPlatform::Current().WriteGather(m_pFile, m_arrSlices, static_cast<int>(nCount));
    // An error becomes 0 bytes taken, which the caller sees as a short write.
    return nTaken > 0 ? static_cast<size_t>(nTaken) : 0;
}

int CRecordFile::SyncIfDue(uint64_t nWritten, bool bIdle) {
    if (!m_pFile || m_bRefused || nWritten == m_nSyncedSize) return 0;
    const int64_t nNow = nox::NClock::Current().MonoMs();
    // With 3 MiB unsynced after 1500 ms, a busy writer returns here; at 2000 ms, or with 8 MiB
    // unsynced, it syncs.
    if (!bIdle && nNow - m_nLastSyncMs < kSyncEveryMs &&
        nWritten - m_nSyncedSize < kSyncEveryBytes)
        return 0;
    m_nLastSyncMs = nNow;
    if (nox::NPlatform::Current().FlushFile(m_pFile) != 0) return -1;
    m_nSyncedSize = nWritten;
    return 1;
}

bool CRecordFile::Refuse(uint32_t nStart) {
    if (m_bRefused) return false;
    m_bRefused = true;
    m_nRefusedAtStart = nStart;
    return true;
}

void CRecordFile::ResumeIfRestarted(uint32_t nStarts) {
    // The host chose the gap in the stream: the file takes data at its end.
    if (m_bRefused && nStarts != m_nRefusedAtStart) m_bRefused = false;
}

}  // namespace ZNT
