#include "file/FileNaming.h"

#include <cstring>

#include "base/NStr.h"

namespace ZNT {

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
    nox::NStr::sprintf_x(szOut, nOutCap, "%04d%02d%02d%02d%02d%02d", nYear, nMonth, nDay, nHour,
                         nMinute, nSecond);
}

}  // namespace ZNT
