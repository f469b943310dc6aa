#include "db/CCatalogueRetention.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "db/CCatalogueRemovals.h"
#include "db/UpkeepFixture.h"

using namespace picrec_test;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listed(UpkeepFixture* f) {
    return TestDb(f->tmp.Join("cat.db"), SQLITE_OPEN_READONLY)
        .Column("SELECT szFileName FROM UpkeepRemoval ORDER BY nEntryID");
}

CatalogueRetentionParam Before(int64_t nTime) {
    CatalogueRetentionParam param;
    param.nBeforeTime = nTime;
    return param;
}

// Two rows naming one picture file: the older goes, the file stays while
// the newer still names it, and goes with the newer.
TEST_F(UpkeepFixture, SharedPictureFileGoesWithItsLastRow) {
    AddPicture("same.jpg", 100, 4);
    AddPicture("same.jpg", 200, 4);
    CatalogueRetentionParam param = Before(150);
    CatalogueRetentionResult r;
    ASSERT_EQ(0, upkeep->Prune(&param, &r));
    EXPECT_EQ(1, r.nRowsRemoved);
    EXPECT_EQ(0, r.nFilesRemoved);
    EXPECT_EQ(std::vector<std::string>{"same.jpg"}, PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/same.jpg"));
    EXPECT_EQ(0, Check().nMissingFiles);

    param = Before(250);
    ASSERT_EQ(0, upkeep->Prune(&param, &r));
    EXPECT_EQ(1, r.nFilesRemoved);
    EXPECT_FALSE(FileExists(picDir + "/same.jpg"));
}

// A run stopped after its commit (a crash, a refused removal) leaves its
// files listed: no check calls them orphans, the next prune removes them
// first and no row ever names a removed file.
TEST_F(UpkeepFixture, ListedFilesAreFinishedByTheNextPrune) {
    AddPicture("keep.jpg", 500, 4);
    WriteOldFile(picDir + "/left.jpg", "xy");
    WriteOldFile(picDir + "/gone.jpg", "xy");
    fs::remove(picDir + "/gone.jpg");
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec(CCatalogueRemovals::kCreateSql);
        db.Exec("INSERT INTO UpkeepRemoval(szFilePath, szFileName) VALUES('" + picFolder +
                "', 'left.jpg'), ('" + picFolder + "', 'gone.jpg')");
    }
    CatalogueCheckResult found = Check();
    EXPECT_EQ(0, found.nOrphanFiles);
    EXPECT_TRUE(found.IsConsistent());

    CatalogueRetentionParam param = Before(100);
    CatalogueRetentionResult r;
    ASSERT_EQ(0, upkeep->Prune(&param, &r));
    EXPECT_EQ(1, r.nFilesRemoved);
    EXPECT_EQ(0, r.nRowsRemoved);
    EXPECT_FALSE(FileExists(picDir + "/left.jpg"));
    EXPECT_TRUE(FileExists(picDir + "/keep.jpg"));
    EXPECT_TRUE(Listed(this).empty());
}

// A catalogue that takes no change: the prune is rejected before any file
// goes, and every row still has its file.
TEST_F(UpkeepFixture, ReadOnlyCatalogueLosesNoFile) {
    AddPicture("old.jpg", 100, 4);
    upkeep.reset();
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec("CREATE TRIGGER keep BEFORE DELETE ON PicCapture "
                "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    }
    upkeep.reset(ICatalogueUpkeep::Create(&handler));
    ASSERT_NE(nullptr, upkeep);
    CatalogueRetentionParam param = Before(1000);
    CatalogueRetentionResult r;
    EXPECT_EQ(-2, upkeep->Prune(&param, &r));
    EXPECT_EQ(0, r.nFilesRemoved);
    EXPECT_EQ(std::vector<std::string>{"old.jpg"}, PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/old.jpg"));
    EXPECT_TRUE(Listed(this).empty());
}

// Rows naming what the library never writes are not pruned, nor their files.
TEST_F(UpkeepFixture, RetentionLeavesFilesThatAreNotMedia) {
    WriteOldFile(picDir + "/passwd", "root");
    AddPicture("passwd", 100, 4, false);
    AddPicture("old.jpg", 110, 4);
    CatalogueRetentionParam param = Before(1000);
    CatalogueRetentionResult r;
    ASSERT_EQ(0, upkeep->Prune(&param, &r));
    EXPECT_EQ(1, r.nFilesKept);
    EXPECT_EQ(std::vector<std::string>{"passwd"}, PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/passwd"));
    EXPECT_FALSE(FileExists(picDir + "/old.jpg"));
}

}  // namespace
