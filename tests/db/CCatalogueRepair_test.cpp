#include "db/CCatalogueRepair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "db/UpkeepFixture.h"

using namespace picrec_test;

namespace {

namespace fs = std::filesystem;

// Files of a folder, sorted; none when it is not there.
std::vector<std::string> FilesOf(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct DamageCase {
    const char* szName;
    std::function<void(UpkeepFixture*)> damage;
    // Turns the check's findings into what the host hands over.
    std::function<void(UpkeepFixture*, CatalogueCheckResult*)> forge;
    int nResult;   // of a careful RepairWith (orphans removed, not forced)
    int nRefused;  // its nRefused
    std::vector<std::string> vecPicturesLeft;
    std::vector<std::string> vecPictureFilesLeft;  // in Picture/
};

class DamagedCatalogues : public UpkeepFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCatalogues, RepairDoesOnlyWhatIsSafe) {
    const DamageCase& c = GetParam();
    AddPicture("a.jpg", 100, 4);
    AddPicture("b.jpg", 110, 4);
    AddPicture("c.jpg", 120, 4);
    AddRecording("r.kvr", 100, 200, 8);
    c.damage(this);
    CatalogueCheckResult found = Check();
    if (c.forge) c.forge(this, &found);

    CatalogueRepairParam param;
    param.nOrphans = UPKEEP_ORPHANS_REMOVE;
    CatalogueRepairResult repaired;
    EXPECT_EQ(c.nResult, upkeep->RepairWith(&found, &param, &repaired));
    EXPECT_EQ(c.nRefused, repaired.nRefused);
    EXPECT_EQ(c.vecPicturesLeft, PictureNames());
    EXPECT_EQ(c.vecPictureFilesLeft, FilesOf(picDir));
    if (c.nResult == -3) {
        EXPECT_EQ(0, repaired.nRowsRemoved + repaired.nOrphansRemoved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Upkeep, DamagedCatalogues,
    ::testing::Values(
        // The picture folder is not there (a drive not mounted): its rows stay.
        DamageCase{"missing_volume",
                   [](UpkeepFixture* f) { fs::rename(f->picDir, f->tmp.Join("Elsewhere")); },
                   nullptr, -3, UPKEEP_REFUSED_MISSING_FOLDER,
                   {"a.jpg", "b.jpg", "c.jpg"}, {}},
        // The folder is there but empty (an empty mount point): too many at once.
        DamageCase{"every_file_of_a_folder_gone",
                   [](UpkeepFixture* f) {
                       for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) fs::remove(f->picDir + "/" + n);
                   },
                   nullptr, -3, UPKEEP_REFUSED_TOO_MANY, {"a.jpg", "b.jpg", "c.jpg"}, {}},
        DamageCase{"one_file_gone_is_repaired",
                   [](UpkeepFixture* f) { fs::remove(f->picDir + "/b.jpg"); }, nullptr, 0,
                   UPKEEP_REFUSED_NONE, {"a.jpg", "c.jpg"}, {"a.jpg", "c.jpg"}},
        // Findings no check could have made: a folder no row names, a file
        // without a media extension, a row whose file is there.
        DamageCase{"forged_findings",
                   [](UpkeepFixture* f) {
                       fs::create_directories(f->tmp.Join("Other"));
                       WriteOldFile(f->tmp.Join("Other/a.jpg"), "x");
                       WriteOldFile(f->tmp.Join("Other/b.txt"), "x");
                       WriteOldFile(f->picDir + "/notes.txt", "x");
                   },
                   [](UpkeepFixture* f, CatalogueCheckResult* r) {
                       const std::string other = Lib(f->tmp.Join("Other")) + "\\";
                       for (const char* n : {"a.jpg", "b.txt"}) {
                           CatalogueFinding g;
                           g.nKind = UPKEEP_ORPHAN_FILE;
                           g.nTable = UPKEEP_TABLE_PICTURE;
                           g.strFolder = other;
                           g.strName = n;
                           r->vecFindings.push_back(g);
                       }
                       CatalogueFinding g;
                       g.nKind = UPKEEP_ORPHAN_FILE;
                       g.nTable = UPKEEP_TABLE_PICTURE;
                       g.strFolder = f->picFolder;
                       g.strName = "notes.txt";
                       r->vecFindings.push_back(g);
                       g.nKind = UPKEEP_MISSING_FILE;
                       g.nID = 1;
                       g.strName = "a.jpg";
                       r->vecFindings.push_back(g);
                   },
                   0, UPKEEP_REFUSED_NONE, {"a.jpg", "b.jpg", "c.jpg"},
                   {"a.jpg", "b.jpg", "c.jpg", "notes.txt"}}
#if !defined(_WIN32)
        // Links to folders need rights on Windows that a test run lacks.
        ,
        // A row names the file through a link to its folder: no orphan.
        DamageCase{"folder_through_a_link",
                   [](UpkeepFixture* f) {
                       fs::create_directory_symlink(f->picDir, f->tmp.Join("Link"));
                       WriteOldFile(f->picDir + "/d.jpg", "dddd");
                       f->AddPicture("d.jpg", 130, 4, false, Lib(f->tmp.Join("Link")) + "\\");
                   },
                   nullptr, 0, UPKEEP_REFUSED_NONE, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
                   {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}}
#endif
        ),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.szName; });

TEST_F(UpkeepFixture, ForcedRepairOfAMissingVolumeAndItsDryRun) {
    AddPicture("a.jpg", 100, 4);
    AddPicture("b.jpg", 110, 4);
    fs::remove_all(picDir);
    CatalogueCheckResult found = Check();
    EXPECT_EQ(1, found.nMissingFolders);
    CatalogueRepairParam param;
    param.bForce = true;
    param.bDryRun = true;
    CatalogueRepairResult repaired;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &repaired));
    EXPECT_EQ(2, repaired.nRowsRemoved);
    EXPECT_EQ(2u, PictureNames().size());
    param.bDryRun = false;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &repaired));
    EXPECT_EQ(2, repaired.nRowsRemoved);
    EXPECT_TRUE(PictureNames().empty());
}

