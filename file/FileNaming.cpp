/*
 * Builds file names for media and finds one that is still free. BuildMediaBaseName joins two
 * cleaned titles, a stream word and a time; ClaimFreeName offers a base name with rising counters
 * to the caller's tryClaim, which alone decides whether a name is taken.
 */
#include "file/FileNaming.h"

#include <cstring>
#include <string>

#include "base/NStr.h"

namespace ZNT {

using nox::NStr;

void ReplaceUnsafeNameChars(char* szText) {
    for (char* p = szText; *p; ++p) {
        if (std::strchr("/:*?\"\\<>|", *p)) *p = '_';
    }
}

const char* StreamTypeWord(int nStreamType) {
    switch (nStreamType) {
        case 1: return "main";
        case 2: return "sub1";
        case 3: return "sub2";
        default: return "";
    }
}

void FormatFileTime(char* szOut, int nOutCap, int nYear, int nMonth, int nDay, int nHour,
                    int nMinute, int nSecond) {
    NStr::sprintf_x(szOut, nOutCap, "%04d%02d%02d%02d%02d%02d", nYear, nMonth, nDay, nHour,
                    nMinute, nSecond);
}

namespace {

// `szTitle` cut to `nCap` - 1 bytes and cleaned for a file name.
std::string NamePart(const char* szTitle, int nCap) {
    std::string strPart(szTitle ? szTitle : "");
    const size_t nMax = nCap > 1 ? static_cast<size_t>(nCap - 1) : 0;
    if (strPart.size() > nMax) strPart.resize(nMax);
    // For an empty title this points at the string's terminating zero, so the loop ends at once.
    ReplaceUnsafeNameChars(&strPart[0]);
    return strPart;
}

}  // namespace

void BuildMediaBaseName(char* szOut, int nOutCap, const char* szDevTitle,
                        const char* szChnlTitle, int nTitleCap, int nStreamType,
                        const FileTime& time) {
    char szTime[20] = {};
    FormatFileTime(szTime, sizeof(szTime), time.nYear, time.nMonth, time.nDay, time.nHour,
                   time.nMinute, time.nSecond);
    // An unknown stream type leaves its field empty but keeps both separators:
    // "dev_ch__20240305070809".
    NStr::sprintf_x(szOut, nOutCap, "%s_%s_%s_%s", NamePart(szDevTitle, nTitleCap).c_str(),
                    NamePart(szChnlTitle, nTitleCap).c_str(), StreamTypeWord(nStreamType),
                    szTime);
}

NameClaim ClaimFreeName(const char* szBase, const char* szExt, char* szOut, int nOutCap,
                        const std::function<NameClaim(const char*)>& tryClaim) {
    // Counter 0 is the plain name: "a" with ".jpg" gives "a.jpg", then "a_1.jpg", "a_2.jpg", up to
    // and including kMaxNameCounter.
    for (int nCounter = 0; nCounter <= kMaxNameCounter; ++nCounter) {
        if (nCounter == 0) {
            NStr::sprintf_x(szOut, nOutCap, "%s%s", szBase, szExt);
        } else {
            NStr::sprintf_x(szOut, nOutCap, "%s_%d%s", szBase, nCounter, szExt);
        }
        const NameClaim claim = tryClaim(szOut);
        // Any result but kTaken ends the search, with szOut holding the name it applies to.
        if (claim != NameClaim::kTaken) return claim;
    }
    return NameClaim::kTaken;
}

}  // namespace ZNT
