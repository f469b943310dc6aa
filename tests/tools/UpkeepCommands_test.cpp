#include "UpkeepCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "CatalogueFiles.h"
#include "ToolError.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using namespace picrec_tools;
using picrec_test::LibraryPath;
using picrec_test::ReadFile;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ::testing::HasSubstr;

namespace {

// A catalogue with one picture row whose file is gone and one orphan
// picture file in the row's folder.
class UpkeepCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strDb = picrec_tools_test::MakeCatalogue(m_dir);
        const std::string strFolder = m_dir.Join("pic");
        ASSERT_TRUE(std::filesystem::create_directory(strFolder));
        picrec_test::WriteFile(strFolder + "/orphan.jpg", "12345");
        TestDb db(m_strDb);
        db.Exec("INSERT INTO PicCapture(nID, nType, nLenth, nFinishTime, szDevID, szChnlID, "
                "szFilePath, szFileName) VALUES (1, 1, 10, 1700000000, '101', '101$1$0$1', '" +
                LibraryPath(strFolder) + "', 'gone.jpg');");
    }

    TempDir m_dir;
    std::string m_strDb;
};

// Counts in the singular for one; in JSON, null where a finding has no
// value (no file size for a missing file, no row for an orphan).
TEST_F(UpkeepCommandsTest, CheckCountsAndNulls) {
    CheckOptions opt;
    opt.strDbFile = m_strDb;
    opt.nMinAge = 0;
    std::ostringstream text;
    EXPECT_EQ(1, RunCheck(opt, text));
    EXPECT_THAT(text.str(), HasSubstr("Checked 1 picture row, 0 recording rows and 1 folder."));
    EXPECT_THAT(text.str(), HasSubstr("Problems: 1 missing file, 1 orphan file, 0 wrong lengths"));

    opt.bJson = true;
    std::ostringstream json;
    EXPECT_EQ(1, RunCheck(opt, json));
    const nlohmann::json j = nlohmann::json::parse(json.str());
    EXPECT_EQ(1, j["format"]);
    EXPECT_EQ("check", j["command"]);
    EXPECT_EQ(false, j["consistent"]);
    ASSERT_EQ(2u, j["findings"].size());
    for (const nlohmann::json& f : j["findings"]) {
        if (f["kind"] == "missing_file") {
            EXPECT_EQ(1, f["id"]);
            EXPECT_EQ("picture", f["table"]);
            EXPECT_EQ(10, f["catalogued"]);
            EXPECT_TRUE(f["size"].is_null());
        } else {
            EXPECT_EQ("orphan_file", f["kind"]);
            EXPECT_TRUE(f["id"].is_null());
            EXPECT_TRUE(f["catalogued"].is_null());
            EXPECT_EQ(5, f["size"]);
        }
    }
}

// A prune size is read with its unit; a malformed one is bad input that
// leaves the catalogue as it was.
TEST_F(UpkeepCommandsTest, PruneSizes) {
    const std::string strBefore = ReadFile(m_strDb);
    for (const char* szBad : {"1.5G", "10 GiB", "-1", "1PiB", "99999999999T"}) {
        PruneOptions opt;
        opt.strDbFile = m_strDb;
        opt.strMaxBytes = szBad;
        std::ostringstream out;
        try {
            RunPrune(opt, out);
            ADD_FAILURE() << szBad << " accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(ToolError::kBadInput, e.Code()) << szBad;
            EXPECT_THAT(e.what(), HasSubstr("--max-bytes")) << szBad;
        }
    }
    EXPECT_EQ(strBefore, ReadFile(m_strDb));

    PruneOptions opt;
    opt.strDbFile = m_strDb;
    opt.strMaxBytes = "1KiB";
    opt.bDryRun = true;
    opt.bJson = true;
    std::ostringstream out;
    EXPECT_EQ(0, RunPrune(opt, out));
    const nlohmann::json j = nlohmann::json::parse(out.str());
    EXPECT_EQ("prune", j["command"]);
    EXPECT_EQ(1024, j["max_bytes"]);
    EXPECT_TRUE(j["min_free"].is_null());
    EXPECT_TRUE(j["before"].is_null());
    EXPECT_EQ(0, j["rows_removed"]);  // 10 catalogued bytes are within 1 KiB
    EXPECT_EQ(true, j["limit_met"]);
}

// The repair of a single row and orphan says so in the singular, and its
// JSON says what it would do without a refusal.
TEST_F(UpkeepCommandsTest, RepairDryRun) {
    const std::string strBefore = ReadFile(m_strDb);
    RepairOptions opt;
    opt.strDbFile = m_strDb;
    opt.nMinAge = 0;
    opt.bOrphans = true;
    opt.bDryRun = true;
    std::ostringstream text;
    EXPECT_EQ(0, RunRepair(opt, text));
    EXPECT_THAT(text.str(), HasSubstr("Would delete 1 row whose file was missing; would "
                                      "quarantine 1 orphan file (5 bytes)"));
    opt.bJson = true;
    std::ostringstream json;
    EXPECT_EQ(0, RunRepair(opt, json));
    const nlohmann::json j = nlohmann::json::parse(json.str());
    EXPECT_EQ("repair", j["command"]);
    EXPECT_TRUE(j["refused"].is_null());
    EXPECT_EQ(1, j["rows_removed"]);
    EXPECT_EQ(1, j["orphans_handled"]);
    EXPECT_EQ(5, j["orphan_bytes"]);
    EXPECT_EQ(strBefore, ReadFile(m_strDb));
}

}  // namespace
