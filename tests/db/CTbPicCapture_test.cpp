/*
 * Drives CTbPicCapture against SQLite database files and checks what it leaves in the table, in
 * the caller's records and lists, and in the calls it makes to a file storage. Rows usually go in
 * through the class and are read back with direct SQL on the same connection, or go in by SQL and
 * come out through the class. Most tests share a fixture whose table is already created and linked
 * to a mocked storage; the schema tests open their own files. The expected codes matter as much as
 * the data: a refused argument or failed read gives -1, a change the database rejects gives -2,
 * and a delete can also pass on the storage's own result.
 */
#include "db/CTbPicCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>

#include "db/DbTestUtil.h"
#include "file/CFileSave.h"
#include "support/TempDir.h"

using picrec_test::FileExists;
using picrec_test::MockFileSave;
using picrec_test::SetField;
using picrec_test::StatementLog;
using picrec_test::TempDir;
using picrec_test::TestDb;
using picrec_test::WriteFile;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using ZNT::CTbPicCapture;
using ZNT::PicCaptureInfo;
using ZNT::PicQueryParam;

namespace {

// Column list for the insert made by the second connection in the concurrent delete test. The
// SELECT there supplies thirteen values by position, so a change of order or count here must be
// made there too.
const char* const kColumns =
    "nID, nType, szDeptID, szDevID, szDevTitle, szChnlID, szChnlTitle, nFinishTime, nLenth, "
    "szCatchReason, szRemark, szFilePath, szFileName";

// The file name is derived from channel and time, so Pic("c", 2) is stored as c_2.jpg in D:\pic,
// and tests recognise rows and expected removals by it. Two records with the same channel and time
// share a name. The id is not set here; AddPicInfo chooses it.
PicCaptureInfo Pic(const std::string& chnl, int64_t time, const std::string& dev = "1",
                   const std::string& remark = "", const std::string& reason = "") {
    PicCaptureInfo info(1);
    info.nLenth = 100;
    info.nFinishTime = time;
    SetField(info.szChnlID, chnl);
    SetField(info.szDevID, dev);
    SetField(info.szRemark, remark);
    SetField(info.szCatchReason, reason);
    SetField(info.szFilePath, "D:\\pic");
    SetField(info.szFileName, chnl + "_" + std::to_string(time) + ".jpg");
    return info;
}

// Adds a mocked file storage to the shared table fixture, so that deletes can be checked for which
// files they ask to remove, and when, without touching a disk.
class PicTableTest : public picrec_test::TableFixture<CTbPicCapture> {
protected:
    // The constructor body runs after the members are built, so files exists by now although it is
    // declared further down.
    PicTableTest() { table.SetFileSave(&files); }

    // Works on a copy because AddPicInfo takes a non-const pointer. ASSERT_EQ returns from this
    // helper alone: a failed add marks the test as failed, but the test carries on.
    void Add(const PicCaptureInfo& info) {
        PicCaptureInfo copy(info);
        ASSERT_EQ(0, table.AddPicInfo(&copy));
    }

    // Nice, so that a removal no test has set an expectation for passes without a warning. Once a
    // test sets one with EXPECT_CALL, a call that matches none of them fails it.
    NiceMock<MockFileSave> files;
};

TEST_F(PicTableTest, ANewFileGetsTheTableAndItsIndexesAndACurrentFileRunsNoCreate) {
    EXPECT_STREQ("PicCapture", table.GetTableName());
    EXPECT_EQ((std::vector<std::string>{"nID", "nType", "szDeptID", "szDevID", "szDevTitle",
                                        "szChnlID", "szChnlTitle", "nFinishTime", "nLenth",
                                        "szCatchReason", "szRemark", "szFilePath", "szFileName"}),
              db->TableColumns("PicCapture"));
    // SQLite stores no SQL text for the indexes it makes itself for a primary key, so the filter
    // leaves just those created by a statement.
    EXPECT_EQ((std::vector<std::string>{"PicCapture_idx_ChnlTime", "PicCapture_idx_DevID"}),
              db->Column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                         "ORDER BY name"));

    // Without the installed log, the empty error list expected at the end would prove nothing.
    ASSERT_TRUE(picrec_test::g_bSqliteErrorLogInstalled);
    // Drops errors logged so far; the last check then sees only those of the second CreateTable.
    picrec_test::SqliteErrorLog::Take();
    StatementLog log(db->get());
    CTbPicCapture again;
    EXPECT_TRUE(again.CreateTable(db->get(), nullptr));
    // Shows that the log does record, so the empty CREATE and ALTER lists below mean that none was
    // run.
    EXPECT_FALSE(log.statements().empty());
    EXPECT_TRUE(log.StartingWith("CREATE").empty());
    EXPECT_TRUE(log.StartingWith("ALTER").empty());
    EXPECT_EQ(std::vector<std::string>{}, picrec_test::SqliteErrorLog::Take());
}

