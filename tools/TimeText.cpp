/*
 * Converts between texts and epoch seconds, using the machine's local zone where the text names
 * none. ParseTimeText first takes a digits-only text as epoch seconds, then reads fixed positions
 * into Fields, checks their ranges and applies either the given offset or the local one. Local
 * times go through LocalInstants, which finds zero, one or two matching instants, and
 * ParseTimeText decides what each count means. FormatLocalTime is the way back and also words the
 * error for an ambiguous time.
 */
#include "TimeText.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace picrec_tools {

namespace {

const char* const kHint =
    "expected epoch seconds, \"YYYY-MM-DD\", or \"YYYY-MM-DD HH:MM[:SS]\" (or with T), local "
    "or with Z or an offset such as +01:00";

// Checks the length first, so callers may probe a position past the end of the text and simply get
// false.
bool AllDigits(const std::string& s, size_t nFrom, size_t nCount) {
    if (nFrom + nCount > s.size()) return false;
    for (size_t i = nFrom; i < nFrom + nCount; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Does no checking of its own; callers run AllDigits over the same range first.
int Field(const std::string& s, size_t nFrom, size_t nCount) {
    return std::atoi(s.substr(nFrom, nCount).c_str());
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, in
// 400-year eras of 146097 days.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // lets one formula give the day of the year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months count from March as 0. For 2023-11-14 the month is 8, giving 245 + 13 = 258; with era
    // 5 and year 23 of it the result is day 19675.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The month must be 1 to 12, as it indexes the table. 1900 has 28 days in February, 2000 has 29.
int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && bLeap ? 29 : kDays[m - 1];
}

struct Fields {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
};

// The fields as if they were UTC.
int64_t NaiveSeconds(const Fields& f) {
    return DaysFromCivil(f.nYear, f.nMonth, f.nDay) * 86400 + f.nHour * 3600 + f.nMinute * 60 +
           f.nSecond;
}

bool LocalFields(int64_t nSeconds, struct tm* pTm) {
    const time_t t = static_cast<time_t>(nSeconds);
    return localtime_r(&t, pTm) != nullptr;
}

// The instants whose local time shows `f`: none in a skipped hour, two in a
// repeated one. The zone's offset a day either side and at the moment
// itself covers every change of offset near it.
std::vector<int64_t> LocalInstants(const Fields& f) {
    const int64_t nNaive = NaiveSeconds(f);
    std::vector<int64_t> vec;
    for (int64_t nProbe : {nNaive - 86400, nNaive, nNaive + 86400}) {
        struct tm tmProbe = {};
        if (!LocalFields(nProbe, &tmProbe)) continue;
        // Tries the probe's offset on the wanted time and keeps the instant only if it converts
        // back to the same fields. When clocks go back from +02:00 to +01:00, a repeated 02:30
        // matches with both offsets; in a skipped hour neither does.
        const int64_t t = nNaive - tmProbe.tm_gmtoff;
        struct tm tmAt = {};
        if (!LocalFields(t, &tmAt)) continue;
        const bool bShows = tmAt.tm_year + 1900 == f.nYear && tmAt.tm_mon + 1 == f.nMonth &&
                            tmAt.tm_mday == f.nDay && tmAt.tm_hour == f.nHour &&
                            tmAt.tm_min == f.nMinute && tmAt.tm_sec == f.nSecond;
        bool bNew = true;
        for (int64_t n : vec) bNew = bNew && n != t;
        if (bShows && bNew) vec.push_back(t);
    }
    // Earlier instant first: a date alone takes vec[0] as the start of its day.
    if (vec.size() == 2 && vec[0] > vec[1]) std::swap(vec[0], vec[1]);
    return vec;
}

// The local offset before the clock jumped over a skipped time at `f`.
int64_t OffsetBefore(const Fields& f) {
    struct tm tmProbe = {};
    // Subtracting the old offset from a skipped midnight gives the moment of the jump. If the
    // clock went from 00:00 at -03:00 to 01:00, midnight plus 10800 seconds is when it first
    // showed 01:00.
    if (!LocalFields(NaiveSeconds(f) - 86400, &tmProbe)) return 0;
    return tmProbe.tm_gmtoff;
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or '-') from `nFrom` to the end into
// seconds east of UTC.
bool ParseZone(const std::string& s, size_t nFrom, int64_t* pnOffset) {
    // nFrom must lie inside the text, or this unsigned difference would wrap.
    const size_t n = s.size() - nFrom;
    if (n == 1 && (s[nFrom] == 'Z' || s[nFrom] == 'z')) {
        *pnOffset = 0;
        return true;
    }
    if (n < 3 || (s[nFrom] != '+' && s[nFrom] != '-') || !AllDigits(s, nFrom + 1, 2)) return false;
    int nMinutes = 0;
    if (n == 6 && s[nFrom + 3] == ':' && AllDigits(s, nFrom + 4, 2)) {
        nMinutes = Field(s, nFrom + 4, 2);
    } else if (n == 5 && AllDigits(s, nFrom + 3, 2)) {
        nMinutes = Field(s, nFrom + 3, 2);
    } else if (n != 3) {
        return false;
    }
    const int nHours = Field(s, nFrom + 1, 2);
    // The sign applies to hours and minutes together: "-0530" becomes -19800.
    if (nHours > 23 || nMinutes > 59) return false;
    *pnOffset = (s[nFrom] == '-' ? -1 : 1) * (nHours * 3600 + nMinutes * 60);
    return true;
}

}  // namespace

bool ParseTimeText(const std::string& strText, int64_t* pnSeconds, std::string* pError) {
    const std::string& s = strText;
    // Digits alone are seconds, so "20231114" is not read as a date.
    if (!s.empty() && AllDigits(s, 0, s.size())) {
        // Eighteen digits always fit into int64. Leading zeros count toward the limit too.
        if (s.size() > 18) {
            *pError = "time out of range: '" + s + "'";
            return false;
        }
        errno = 0;
        long long n = std::strtoll(s.c_str(), nullptr, 10);
        if (errno != 0) {
            *pError = "time out of range: '" + s + "'";
            return false;
        }
        *pnSeconds = n;
        return true;
    }
    const std::string strNotATime = "not a time: '" + s + "' (" + kHint + ")";
    // "YYYY-MM-DD", then optionally [T ]HH:MM[:SS], then optionally a zone.
    if (!(AllDigits(s, 0, 4) && s.size() >= 10 && s[4] == '-' && AllDigits(s, 5, 2) &&
          s[7] == '-' && AllDigits(s, 8, 2))) {
        *pError = strNotATime;
        return false;
    }
    Fields f;
    f.nYear = Field(s, 0, 4);
    f.nMonth = Field(s, 5, 2);
    f.nDay = Field(s, 8, 2);
    const bool bDateOnly = s.size() == 10;
    size_t nPos = 10;
    if (!bDateOnly) {
        // The text is longer than 10 here, so s[10] exists, and the length test comes before s[13]
        // is read.
        if ((s[10] != 'T' && s[10] != ' ') || !AllDigits(s, 11, 2) || s.size() < 16 ||
            s[13] != ':' || !AllDigits(s, 14, 2)) {
            *pError = strNotATime;
            return false;
        }
        f.nHour = Field(s, 11, 2);
        f.nMinute = Field(s, 14, 2);
        nPos = 16;
        // Seconds are optional. A colon without two digits after it leaves nPos at 16, and
        // ParseZone then refuses the rest.
        if (s.size() >= 19 && s[16] == ':' && AllDigits(s, 17, 2)) {
            f.nSecond = Field(s, 17, 2);
            nPos = 19;
        }
    }
    bool bZone = false;
    int64_t nOffset = 0;
    if (nPos < s.size()) {
        // A date alone takes no zone, so "2023-11-14Z" is refused.
        if (bDateOnly || !ParseZone(s, nPos, &nOffset)) {
            *pError = strNotATime;
            return false;
        }
        bZone = true;
    }
    // The month is tested before DaysInMonth uses it. A leap second, 23:59:60, is refused.
    if (f.nYear < 1 || f.nMonth < 1 || f.nMonth > 12 || f.nDay < 1 ||
        f.nDay > DaysInMonth(f.nYear, f.nMonth) || f.nHour > 23 || f.nMinute > 59 ||
        f.nSecond > 59) {
        *pError = "no such date or time: '" + s + "'";
        return false;
    }
    // With an offset the instant is unique and the local zone plays no part:
    // 2023-11-14T22:13:20+01:00 is 1700000000 - 3600 = 1699996400.
    if (bZone) {
        *pnSeconds = NaiveSeconds(f) - nOffset;
        return true;
    }
    const std::vector<int64_t> vec = LocalInstants(f);
    // If midnight occurs twice, a date alone means the earlier one; a full time in that position
    // is refused as ambiguous below.
    if (vec.size() == 1 || (bDateOnly && vec.size() == 2)) {
        *pnSeconds = vec[0];  // a date alone: its first second
        return true;
    }
    if (vec.size() == 2) {
        *pError = "ambiguous local time: '" + s + "' is both " + FormatLocalTime(vec[0]) +
                  " (" + std::to_string(vec[0]) + ") and " + FormatLocalTime(vec[1]) + " (" +
                  std::to_string(vec[1]) + "); give the offset";
        return false;
    }
    if (bDateOnly) {
        // The day began with the clock moving forward: its first second is
        // the moment of the change.
        *pnSeconds = NaiveSeconds(f) - OffsetBefore(f);
        return true;
    }
    *pError = "no such local time: '" + s + "' (the clock skipped it when it moved forward)";
    return false;
}

std::string FormatLocalTime(int64_t nSeconds) {
    struct tm tmLocal = {};
    char szOut[40] = {0};
    if (!LocalFields(nSeconds, &tmLocal) ||
        std::strftime(szOut, sizeof(szOut), "%Y-%m-%d %H:%M:%S", &tmLocal) == 0) {
        return std::to_string(nSeconds);
    }
    const long nOffset = tmLocal.tm_gmtoff;
    // The sign is printed separately, because an offset of -1800 has zero hours and would
    // otherwise lose its minus; it comes out as "-00:30".
    const long nAbs = nOffset < 0 ? -nOffset : nOffset;
    char szZone[48] = {0};
    std::snprintf(szZone, sizeof(szZone), "%c%02ld:%02ld", nOffset < 0 ? '-' : '+', nAbs / 3600,
                  (nAbs % 3600) / 60);
    return std::string(szOut) + szZone;
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace picrec_tools
