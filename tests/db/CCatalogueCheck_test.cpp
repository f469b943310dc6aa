#include "db/CCatalogueCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/UpkeepFixture.h"

using namespace picrec_test;

namespace {

// Two main rows for one recording file count its footage twice; alarm rows
// for it, the same name in another folder and one file under two spellings
// of its folder are no duplicates of each other but the last is.
TEST_F(UpkeepFixture, ASecondMainRowForOneRecordingIsAFinding) {
    AddRecording("one.kvr", 100, 200, 8, 2);  // a main row and two alarm rows
    AddRecording("two.kvr", 100, 200, 8);
    AddRecording("two.kvr", 300, 400, 8, 0, false);  // the same file catalogued again
    std::filesystem::create_directories(recDir + "2");
    WriteOldFile(recDir + "2/one.kvr", std::string(8, 'r'));
    LocalRecordInfo info;
    SetField(info.szFilePath, Lib(recDir) + "2\\");
    SetField(info.szFileName, "one.kvr");
    info.nLenth = 8;
    ASSERT_EQ(0, handler.AddRecordInfo(&info));  // another folder: another file
    SetField(info.szFilePath, Lib(recDir) + "\\\\");  // Record/ spelt otherwise
    SetField(info.szFileName, "one.kvr");
    ASSERT_EQ(0, handler.AddRecordInfo(&info));

    const CatalogueCheckResult r = Check();
    EXPECT_EQ(2, r.nDuplicateRows);
    EXPECT_FALSE(r.IsConsistent());
    std::vector<std::string> vecDuplicates;
    for (const CatalogueFinding& f : r.vecFindings) {
        if (f.nKind != UPKEEP_DUPLICATE_ROW) continue;
        EXPECT_EQ(UPKEEP_TABLE_RECORD, f.nTable);
        vecDuplicates.push_back(f.strName + " " + std::to_string(f.nID));
    }
    EXPECT_EQ((std::vector<std::string>{"two.kvr 5", "one.kvr 7"}), vecDuplicates);
    // Only the finding: the check changed nothing.
    EXPECT_EQ(7u, RecordNames().size());
}

// Two rows naming one picture file are how the library stores one picture
// for two captures: no finding.
TEST_F(UpkeepFixture, PictureRowsSharingAFileAreNoDuplicates) {
    AddPicture("same.jpg", 100, 4);
    AddPicture("same.jpg", 200, 4);
    const CatalogueCheckResult r = Check();
    EXPECT_EQ(0, r.nDuplicateRows);
    EXPECT_TRUE(r.IsConsistent());
}

// A page of the file overwritten: SQLite's check reports it as damage, in
// its quick and its full form, with the check's own result 0 and the tool's
// "damaged" distinct from "inconsistent"; a sound file has none.
TEST_F(UpkeepFixture, ADamagedPageIsReportedAsDamage) {
    TestDb(tmp.Join("cat.db"))
        .Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
              "INSERT INTO PicCapture(nID, szFilePath, szFileName, nLenth, nFinishTime) SELECT i, '" +
              picFolder + "', 'p' || i || '.jpg', 4, i FROM n");
    for (bool bFull : {false, true}) {
        CatalogueCheckParam param;
        param.bList = true;
        param.bFullIntegrity = bFull;
        CatalogueCheckResult r;
        ASSERT_EQ(0, upkeep->Check(&param, &r));
        EXPECT_EQ(0, r.nDamaged) << "full " << bFull;
        EXPECT_FALSE(r.IsDamaged());
    }
    upkeep.reset();
    const std::string strDb = tmp.Join("cat.db");
    const int64_t nSize = static_cast<int64_t>(std::filesystem::file_size(strDb));
    ASSERT_GT(nSize, 4 * 4096);
    {
        // The b-tree header of the last page (a page of PicCapture or one of
        // its indexes): a page type no b-tree has.
        std::fstream file(strDb, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(nSize - 4096);
        const std::string strJunk(12, '\x7f');
        file.write(strJunk.data(), static_cast<std::streamsize>(strJunk.size()));
    }
    upkeep.reset(ICatalogueUpkeep::Create(&handler));
    ASSERT_NE(nullptr, upkeep);
    for (bool bFull : {false, true}) {
        CatalogueCheckParam param;
        param.bList = true;
        param.bFullIntegrity = bFull;
        CatalogueCheckResult r;
        ASSERT_EQ(0, upkeep->Check(&param, &r)) << "full " << bFull;
        EXPECT_GT(r.nDamaged, 0);
        EXPECT_TRUE(r.IsDamaged());
        EXPECT_FALSE(r.IsConsistent());
        ASSERT_FALSE(r.vecFindings.empty());
        const CatalogueFinding& f = r.vecFindings.front();
        EXPECT_EQ(UPKEEP_DAMAGED, f.nKind);
        EXPECT_EQ(UPKEEP_TABLE_NONE, f.nTable);
        EXPECT_FALSE(f.strName.empty());
    }
}

}  // namespace

