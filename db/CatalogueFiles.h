#ifndef PICREC_DB_CATALOGUEFILES_H
#define PICREC_DB_CATALOGUEFILES_H

#include <cstdint>
#include <string>

namespace ZNT {

// How the upkeep names the files the catalogue rows point at. Rows keep
// folders as they were given (backslashes, '/' or both, with or without a
// trailing separator) and names in UTF-8; two rows name the same file when
// their FolderKey and their names' NameKey are equal. Spellings the texts
// cannot tell apart (a link) are caught by the files' identity (StatPath's
// nVolume and nFileId) where the upkeep has the file at hand.
// Stateless; any thread.

// `strFolder` with '/' turned into '\', runs of separators made one (a
// leading "\\" stays) and trailing separators dropped ("\" alone stays).
std::string NormalizedFolder(const std::string& strFolder);

// The folder as compared: NormalizedFolder under NPlatform::PathCompareKey
// (letters of one case where the file system folds them).
std::string FolderKey(const std::string& strFolder);
// A file name as compared (see FolderKey).
std::string NameKey(const std::string& strName);

// A 64-bit hash of FolderKey and NameKey. Equal files give
// equal keys; two different files may share one (rarely): the upkeep
// uses keys only where a shared key errs on the safe side.
uint64_t FileKey(const std::string& strFolder, const std::string& strName);

// UPKEEP_TABLE_PICTURE for the extensions the library writes pictures
// with (.bmp .jpg .tiff), UPKEEP_TABLE_RECORD for .kvr and .kvq, else
// UPKEEP_TABLE_NONE. Case-sensitive, as the library writes them.
int MediaTableOfName(const std::string& strName);

// May recovery or the upkeep catalogue, prune or remove this file? Only a
// plain name (no separator, not "." or "..") with a media extension
// (MediaTableOfName), in a folder without a ".." step: the library writes
// nothing else, so anything else a row or note names is not its to touch.
bool IsUpkeepMediaFile(const std::string& strFolder, const std::string& strName);

// The path of `strName` in `strFolder` (UTF-8 texts) in the system code
// page, as the platform calls take it; false when it does not fit or
// convert. An empty name gives the folder itself.
bool SystemFilePath(const std::string& strFolder, const std::string& strName,
                    std::string* pOut);
// A text of the system code page in UTF-8; false when it does not convert.
bool SystemToUtf8(const std::string& strSystem, std::string* pOut);

}  // namespace ZNT

#endif  // PICREC_DB_CATALOGUEFILES_H
