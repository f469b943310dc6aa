#include "TimeText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

using namespace picrec_tools;
using picrec_test::ScopedTimeZone;
using ::testing::HasSubstr;

namespace {

// Central European rules: summer time from the last Sunday of March 02:00
// to the last Sunday of October 03:00; in 2026 on March 29 and October 25.
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(TimeText, AcceptedTexts) {
    ScopedTimeZone tz(kBerlin);
    const struct {
        const char* szText;
        int64_t nSeconds;
    } kCases[] = {
        {"0", 0},
        {"1700000000", 1700000000},
        {"2023-11-14 22:13:20", 1699996400},  // local, winter: +01:00
        {"2023-11-14T22:13:20", 1699996400},
        {"2023-11-14T22:13", 1699996380},
        {"2023-11-14 22:13", 1699996380},
        {"2023-11-14T22:13:20Z", 1700000000},
        {"2023-11-14T22:13:20z", 1700000000},
        {"2023-11-14 22:13:20+00:00", 1700000000},
        {"2023-11-14T22:13:20+01:00", 1699996400},
        {"2023-11-14T22:13:20+0100", 1699996400},
        {"2023-11-14T22:13:20+01", 1699996400},
        {"2023-11-14T22:13:20-05:30", 1700019800},
        {"2023-11-14T22:13Z", 1699999980},
        {"2023-11-14", 1699916400},  // a date alone: its first local second
        {"2024-02-29", 1709161200},
        {"2026-03-29 01:59:59", 1774745999},  // last second before the skipped hour
        {"2026-03-29 03:00:00", 1774746000},  // first one after it, summer time
        {"2026-10-25 01:59:59", 1792886399},  // before the repeated hour
        {"2026-10-25 03:00:00", 1792893600},  // after it, winter time
        {"2026-10-25 02:30:00+02:00", 1792888200},  // the repeated hour with an offset
        {"2026-10-25T02:30:00+01:00", 1792891800},
    };
    for (const auto& c : kCases) {
        int64_t n = -1;
        std::string strError;
        EXPECT_TRUE(ParseTimeText(c.szText, &n, &strError)) << c.szText << ": " << strError;
        EXPECT_EQ(c.nSeconds, n) << c.szText;
    }
}

TEST(TimeText, RefusedTexts) {
    ScopedTimeZone tz(kBerlin);
    const struct {
        const char* szText;
        const char* szWhy;
    } kCases[] = {
        {"", "not a time"},
        {"yesterday", "not a time"},
        {"-5", "not a time"},
        {"+5", "not a time"},
        {"1700000000.5", "not a time"},
        {"1e9", "not a time"},
        {"2023-11-14T", "not a time"},
        {"2023-11-14 22", "not a time"},
        {"2023-11-14t22:13:20", "not a time"},
        {"2023-11-14T22:13:20 Z", "not a time"},
        {"2023-11-14T22:13:20.5Z", "not a time"},
        {"2023-11-14T22:13:2", "not a time"},
        {"2023-11-14T22:13:20+1", "not a time"},
        {"2023-11-14T22:13:20+01:0", "not a time"},
        {"2023-11-14T22:13:20+24:00", "not a time"},
        {"2023-11-14T22:13:20+01:60", "not a time"},
        {"2023-11-14Z", "not a time"},
        {"23-11-14", "not a time"},
        {"2023/11/14", "not a time"},
        {" 2023-11-14", "not a time"},
        {"2023-11-14 ", "not a time"},
        {"2023-02-30", "no such date or time"},
        {"2023-02-29 00:00:00", "no such date or time"},
        {"2023-13-01", "no such date or time"},
        {"2023-00-10", "no such date or time"},
        {"0000-01-01", "no such date or time"},
        {"2023-11-14 24:00:00", "no such date or time"},
        {"2023-11-14 23:60:00", "no such date or time"},
        {"2023-11-14 23:59:60Z", "no such date or time"},
        {"9999999999999999999", "out of range"},
        {"2026-03-29 02:30:00", "no such local time"},
        {"2026-03-29T02:00", "no such local time"},
        {"2026-10-25 02:30:00", "ambiguous local time"},
        {"2026-10-25T02:00", "ambiguous local time"},
    };
    for (const auto& c : kCases) {
        int64_t n = 42;
        std::string strError;
        EXPECT_FALSE(ParseTimeText(c.szText, &n, &strError)) << c.szText;
        EXPECT_THAT(strError, HasSubstr(c.szWhy)) << c.szText;
        EXPECT_EQ(42, n) << c.szText;
    }
}

// The refusal of a repeated local time names both instants, each in a form
// that is accepted back.
TEST(TimeText, AmbiguousTimeNamesBothInstants) {
    ScopedTimeZone tz(kBerlin);
    int64_t n = 0;
    std::string strError;
    ASSERT_FALSE(ParseTimeText("2026-10-25 02:30:00", &n, &strError));
    EXPECT_THAT(strError, HasSubstr("2026-10-25 02:30:00+02:00 (1792888200)"));
    EXPECT_THAT(strError, HasSubstr("2026-10-25 02:30:00+01:00 (1792891800)"));
    EXPECT_LT(strError.find("+02:00"), strError.find("+01:00"));  // the earlier first
}

// Table times carry their offset, and read back to the same instant on both
// sides of each change of the clock.
TEST(TimeText, FormattedTimesCarryTheirOffsetAndReadBack) {
    ScopedTimeZone tz(kBerlin);
    const struct {
        int64_t nSeconds;
        const char* szText;
    } kCases[] = {
        {1700000000, "2023-11-14 23:13:20+01:00"},
        {1774745999, "2026-03-29 01:59:59+01:00"},
        {1774746000, "2026-03-29 03:00:00+02:00"},
        {1792888200, "2026-10-25 02:30:00+02:00"},
        {1792891800, "2026-10-25 02:30:00+01:00"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.szText, FormatLocalTime(c.nSeconds));
        int64_t n = 0;
        std::string strError;
        EXPECT_TRUE(ParseTimeText(FormatLocalTime(c.nSeconds), &n, &strError)) << strError;
        EXPECT_EQ(c.nSeconds, n) << c.szText;
    }
    ScopedTimeZone india("IST-5:30");
    EXPECT_EQ("2023-11-15 03:43:20+05:30", FormatLocalTime(1700000000));
    ScopedTimeZone west("EST5");
    EXPECT_EQ("2023-11-14 17:13:20-05:00", FormatLocalTime(1700000000));
}

// Where the clock moves forward at midnight, a date alone is the moment of
// the change, the first second the day has; a time in the gap is refused.
TEST(TimeText, DateWhoseMidnightIsSkipped) {
    ScopedTimeZone tz("AAA0BBB,M3.5.0/0,M10.5.0/1");
    int64_t n = 0;
    std::string strError;
    ASSERT_TRUE(ParseTimeText("2026-03-29", &n, &strError)) << strError;
    EXPECT_EQ(1774742400, n);
    EXPECT_EQ("2026-03-29 01:00:00+01:00", FormatLocalTime(n));
    EXPECT_FALSE(ParseTimeText("2026-03-29 00:30", &n, &strError));
    EXPECT_THAT(strError, HasSubstr("no such local time"));
}

}  // namespace