// A null suffix gives the plain table name, "_2" gives PicCapture_2. The refused call must leave
// the name empty, and the same object can still be created afterwards.
TEST_F(PicTableTest, CreateTableNamesBySuffixAndRefusesANullConnection) {
    CTbPicCapture other;
    EXPECT_FALSE(other.CreateTable(nullptr, "X"));
    EXPECT_STREQ("", other.GetTableName());
    EXPECT_TRUE(other.CreateTable(db->get(), "_2"));
    EXPECT_STREQ("PicCapture_2", other.GetTableName());
    EXPECT_EQ(0, db->Count("PicCapture_2"));
}

// An existing table is taken as it is: no column is added and its rows stay. CreateTable returning
// true therefore does not promise that the full set of columns is there.
TEST(PicTableSchema, ATableWithMissingColumnsIsAcceptedUnchanged) {
    TempDir tmp;
    TestDb db(tmp.Join("old.db"));
    db.Exec("CREATE TABLE PicCapture(nID BIGINT not null primary key, nType INT, szFileName TEXT)");
    db.Exec("INSERT INTO PicCapture VALUES(4, 1, 'kept.jpg')");
    StatementLog log(db.get());
    CTbPicCapture table;
    EXPECT_TRUE(table.CreateTable(db.get(), nullptr));
    // Rules out creation of the table only; whether index statements are tried on this short table
    // is not checked.
    EXPECT_TRUE(log.StartingWith("CREATE TABLE").empty());
    EXPECT_EQ((std::vector<std::string>{"nID", "nType", "szFileName"}),
              db.TableColumns("PicCapture"));
    EXPECT_EQ((std::vector<std::string>{"4|1|kept.jpg"}), db.Rows("SELECT * FROM PicCapture"));
}

TEST(PicTableSchema, AMissingTableThatCannotBeCreatedFails) {
    TempDir tmp;
    {
        // A read-only open does not create a missing file, so a first connection writes one and
        // closes it at the end of the block. The unrelated table gives the file content without
        // giving it PicCapture.
        TestDb create(tmp.Join("empty.db"));
        create.Exec("CREATE TABLE other(a)");
    }
    TestDb db(tmp.Join("empty.db"), SQLITE_OPEN_READONLY);
    CTbPicCapture table;
    EXPECT_FALSE(table.CreateTable(db.get(), nullptr));
}

// A new id is the largest present plus one, or 1 in an empty table. An id kept outside the table
// can thus come to mean another picture after a delete.
TEST_F(PicTableTest, IdsContinueFromTheLargestAndADeletedTopIdIsGivenAgain) {
    for (int i = 0; i < 3; ++i) Add(Pic("c", i));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}),
              db->Column("SELECT nID FROM PicCapture ORDER BY nID"));
    db->Exec("DELETE FROM PicCapture WHERE nID = 3");
    Add(Pic("c", 9));
    // The first three rows had times 0 to 2, so time 9 under id 3 can only be the new row.
    EXPECT_EQ("9", db->Column("SELECT nFinishTime FROM PicCapture WHERE nID = 3").at(0));
    db->Exec("DELETE FROM PicCapture");
    Add(Pic("c", 10));
    EXPECT_EQ((std::vector<std::string>{"1"}), db->Column("SELECT nID FROM PicCapture"));
}

TEST_F(PicTableTest, TheFileNameIsCleanedOnInsertButNotOnUpdate) {
    PicCaptureInfo info = Pic("c", 1);
    SetField(info.szFileName, "a:b?.jpg");
    ASSERT_EQ(0, table.AddPicInfo(&info));
    EXPECT_STREQ("a:b?.jpg", info.szFileName);  // the record is not changed
    // Nine characters that Windows does not allow in file names, each replaced by one underscore:
    // the stored name has nine of them before x.jpg.
    SetField(info.szFileName, "/:*?\"\\<>|x.jpg");
    ASSERT_EQ(0, table.AddPicInfo(&info));
    EXPECT_EQ((std::vector<std::string>{"a_b_.jpg", "_________x.jpg"}),
              db->Column("SELECT szFileName FROM PicCapture ORDER BY nID"));

    // AddPicInfo gave the first row id 1; the update finds its row by the id in the record.
    info.nID = 1;
    SetField(info.szFileName, "a:b?.jpg");
    SetField(info.szRemark, "new remark");
    // The name goes in as given, colon and question mark included, so a caller that renames
    // through an update has to supply a usable name itself.
    ASSERT_EQ(0, table.UpdatePicInfo(&info));
    EXPECT_EQ((std::vector<std::string>{"a:b?.jpg|new remark"}),
              db->Rows("SELECT szFileName, szRemark FROM PicCapture WHERE nID = 1"));
}

