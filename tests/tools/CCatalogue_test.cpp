#include "CCatalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CatalogueFiles.h"
#include "ToolError.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using namespace picrec_tools;
using picrec_test::ReadFile;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The code and message of what OpenExisting throws; 0 when it opens.
int OpenCode(CCatalogue* pCatalogue, const std::string& strDbFile, std::string* pMessage) {
    try {
        pCatalogue->OpenExisting(strDbFile);
    } catch (const ToolError& e) {
        *pMessage = e.what();
        return e.Code();
    }
    return 0;
}

// A writer of another connection holds the catalogue for longer than the
// tool waits: the tool waits the full time, then says "locked" with its own
// code, and the file is left as it was.
TEST(CCatalogue, LockedLongerThanTheWaitIsToldApart) {
    TempDir dir;
    const std::string strDb = picrec_tools_test::MakeCatalogue(dir);
    const std::string strBefore = ReadFile(strDb);
    TestDb writer(strDb);
    writer.Exec("BEGIN EXCLUSIVE;");

    CCatalogue catalogue;
    std::string strMessage;
    const Clock::time_point tStart = Clock::now();
    EXPECT_EQ(ToolError::kLocked, OpenCode(&catalogue, strDb, &strMessage));
    const double dWaited = SecondsSince(tStart);
    EXPECT_GE(dWaited, kCatalogueWaitMs / 1000.0 - 0.5);
    EXPECT_LT(dWaited, kCatalogueWaitMs / 1000.0 + 5.0);
    EXPECT_THAT(strMessage, HasSubstr("locked"));
    EXPECT_THAT(strMessage, ::testing::Not(HasSubstr("not a catalogue")));
    EXPECT_EQ(nullptr, catalogue.Handler());

    writer.Exec("COMMIT;");
    EXPECT_EQ(strBefore, ReadFile(strDb));
}

// A lock given up within the wait: the catalogue opens; a file without the
// catalogue tables is still "not a catalogue", once it can be read.
TEST(CCatalogue, LockReleasedWithinTheWait) {
    TempDir dir;
    const std::string strDb = picrec_tools_test::MakeCatalogue(dir);
    const std::string strOther = dir.Join("Other.db");
    {
        TestDb other(strOther);
        other.Exec("CREATE TABLE notes(t TEXT);");
    }
    const struct {
        std::string strFile;
        int nCode;
        const char* szMessage;
    } kCases[] = {
        {strDb, 0, ""},
        {strOther, ToolError::kBadInput, "not a catalogue"},
    };
    for (const auto& c : kCases) {
        TestDb writer(c.strFile);
        writer.Exec("BEGIN EXCLUSIVE;");
        std::thread release([&writer] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            writer.Exec("COMMIT;");
        });
        CCatalogue catalogue;
        std::string strMessage;
        const Clock::time_point tStart = Clock::now();
        const int nCode = OpenCode(&catalogue, c.strFile, &strMessage);
        const double dWaited = SecondsSince(tStart);
        release.join();
        EXPECT_EQ(c.nCode, nCode) << c.strFile << ": " << strMessage;
        EXPECT_THAT(strMessage, HasSubstr(c.szMessage));
        EXPECT_GE(dWaited, 0.9) << c.strFile;
        EXPECT_EQ(c.nCode == 0, catalogue.Handler() != nullptr) << c.strFile;
    }
}

}  // namespace
