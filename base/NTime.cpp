/*
 * Reads the current clock and splits its milliseconds into local date and time fields.
 */
#include "NTime.h"

#include <ctime>

#include "NClock.h"
#include "NPlatform.h"

namespace nox {

void NTime::SetNow() {
    int64_t ms = NClock::Current().NowMs();
    struct tm tmNow {};
    // Cleared again in case the failed call wrote part of it; the fields then read year 1900,
    // month 1, day 0.
    if (!NPlatform::Current().LocalTime(ms / 1000, &tmNow)) tmNow = tm{};
    nYear = tmNow.tm_year + 1900;
    nMonth = tmNow.tm_mon + 1;
    nDay = tmNow.tm_mday;
    nHour = tmNow.tm_hour;
    nMinute = tmNow.tm_min;
    nSecond = tmNow.tm_sec;
    nMillisecond = static_cast<int>(ms % 1000);
    nWeekDay = tmNow.tm_wday;
}

int64_t NTime::GetTime() { return NClock::Current().NowMs(); }

uint32_t NTime::GetTick() { return NClock::Current().TickMs(); }

}  // namespace nox
