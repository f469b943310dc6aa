#ifndef PICREC_IFILESAVE_H
#define PICREC_IFILESAVE_H

#include <cstdio>

#include "picrec_export.h"

namespace ZNT {

/// Storage of media files. Folder and name come as separate texts and are
/// joined with a backslash when the folder lacks one; missing folders are
/// created before writing. `nCodeFlag`: 0 the texts are UTF-8, 1 they are in
/// the system multibyte code page.
class PICREC_API IFileSave {
public:
    virtual ~IFileSave();

    /// Writes the picture as `szFolder`\`szName`.<ext by type: 0 bmp, 1 jpg,
    /// 2 tiff, other jpg>. 0 when every byte is in the file, else -1.
    virtual int SavePicture(int nType, const void* pData, int nLen, const char* szFolder,
                            const char* szName, int nCodeFlag) = 0;
    /// Removes `szFolder`\`szName`. 0 removed, -1 not.
    virtual int RemoveFile(const char* szFolder, const char* szName, int nCodeFlag) = 0;
    /// Opens `szFolder`\`szName` for binary writing (truncated when it exists).
    /// The caller owns the stream and closes it with fclose. Null on failure.
    virtual FILE* OpenFile(const char* szFolder, const char* szName, int nCodeFlag) = 0;
    /// Writes the full wide path of `szFolder`\`szName` into `szOut` (at most
    /// `nOutLen` bytes; empty when it does not fit) and clears `pBuf`.
    virtual void GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                             unsigned char* pBuf, int nBufLen, int nCodeFlag) = 0;
};

}  // namespace ZNT

#endif  // PICREC_IFILESAVE_H
