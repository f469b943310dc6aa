/*
 * Checks ParseSizeText with two tables, one of texts it must turn into a byte count and one of
 * texts it must refuse with a reason. Together they fix the grammar: whole digits, then an
 * optional unit in either case, with nothing before, between or after. They also fix the limit,
 * which is INT64_MAX after the unit is applied.
 */
#include "SizeText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace picrec_tools;
using ::testing::HasSubstr;

namespace {

// Plain units count in thousands and the "iB" forms in 1024s, so 1K is 1000 and 1KiB is 1024.
// 8388607TiB is the largest whole TiB count that fits: one more is 2^23 times 2^40, or 2^63.
TEST(SizeText, AcceptedTexts) {
    const struct {
        const char* szText;
        int64_t nBytes;
    } kCases[] = {
        {"0", 0},
        {"123", 123},
        {"1B", 1},
        {"1K", 1000},
        {"1k", 1000},
        {"1KB", 1000},
        {"2M", 2000000},
        {"3G", 3000000000},
        {"0G", 0},
        {"4T", 4000000000000},
        {"5mb", 5000000},
        {"1KiB", 1024},
        {"1kib", 1024},
        {"5MiB", 5242880},
        {"20GiB", 21474836480},
        {"20GIB", 21474836480},
        {"1TiB", 1099511627776},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775807B", INT64_MAX},
        {"8388607TiB", 8388607 * int64_t{1099511627776}},
        {"9223372T", 9223372000000000000},
    };
    for (const auto& c : kCases) {
        // Starting at -1 shows that a result of 0 was really written.
        int64_t n = -1;
        std::string strError;
        EXPECT_TRUE(ParseSizeText(c.szText, &n, &strError)) << c.szText << ": " << strError;
        EXPECT_EQ(c.nBytes, n) << c.szText;
    }
}

TEST(SizeText, RefusedTexts) {
    const struct {
        const char* szText;
        const char* szWhy;
    } kCases[] = {
        {"", "not a size"},
        {"K", "not a size"},
        {"GiB", "not a size"},
        {"-1", "not a size"},
        {"+1", "not a size"},
        {"1.5G", "not a size"},
        {"1 G", "not a size"},
        {" 1", "not a size"},
        {"1 ", "not a size"},
        {"1e6", "not a size"},
        {"1Ki", "not a size"},
        {"1KiBs", "not a size"},
        {"1iB", "not a size"},
        {"1P", "not a size"},
        {"1PiB", "not a size"},
        {"1BB", "not a size"},
        {"0x10", "not a size"},
        {"9223372036854775808", "out of range"},
        {"99999999999999999999999", "out of range"},
        {"8388608TiB", "out of range"},
        {"9223373T", "out of range"},
    };
    for (const auto& c : kCases) {
        // A refused text must leave the caller's number alone, so 42 has to survive.
        int64_t n = 42;
        std::string strError;
        EXPECT_FALSE(ParseSizeText(c.szText, &n, &strError)) << c.szText;
        EXPECT_THAT(strError, HasSubstr(c.szWhy)) << c.szText;
        EXPECT_EQ(42, n) << c.szText;
    }
}

}  // namespace
