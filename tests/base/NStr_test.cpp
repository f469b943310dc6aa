/*
 * Checks the bounded copy, append and format functions: text that does not fit is cut, the result
 * stays terminated and the call still returns 0, while a null pointer or a size of zero or less
 * gives -1.
 */
#include "base/NStr.h"

#include <gtest/gtest.h>

#include <cstring>

using nox::NStr;

TEST(NStrTest, CopyCutsAtCapacityAndTerminates) {
    char buf[6];
    std::memset(buf, 'x', sizeof(buf));
    // Six bytes hold five characters and the terminator.
    EXPECT_EQ(0, NStr::strcpy_x(buf, sizeof(buf), "abcdefgh"));
    EXPECT_STREQ("abcde", buf);
    EXPECT_EQ(0, NStr::strcpy_x(buf, sizeof(buf), "ab"));
    EXPECT_STREQ("ab", buf);
}

TEST(NStrTest, CopyReadsNoFurtherThanCapacityFromUnterminatedSource) {
    char src[4] = {'w', 'x', 'y', 'z'};  // no terminator
    char dst[4];
    EXPECT_EQ(0, NStr::strcpy_x(dst, sizeof(dst), src));
    EXPECT_STREQ("wxy", dst);
}

TEST(NStrTest, CatAppendsWithinCapacity) {
    char buf[8] = "abc";
    EXPECT_EQ(0, NStr::strcat_x(buf, sizeof(buf), "defghij"));
    EXPECT_STREQ("abcdefg", buf);
    // Seven characters and the terminator fill the buffer, so nothing is added, yet the result is
    // 0.
    EXPECT_EQ(0, NStr::strcat_x(buf, sizeof(buf), "z"));
    EXPECT_STREQ("abcdefg", buf);
}

TEST(NStrTest, FormatCutsAtCapacity) {
    char buf[5];
    EXPECT_EQ(0, NStr::sprintf_x(buf, sizeof(buf), "%s%d", "ab", 12345));
    // "ab12345" needs eight bytes; five keep "ab12".
    EXPECT_STREQ("ab12", buf);
}

TEST(NStrTest, BadArgumentsAreRefusedAndLeaveTheBufferAlone) {
    char buf[4] = "abc";
    EXPECT_EQ(-1, NStr::strcpy_x(nullptr, 4, "x"));
    EXPECT_EQ(-1, NStr::strcpy_x(buf, 4, nullptr));
    EXPECT_EQ(-1, NStr::strcpy_x(buf, 0, "x"));
    EXPECT_EQ(-1, NStr::strcat_x(buf, -1, "x"));
    EXPECT_EQ(-1, NStr::sprintf_x(buf, 0, "%d", 1));
    EXPECT_STREQ("abc", buf);
}