TEST_F(UpkeepFixture, OrphansAreQuarantinedWithANoteOfTheirOrigin) {
    AddPicture("a.jpg", 100, 4);
    WriteOldFile(picDir + "/stray.jpg", "xyz");
    CatalogueCheckResult found = Check();
    ASSERT_EQ(1, found.nOrphanFiles);
    CatalogueRepairResult repaired;
    ASSERT_EQ(0, upkeep->Repair(&found, true, nullptr, &repaired));
    EXPECT_EQ(1, repaired.nOrphansRemoved);
    EXPECT_FALSE(FileExists(picDir + "/stray.jpg"));
    const std::vector<std::string> kept = FilesOf(tmp.Join("cat.db.quarantine"));
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ("xyz", ReadFile(tmp.Join("cat.db.quarantine/" + kept[0])));
    EXPECT_EQ(std::vector<std::string>{kept[0] + "|" + picFolder + "|stray.jpg|3"},
              TestDb(tmp.Join("cat.db"))
                  .Rows("SELECT szQuarantineName, szFilePath, szFileName, nFileSize "
                        "FROM UpkeepQuarantine"));
    EXPECT_TRUE(Check().IsConsistent());
}

TEST_F(UpkeepFixture, BadRepairRequestsChangeNothing) {
    AddPicture("gone.jpg", 100, 4, false);
    CatalogueCheckResult found = Check();
    CatalogueRepairParam param;
    CatalogueRepairResult repaired;
    EXPECT_EQ(-1, upkeep->RepairWith(nullptr, &param, &repaired));
    EXPECT_EQ(-1, upkeep->RepairWith(&found, nullptr, &repaired));
    param.nOrphans = 3;
    EXPECT_EQ(-1, upkeep->RepairWith(&found, &param, &repaired));
    EXPECT_EQ(std::vector<std::string>{"gone.jpg"}, PictureNames());
}

