/*
 * Runs the check, the repair and the retention of a picture and recording catalogue against a real
 * database file and real media files in a temporary folder. The tests put rows and files into a
 * chosen state, call the upkeep object of the fixture, and then compare its counters with what is
 * left in the tables and on disk. A repair works from the findings of an earlier check, so the
 * check has to come first; a prune needs none. Two parameterised suites cover the catalogue states
 * and the retention limits, and single tests cover refused deletions, bad arguments, changes
 * between check and repair, and a host that inserts during a prune.
 */
#include "db/CCatalogueUpkeep.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "db/DbTestUtil.h"
#include "db/UpkeepFixture.h"
#include "support/CatalogueMocks.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

using picrec_test::FileExists;
using picrec_test::SetField;
using picrec_test::TempDir;
using picrec_test::TestDb;
using picrec_test::WriteFile;
using namespace ZNT;

using namespace picrec_test;

namespace {

// One catalogue state, built by setUp on top of base.jpg and base.kvr. An entry of vecFound reads
// kind, media type (1 picture, 2 recording), row id and file name. Ids count on from the base
// rows: base.jpg is picture 1, so the next picture is 2; base.kvr and its alarm row are 1 and 2,
// so the next recording starts at 3. Orphans, recent files and recordings in progress carry id 0.
struct StateCase {
    const char* szName;
    std::function<void(UpkeepFixture*)> setUp;
    std::vector<std::string> vecFound;      // Describe of the check
    bool bConsistent;
    std::vector<std::string> vecPicturesLeft;  // after Repair with orphans
    std::vector<std::string> vecFilesLeft;     // Picture/ and Record/ after it, sorted
};

class CatalogueStates : public UpkeepFixture,
                        public ::testing::WithParamInterface<StateCase> {};

// Merges the bare names of several folders into one list. Directory iteration has no defined
// order, so the sort is what makes two listings comparable; it goes by bytes, which puts an
// upper-case name before base.jpg.
std::vector<std::string> FilesIn(const std::vector<std::string>& dirs) {
    std::vector<std::string> out;
    for (const std::string& d : dirs) {
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            out.push_back(e.path().filename().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The same findings go into both repairs, first without and then with orphan removal. The listing
// taken before the check therefore has to hold through the first repair as well, and the second
// one meets rows that are already gone.
TEST_P(CatalogueStates, CheckReportsAndRepairLeaves) {
    const StateCase& c = GetParam();
    AddPicture("base.jpg", 100, 10);
    AddRecording("base.kvr", 100, 200, 30, 1);
    c.setUp(this);

    const std::vector<std::string> before = FilesIn({picDir, recDir});
    CatalogueCheckResult found = Check();
    EXPECT_EQ(c.vecFound, Describe(found));
    EXPECT_EQ(c.bConsistent, found.IsConsistent());
    // Read-only: no file and no row changed.
    EXPECT_EQ(before, FilesIn({picDir, recDir}));

    // Without orphans, only rows go.
    CatalogueRepairResult repaired;
    ASSERT_EQ(0, upkeep->Repair(&found, false, nullptr, &repaired));
    // Missing files are counted per row, not per file: a lost recording with one alarm row gives
    // two findings and two removed rows.
    EXPECT_EQ(found.nMissingFiles, repaired.nRowsRemoved);
    EXPECT_EQ(before, FilesIn({picDir, recDir}));

    ASSERT_EQ(0, upkeep->Repair(&found, true, nullptr, &repaired));
    EXPECT_EQ(found.nOrphanFiles, repaired.nOrphansRemoved);
    EXPECT_EQ(c.vecPicturesLeft, PictureNames());
    EXPECT_EQ(c.vecFilesLeft, FilesIn({picDir, recDir}));
    CatalogueCheckResult after = Check();
    // Wrong lengths, recent files and recordings in progress may still be reported here, since a
    // repair leaves them as they are.
    EXPECT_EQ(0, after.nMissingFiles + after.nOrphanFiles);
}

// The two escaped bytes are one UTF-8 letter. A hex escape runs on as long as hex digits follow,
// so the text after it must not start with one; the r here ends it.
const std::string kUmlaut = "T\xC3\xBCr_Kamera_main_20260101000000.jpg";

// The last lambda turns szName into the test's name, so it must be unique and hold only letters,
// digits and underscores. A new state needs its expected ids worked out from the order of its Add
// calls.
INSTANTIATE_TEST_SUITE_P(
    Upkeep, CatalogueStates,
    ::testing::Values(
        StateCase{"consistent", [](UpkeepFixture*) {}, {}, true, {"base.jpg"},
                  {"base.jpg", "base.kvr"}},
        StateCase{"missing_picture",
                  [](UpkeepFixture* f) { f->AddPicture("gone.jpg", 150, 10, false); },
                  {"missing 1 2 gone.jpg"}, false, {"base.jpg"}, {"base.jpg", "base.kvr"}},
        StateCase{"missing_recording_with_alarm_row",
                  [](UpkeepFixture* f) { f->AddRecording("gone.kvr", 300, 400, 5, 1, false); },
                  {"missing 2 3 gone.kvr", "missing 2 4 gone.kvr"}, false, {"base.jpg"},
                  {"base.jpg", "base.kvr"}},
        StateCase{"orphan_picture",
                  [](UpkeepFixture* f) { WriteOldFile(f->picDir + "/stray.jpg", "x"); },
                  {"orphan 1 0 stray.jpg"}, false, {"base.jpg"}, {"base.jpg", "base.kvr"}},
        StateCase{"orphan_recording",
                  [](UpkeepFixture* f) { WriteOldFile(f->recDir + "/stray.kvq", "xy"); },
                  {"orphan 2 0 stray.kvq"}, false, {"base.jpg"}, {"base.jpg", "base.kvr"}},
        StateCase{"other_files_are_not_media",
                  [](UpkeepFixture* f) {
                      WriteOldFile(f->picDir + "/notes.txt", "x");
                      // The extension is matched by case: upper.JPG has no row, yet it is not
                      // reported as an orphan and survives the repair.
                      WriteOldFile(f->picDir + "/upper.JPG", "x");
                  },
                  {}, true, {"base.jpg"}, {"base.jpg", "base.kvr", "notes.txt", "upper.JPG"}},
        StateCase{"wrong_length_is_reported_not_changed",
                  [](UpkeepFixture* f) {
                      // The row records 10 bytes and the file is then overwritten with 3, so the
                      // two disagree while both exist. Neither repair touches the row or the file.
                      f->AddPicture("short.jpg", 150, 10);
                      WriteOldFile(f->picDir + "/short.jpg", "abc");
                  },
                  {"length 1 2 short.jpg"}, false, {"base.jpg", "short.jpg"},
                  {"base.jpg", "base.kvr", "short.jpg"}},
        StateCase{"recording_in_progress_without_row",
                  [](UpkeepFixture* f) {
                      // Without the mark, this old file with no row would be an orphan like
                      // stray.kvq and would be deleted by the second repair.
                      WriteOldFile(f->recDir + "/live.kvr", "12345");
                      f->MarkInProgress("live.kvr");
                  },
                  {"in-progress 2 0 live.kvr"}, true, {"base.jpg"},
                  {"base.jpg", "base.kvr", "live.kvr"}},
        StateCase{"recording_in_progress_with_short_row",
                  [](UpkeepFixture* f) {
                      // The row says 0 bytes and the file has 5, which would be a length finding
                      // for a finished recording. The mark takes precedence, and the catalogue
                      // still counts as consistent.
                      f->AddRecording("live.kvr", 300, 0, 0);
                      WriteOldFile(f->recDir + "/live.kvr", "12345");
                      f->MarkInProgress("live.kvr");
                  },
                  {"in-progress 2 0 live.kvr"}, true, {"base.jpg"},
                  {"base.jpg", "base.kvr", "live.kvr"}},
        StateCase{"fresh_file_is_recent_not_orphan",
                  [](UpkeepFixture* f) { WriteFile(f->picDir + "/new.jpg", "x"); },
                  {"recent 1 0 new.jpg"}, true, {"base.jpg"},
                  {"base.jpg", "base.kvr", "new.jpg"}},
#if !defined(_WIN32)
        // The catalogue's names are in the system code page, UTF-8 here; the
        // helpers write these names as UTF-8 too.
        StateCase{"non_ascii_names",
                  [](UpkeepFixture* f) {
                      // One name with row and file, one with only a row, one with only a file. If
                      // names from the table and from the disk were not brought to the same form,
                      // the first would turn up as missing and as an orphan at once.
                      f->AddPicture(kUmlaut, 150, 4);
                      f->AddPicture("\xE5\x8D\x97\xE9\x97\xA8.jpg", 160, 4, false);
                      WriteOldFile(f->recDir + "/\xC3\xA9t\xC3\xA9.kvr", "x");
                  },
                  {"missing 1 3 \xE5\x8D\x97\xE9\x97\xA8.jpg", "orphan 2 0 \xC3\xA9t\xC3\xA9.kvr"},
                  false, {"base.jpg", kUmlaut}, {kUmlaut, "base.jpg", "base.kvr"}},
#endif
        StateCase{"one_folder_spelt_three_ways",
                  [](UpkeepFixture* f) {
                      // A trailing slash, no separator at all and a doubled backslash name the
                      // same folder as base.jpg's row. Taken as separate folders, each would see
                      // the files of the other rows as orphans.
                      f->AddPicture("slash.jpg", 150, 2, true, f->picDir + "/");
                      f->AddPicture("bare.jpg", 160, 2, true, Lib(f->picDir));
                      f->AddPicture("double.jpg", 170, 2, true, Lib(f->picDir) + "\\\\");
                  },
                  {}, true, {"base.jpg", "slash.jpg", "bare.jpg", "double.jpg"},
                  {"bare.jpg", "base.jpg", "base.kvr", "double.jpg", "slash.jpg"}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.szName; });

// Findings are only hints by the time a repair runs. Each of the four is made untrue in a
// different way after the check, and the repair has to skip it instead of acting on the old
// result.
TEST_F(UpkeepFixture, RepairVerifiesEachFindingAgain) {
    AddPicture("gone.jpg", 100, 3, false);
    AddRecording("kept.kvr", 10, 20, 2);  // Record/ is a catalogue folder
    WriteOldFile(picDir + "/stray.jpg", "x");
    WriteOldFile(recDir + "/resumed.kvr", "x");
    WriteOldFile(recDir + "/touched.kvr", "x");
    CatalogueCheckResult found = Check();
    ASSERT_EQ(1, found.nMissingFiles);
    ASSERT_EQ(3, found.nOrphanFiles);

    // Meanwhile the missing file comes back, a row names an orphan, another
    // is listed as in progress and the last is written to again.
    WriteOldFile(picDir + "/gone.jpg", "abc");
    // The last argument keeps the helper from writing a file, because stray.jpg is already there;
    // only the row is new.
    AddPicture("stray.jpg", 200, 1, false);
    MarkInProgress("resumed.kvr");
    // Unlike WriteOldFile, this leaves a current modification time, so the file now counts as
    // recent and no longer as an orphan.
    WriteFile(recDir + "/touched.kvr", "xy");
    CatalogueRepairResult repaired;
    ASSERT_EQ(0, upkeep->Repair(&found, true, nullptr, &repaired));
    EXPECT_EQ(0, repaired.nRowsRemoved);
    EXPECT_EQ(0, repaired.nOrphansRemoved);
    // The one missing row and the three orphans are all counted as skipped, so no finding is
    // dropped silently.
    EXPECT_EQ(4, repaired.nSkipped);
    EXPECT_EQ((std::vector<std::string>{"gone.jpg", "stray.jpg"}), PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/stray.jpg"));
    EXPECT_TRUE(FileExists(recDir + "/resumed.kvr"));
    EXPECT_TRUE(FileExists(recDir + "/touched.kvr"));
}

// Keeps what the listener is told, in order of the calls. The object has to outlive the repair
// that holds its pointer.
class ProgressLog : public ICatalogueUpkeepListen {
public:
    void OnUpkeepProgress(int64_t nRows, int64_t nBytes) override {
        rows.push_back(nRows);
        bytes.push_back(nBytes);
    }
    std::vector<int64_t> rows, bytes;
};

TEST_F(UpkeepFixture, RepairDeletesInBoundedTransactions) {
    for (int i = 0; i < 5; ++i) AddPicture("gone" + std::to_string(i) + ".jpg", i, 1, false);
    CatalogueCheckResult found = Check();
    // The first limit is the number of rows per transaction; with 2, five rows need three
    // transactions.
    ASSERT_EQ(0, upkeep->SetBatchLimits(2, 1000, 0));
    ProgressLog log;
    CatalogueRepairResult repaired;
    // All rows missing at once: only forced.
    CatalogueRepairParam param;
    param.bForce = true;
    param.pListener = &log;
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &repaired));
    EXPECT_EQ(5, repaired.nRowsRemoved);
    // The listener gets running totals, not batch sizes: 2, then 2 + 2 = 4, then the last single
    // row makes 5.
    EXPECT_EQ((std::vector<int64_t>{2, 4, 5}), log.rows);
    EXPECT_TRUE(PictureNames().empty());
}

// A deletion SQLite refuses (here: a trigger) gives -2. Repair and
// retention then keep their rows, and retention its files.
TEST_F(UpkeepFixture, RejectedDeletionGivesMinusTwo) {
    AddPicture("gone.jpg", 100, 3, false);
    AddPicture("old.jpg", 50, 3);
    // The check comes before the trigger is made, so the repair has a valid finding and fails only
    // at the deletion itself.
    CatalogueCheckResult found = Check();
    {
        TestDb db(tmp.Join("cat.db"));
        // RAISE(ABORT) makes SQLite fail any DELETE that reaches a row of PicCapture, whichever
        // connection runs it.
        db.Exec("CREATE TRIGGER keep BEFORE DELETE ON PicCapture "
                "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    }
    CatalogueRepairResult repaired;
    EXPECT_EQ(-2, upkeep->Repair(&found, false, nullptr, &repaired));
    EXPECT_EQ(0, repaired.nRowsRemoved);

    CatalogueRetentionParam param;
    // 60 selects old.jpg at 50 and not gone.jpg at 100, so the prune has a row whose file exists
    // and could be lost.
    param.nBeforeTime = 60;
    CatalogueRetentionResult pruned;
    EXPECT_EQ(-2, upkeep->Prune(&param, &pruned));
    EXPECT_EQ(0, pruned.nRowsRemoved);
    EXPECT_EQ(0, pruned.nFilesRemoved);
    EXPECT_EQ((std::vector<std::string>{"gone.jpg", "old.jpg"}), PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/old.jpg"));
    EXPECT_EQ(1, Check().nMissingFiles);
}

// A prune takes one limit per call, and a free-space limit also needs a folder whose volume can be
// asked. The picture a.jpg, 1 byte at time 100, would fall to either limit of the second case, so
// its survival shows that a rejected call does no part of its work.
TEST_F(UpkeepFixture, BadArgumentsChangeNothing) {
    EXPECT_EQ(-1, upkeep->SetBatchLimits(0, 40, 0));
    EXPECT_EQ(-1, upkeep->SetBatchLimits(10, 0, 0));
    EXPECT_EQ(-1, upkeep->SetBatchLimits(10, 40, -1));
    AddPicture("a.jpg", 100, 1);
    CatalogueRetentionResult result;
    struct {
        const char* szWhat;
        CatalogueRetentionParam param;
    } cases[4];
    cases[0].szWhat = "no limit";
    cases[1].szWhat = "two limits";
    cases[1].param.nBeforeTime = 1000;
    cases[1].param.nMaxBytes = 0;
    cases[2].szWhat = "free space without folder";
    cases[2].param.nMinFreeBytes = 1;
    cases[3].szWhat = "free space of a missing folder";
    cases[3].param.nMinFreeBytes = 1;
    cases[3].param.strFolder = Lib(tmp.Join("nowhere"));
    for (auto& c : cases) {
        EXPECT_EQ(-1, upkeep->Prune(&c.param, &result)) << c.szWhat;
    }
    EXPECT_EQ(-1, upkeep->Prune(nullptr, &result));
    EXPECT_EQ(-1, upkeep->Check(nullptr, nullptr));
    EXPECT_EQ(std::vector<std::string>{"a.jpg"}, PictureNames());
    EXPECT_TRUE(FileExists(picDir + "/a.jpg"));
}

// Three handlers give no upkeep object: a null pointer, a library handler that was never opened,
// and another implementation of the same interface.
TEST(CatalogueUpkeepCreate, OnlyFromAnOpenHandlerOfTheLibrary) {
    EXPECT_EQ(nullptr, ICatalogueUpkeep::Create(nullptr));
    CDBHandler notOpen;
    EXPECT_EQ(nullptr, ICatalogueUpkeep::Create(&notOpen));
    ::testing::NiceMock<picrec_test::MockDBHandler> foreign;
    EXPECT_EQ(nullptr, ICatalogueUpkeep::Create(&foreign));
}

// Four media files of 100 bytes in five rows, as the recording has a second row for its alarm. A
// recording's age is its end, so r150.kvr at 250 is pruned after p200.jpg, although it started
// earlier.
class RetentionFixture : public UpkeepFixture {
protected:
    RetentionFixture() : installed(&platform) {
        // Oldest first: p100 (10 B), recording 150-250 (30 B, an alarm row),
        // p200 (20 B), p300 (40 B).
        AddPicture("p100.jpg", 100, 10);
        AddRecording("r150.kvr", 150, 250, 30, 1);
        AddPicture("p200.jpg", 200, 20);
        AddPicture("p300.jpg", 300, 40);
    }

    // Takes the parameters by value, so a caller can reuse its own. It uses EXPECT because ASSERT
    // returns without a value and does not compile in a function that returns a result.
    CatalogueRetentionResult Prune(CatalogueRetentionParam param) {
        CatalogueRetentionResult result;
        EXPECT_EQ(0, upkeep->Prune(&param, &result));
        return result;
    }

    // Must stay declared before installed: members are built in this order and destroyed in
    // reverse, so the platform exists for as long as it is installed.
    picrec_test::FaultPlatform platform;
    picrec_test::ScopedPlatform installed;
};

// A limit of -1 is not in use. nRows counts alarm rows too, while nBytes counts a recording's file
// once: p100, p200 and the recording make 4 rows and 10 + 20 + 30 = 60 bytes.
struct LimitCase {
    const char* szName;
    int64_t nBefore, nMaxBytes, nMinFree;
    std::vector<std::string> vecPicturesLeft;
    bool bRecordingLeft;
    int64_t nRows, nBytes;
};

class RetentionLimits : public RetentionFixture,
                        public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RetentionLimits, OldestFirstRowsAndFilesTogether) {
    const LimitCase& c = GetParam();
    platform.SetFreeSpace(1000);
    // The dry run goes first and must report the same rows and bytes as the real run after it,
    // which only works if it changed nothing.
    for (bool bDry : {true, false}) {
        CatalogueRetentionParam param;
        param.nBeforeTime = c.nBefore;
        param.nMaxBytes = c.nMaxBytes;
        param.nMinFreeBytes = c.nMinFree;
        param.strFolder = picFolder;
        param.bDryRun = bDry;
        CatalogueRetentionResult r = Prune(param);
        EXPECT_EQ(c.nRows, r.nRowsRemoved) << (bDry ? "dry run" : "run");
        EXPECT_EQ(c.nBytes, r.nBytesRemoved) << (bDry ? "dry run" : "run");
        EXPECT_TRUE(r.bTargetReached);
        if (bDry) {
            // Three pictures plus one for the recording, whose two rows are counted as a single
            // item. The free space is unchanged too, as no file was removed.
            EXPECT_EQ(4u, PictureNames().size() + (RecordNames().empty() ? 0 : 1));
            EXPECT_EQ(1000, platform.FreeSpace(picFolder.c_str()));
        }
    }
    EXPECT_EQ(c.vecPicturesLeft, PictureNames());
    EXPECT_EQ(c.bRecordingLeft, !RecordNames().empty());
    EXPECT_EQ(c.bRecordingLeft, FileExists(recDir + "/r150.kvr"));
    for (const char* name : {"p100.jpg", "p200.jpg", "p300.jpg"}) {
        // The count becomes a bool, and each picture's file must exist exactly when its row is
        // expected to.
        const bool bRow = std::count(c.vecPicturesLeft.begin(), c.vecPicturesLeft.end(), name);
        EXPECT_EQ(bRow, FileExists(picDir + "/" + name)) << name;
    }
}

// With max_bytes 60 the total falls from 100 to 90, 70 and 40, so the recording has to go as well.
// With min_free 1025 the free space grows from 1000 to 1010 and 1030, and the prune stops before
// the recording.
INSTANTIATE_TEST_SUITE_P(
    Upkeep, RetentionLimits,
    ::testing::Values(
        // The recording ends at 250: before 250 it stays, before 251 it goes.
        LimitCase{"before_time", 250, -1, -1, {"p300.jpg"}, true, 2, 30},
        LimitCase{"before_time_takes_the_recording_with_its_alarm_row", 251, -1, -1,
                  {"p300.jpg"}, false, 4, 60},
        LimitCase{"before_the_first_changes_nothing", 100, -1, -1,
                  {"p100.jpg", "p200.jpg", "p300.jpg"}, true, 0, 0},
        LimitCase{"max_bytes", -1, 60, -1, {"p300.jpg"}, false, 4, 60},
        LimitCase{"max_bytes_already_met", -1, 100, -1, {"p100.jpg", "p200.jpg", "p300.jpg"},
                  true, 0, 0},
        LimitCase{"min_free", -1, -1, 1025, {"p300.jpg"}, true, 2, 30}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.szName; });

TEST_F(RetentionFixture, FileThatCannotBeRemovedStaysListed) {
    platform.FailRemoveEnding("r150.kvr");
    CatalogueRetentionParam param;
    // Selects the same items as the max_bytes case: two pictures and the recording with its two
    // rows.
    param.nMaxBytes = 60;
    CatalogueRetentionResult r = Prune(param);
    // Its rows went first; the file stays listed for the next upkeep.
    EXPECT_EQ(1, r.nFilesKept);
    EXPECT_EQ(4, r.nRowsRemoved);
    EXPECT_EQ(2, r.nFilesRemoved);
    EXPECT_EQ(std::vector<std::string>{"p300.jpg"}, PictureNames());
    EXPECT_TRUE(RecordNames().empty());
    EXPECT_TRUE(FileExists(recDir + "/r150.kvr"));
    // Rows joins the columns with a bar, so the expected text is the catalogue's form of the
    // folder with its closing backslash, then the bar and the name.
    EXPECT_EQ(std::vector<std::string>{Lib(recDir) + "\\|r150.kvr"},
              TestDb(tmp.Join("cat.db")).Rows("SELECT szFilePath, szFileName FROM UpkeepRemoval"));
}

TEST_F(RetentionFixture, FileAlreadyGoneTakesItsRowAlong) {
    std::filesystem::remove(picDir + "/p100.jpg");
    CatalogueRetentionParam param;
    // 101 selects p100.jpg alone. Its file is already gone, so it counts neither as removed nor as
    // kept, unlike a file whose removal fails.
    param.nBeforeTime = 101;
    CatalogueRetentionResult r = Prune(param);
    EXPECT_EQ(1, r.nRowsRemoved);
    EXPECT_EQ(0, r.nFilesRemoved);
    EXPECT_EQ(0, r.nFilesKept);
    EXPECT_EQ((std::vector<std::string>{"p200.jpg", "p300.jpg"}), PictureNames());
}

TEST_F(RetentionFixture, RecordingInProgressIsNeverTouched) {
    MarkInProgress("r150.kvr");
    CatalogueRetentionParam param;
    // The limit lies after every item, so only the mark protects the recording. It is counted once
    // although both of its rows stay, and it keeps the target from being reached.
    param.nBeforeTime = 1000;
    CatalogueRetentionResult r = Prune(param);
    EXPECT_EQ(1, r.nInProgress);
    EXPECT_FALSE(r.bTargetReached);
    EXPECT_TRUE(PictureNames().empty());
    EXPECT_EQ(2u, RecordNames().size());
    EXPECT_TRUE(FileExists(recDir + "/r150.kvr"));
}

TEST_F(RetentionFixture, FreeSpaceCountsOnlyTheVolumeOfTheFolder) {
    // Record/ lies on another volume: removing it would not help.
    platform.OtherVolumeUnder(recDir);
    // Even without the recording the target is out of reach: the pictures free 10 + 20 + 40 = 70
    // of the 1000 bytes wanted, so all of them go.
    platform.SetFreeSpace(0);
    CatalogueRetentionParam param;
    param.nMinFreeBytes = 1000;
    param.strFolder = picFolder;
    CatalogueRetentionResult r = Prune(param);
    EXPECT_FALSE(r.bTargetReached);
    EXPECT_EQ(70, r.nBytesRemoved);
    EXPECT_TRUE(PictureNames().empty());
    EXPECT_EQ(2u, RecordNames().size());
    EXPECT_TRUE(FileExists(recDir + "/r150.kvr"));
}

// The host keeps inserting through its handler (a picture every
// millisecond) while a prune runs on its own connection: every insert
// succeeds and is kept, every old row goes.
TEST_F(UpkeepFixture, HostInsertsBesideAPruneAreKept) {
    {
        // One transaction around the 3000 inserts saves a commit for each. The rows name files
        // that were never made, so the prune has only rows to remove.
        TestDb db(tmp.Join("cat.db"));
        db.Exec("BEGIN");
        for (int i = 1; i <= 3000; ++i) {
            db.Exec("INSERT INTO PicCapture(nID, nFinishTime, nLenth, szFilePath, szFileName) "
                    "VALUES(" + std::to_string(i) + ", " + std::to_string(i) + ", 0, '" +
                    picFolder + "', 'old" + std::to_string(i) + ".jpg')");
        }
        db.Exec("COMMIT");
    }
    // At 100 rows a transaction the 3000 old rows need at least 30, which leaves the host gaps in
    // which to write.
    ASSERT_EQ(0, upkeep->SetBatchLimits(100, 20, 1));
    std::atomic<bool> bStop{false};
    std::atomic<int> nFailed{0};
    // A plain int is enough: the host thread alone uses it while running, and this thread reads it
    // after the join.
    int nInserted = 0;
    std::thread host([&] {
        while (!bStop.load()) {
            // The time lies far beyond the limit of 5000, so no new row qualifies for the prune.
            // Failures are counted here and judged after the join.
            if (AddPicture("new" + std::to_string(nInserted) + ".jpg", 1000000, 0, false) != 0)
                ++nFailed;
            ++nInserted;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    CatalogueRetentionParam param;
    param.nBeforeTime = 5000;
    CatalogueRetentionResult r;
    // The result is kept and checked only after the join. An ASSERT that returned here would
    // destroy a thread still running, which ends the whole test program.
    const int rc = upkeep->Prune(&param, &r);
    bStop = true;
    host.join();
    EXPECT_EQ(0, rc);
    EXPECT_EQ(3000, r.nRowsRemoved);
    EXPECT_EQ(0, nFailed.load());
    // nInserted also counts failed attempts, so a lost or refused insert makes the two numbers
    // differ.
    EXPECT_EQ(std::to_string(nInserted),
              Column("SELECT COUNT(*) FROM PicCapture WHERE szFileName LIKE 'new%'")[0]);
    EXPECT_EQ("0", Column("SELECT COUNT(*) FROM PicCapture WHERE szFileName LIKE 'old%'")[0]);
}

}  // namespace
