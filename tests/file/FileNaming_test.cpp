#include "file/FileNaming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNamingTest, EachOfTheNineUnsafeCharactersBecomesAnUnderscoreAndNothingElseChanges) {
    char szText[] = "a/b:c*d?e\"f\\g<h>i|j k.l-m_n$";
    ZNT::ReplaceUnsafeNameChars(szText);
    EXPECT_STREQ("a_b_c_d_e_f_g_h_i_j k.l-m_n$", szText);

    char szEmpty[] = "";
    ZNT::ReplaceUnsafeNameChars(szEmpty);
    EXPECT_STREQ("", szEmpty);
}

TEST(FileNamingTest, StreamTypesOneToThreeHaveWordsEveryOtherTheEmptyText) {
    const struct {
        int nStreamType;
        const char* szWord;
    } kCases[] = {{1, "main"}, {2, "sub1"}, {3, "sub2"}, {0, ""}, {4, ""}, {-1, ""}};
    for (const auto& c : kCases) {
        const char* szWord = ZNT::StreamTypeWord(c.nStreamType);
        ASSERT_NE(nullptr, szWord) << c.nStreamType;
        EXPECT_STREQ(c.szWord, szWord) << c.nStreamType;
    }
}

TEST(FileNamingTest, TimeTextIsZeroPaddedAndCutToItsBuffer) {
    char szTime[20];
    ZNT::FormatFileTime(szTime, sizeof(szTime), 2021, 3, 3, 4, 5, 9);
    EXPECT_STREQ("20210303040509", szTime);

    char szShort[9];
    ZNT::FormatFileTime(szShort, sizeof(szShort), 2024, 12, 31, 23, 59, 58);
    EXPECT_STREQ("20241231", szShort);
}

}  // namespace