// With bLengths a wrong length becomes its file's size; a row or file
// changed since the check, a recording in progress and a fresh file keep
// theirs; without it, and in a dry run, nothing changes.
TEST_F(UpkeepFixture, RepairSetsLengthsOnlyOnRequestAndOnlyAsChecked) {
    AddPicture("short.jpg", 100, 4);
    AddRecording("long.kvr", 100, 200, 8, 1);   // a main and an alarm row
    AddRecording("moved.kvr", 100, 200, 8);     // its file grows after the check
    AddRecording("live.kvr", 100, 200, 8);      // in progress after the check
    AddPicture("host.jpg", 100, 4);             // the host sets its length after the check
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec("UPDATE PicCapture SET nLenth = 3");
        db.Exec("UPDATE LocalRec SET nLenth = 5");
    }
    CatalogueCheckResult found = Check();
    ASSERT_EQ(6, found.nWrongLengths);
    WriteOldFile(recDir + "/moved.kvr", std::string(9, 'r'));
    MarkInProgress("live.kvr");
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec("UPDATE PicCapture SET nLenth = 2 WHERE szFileName = 'host.jpg'");
    }
    const std::string strLengths =
        "SELECT szFileName || ' ' || nLenth FROM (SELECT nID, szFileName, nLenth FROM PicCapture "
        "UNION ALL SELECT nID + 1000, szFileName, nLenth FROM LocalRec) ORDER BY nID";
    const std::vector<std::string> vecBefore = Column(strLengths);

    CatalogueRepairParam param;
    CatalogueRepairResult r;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &r));
    EXPECT_EQ(0, r.nLengthsSet);
    param.bLengths = true;
    param.bDryRun = true;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &r));
    EXPECT_EQ(4, r.nLengthsSet);  // the host's change is seen only by the row's own update
    EXPECT_EQ(vecBefore, Column(strLengths));

    param.bDryRun = false;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &r));
    EXPECT_EQ(3, r.nLengthsSet);
    EXPECT_EQ(3, r.nSkipped);
    EXPECT_EQ((std::vector<std::string>{"short.jpg 4", "host.jpg 2", "long.kvr 8", "long.kvr 8",
                                        "moved.kvr 5", "live.kvr 5"}),
              Column(strLengths));
}

// Emptying the quarantine removes the noted files older than the time
// given and their notes; an unnoted file and a note naming something
// outside the folder are left alone.
TEST_F(UpkeepFixture, EmptyingTheQuarantineRemovesOnlyNotedFilesBeforeTheTime) {
    AddPicture("a.jpg", 100, 4);
    WriteOldFile(picDir + "/old.jpg", "old");
    WriteOldFile(picDir + "/new.jpg", "newer");
    CatalogueCheckResult found = Check();
    CatalogueRepairResult repaired;
    ASSERT_EQ(0, upkeep->Repair(&found, true, nullptr, &repaired));
    ASSERT_EQ(2, repaired.nOrphansRemoved);
    const std::string strQuarantine = tmp.Join("cat.db.quarantine");
    WriteFile(strQuarantine + "/by_hand.jpg", "mine");
    WriteFile(tmp.Join("outside.jpg"), "out");
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec("UPDATE UpkeepQuarantine SET nTime = 1000 WHERE szFileName = 'old.jpg'");
        db.Exec("INSERT INTO UpkeepQuarantine(szQuarantineName, szFilePath, szFileName, "
                "nFileSize, nTime) VALUES('../outside.jpg', '', 'outside.jpg', 3, 1000)");
    }
    CatalogueQuarantineResult r;
    EXPECT_EQ(-1, upkeep->EmptyQuarantine(-1, &r));
    EXPECT_EQ(-1, upkeep->EmptyQuarantine(0, nullptr));
    ASSERT_EQ(0, upkeep->EmptyQuarantine(2000, &r));
    EXPECT_EQ(1, r.nFilesRemoved);
    EXPECT_EQ(3, r.nBytesRemoved);
    EXPECT_EQ(1, r.nFailed);
    const std::vector<std::string> left = FilesOf(strQuarantine);
    ASSERT_EQ(2u, left.size());
    EXPECT_EQ("by_hand.jpg", left[1]);  // digits sort first
    EXPECT_EQ("newer", ReadFile(strQuarantine + "/" + left[0]));
    EXPECT_TRUE(FileExists(tmp.Join("outside.jpg")));

    ASSERT_EQ(0, upkeep->EmptyQuarantine(time(nullptr) + 10, &r));
    EXPECT_EQ(1, r.nFilesRemoved);
    EXPECT_EQ(5, r.nBytesRemoved);
    EXPECT_EQ(std::vector<std::string>{"by_hand.jpg"}, FilesOf(strQuarantine));
    EXPECT_EQ(std::vector<std::string>{"outside.jpg"},
              Column("SELECT szFileName FROM UpkeepQuarantine"));
    EXPECT_TRUE(FileExists(tmp.Join("outside.jpg")));
}

}  // namespace
