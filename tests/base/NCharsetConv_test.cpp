/*
 * Checks conversions between code pages by round trips and by refusals. Each test picks source and
 * target with SetCP and then converts with Conv; the round trips reuse one converter for both
 * directions. Conv returns the bytes written without the terminating zero, or a negative number,
 * after which two of the tests expect the whole buffer to be zeros.
 */
#include "base/NCharsetConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

using nox::NCharsetConv;

namespace {
const char kUtf8[] = "Tor \xE5\x8C\x97\xE9\x97\xA8 caf\xC3\xA9";  // "Tor 北门 café"
}

TEST(NCharsetConvTest, Utf8ToWideAndBack) {
    NCharsetConv conv(1, 2);
    ASSERT_EQ(0, conv.SetCP(NCharsetConv::CP_UTF8, NCharsetConv::CP_WIDE));
    wchar_t wide[64];
    int n = conv.Conv(kUtf8, static_cast<int>(std::strlen(kUtf8)), reinterpret_cast<char*>(wide),
                      sizeof(wide));
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::wstring(L"Tor \u5317\u95e8 caf\u00e9"), std::wstring(wide));
    // The result counts bytes: the 11 characters give 44 where wchar_t has 4 bytes and 22 where it
    // has 2.
    EXPECT_EQ(static_cast<int>(std::wcslen(wide) * sizeof(wchar_t)), n);

    ASSERT_EQ(0, conv.SetCP(NCharsetConv::CP_WIDE, NCharsetConv::CP_UTF8));
    char back[64];
    n = conv.Conv(reinterpret_cast<const char*>(wide), static_cast<int>(std::wcslen(wide) * sizeof(wchar_t)),
                  back, sizeof(back));
    EXPECT_EQ(static_cast<int>(std::strlen(kUtf8)), n);
    EXPECT_STREQ(kUtf8, back);
}

TEST(NCharsetConvTest, SystemCodePageHoldsTextExactlyOrRefusesIt) {
    // "café" fits every system code page the tests run under (UTF-8 on
    // Linux, 1252 under Wine); the Chinese characters of kUtf8 fit UTF-8 but
    // not 1252, and must then be refused rather than replaced with '?'.
    const char kLatin[] = "caf\xC3\xA9";
    NCharsetConv conv(1, 2);
    for (const char* text : {kLatin, kUtf8}) {
        SCOPED_TRACE(text);
        conv.SetCP(NCharsetConv::CP_UTF8, NCharsetConv::CP_SYSTEM);
        char sys[64];
        // With this fill, zeros found after a refusal can only have been written by Conv.
        std::memset(sys, 'x', sizeof(sys));
        const int n = conv.Conv(text, -1, sys, sizeof(sys));
        if (n < 0) {
            // Compares addresses, which works because the loop's pointers come from these two
            // arrays. Only the Chinese text may be refused, and only where the system page is not
            // UTF-8.
            EXPECT_TRUE(text != kLatin && !NCharsetConv::SystemIsUtf8());
            EXPECT_EQ(std::string(sizeof(sys), '\0'), std::string(sys, sizeof(sys)));
            continue;
        }
        EXPECT_EQ(static_cast<int>(std::strlen(sys)), n);
        conv.SetCP(NCharsetConv::CP_SYSTEM, NCharsetConv::CP_UTF8);
        char back[64];
        ASSERT_GT(conv.Conv(sys, -1, back, sizeof(back)), 0);
        EXPECT_STREQ(text, back);
    }
}

TEST(NCharsetConvTest, InvalidInputOrShortOutputGivesNegativeAndZeroedOutput) {
    NCharsetConv conv(1, 2);
    conv.SetCP(NCharsetConv::CP_UTF8, NCharsetConv::CP_WIDE);
    char out[64];
    const char bad[] = "ab\xC3(";  // truncated two-byte sequence
    // 0xC3 needs a second byte from 0x80 to 0xBF and gets 0x28; even the valid "ab" before it must
    // not stay in the output.
    EXPECT_LT(conv.Conv(bad, 4, out, sizeof(out)), 0);
    EXPECT_EQ(std::string(sizeof(out), '\0'), std::string(out, sizeof(out)));

    // Output capacity too small: never written past, result negative.
    char small[8];
    std::memset(small, 'x', sizeof(small));
    EXPECT_LT(conv.Conv(kUtf8, -1, small, sizeof(small)), 0);
    EXPECT_EQ(std::string(sizeof(small), '\0'), std::string(small, sizeof(small)));
}

TEST(NCharsetConvTest, OutputIsTerminatedWithinCapacity) {
    NCharsetConv conv(1, 2);
    conv.SetCP(NCharsetConv::CP_UTF8, NCharsetConv::CP_UTF8);
    char out[4];
    // Three letters and the zero fill the 4 bytes exactly; the zero is not counted.
    EXPECT_EQ(3, conv.Conv("abc", 3, out, sizeof(out)));
    EXPECT_STREQ("abc", out);
    EXPECT_LT(conv.Conv("abcd", 4, out, sizeof(out)), 0);  // needs 5 bytes with the zero
    EXPECT_EQ(-1, conv.SetCP(3, 1));
    EXPECT_EQ(-1, conv.Conv(nullptr, 1, out, sizeof(out)));
}
