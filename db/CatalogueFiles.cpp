/*
 * Turns folder and file names into forms that can be compared, hashed or handed to the platform.
 * The comparison path runs from NormalizedFolder through FolderKey and NameKey to FileKey, so a
 * change to the normalising changes every key built on it. Separately, SystemFilePath and
 * SystemToUtf8 go through Convert, which writes its output only on success.
 */
#include "db/CatalogueFiles.h"

#include <memory>

#include "ICatalogueUpkeep.h"
#include "base/NCharsetConv.h"
#include "base/NPlatform.h"
#include "file/CFileSave.h"

namespace ZNT {

using nox::NCharsetConv;

namespace {

const int kPathCap = 1024;

bool EndsWith(const std::string& strText, const char* szEnd) {
    const std::string strEnd(szEnd);
    // Strictly longer, so a bare ".jpg" with nothing before the extension does not count as a
    // picture.
    return strText.size() > strEnd.size() &&
           strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

bool Convert(int nFrom, int nTo, const std::string& strIn, std::string* pOut) {
    // Empty text succeeds without a converter and clears the output, so no earlier content is left
    // in it.
    if (strIn.empty()) {
        pOut->clear();
        return true;
    }
    // Room for four output bytes per input byte and a terminator: 10 bytes in give a buffer of 41.
    const int nCap = static_cast<int>(strIn.size()) * 4 + 1;
    std::unique_ptr<char[]> pBuf(new char[nCap]());
    NCharsetConv conv(nFrom, nTo);
    if (conv.Conv(strIn.data(), static_cast<int>(strIn.size()), pBuf.get(), nCap) < 0) return false;
    *pOut = pBuf.get();
    return true;
}

}  // namespace

std::string NormalizedFolder(const std::string& strFolder) {
    std::string strOut;
    strOut.reserve(strFolder.size());
    // "//srv/a//b/" becomes "\\srv\a\b": the second separator stays because i is 1, the doubled
    // one after "a" is skipped, and the last is popped below.
    for (size_t i = 0; i < strFolder.size(); ++i) {
        const char c = strFolder[i] == '/' ? '\\' : strFolder[i];
        // A network path keeps its two leading separators.
        if (c == '\\' && !strOut.empty() && strOut.back() == '\\' && i != 1) continue;
        strOut.push_back(c);
    }
    while (strOut.size() > 1 && strOut.back() == '\\') strOut.pop_back();
    return strOut;
}

std::string FolderKey(const std::string& strFolder) {
    return nox::NPlatform::PathCompareKey(NormalizedFolder(strFolder));
}

std::string NameKey(const std::string& strName) { return nox::NPlatform::PathCompareKey(strName); }

uint64_t FileKey(const std::string& strFolder, const std::string& strName) {
    // The 64-bit FNV-1a hash: xor a byte, then multiply, with unsigned wraparound intended.
    uint64_t nHash = 14695981039346656037ull;
    auto mix = [&nHash](const std::string& strText) {
        // Unsigned, because a signed char above 127 would be sign-extended and flip the upper bits
        // of the hash too.
        for (unsigned char c : strText) {
            nHash ^= c;
            nHash *= 1099511628211ull;
        }
    };
    mix(FolderKey(strFolder));
    nHash ^= 0xff;  // no byte of a text: folder "a" + name "bc" differs from "ab" + "c"
    nHash *= 1099511628211ull;
    mix(NameKey(strName));
    return nHash;
}

int MediaTableOfName(const std::string& strName) {
    if (EndsWith(strName, ".jpg") || EndsWith(strName, ".bmp") || EndsWith(strName, ".tiff"))
        return UPKEEP_TABLE_PICTURE;
    if (EndsWith(strName, ".kvr") || EndsWith(strName, ".kvq")) return UPKEEP_TABLE_RECORD;
    return UPKEEP_TABLE_NONE;
}

bool IsUpkeepMediaFile(const std::string& strFolder, const std::string& strName) {
    if (strName.empty() || strName == "." || strName == ".." ||
        strName.find_first_of("\\/") != std::string::npos ||
        MediaTableOfName(strName) == UPKEEP_TABLE_NONE) {
        return false;
    }
    // No step up: the library's folders are the host's, taken as given.
    const std::string strPadded = "\\" + NormalizedFolder(strFolder) + "\\";
    // The added separators let one search find ".." as a whole step at either end too: ".."
    // becomes "\..\" and matches, while "a..b" does not.
    return strPadded.find("\\..\\") == std::string::npos;
}

bool SystemFilePath(const std::string& strFolder, const std::string& strName,
                    std::string* pOut) {
    std::unique_ptr<char[]> pPath(new char[kPathCap]());
    if (strName.empty()) {
        // The same limit as for a joined path: at most 1023 bytes, leaving room for a terminator.
        if (strFolder.size() >= static_cast<size_t>(kPathCap)) return false;
        return Convert(NCharsetConv::CP_UTF8, NCharsetConv::CP_SYSTEM, strFolder, pOut);
    }
    // Joined in UTF-8 first, then converted as a whole, so the limit of kPathCap applies to the
    // UTF-8 form.
    if (CFileSave::BuildFilePath(strFolder.c_str(), strName.c_str(), "", pPath.get(), kPathCap) <
        0) {
        return false;
    }
    return Convert(NCharsetConv::CP_UTF8, NCharsetConv::CP_SYSTEM, pPath.get(), pOut);
}

bool SystemToUtf8(const std::string& strSystem, std::string* pOut) {
    return Convert(NCharsetConv::CP_SYSTEM, NCharsetConv::CP_UTF8, strSystem, pOut);
}

}  // namespace ZNT
