/*
 * Picks recording file names that neither a live claim nor a file on disk uses, and opens the
 * files through a storage object. Claim holds m_mutex for the whole search, asks IsTaken about
 * each candidate and keeps the winner's compare key until Release. The set of keys and the storage
 * pointer share that mutex, and a null pointer marks the object as closed.
 */
#include "record/CRecordFileNamer.h"

#include "base/NPlatform.h"
#include "file/CFileSave.h"
#include "file/FileNaming.h"

namespace ZNT {

// A null argument gets a CFileSave here, so a null m_pFileSave later can only mean that Close has
// run.
CRecordFileNamer::CRecordFileNamer(std::unique_ptr<IFileSave> pFileSave)
    : m_pFileSave(pFileSave ? std::move(pFileSave) : std::unique_ptr<IFileSave>(new CFileSave)) {}

CRecordFileNamer::~CRecordFileNamer() = default;

bool CRecordFileNamer::Claim(const char* szFolder, const char* szBase, const char* szExt,
                             char* szOut, int nOutCap) {
    if (!szFolder || !szBase || !szExt || !szOut || nOutCap <= 0) return false;
    // Held from the choice to the claim, so two choices at once in the same
    // second cannot pick the same name.
    nox::NLockGuard lock(&m_mutex);
    if (!m_pFileSave) return false;
    // With base "cam" and extension ".ts", a claimed cam.ts and an existing cam_1.ts both answer
    // kTaken, and cam_2.ts is claimed.
    const NameClaim claim =
        ClaimFreeName(szBase, szExt, szOut, nOutCap,
                      // Called by ClaimFreeName within this call, m_mutex held.
                      [this, szFolder](const char* szCandidate) NOX_REQUIRES(m_mutex) {
                          return IsTaken(szFolder, szCandidate) ? NameClaim::kTaken
                                                                : NameClaim::kClaimed;
                      });
    if (claim != NameClaim::kClaimed) return false;
    m_setClaimed.insert(nox::NPlatform::PathCompareKey(szOut));
    return true;
}

bool CRecordFileNamer::IsTaken(const char* szFolder, const char* szName) const {
    // Claims are looked up as well as the disk because a claimed name may have no file yet.
    if (m_setClaimed.count(nox::NPlatform::PathCompareKey(szName)) != 0) return true;
    // The path as the file storage opens it.
    char szFullPath[1024];
    if (CFileSave::BuildFilePath(szFolder, szName, "", szFullPath, sizeof(szFullPath)) < 0)
        return false;  // a path the file storage refuses: its creation fails
    return nox::NPlatform::Current().PathExists(szFullPath);
}

int CRecordFileNamer::CreateNewFile(const char* szFolder, const char* szName, FILE** ppOut) {
    if (!ppOut) return -2;
    *ppOut = nullptr;
    nox::NLockGuard lock(&m_mutex);
    // Only a test for being closed: the file is made by a static function of CFileSave, whichever
    // storage the constructor got.
    if (!m_pFileSave) return -2;
    return CFileSave::CreateNewFile(szFolder, szName, ppOut);
}

void CRecordFileNamer::Release(const char* szName) {
    if (!szName) return;
    nox::NLockGuard lock(&m_mutex);
    m_setClaimed.erase(nox::NPlatform::PathCompareKey(szName));
}

FILE* CRecordFileNamer::OpenFile(const char* szFolder, const char* szName) {
    nox::NLockGuard lock(&m_mutex);
    if (!m_pFileSave) return nullptr;
    return m_pFileSave->OpenFile(szFolder, szName, 0);
}

void CRecordFileNamer::GetWidePath(const char* szFolder, const char* szName, char* szOut,
                                   int nOutLen, unsigned char* pBuf, int nBufLen) {
    nox::NLockGuard lock(&m_mutex);
    if (!m_pFileSave) return;
    m_pFileSave->GetWidePath(szFolder, szName, szOut, nOutLen, pBuf, nBufLen, 0);
}

void CRecordFileNamer::Close() {
    // Declared outside the locked block, so the storage is destroyed after m_mutex is released and
    // its destructor holds up no other caller.
    std::unique_ptr<IFileSave> pFileSave;
    {
        nox::NLockGuard lock(&m_mutex);
        pFileSave = std::move(m_pFileSave);
    }
}

}  // namespace ZNT