TEST_F(PicTableTest, EveryTextIsStoredAndReadBackExactlyWhateverItHolds) {
    // Holds a quote that would end an SQL literal, a DROP, a comment mark and both LIKE wildcards.
    // Text pasted into the statement instead of bound would break it or lose the table.
    const std::string hostile = "x'); DROP TABLE PicCapture; --\"%_";
    PicCaptureInfo info(2);
    info.nLenth = 77;
    // Needs more than 32 bits, so a time narrowed on its way in or out would show.
    info.nFinishTime = 1700000000123LL;
    SetField(info.szDeptID, "dept'\"");
    SetField(info.szDevID, "7");
    SetField(info.szDevTitle, hostile);
    SetField(info.szChnlID, "ch'1");
    SetField(info.szChnlTitle, "Cam \"North\" 100%");
    SetField(info.szCatchReason, "a_b%c");
    SetField(info.szRemark, "it's");
    SetField(info.szFilePath, "D:\\pic's\\");
    SetField(info.szFileName, "n.jpg");
    ASSERT_EQ(0, table.AddPicInfo(&info));
    ASSERT_EQ(1, db->Count("PicCapture"));

    PicCaptureInfo back(0);
    // Set to an unusual value so that a read which reset the field would be noticed.
    back.nStreamType = 3;
    ASSERT_EQ(0, table.QueryPicInfoByID(1, &back));
    EXPECT_EQ(1, back.nID);
    EXPECT_EQ(2, back.nType);
    EXPECT_EQ(77, back.nLenth);
    EXPECT_EQ(1700000000123LL, back.nFinishTime);
    EXPECT_EQ(3, back.nStreamType);  // no column: unchanged
    EXPECT_STREQ("dept'\"", back.szDeptID);
    EXPECT_STREQ("7", back.szDevID);
    EXPECT_EQ(hostile, back.szDevTitle);
    EXPECT_STREQ("ch'1", back.szChnlID);
    EXPECT_STREQ("Cam \"North\" 100%", back.szChnlTitle);
    EXPECT_STREQ("a_b%c", back.szCatchReason);
    EXPECT_STREQ("it's", back.szRemark);
    EXPECT_STREQ("D:\\pic's\\", back.szFilePath);
    EXPECT_STREQ("n.jpg", back.szFileName);
}

TEST_F(PicTableTest, TextsThatFillTheirFieldWithoutATerminatorAreBoundWithinIt) {
    PicCaptureInfo info = Pic("c", 1);
    std::memset(info.szDevID, 'd', sizeof(info.szDevID));  // no zero at all
    std::memset(info.szChnlTitle, 't',
                sizeof(info.szChnlTitle));  // the last field: an unbounded read leaves the record
    ASSERT_EQ(0, table.AddPicInfo(&info));
    EXPECT_EQ(std::string(32, 'd'), db->Column("SELECT szDevID FROM PicCapture").at(0));
    EXPECT_EQ(std::string(256, 't'), db->Column("SELECT szChnlTitle FROM PicCapture").at(0));

    // Storing keeps all 32 and 256 characters, but reading back needs room for the terminator,
    // which leaves 31 and 255. A full field therefore loses its last character on a round trip.
    PicCaptureInfo back(1);
    ASSERT_EQ(0, table.QueryPicInfoByID(1, &back));
    EXPECT_EQ(std::string(31, 'd'), back.szDevID);  // cut to the field
    EXPECT_EQ(std::string(255, 't'), back.szChnlTitle);
}

