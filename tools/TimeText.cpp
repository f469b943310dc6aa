#include "TimeText.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace picrec_tools {

namespace {

bool AllDigits(const std::string& s, size_t nFrom, size_t nCount) {
    if (nFrom + nCount > s.size()) return false;
    for (size_t i = nFrom; i < nFrom + nCount; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

int Field(const std::string& s, size_t nFrom, size_t nCount) {
    return std::atoi(s.substr(nFrom, nCount).c_str());
}

}  // namespace

bool ParseTimeText(const std::string& strText, int64_t* pnSeconds, std::string* pError) {
    const std::string strHint = "expected epoch seconds or local time \"YYYY-MM-DD HH:MM:SS\"";
    if (!strText.empty() && AllDigits(strText, 0, strText.size())) {
        if (strText.size() > 18) {
            *pError = "time out of range: '" + strText + "'";
            return false;
        }
        errno = 0;
        long long n = std::strtoll(strText.c_str(), nullptr, 10);
        if (errno != 0) {
            *pError = "time out of range: '" + strText + "'";
            return false;
        }
        *pnSeconds = n;
        return true;
    }
    // "YYYY-MM-DD HH:MM:SS": exactly 19 characters in this shape.
    const std::string& s = strText;
    bool bShape = s.size() == 19 && AllDigits(s, 0, 4) && s[4] == '-' && AllDigits(s, 5, 2) &&
                  s[7] == '-' && AllDigits(s, 8, 2) && s[10] == ' ' && AllDigits(s, 11, 2) &&
                  s[13] == ':' && AllDigits(s, 14, 2) && s[16] == ':' && AllDigits(s, 17, 2);
    if (!bShape) {
        *pError = "not a time: '" + strText + "' (" + strHint + ")";
        return false;
    }
    struct tm tmIn = {};
    tmIn.tm_year = Field(s, 0, 4) - 1900;
    tmIn.tm_mon = Field(s, 5, 2) - 1;
    tmIn.tm_mday = Field(s, 8, 2);
    tmIn.tm_hour = Field(s, 11, 2);
    tmIn.tm_min = Field(s, 14, 2);
    tmIn.tm_sec = Field(s, 17, 2);
    tmIn.tm_isdst = -1;
    struct tm tmNorm = tmIn;
    time_t t = std::mktime(&tmNorm);
    // mktime normalises 2023-02-30 into March: a changed field means the
    // text named no real date or time.
    bool bSame = tmNorm.tm_year == tmIn.tm_year && tmNorm.tm_mon == tmIn.tm_mon &&
                 tmNorm.tm_mday == tmIn.tm_mday && tmNorm.tm_hour == tmIn.tm_hour &&
                 tmNorm.tm_min == tmIn.tm_min && tmNorm.tm_sec == tmIn.tm_sec;
    if (t == static_cast<time_t>(-1) || !bSame) {
        *pError = "no such local time: '" + strText + "'";
        return false;
    }
    *pnSeconds = static_cast<int64_t>(t);
    return true;
}

std::string FormatLocalTime(int64_t nSeconds) {
    time_t t = static_cast<time_t>(nSeconds);
    struct tm tmLocal = {};
    char szOut[32] = {0};
    if (localtime_r(&t, &tmLocal) == nullptr ||
        std::strftime(szOut, sizeof(szOut), "%Y-%m-%d %H:%M:%S", &tmLocal) == 0) {
        return std::to_string(nSeconds);
    }
    return szOut;
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace picrec_tools
