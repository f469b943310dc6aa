#ifndef PICREC_FILE_FOLDERCHAIN_H
#define PICREC_FILE_FOLDERCHAIN_H

#include <cstddef>
#include <string>

namespace ZNT {

// The walk that creates the folders of a path, level by level, for narrow
// and wide texts alike. The levels are the prefixes of the first `nLen`
// units of `szText` that end before a separator ('\' or '/'; position 0 does
// not count, so a leading separator is the root, never made), and with
// `bWholeText` the whole text last. A level for which `exists(level)` holds
// is skipped; else `make(level)` (0, or -1) creates it, and a -1 is taken
// back when the level exists afterwards (made by another thread meanwhile);
// -2 (the level exists but could not be made durable) ends the walk.
// 0, or -1 at the first level that cannot be made (the levels before it
// stay). Stateless; any thread.
template <class Ch, class Exists, class Make>
int MakeFolderChain(const Ch* szText, size_t nLen, bool bWholeText, Exists exists, Make make) {
    std::basic_string<Ch> strLevel;
    int nResult = 0;
    for (size_t i = 1; i <= nLen; ++i) {
        const bool bBeforeSeparator = i < nLen && (szText[i] == Ch('\\') || szText[i] == Ch('/'));
        if (!bBeforeSeparator && !(bWholeText && i == nLen)) continue;
        strLevel.assign(szText, i);
        if (exists(strLevel.c_str())) continue;
        nResult = make(strLevel.c_str());
        if (nResult < -1) return -1;
        if (nResult == -1) {
            if (exists(strLevel.c_str())) {
                nResult = 0;
                continue;
            }
            return -1;
        }
    }
    return nResult;
}

// The folder that holds `szLevel`: its text up to and with the last
// separator, or "" (the current directory) when it has none. A folder made
// by the walk above is durable once this one is synced.
template <class Ch>
std::basic_string<Ch> HoldingFolder(const Ch* szLevel) {
    std::basic_string<Ch> strLevel(szLevel);
    const size_t nSep = strLevel.find_last_of(std::basic_string<Ch>{Ch('\\'), Ch('/')});
    return nSep == std::basic_string<Ch>::npos ? std::basic_string<Ch>() : strLevel.substr(0, nSep + 1);
}

}  // namespace ZNT

#endif  // PICREC_FILE_FOLDERCHAIN_H
