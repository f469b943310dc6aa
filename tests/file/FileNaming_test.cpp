/*
 * Tests the helpers that turn titles, a stream type and a time into a file name, and the search
 * for a name not yet in use. The text helpers write into the caller's buffer, so the tests also
 * pin down where text is cut. The search gets lambdas that answer for each candidate name, so no
 * file is touched.
 */
#include "file/FileNaming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The text is changed in place, one character for one, so its length stays the same and no larger
// buffer is needed.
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
        // Unknown types give an empty text and not null, so the word can go straight into a format
        // call.
        ASSERT_NE(nullptr, szWord) << c.nStreamType;
        EXPECT_STREQ(c.szWord, szWord) << c.nStreamType;
    }
}

TEST(FileNamingTest, TimeTextIsZeroPaddedAndCutToItsBuffer) {
    char szTime[20];
    ZNT::FormatFileTime(szTime, sizeof(szTime), 2021, 3, 3, 4, 5, 9);
    EXPECT_STREQ("20210303040509", szTime);

    // Nine bytes hold eight digits and the terminator, so just the date is left.
    char szShort[9];
    ZNT::FormatFileTime(szShort, sizeof(szShort), 2024, 12, 31, 23, 59, 58);
    EXPECT_STREQ("20241231", szShort);
}

TEST(FileNamingTest, TheBaseNameCutsAndCleansEachTitleThenAddsStreamAndTime) {
    ZNT::FileTime time;
    time.nYear = 2024;
    time.nMonth = 5;
    time.nDay = 6;
    time.nHour = 7;
    time.nMinute = 8;
    time.nSecond = 9;
    char szName[64];
    ZNT::BuildMediaBaseName(szName, sizeof(szName), "Gate/1", "Cam:2", 100, 2, time);
    EXPECT_STREQ("Gate_1_Cam_2_sub1_20240506070809", szName);
    // Cut to three bytes each before cleaning; null titles are empty.
    ZNT::BuildMediaBaseName(szName, sizeof(szName), "ab/cdef", nullptr, 4, 9, time);
    EXPECT_STREQ("ab____20240506070809", szName);
}

TEST(FileNamingTest, TheClaimIsThePlainNameElseTheFirstFreeCounterUpToTheLast) {
    using ZNT::NameClaim;
    char szName[64];
    const std::set<std::string> taken = {"a.kvr", "a_1.kvr", "a_3.kvr"};
    auto tryClaim = [&taken](const char* szCandidate) {
        return taken.count(szCandidate) != 0 ? NameClaim::kTaken : NameClaim::kClaimed;
    };
    EXPECT_EQ(NameClaim::kClaimed, ZNT::ClaimFreeName("b", ".kvr", szName, sizeof(szName), tryClaim));
    EXPECT_STREQ("b.kvr", szName);
    // "a" and "a_1" are taken, so the search stops at "a_2"; that "a_3" is taken too is never
    // noticed.
    EXPECT_EQ(NameClaim::kClaimed, ZNT::ClaimFreeName("a", ".kvr", szName, sizeof(szName), tryClaim));
    EXPECT_STREQ("a_2.kvr", szName);
    // 9999 is the last counter tried. When that is taken as well, the call below gives up with
    // kTaken.
    EXPECT_EQ(NameClaim::kClaimed,
              ZNT::ClaimFreeName("a", "", szName, sizeof(szName), [](const char* szCandidate) {
                  return std::string(szCandidate) != "a_9999" ? NameClaim::kTaken
                                                              : NameClaim::kClaimed;
              }));
    EXPECT_STREQ("a_9999", szName);
    EXPECT_EQ(NameClaim::kTaken, ZNT::ClaimFreeName("a", "", szName, sizeof(szName),
                                                    [](const char*) { return NameClaim::kTaken; }));
}

TEST(FileNamingTest, AFailedClaimEndsTheSearch) {
    using ZNT::NameClaim;
    char szName[64];
    int nTries = 0;
    EXPECT_EQ(NameClaim::kFailed,
              ZNT::ClaimFreeName("a", ".kvr", szName, sizeof(szName), [&](const char*) {
                  // The candidates are a.kvr, a_1.kvr and a_2.kvr. The third answer ends the
                  // search at once, and its name stays in the buffer.
                  return ++nTries < 3 ? NameClaim::kTaken : NameClaim::kFailed;
              }));
    EXPECT_EQ(3, nTries);
    EXPECT_STREQ("a_2.kvr", szName);
}

}  // namespace
