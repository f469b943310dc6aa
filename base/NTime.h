#ifndef NOX_NTIME_H
#define NOX_NTIME_H

#include <cstdint>

namespace nox {

// A broken-down local time. The first six fields are what callers read.
class NTime {
public:
    int nYear = 0;    // e.g. 2021
    int nMonth = 0;   // 1 to 12
    int nDay = 0;     // 1 to 31
    int nHour = 0;    // 0 to 23
    int nMinute = 0;  // 0 to 59
    int nSecond = 0;  // 0 to 60
    int nMillisecond = 0;
    int nWeekDay = 0;  // 0 Sunday

    NTime() = default;

    // Fills the fields with the current local time (the host's clock and
    // time zone).
    void SetNow();

    // Milliseconds since 1970-01-01 UTC.
    static int64_t GetTime();
    // Millisecond tick count; wraps at 2^32, only differences mean anything.
    static uint32_t GetTick();
};

}  // namespace nox

#endif  // NOX_NTIME_H
