/*
 * Sends lines through the shared log instance to a sink that copies them into a vector, and checks
 * the level filter and the formatting.
 */
#include "base/NPrintLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    int level;
    std::string file, func, text;
    int line;
};

// The initializer follows the field order of Line, not the parameter order, so nLine comes last.
void Capture(void* pUser, int nLevel, const char* szFile, int nLine, const char* szFunc,
             const char*, const char* szText) {
    static_cast<std::vector<Line>*>(pUser)->push_back({nLevel, szFile, szFunc, szText, nLine});
}

}  // namespace

TEST(NPrintLogTest, SinkReceivesFormattedLinesAtOrAboveTheMinimumLevel) {
    std::vector<Line> lines;
    nox::NPrintLog* log = nox::NPrintLog::instance();
    log->SetSink(&Capture, &lines);
    log->SetMinLevel(5);
    log->Log("a.cpp", 12, "F", "", 4, "%s, dropped", "F");
    log->Log("a.cpp", 13, "F", "", 6, "%s, buf size: %d", "F", 42);
    // The log instance outlives this test while `lines` does not, so both settings are put back
    // before the ASSERT, which returns at once on failure.
    log->SetMinLevel(0);
    log->SetSink(nullptr, nullptr);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(6, lines[0].level);
    EXPECT_EQ("a.cpp", lines[0].file);
    EXPECT_EQ(13, lines[0].line);
    EXPECT_EQ("F", lines[0].func);
    EXPECT_EQ("F, buf size: 42", lines[0].text);
}
