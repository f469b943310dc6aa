#ifndef PICREC_FILE_CFILESAVE_H
#define PICREC_FILE_CFILESAVE_H

#include <cstdio>
#include <string>

#include "IFileSave.h"

namespace ZNT {

// The file storage of stored media. Holds no state: any thread may call any
// operation, no lock is taken. Every file-system access goes through
// nox::NPlatform::Current(); texts keep their backslashes until that call.
class CFileSave : public IFileSave {
public:
    CFileSave() = default;
    ~CFileSave() override = default;

    int SavePicture(int nType, const void* pData, int nLen, const char* szFolder,
                    const char* szName, int nCodeFlag) override;
    // -1 also for an empty name or a folder's: a folder is never removed
    // through here.
    int RemoveFile(const char* szFolder, const char* szName, int nCodeFlag) override;
    FILE* OpenFile(const char* szFolder, const char* szName, int nCodeFlag) override;
    // `szOut` receives the path in the callers' character set (UTF-8 for
    // flag 0, the system code page for flag 1), never more than `nOutLen`
    // bytes with its zero; a path that does not fit leaves it empty.
    void GetWidePath(const char* szFolder, const char* szName, char* szOut, int nOutLen,
                     unsigned char* pBuf, int nBufLen, int nCodeFlag) override;

    // The extension SavePicture gives a picture of type `nType`, without
    // the dot: 0 "bmp", 2 "tiff", any other "jpg".
    static const char* ExtensionForType(int nType);

    // Flag 1 gives the system code page (4); every other flag UTF-8 (1).
    static int GetCodePage(int nCodeFlag);

    // The path of `strName` in `strFolder` as every operation here opens
    // it: the folder, a backslash when it does not end in one, the name; an
    // empty folder gives the name alone (the current directory, never the
    // file-system root).
    static std::string JoinPath(const std::string& strFolder, const std::string& strName);

    // JoinPath of `szFolder` and `szName` (+ "." `szExt`
    // when `szExt` is not empty) into `szOut` (zeroed over `nOutCap` bytes).
    // -1 for a null argument, a folder not shorter than `nOutCap`, a folder
    // of 512 bytes or more, or of 511 without a trailing backslash.
    static int BuildFilePath(const char* szFolder, const char* szName, const char* szExt,
                             char* szOut, int nOutCap);

    // Creates `szFolder`\`szName` (UTF-8 texts) for binary writing only when
    // nothing has that path yet, after making missing folders; the one step
    // that claims a new file's name on the file system, also against other
    // processes. 0 with `*ppOut` the open, empty file (the caller's); -1 when
    // the path exists; -2 when the path cannot be built or converted, a
    // folder cannot be made, the file cannot be created or its name not made
    // durable (its folder synced; the file is then removed again).
    static int CreateNewFile(const char* szFolder, const char* szName, FILE** ppOut);

    // Creates every missing level of the first `nLen` bytes of `szFolder`
    // (each text before a backslash or '/', then the whole text), in order.
    // 0 when the folder exists afterwards; -1 when a level cannot be made
    // (the levels before it stay), the folder holding a level made cannot be
    // synced, or the text does not convert. A leading
    // separator starts an absolute path: the root is not created. An empty
    // folder is the current directory and gives 0.
    static int MakeDirPathW(const char* szFolder, int nLen, int nCodeFlag);

private:
    // Opens `szFullPathWide` for writing (created or truncated), then syncs
    // `szFolder`, which holds it; null when either fails (the file closed).
    static FILE* OpenDurably(const char* szFolder, const wchar_t* szFullPathWide, int nCodeFlag);
    // `szPath` (in the flag's character set) as a wide path; false when it
    // does not convert or fit in `nCap` wide units.
    static bool ToWide(const char* szPath, int nLen, int nCodeFlag, wchar_t* szOut, int nCap);
};

}  // namespace ZNT

#endif  // PICREC_FILE_CFILESAVE_H
