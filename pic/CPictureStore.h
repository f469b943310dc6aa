#ifndef PICREC_PIC_CPICTURESTORE_H
#define PICREC_PIC_CPICTURESTORE_H

#include <set>
#include <string>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "IFileSave.h"
#include "ISnapnookListen.h"
#include "base/NLock.h"
#include "pic/CaptureRequest.h"

namespace ZNT {

// Names, writes and catalogues the pictures of continuous requests.
//
// A name is chosen and claimed under m_mutexNames: when a file or a picture
// being stored has it, "_1", "_2", ... goes before the extension, so two
// pictures of one second never share a file. The claim creates the file,
// so that a process storing pictures in the same folder takes another name,
// and lasts in the process until the picture's row is in. The file is written first, then the row is added
// whatever the write did (docs/design.md, "Pictures").
//
// Any thread. m_mutexNames is never held while the file storage or the
// catalogue is called. Lock order: docs/design.md, "Threads and locks".
class CPictureStore {
public:
    // Stores the picture `ret` of `request`, captured at `timeCapture`
    // (seconds since 1970, UTC), in `szFolder`; fills `pCapInfo` (the
    // request's fields, name, folder, type, length, capture time). 0 when
    // written and catalogued; -1 for a failed or empty result, no free name,
    // a failed write or insert. Without `pFileSave` nothing is written nor
    // catalogued; without `pDBHandler` the file is written, not catalogued.
    int Store(const CaptureRequest& request, const char* szFolder, const CapRetInfo& ret,
              int64_t timeCapture, IFileSave* pFileSave, IDBHandler* pDBHandler,
              PicCaptureInfo* pCapInfo) NOX_EXCLUDES(m_mutexNames);

    // The extension of a picture of type `nType` in its catalogue row: ".bmp",
    // ".jpg", and ".tiff" for 2 and above (the file storage writes ".jpg" for
    // types above 2; kept for the catalogues that exist, docs/design.md,
    // "Type and extension").
    static const char* CatalogueExtension(int nType);

private:
    // Chooses the file name (without extension) of a picture of type `nType`
    // in `szFolder` from `szBaseName` and claims it (`*pClaim`), its file
    // made empty (unless the folder refuses the file). False when no name is
    // free.
    bool ClaimName(const char* szFolder, const char* szBaseName, int nType, char* szOut,
                   int nOutCap, std::string* pClaim) NOX_EXCLUDES(m_mutexNames);

    // The compare key of folder and name (CFileSave::JoinPath, without
    // extension) under which a picture being stored is kept.
    static std::string StoringKey(const char* szFolder, const char* szName);

    nox::NLock m_mutexNames;
    // StoringKey of each picture between its name's choice and its row.
    std::set<std::string> m_setStoringNames NOX_GUARDED_BY(m_mutexNames);
};

}  // namespace ZNT

#endif  // PICREC_PIC_CPICTURESTORE_H
