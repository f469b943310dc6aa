/*
 * Runs the catalogue backup on a real SQLite file, first beside a thread that keeps inserting
 * pictures, then with requests it must refuse. In the first test the two threads report to each
 * other through atomics, and the copy is opened only after the host thread is joined. In the
 * second an old file at the target shows whether a refused request touched it, and a valid request
 * then replaces it.
 */
#include "db/CCatalogueBackup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "db/UpkeepFixture.h"

using namespace picrec_test;

namespace {

namespace fs = std::filesystem;

// Fills PicCapture with `nRows` rows in one transaction: a file of many
// pages, so that the copy takes many steps.
void FillPictures(UpkeepFixture* f, int nRows) {
    // The zero-padded szDevID alone is 200 characters, so 3000 rows exceed 600,000 bytes: over 146
    // pages if a page is 4096 bytes, which is why more than 100 pages can be expected.
    TestDb(f->tmp.Join("cat.db"))
        .Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(nRows) +
              ") INSERT INTO PicCapture(nID, szFilePath, szFileName, nLenth, nFinishTime, "
              "szDevID) SELECT i, '" + f->picFolder +
              "', 'pic_' || i || '_with_a_long_name.jpg', 4, i, printf('%0200d', i) FROM n");
}

// A host inserting a picture every 2 ms all through the backup: each
// insert is taken, the copy is sound and holds every row committed before
// the backup began (and is one commit's state: as many rows as ids).
TEST_F(UpkeepFixture, BackupBesideAHostInsertingKeepsEveryInsertAndCopiesWhatWasCommitted) {
    FillPictures(this, 3000);
    std::atomic<bool> bStop{false};
    std::atomic<int> nInserted{0}, nFailed{0};
    std::atomic<int> nLastBefore{0};
    std::atomic<bool> bBackupBegun{false};
    std::thread host([&] {
        int i = 0;
        while (!bStop.load()) {
            PicCaptureInfo info(1);
            SetField(info.szFilePath, picFolder);
            SetField(info.szFileName, "host_" + std::to_string(i++) + ".jpg");
            info.nFinishTime = 5000 + i;
            const bool bBefore = !bBackupBegun.load();
            if (handler.AddPicInfo(&info) == 0) {
                ++nInserted;
                // i was already incremented for the file name, so this is a count and not an
                // index: after host_4.jpg it is 5.
                if (bBefore) nLastBefore = i;
            } else {
                ++nFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (nInserted.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CatalogueBackupParam param;
    param.strToFile = tmp.Join("copy.db");
    // Over 100 pages at 8 a step need at least 13 steps, and the pauses between them give the host
    // time to insert.
    param.nPagesPerStep = 8;
    param.nPauseMs = 3;
    CatalogueBackupResult r;
    bBackupBegun = true;
    const int nAtStart = nInserted.load();
    const int rc = upkeep->Backup(&param, &r);
    const int nAtEnd = nInserted.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stop and join before the first ASSERT: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable calls std::terminate.
    bStop = true;
    host.join();

    ASSERT_EQ(0, rc);
    RecordProperty("restarts", r.nRestarts);
    RecordProperty("inserts_during", nAtEnd - nAtStart);
    EXPECT_EQ(0, nFailed.load());
    EXPECT_GT(nAtEnd, nAtStart) << "the host's inserts went on during the backup";
    EXPECT_TRUE(r.bChecked);
    EXPECT_GT(r.nPages, 100);
    EXPECT_FALSE(FileExists(tmp.Join("copy.db.part")));

    TestDb copy(tmp.Join("copy.db"), SQLITE_OPEN_READONLY);
    EXPECT_EQ(std::vector<std::string>{"ok"}, copy.Column("PRAGMA integrity_check"));
    EXPECT_EQ(3000, copy.Count("PicCapture", "szFileName LIKE 'pic_%'"));
    const int nHostRows = copy.Count("PicCapture", "szFileName LIKE 'host_%'");
    EXPECT_GE(nHostRows, nLastBefore.load());
    // From position 6, host_12.jpg reads as 12. With 40 rows the numbers must be 0 to 39, so all
    // 40 are below 40; a gap would push some number to 40 or above and lower the count.
    EXPECT_EQ(std::to_string(nHostRows),
              copy.Column("SELECT COUNT(*) FROM PicCapture WHERE szFileName LIKE 'host_%' AND "
                          "CAST(substr(szFileName, 6) AS INTEGER) < " +
                          std::to_string(nHostRows))
                  .at(0))
        << "the copy holds a prefix of the host's inserts: one commit's state";
}

// An old copy is replaced only by a whole, checked one; a request that
// cannot be a copy changes nothing and leaves no part file.
TEST_F(UpkeepFixture, BackupReplacesTheOldCopyAndRefusesWhatIsNoCopy) {
    AddPicture("a.jpg", 100, 4);
    WriteFile(tmp.Join("copy.db"), "an old copy");
    fs::create_directories(tmp.Join("folder.db"));
    // -1 is expected where the request itself is unusable, -2 where the target's folder does not
    // exist. The spelling with //./ names the catalogue by a different string, so comparing the
    // strings alone would miss it.
    struct {
        const char* szWhat;
        std::string strTo;
        int nPages, nPause, nResult;
    } const kCases[] = {
        {"empty", "", 8, 0, -1},
        {"the catalogue itself", tmp.Join("cat.db"), 8, 0, -1},
        {"the catalogue, another spelling", tmp.path() + "//./cat.db", 8, 0, -1},
        {"a folder", tmp.Join("folder.db"), 8, 0, -1},
        {"no pages per step", tmp.Join("copy.db"), 0, 0, -1},
        {"a negative pause", tmp.Join("copy.db"), 8, -1, -1},
        {"a folder that is not there", tmp.Join("none/copy.db"), 8, 0, -2},
    };
    for (const auto& c : kCases) {
        CatalogueBackupParam param;
        param.strToFile = c.strTo;
        param.nPagesPerStep = c.nPages;
        param.nPauseMs = c.nPause;
        CatalogueBackupResult r;
        EXPECT_EQ(c.nResult, upkeep->Backup(&param, &r)) << c.szWhat;
        EXPECT_EQ("an old copy", ReadFile(tmp.Join("copy.db"))) << c.szWhat;
        EXPECT_FALSE(FileExists(c.strTo + ".part")) << c.szWhat;
    }
    // The catalogue was itself named as a target, so its one row is checked too.
    EXPECT_EQ(std::vector<std::string>{"a.jpg"}, PictureNames());
    EXPECT_EQ(-1, upkeep->Backup(nullptr, nullptr));

    CatalogueBackupParam param;
    param.strToFile = tmp.Join("copy.db");
    CatalogueBackupResult r;
    ASSERT_EQ(0, upkeep->Backup(&param, &r));
    EXPECT_EQ(std::vector<std::string>{"a.jpg"},
              TestDb(tmp.Join("copy.db"), SQLITE_OPEN_READONLY)
                  .Column("SELECT szFileName FROM PicCapture"));
}

}  // namespace
