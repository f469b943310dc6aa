#ifndef PICREC_DB_CATALOGUEFILES_H
#define PICREC_DB_CATALOGUEFILES_H

#include <cstdint>
#include <string>

namespace ZNT {

// How the upkeep names the files the catalogue rows point at. Rows keep
// folders as they were given (backslashes, '/' or both, with or without a
// trailing separator) and names in UTF-8; two rows name the same file when
// their folders are equal after NormalizedFolder and their names are equal.
// Stateless; any thread.

// `strFolder` with '/' turned into '\', runs of separators made one (a
// leading "\\" stays) and trailing separators dropped ("\" alone stays).
std::string NormalizedFolder(const std::string& strFolder);

// A 64-bit hash of the normalized folder and the name. Equal files give
// equal keys; two different files may share one (rarely): the upkeep
// uses keys only where a shared key errs on the safe side.
uint64_t FileKey(const std::string& strFolder, const std::string& strName);

// UPKEEP_TABLE_PICTURE for the extensions the library writes pictures
// with (.bmp .jpg .tiff), UPKEEP_TABLE_RECORD for .kvr and .kvq, else
// UPKEEP_TABLE_NONE. Case-sensitive, as the library writes them.
int MediaTableOfName(const std::string& strName);

// The path of `strName` in `strFolder` (UTF-8 texts) in the system code
// page, as the platform calls take it; false when it does not fit or
// convert. An empty name gives the folder itself.
bool SystemFilePath(const std::string& strFolder, const std::string& strName,
                    std::string* pOut);
// A text of the system code page in UTF-8; false when it does not convert.
bool SystemToUtf8(const std::string& strSystem, std::string* pOut);

}  // namespace ZNT

#endif  // PICREC_DB_CATALOGUEFILES_H
