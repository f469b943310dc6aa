#include "base/NPlatform.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace nox {
namespace {

using picrec_test::ReadFile;
using picrec_test::TempDir;

std::vector<NIoSlice> SlicesOf(const std::vector<std::string>& parts) {
    std::vector<NIoSlice> slices;
    for (const std::string& part : parts) slices.push_back({part.data(), part.size()});
    return slices;
}

TEST(NPlatformWriteGatherTest, WritesTheSlicesInOrderAfterWhatTheStreamBuffered) {
    std::vector<std::string> many;  // more slices than one system call takes
    std::string manyJoined;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(std::string(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26)));
        manyJoined += many.back();
    }
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::string expected;
    } cases[] = {
        {"none", {}, ""},
        {"one", {"hello"}, "hello"},
        {"empty ones between", {"", "ab", "", "", "cde", ""}, "abcde"},
        {"large", {std::string(1 << 20, 'x'), "tail"}, std::string(1 << 20, 'x') + "tail"},
        {"many", many, manyJoined},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join(c.name);
        FILE* pFile = std::fopen(path.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        ASSERT_EQ(std::fwrite("head:", 1, 5, pFile), 5u);  // still in the stream's buffer
        const std::vector<NIoSlice> slices = SlicesOf(c.parts);
        EXPECT_EQ(NPlatform::Current().WriteGather(pFile, slices.data(),
                                                   static_cast<int>(slices.size())),
                  static_cast<int64_t>(c.expected.size()));
        ASSERT_EQ(std::fclose(pFile), 0);
        EXPECT_TRUE(ReadFile(path) == "head:" + c.expected);
    }
}

// A stream without a descriptor that takes `nRoom` bytes, then refuses.
ssize_t TakeSome(void* pCookie, const char* pBuf, size_t nSize) {
    std::string* pTaken = static_cast<std::string*>(pCookie);
    const size_t nRoom = 10;
    const size_t n = std::min(nSize, nRoom - std::min(nRoom, pTaken->size()));
    pTaken->append(pBuf, n);
    return static_cast<ssize_t>(n);
}

TEST(NPlatformWriteGatherTest, ReportsWhatAFileTookAndMinusOneForNothing) {
    const std::string a = "abcdef", b = "ghijkl";
    const NIoSlice slices[] = {{a.data(), a.size()}, {b.data(), b.size()}};
    NPlatform& platform = NPlatform::Current();

    FILE* pFull = std::fopen("/dev/full", "wb");
    ASSERT_NE(pFull, nullptr);
    EXPECT_EQ(platform.WriteGather(pFull, slices, 2), -1);
    std::fclose(pFull);

    std::string taken;
    cookie_io_functions_t io{};
    io.write = &TakeSome;
    FILE* pCookie = fopencookie(&taken, "w", io);
    ASSERT_NE(pCookie, nullptr);
    setvbuf(pCookie, nullptr, _IONBF, 0);
    EXPECT_EQ(platform.WriteGather(pCookie, slices, 2), 10);
    EXPECT_EQ(taken, "abcdefghij");
    EXPECT_EQ(platform.WriteGather(pCookie, slices, 2), -1);
    std::fclose(pCookie);

    EXPECT_EQ(platform.WriteGather(nullptr, slices, 2), -1);
    TempDir dir;
    FILE* pFile = std::fopen(dir.Join("bad").c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(platform.WriteGather(pFile, nullptr, 1), -1);
    EXPECT_EQ(platform.WriteGather(pFile, slices, -1), -1);
    EXPECT_EQ(platform.WriteGather(pFile, nullptr, 0), 0);
    std::fclose(pFile);
    EXPECT_EQ(ReadFile(dir.Join("bad")), "");
}

}  // namespace
}  // namespace nox