TEST_F(PicTableTest, QueryKeysContinueFromTheMapsSizeAcrossChannels) {
    // Rows 5 and 9 in channel A, row 7 in channel B.
    for (int i = 1; i <= 9; ++i) Add(Pic(i == 5 || i == 9 ? "A" : i == 7 ? "B" : "Z", i));
    PicQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 100;
    param.vecChnlID = {"A", "B"};

    std::map<int, PicCaptureInfo> result;
    ASSERT_EQ(0, table.QueryPicInfo(&param, &result));
    ASSERT_EQ(3u, result.size());
    // Rows of one channel are compared as a set, because their order is not fixed here. The
    // channels do follow vecChnlID: A's two rows take keys 0 and 1, then B's row takes 2.
    std::set<int> firstChannel = {result.at(0).nID, result.at(1).nID};
    EXPECT_EQ((std::set<int>{5, 9}), firstChannel);
    EXPECT_EQ(7, result.at(2).nID);
    EXPECT_EQ(1, result.at(2).nStreamType);
    EXPECT_STREQ("B_7.jpg", result.at(2).szFileName);

    // With keys 0 to 3 in use, A's rows get 4 and 5 and B's row gets 6.
    std::map<int, PicCaptureInfo> four;
    for (int k = 0; k < 4; ++k) four[k] = Pic("old", k);
    ASSERT_EQ(0, table.QueryPicInfo(&param, &four));
    ASSERT_EQ(7u, four.size());  // not cleared
    EXPECT_STREQ("old", four.at(3).szChnlID);
    EXPECT_EQ(7, four.at(6).nID);

    // The next key is the size, so an entry with that key is replaced.
    std::map<int, PicCaptureInfo> gap;
    gap[0] = Pic("old", 0);
    gap[2] = Pic("old", 2);
    param.vecChnlID = {"B"};
    ASSERT_EQ(0, table.QueryPicInfo(&param, &gap));
    ASSERT_EQ(2u, gap.size());
    EXPECT_EQ(7, gap.at(2).nID);
}

TEST_F(PicTableTest, QueryTimeBoundsAreInclusiveAndFiltersKeepTheirLikeMeaning) {
    struct Row {
        int64_t time;
        const char* remark;
        const char* reason;
    };
    // Times 99 and 201 lie just outside the queried range of 100 to 200, while 100 and 200 sit on
    // its bounds and must be found.
    const Row rows[] = {{99, "", ""},          {100, "xAbx", "alarm"}, {150, "ab", "motion"},
                        {200, "a%b", "ALARM"}, {201, "ab", "alarm"},   {150, "a_b", "x"}};
    for (const Row& r : rows) Add(Pic("C", r.time, "1", r.remark, r.reason));
    // Inserted by SQL because a record's character arrays cannot express NULL. Its time and reason
    // would match the "alarm" case, so its absence there comes from the remark.
    db->Exec(
        "INSERT INTO PicCapture(nID, szChnlID, nFinishTime, szRemark, szCatchReason) "
        "VALUES(50, 'C', 150, NULL, 'alarm')");

    const struct {
        const char* remark;
        const char* reason;
        // A multiset, since two of the rows share time 150 and both have to be counted.
        std::multiset<int64_t> times;
    } cases[] = {
        {"", "", {100, 150, 150, 200}},  // the NULL remark never matches
        {"ab", "", {100, 150}},          // case-blind for ASCII letters
        {"", "alarm", {100, 200}},
        {"a%b", "", {100, 150, 150, 200}},  // a percent sign inside a filter is a wildcard
        {"a_b", "", {150, 200}},            // and so is an underscore
        {"zz", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.remark) + "/" + c.reason);
        PicQueryParam param;
        param.nStartTime = 100;
        param.nEndTime = 200;
        SetField(param.szRemark, c.remark);
        SetField(param.szCatchReason, c.reason);
        param.vecChnlID = {"C"};
        std::map<int, PicCaptureInfo> result;
        ASSERT_EQ(0, table.QueryPicInfo(&param, &result));
        std::multiset<int64_t> times;
        for (const auto& kv : result) times.insert(kv.second.nFinishTime);
        EXPECT_EQ(c.times, times);
    }
}

TEST_F(PicTableTest, QueryArgumentsAndAChannelThatDoesNotPrepare) {
    PicQueryParam param;
    std::map<int, PicCaptureInfo> result;
    EXPECT_EQ(-1, table.QueryPicInfo(nullptr, &result));
    EXPECT_EQ(-1, table.QueryPicInfo(&param, nullptr));
    // A row that would match, stored before the table is dropped, so the query has something to
    // lose.
    Add(Pic("A", 5));
    db->Exec("DROP TABLE PicCapture");
    param.vecChnlID = {"A"};
    param.nEndTime = 10;
    // A channel whose statement does not prepare is passed over and the query still returns 0. A
    // caller cannot tell this from a channel without pictures; a step that fails later does give
    // -1.
    EXPECT_EQ(0, table.QueryPicInfo(&param, &result));
    EXPECT_TRUE(result.empty());
}

