#ifndef PICREC_RECORD_CRECORDFILENAMER_H
#define PICREC_RECORD_CRECORDFILENAMER_H

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "IFileSave.h"
#include "base/NLock.h"

namespace ZNT {

// The file names of a record component's recordings, and the file storage
// their files are opened through.
//
// A name is claimed from its choice until Release. The component releases
// it when the recording's record leaves its catalogue (at the stop, or when
// the recording could not be made), so the name of a live recording is not
// chosen again in any folder: the stop's catalogue updates find a
// recording's rows by its file name. A name whose file exists in the chosen
// folder is never chosen either. Names are compared as the platform's file
// names are (NPlatform::PathCompareKey). Across processes the file decides:
// CreateNewFile makes it only when no file has its path, and a caller that
// loses to another process claims the next name. Any thread; one lock,
// m_mutex (docs/design.md, "Threads and locks").
class CRecordFileNamer {
public:
    // `pFileSave` (owned; null: the library's CFileSave) opens the files.
    explicit CRecordFileNamer(std::unique_ptr<IFileSave> pFileSave = nullptr);
    ~CRecordFileNamer();
    CRecordFileNamer(const CRecordFileNamer&) = delete;
    CRecordFileNamer& operator=(const CRecordFileNamer&) = delete;

    // Chooses and claims the first free name of `szBase` + `szExt`, then
    // `szBase` + "_1" + `szExt`, "_2", ... for a file in `szFolder`, into
    // `szOut` (cut to `nOutCap`). False, and nothing claimed, for a null
    // argument, when every name is taken, or after Close.
    bool Claim(const char* szFolder, const char* szBase, const char* szExt, char* szOut,
               int nOutCap);
    // Creates the file of a claimed name, `szFolder`\`szName` (UTF-8 texts),
    // new and empty, into `*ppOut` (the caller's). As
    // CFileSave::CreateNewFile: 0; -1 when a file has that path already (made
    // by another process since the claim); -2 when it cannot be made, also
    // after Close.
    int CreateNewFile(const char* szFolder, const char* szName, FILE** ppOut);
    // Ends the claim of `szName`; nothing for a name not claimed.
    void Release(const char* szName);

    // Opens `szFolder`\`szName` through the storage (UTF-8 texts), created
    // or truncated. The caller owns the stream. Null on failure or after
    // Close.
    FILE* OpenFile(const char* szFolder, const char* szName);
    // The storage's GetWidePath (UTF-8 texts); leaves `szOut` as it is
    // after Close.
    void GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                     unsigned char* pBuf, int nBufLen);

    // Deletes the storage: Claim and OpenFile fail from here on. Claims
    // made before stay until released.
    void Close();

private:
    // A name is taken when its file exists in `szFolder` or it is claimed.
    bool IsTaken(const char* szFolder, const char* szName) const NOX_REQUIRES(m_mutex);

    nox::NLock m_mutex;
    std::unique_ptr<IFileSave> m_pFileSave NOX_GUARDED_BY(m_mutex);  // null once closed
    // compare keys of the names chosen and not yet released
    std::set<std::string> m_setClaimed NOX_GUARDED_BY(m_mutex);
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CRECORDFILENAMER_H
