/*
 * Runs RunDeleteDevice against a real catalogue and real files in a temporary folder, then checks
 * its result code, its text and JSON output, and what is left in the tables and on disk. Both
 * tests start from the same fixture, which builds the catalogue first and then adds files and rows
 * that refer to each other. One test proves that a dry run reports without deleting; the other
 * deletes device after device from the same catalogue.
 */
#include "CatalogueCommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CatalogueFiles.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using namespace picrec_tools;
using picrec_test::FileExists;
using picrec_test::LibraryPath;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ::testing::HasSubstr;

namespace {

// Device 101 has one picture and a recording file with two rows (its own
// and an alarm's); device 102 one picture.
class DeleteDeviceTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a deletion in one cannot affect the other.
    // A fatal failure here, such as the folder not being created, keeps the test body from
    // running.
    void SetUp() override {
        m_strDb = picrec_tools_test::MakeCatalogue(m_dir);
        m_strFolder = m_dir.Join("media");
        ASSERT_TRUE(std::filesystem::create_directory(m_strFolder));
        for (const char* sz : {"a.jpg", "b.jpg", "r.kvr"}) {
            picrec_test::WriteFile(m_strFolder + "/" + sz, "data");
        }
        // The rows store the folder in the form LibraryPath gives, while the file checks in the
        // tests use m_strFolder directly.
        const std::string strLib = LibraryPath(m_strFolder);
        TestDb db(m_strDb);
        db.Exec("INSERT INTO PicCapture(nID, szDevID, szFilePath, szFileName) VALUES (1, '101', '" +
                strLib + "', 'a.jpg'), (2, '102', '" + strLib + "', 'b.jpg');");
        db.Exec("INSERT INTO LocalRec(nID, szDevID, szFilePath, szFileName) VALUES (1, '101', '" +
                strLib + "', 'r.kvr'), (2, '101', '" + strLib + "', 'r.kvr');");
    }

    int64_t Rows(const char* szTable) {
        TestDb db(m_strDb);
        return db.Count(szTable);
    }

    TempDir m_dir;
    std::string m_strDb, m_strFolder;
};

TEST_F(DeleteDeviceTest, DryRunCountsAndChangesNothing) {
    DeleteDeviceOptions opt;
    opt.strDbFile = m_strDb;
    opt.nDevice = 101;
    opt.bFiles = true;
    opt.bDryRun = true;
    std::ostringstream text;
    EXPECT_EQ(0, RunDeleteDevice(opt, text));
    // Device 101 has three rows but only two files: both recording rows name r.kvr, which counts
    // once, and a.jpg is the other.
    EXPECT_THAT(text.str(), HasSubstr("Would delete the 1 picture row and 2 recording rows of "
                                      "device 101 and remove 2 files (dry run"));
    opt.bJson = true;
    std::ostringstream json;
    EXPECT_EQ(0, RunDeleteDevice(opt, json));
    const nlohmann::json j = nlohmann::json::parse(json.str());
    EXPECT_EQ("delete-device", j["command"]);
    EXPECT_EQ(true, j["dry_run"]);
    EXPECT_EQ(1, j["picture_rows"]);
    EXPECT_EQ(2, j["recording_rows"]);
    EXPECT_EQ(2, j["files_removed"]);
    // The list has an entry for each recording row, not for each file, so the shared r.kvr appears
    // twice. In a dry run "removed" is null rather than false.
    ASSERT_EQ(2u, j["recordings"].size());
    EXPECT_TRUE(j["recordings"][0]["removed"].is_null());

    EXPECT_EQ(2, Rows("PicCapture"));
    EXPECT_EQ(2, Rows("LocalRec"));
    for (const char* sz : {"a.jpg", "b.jpg", "r.kvr"}) {
        EXPECT_TRUE(FileExists(m_strFolder + "/" + sz)) << sz;
    }
}

// The deletion says how many rows and files it removed; the other
// device's row and file stay.
TEST_F(DeleteDeviceTest, DeletionCountsRowsAndFiles) {
    DeleteDeviceOptions opt;
    opt.strDbFile = m_strDb;
    opt.nDevice = 101;
    opt.bFiles = true;
    std::ostringstream text;
    EXPECT_EQ(0, RunDeleteDevice(opt, text));
    EXPECT_THAT(text.str(), HasSubstr("Deleted the 1 picture row and 2 recording rows of device "
                                      "101; removed 2 files.\n"));
    EXPECT_EQ(1, Rows("PicCapture"));
    EXPECT_EQ(0, Rows("LocalRec"));
    EXPECT_FALSE(FileExists(m_strFolder + "/a.jpg"));
    EXPECT_FALSE(FileExists(m_strFolder + "/r.kvr"));
    EXPECT_TRUE(FileExists(m_strFolder + "/b.jpg"));

    // Without bFiles the row goes but its file stays: one picture row is deleted, no file is
    // counted, and b.jpg is still on disk.
    opt.nDevice = 102;
    opt.bFiles = false;
    opt.bJson = true;
    std::ostringstream json;
    EXPECT_EQ(0, RunDeleteDevice(opt, json));
    const nlohmann::json j = nlohmann::json::parse(json.str());
    EXPECT_EQ(1, j["picture_rows"]);
    EXPECT_EQ(0, j["recording_rows"]);
    EXPECT_EQ(0, j["files_removed"]);
    EXPECT_EQ(0, Rows("PicCapture"));
    EXPECT_TRUE(FileExists(m_strFolder + "/b.jpg"));
}

}  // namespace