TEST_F(PicTableTest, QueryByIdReadsOneRowAndLeavesTheRecordAloneWithoutOne) {
    db->Exec("INSERT INTO PicCapture(nID, nType, nLenth, szChnlID) VALUES(4, 0, 4294967301, 'c')");
    PicCaptureInfo info(1);
    ASSERT_EQ(0, table.QueryPicInfoByID(4, &info));
    EXPECT_EQ(5, info.nLenth);  // the low 32 bits of 0x100000005
    // The record was built with type 1, so 0 shows that the column was really read.
    EXPECT_EQ(0, info.nType);
    EXPECT_STREQ("", info.szDevID);  // NULL reads as empty

    PicCaptureInfo untouched = Pic("keep", 42);
    untouched.nID = 99;
    // A missing row is not an error: the code is 0 and the record keeps its old content. Callers
    // must look at the record, for instance its nID, to know whether anything was found.
    EXPECT_EQ(0, table.QueryPicInfoByID(5, &untouched));
    EXPECT_EQ(99, untouched.nID);
    EXPECT_STREQ("keep", untouched.szChnlID);

    EXPECT_EQ(-1, table.QueryPicInfoByID(0, &info));
    EXPECT_EQ(-1, table.QueryPicInfoByID(4, nullptr));
    db->Exec("DROP TABLE PicCapture");
    // Unlike the query by channel, the query by id reports a statement that does not prepare.
    EXPECT_EQ(-1, table.QueryPicInfoByID(4, &info));
}

TEST_F(PicTableTest, UpdateChangesOnlyReasonRemarkFolderAndName) {
    Add(Pic("c", 1, "3", "r0", "c0"));
    const std::string before = db->Rows(
                                     "SELECT nType, szDevID, szChnlID, nFinishTime, nLenth "
                                     "FROM PicCapture")
                                   .at(0);
    // Device, channel and time differ from the stored row, so an update that wrote any of them
    // would no longer match the snapshot taken above.
    PicCaptureInfo info = Pic("other", 555, "9", "r1", "c1");
    info.nID = 1;
    SetField(info.szFilePath, "E:\\x");
    SetField(info.szFileName, "y.jpg");
    ASSERT_EQ(0, table.UpdatePicInfo(&info));
    EXPECT_EQ(
        "c1|r1|E:\\x|y.jpg",
        db->Rows("SELECT szCatchReason, szRemark, szFilePath, szFileName FROM PicCapture").at(0));
    EXPECT_EQ(
        before,
        db->Rows("SELECT nType, szDevID, szChnlID, nFinishTime, nLenth FROM PicCapture").at(0));

    info.nID = 8;
    // Updating an id that is not there returns 0 like a real update; only id 0 and a null record
    // are refused.
    EXPECT_EQ(0, table.UpdatePicInfo(&info));  // no such row
    info.nID = 0;
    EXPECT_EQ(-1, table.UpdatePicInfo(&info));
    EXPECT_EQ(-1, table.UpdatePicInfo(nullptr));
}

TEST_F(PicTableTest, DeleteByIdRemovesTheRowFirstThenAsksForItsFile) {
    Add(Pic("c", 1));
    Add(Pic("c", 2));
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\pic"), StrEq("c_2.jpg"), 0))
        .WillOnce([this](const char*, const char*, int) {
            EXPECT_EQ(0, db->Count("PicCapture", "nID = 2"));  // row first
            return -1;
        });
    EXPECT_EQ(-1, table.DeletePicInfoByID(2));  // the removal's result; the row is gone anyway
    EXPECT_EQ(1, db->Count("PicCapture"));

    // No row: nothing deleted, the removal of an empty folder and name is still asked.
    EXPECT_CALL(files, RemoveFile(StrEq(""), StrEq(""), 0)).WillOnce(Return(-1));
    EXPECT_EQ(-1, table.DeletePicInfoByID(9));
    EXPECT_EQ(1, db->Count("PicCapture"));

    // Both expected removals are used up by now; a further one for this refused id would fail the
    // test.
    EXPECT_EQ(-1, table.DeletePicInfoByID(0));
    CTbPicCapture noFiles;
    ASSERT_TRUE(noFiles.CreateTable(db->get(), nullptr));
    // With no storage set, the row is still deleted and the result is 0.
    EXPECT_EQ(0, noFiles.DeletePicInfoByID(1));
    EXPECT_EQ(0, db->Count("PicCapture"));
}

TEST_F(PicTableTest, DeletesWithTheRealFileStorageRemoveTheStoredFiles) {
    ZNT::CFileSave save;
    table.SetFileSave(&save);
    std::string folder = tmp.path();
    // The stored folder uses backslashes like the other paths in the table, whereas the files are
    // written under the native path. The real storage has to bring the two together for the
    // removals to succeed.
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    for (int i = 1; i <= 3; ++i) {
        // Row 1 belongs to device 4 and is deleted by id; rows 2 and 3 belong to device 5 and go
        // together.
        PicCaptureInfo info = Pic("c", i, i == 1 ? "4" : "5");
        SetField(info.szFilePath, folder);
        ASSERT_EQ(0, table.AddPicInfo(&info));
        WriteFile(tmp.Join(info.szFileName), "jpeg");
    }
    EXPECT_EQ(0, table.DeletePicInfoByID(1));
    EXPECT_FALSE(FileExists(tmp.Join("c_1.jpg")));

    std::list<std::string> listed;
    EXPECT_EQ(0, table.DeletePicInfoByDev(5, true, &listed));
    EXPECT_EQ(0, db->Count("PicCapture"));
    EXPECT_FALSE(FileExists(tmp.Join("c_2.jpg")));
    EXPECT_FALSE(FileExists(tmp.Join("c_3.jpg")));
    // Sorted because this test does not depend on the order in which the delete lists its files.
    listed.sort();
    EXPECT_EQ((std::list<std::string>{folder + "\\c_2.jpg", folder + "\\c_3.jpg"}), listed);
}

TEST_F(PicTableTest, DeleteByDeviceMatchesOnlyItsExactDecimalTextAndListsFullPaths) {
    // Near misses for device 5: a leading zero, spaces on either side, a sign and a longer number.
    // A numeric or trimmed comparison would delete some of them as well.
    for (const char* dev : {"5", "05", " 5", "15", "5 ", "-5", "6"}) Add(Pic("c", 1, dev));
    Add(Pic("d", 2, "5"));
    Add(Pic("d", 3, "5"));
    {
        // The removals must come in the order in which the rows were added, which also settles
        // that -7 is the last result.
        InSequence order;
        EXPECT_CALL(files, RemoveFile(StrEq("D:\\pic"), StrEq("c_1.jpg"), 0)).WillOnce(Return(0));
        EXPECT_CALL(files, RemoveFile(StrEq("D:\\pic"), StrEq("d_2.jpg"), 0)).WillOnce(Return(0));
        EXPECT_CALL(files, RemoveFile(StrEq("D:\\pic"), StrEq("d_3.jpg"), 0)).WillOnce(Return(-7));
    }
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    std::list<std::string> listed = {"stale"};
    EXPECT_EQ(-7, table.DeletePicInfoByDev(5, true, &listed));  // the last removal's result
    EXPECT_EQ((std::list<std::string>{"D:\\pic\\c_1.jpg", "D:\\pic\\d_2.jpg", "D:\\pic\\d_3.jpg"}),
              listed);
    EXPECT_EQ((std::vector<std::string>{" 5", "-5", "05", "15", "5 ", "6"}),
              db->Column("SELECT szDevID FROM PicCapture ORDER BY szDevID"));
}

// Another connection commits rows for the device while the delete runs: each
// such row is either deleted with its file removed and listed, or kept with
// its file; never deleted without its file nor removed under a kept row.
TEST_F(PicTableTest, DeleteByDeviceTakesARowCommittedMeanwhileWithItsFileOrLeavesBoth) {
    Add(Pic("c", 1, "5"));
    std::set<std::string> removed;
    ON_CALL(files, RemoveFile(_, _, _))
        .WillByDefault([&](const char*, const char* szName, int) {
            removed.insert(szName);
            return 0;
        });
    std::list<std::string> listed;
    // Starts as every name that could have gone; names still in the table are taken out further
    // down.
    std::set<std::string> gone = {"c_1.jpg"};
    {
        // Adds a row for the same device through another connection while the delete is at work.
        // The block ends before the checks, so the hook is no longer there when they run their own
        // statements.
        picrec_test::CommitBeforeEachStatement other(db->get(), path, [](int n) {
            // The id is computed in the insert itself as the largest plus one, so a late row
            // cannot clash with one already stored.
            return "INSERT INTO PicCapture (" + std::string(kColumns) +
                   ") SELECT IFNULL(MAX(nID), 0) + 1, 1, 'd', '5', 't', 'c', 't', 1, 1, '', '', "
                   "'D:\\pic', 'late_" + std::to_string(n) + ".jpg' FROM PicCapture";
        });
        ASSERT_EQ(0, table.DeletePicInfoByDev(5, true, &listed));
        // Without at least one commit the race was not exercised and the checks below would say
        // nothing about it.
        ASSERT_GE(other.committed(), 1);
        for (int n = 1; n <= other.committed(); ++n) gone.insert("late_" + std::to_string(n) + ".jpg");
    }
    for (const std::string& name : db->Column("SELECT szFileName FROM PicCapture WHERE szDevID = '5'"))
        gone.erase(name);
    // If late_1 was deleted and late_2 kept, for example, gone is c_1 and late_1, and exactly
    // those files must have been removed. A surplus on either side means a row and its file were
    // parted.
    EXPECT_EQ(gone, removed);
    std::set<std::string> listedNames;
    for (const std::string& file : listed) listedNames.insert(file.substr(file.rfind('\\') + 1));
    EXPECT_EQ(removed, listedNames);
}

TEST_F(PicTableTest, DeleteByDeviceWithoutFilesRemovesNothingButRows) {
    Add(Pic("c", 1, "6"));
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);
    std::list<std::string> listed = {"stale"};
    // With false no file is asked for and none is listed, yet the caller's old entry is still
    // cleared.
    EXPECT_EQ(0, table.DeletePicInfoByDev(6, false, &listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(0, db->Count("PicCapture"));
    EXPECT_EQ(0, table.DeletePicInfoByDev(6, true, &listed));  // no rows: 0
    EXPECT_EQ(-1, table.DeletePicInfoByDev(0, true, &listed));
    EXPECT_EQ(-1, table.DeletePicInfoByDev(6, true, nullptr));
}

TEST_F(PicTableTest, AReadOnlyDatabaseRejectsEveryChangeWithMinusTwoAndRemovesNoFile) {
    Add(Pic("c", 1, "5"));
    ReopenReadOnly();
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);
    PicCaptureInfo info = Pic("c", 2);
    EXPECT_EQ(-2, table.AddPicInfo(&info));
    info.nID = 1;
    EXPECT_EQ(-2, table.UpdatePicInfo(&info));
    // The row can still be read here and it is the deletion that fails, hence -2 and not -1. Since
    // the row goes before its file, the picture is left in place.
    EXPECT_EQ(-2, table.DeletePicInfoByID(1));
    std::list<std::string> listed;
    EXPECT_EQ(-2, table.DeletePicInfoByDev(5, true, &listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(1, db->Count("PicCapture"));
}

TEST_F(PicTableTest, TheChannelQueryAndTheDeviceStatementsUseTheirIndexes) {
    Add(Pic("A", 1, "5"));
    // Started after the insert, so it holds only the statements of the query and the delete.
    StatementLog log(db->get());
    PicQueryParam param;
    param.vecChnlID = {"A"};
    param.nEndTime = 10;
    std::map<int, PicCaptureInfo> result;
    ASSERT_EQ(0, table.QueryPicInfo(&param, &result));
    std::list<std::string> listed;
    ASSERT_EQ(0, table.DeletePicInfoByDev(5, true, &listed));

    const std::string query = log.LastContaining("szChnlID = ?");
    ASSERT_FALSE(query.empty());
    EXPECT_THAT(db->QueryPlan(query), ::testing::HasSubstr("USING INDEX PicCapture_idx_ChnlTime"));
    for (const char* prefix : {"DELETE"}) {
        std::vector<std::string> run = log.StartingWith(prefix);
        // The whole device is deleted by a single statement, not row by row.
        ASSERT_EQ(1u, run.size()) << prefix;
        // Leaves out the word USING, so a plan that calls the index a covering one passes too.
        EXPECT_THAT(db->QueryPlan(run[0]), ::testing::HasSubstr("INDEX PicCapture_idx_DevID"))
            << run[0];
    }
}

}  // namespace

namespace {

// A step that fails after its statement prepared ends no listing as if the
// rows were all read. The fault: a row too long for the connection's length
// limit, read after a good one.
TEST_F(PicTableTest, AStepThatFailsFailsTheQueryOrTheDeleteAndDeletesNothing) {
    Add(Pic("c", 1, "5"));
    PicCaptureInfo longRow = Pic("c", 2, "5");
    // A name of 254 characters, over the limit of 200 set next. The limit is lowered only once the
    // row is stored, as it would stop the insert as well.
    SetField(longRow.szFileName, std::string(250, 'n') + ".jpg");
    Add(longRow);
    sqlite3_limit(db->get(), SQLITE_LIMIT_LENGTH, 200);
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);

    PicQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 10;
    param.vecChnlID = {"c"};
    std::map<int, PicCaptureInfo> result;
    EXPECT_EQ(-1, table.QueryPicInfo(&param, &result));
    PicCaptureInfo info(1);
    EXPECT_EQ(-1, table.QueryPicInfoByID(2, &info));
    // The row is read before it is deleted, to learn its folder and name. When that read fails the
    // delete is not attempted, which gives -1.
    EXPECT_EQ(-1, table.DeletePicInfoByID(2));
    std::list<std::string> listed;
    // The delete lists its rows as it makes them: the failed step refuses it whole.
    EXPECT_EQ(-2, table.DeletePicInfoByDev(5, true, &listed));
    EXPECT_TRUE(listed.empty());

    // Raised again so that the check itself cannot run into the limit.
    sqlite3_limit(db->get(), SQLITE_LIMIT_LENGTH, 1000000);
    EXPECT_EQ(2, db->Count("PicCapture")) << "nothing was deleted";
}

}  // namespace

namespace {

// The read connection fails (here: it is on a file without the table, or
// its steps fail on a long row): the queries read through the writing
// connection instead, and give every row.
TEST_F(PicTableTest, QueriesThatFailOnTheReadConnectionReadThroughTheWritingOne) {
    Add(Pic("c", 1, "5"));
    PicCaptureInfo longRow = Pic("c", 2, "5");
    SetField(longRow.szFileName, std::string(250, 'n') + ".jpg");
    Add(longRow);
    // Two different failures: on the first reader the statement does not even prepare, as the
    // table is missing; on the second it prepares and then fails at the long row. The limit
    // belongs to one connection, so the writing one on the same file is unaffected.
    TestDb noTable(tmp.Join("other.db"));
    TestDb limited(path);
    sqlite3_limit(limited.get(), SQLITE_LIMIT_LENGTH, 200);
    for (sqlite3* pReader : {noTable.get(), limited.get()}) {
        table.SetReadConnection(pReader);
        PicQueryParam param;
        param.nStartTime = 0;
        param.nEndTime = 10;
        param.vecChnlID = {"c"};
        std::map<int, PicCaptureInfo> result;
        EXPECT_EQ(0, table.QueryPicInfo(&param, &result));
        EXPECT_EQ(2u, result.size());
        PicCaptureInfo info(1);
        EXPECT_EQ(0, table.QueryPicInfoByID(2, &info));
        EXPECT_EQ(std::string(250, 'n') + ".jpg", info.szFileName);
    }
    // The readers are local to the test and are destroyed before the fixture's table, so the table
    // must not keep a pointer to them.
    table.SetReadConnection(nullptr);
}

// The read connection gives two rows, then fails on a long one; the writing
// connection holds one row. The result is that of the second read alone.
TEST_F(PicTableTest, AReadRetriedThroughTheWritingConnectionKeepsNothingOfTheFirst) {
    Add(Pic("c", 1, "5"));
    const std::string otherPath = tmp.Join("other.db");
    {
        TestDb other(otherPath);
        ZNT::CTbPicCapture otherTable;
        ASSERT_TRUE(otherTable.CreateTable(other.get(), nullptr));
        for (PicCaptureInfo info : {Pic("c", 1, "5"), Pic("c", 2, "5"), Pic("c", 3, "5")})
            ASSERT_EQ(0, otherTable.AddPicInfo(&info));
        other.Exec("UPDATE PicCapture SET szRemark = '" + std::string(600, 'r') +
                   "' WHERE nFinishTime = 3");
    }
    // Room for the query's text, not for the third row's remark.
    TestDb limited(otherPath);
    // The third row's remark has 600 characters, so reading fails there, after two rows have
    // already been delivered.
    sqlite3_limit(limited.get(), SQLITE_LIMIT_LENGTH, 400);
    table.SetReadConnection(limited.get());

    PicQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 10;
    param.vecChnlID = {"c"};
    std::map<int, PicCaptureInfo> result;
    result[0] = Pic("before", 7);  // the caller's own entry stays
    EXPECT_EQ(0, table.QueryPicInfo(&param, &result));
    // The caller's entry plus the writing connection's single row. Had the two rows of the failed
    // read stayed, there would be four entries.
    ASSERT_EQ(2u, result.size());
    EXPECT_STREQ("before", result[0].szChnlID);
    // Key 1 follows directly on the caller's entry, so the retry also numbers its rows from the
    // map as it was before the first read.
    EXPECT_EQ(1, result[1].nFinishTime);
    table.SetReadConnection(nullptr);
}

}  // namespace
