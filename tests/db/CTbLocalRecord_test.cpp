#include "db/CTbLocalRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>

#include "db/DbTestUtil.h"
#include "support/TempDir.h"

using picrec_test::kFirstVersionLocalRec;
using picrec_test::SetField;
using picrec_test::SqliteErrorLog;
using picrec_test::StatementLog;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ZNT::CTbLocalRecord;
using ZNT::LocalRecordInfo;
using ZNT::RecordQueryParam;

namespace {

const std::vector<std::string> kAllColumns = {
    "nID",         "nProvider",  "szDeptID",     "szDevID",       "szDevTitle", "szChnlID",
    "szChnlTitle", "nStartTime", "nEndTime",     "nLenth",        "szFilePath", "szFileName",
    "bIsAlarm",    "nAlarmType", "szAlarmDevId", "AlarmOccurTime"};

const std::vector<std::string> kIndexes = {
    "LocalRec_idx_AlarmTime", "LocalRec_idx_ChnlEndBeforeStart", "LocalRec_idx_ChnlTime",
    "LocalRec_idx_DevID", "LocalRec_idx_FileName"};

std::vector<std::string> IndexNames(TestDb& db) {
    return db.Column(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name");
}

TEST(LocalRecSchema, AFirstVersionFileGainsTheAlarmColumnsAndIndexesKeepingItsRows) {
    TempDir tmp;
    TestDb db(tmp.Join("old.db"));
    db.Exec(kFirstVersionLocalRec);
    db.Exec(
        "INSERT INTO LocalRec VALUES(1, 1, 'd', '5', 'dev', 'c1', 'Cam', 100, 200, 4096, "
        "'D:\\rec', 'a.kvr')");
    db.Exec(
        "INSERT INTO LocalRec VALUES(2, 2, 'd', '5', 'dev', 'c1', 'Cam', 300, 400, 8192, "
        "'D:\\rec', 'b.kvq')");
    const std::vector<std::string> before = db.Rows("SELECT * FROM LocalRec ORDER BY nID");

    CTbLocalRecord table;
    ASSERT_TRUE(table.CreateTable(db.get(), nullptr));
    EXPECT_EQ(kAllColumns, db.TableColumns("LocalRec"));
    EXPECT_EQ(before, db.Rows("SELECT nID, nProvider, szDeptID, szDevID, szDevTitle, szChnlID, "
                              "szChnlTitle, nStartTime, nEndTime, nLenth, szFilePath, szFileName "
                              "FROM LocalRec ORDER BY nID"));
    EXPECT_EQ(
        (std::vector<std::string>{"<null>|<null>|<null>|<null>", "<null>|<null>|<null>|<null>"}),
        db.Rows("SELECT bIsAlarm, nAlarmType, szAlarmDevId, AlarmOccurTime FROM LocalRec"));
    EXPECT_EQ(kIndexes, IndexNames(db));

    RecordQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 1000;
    param.vecChnlID = {"c1"};
    std::map<int, LocalRecordInfo> result;
    ASSERT_EQ(0, table.QueryRecordInfo(&param, &result));
    ASSERT_EQ(2u, result.size());
    for (const auto& kv : result) {
        EXPECT_EQ(0, kv.second.nAlarmType);
        EXPECT_EQ(0, kv.second.AlarmOccurTime);
    }
}

TEST(LocalRecSchema, ANewFileGetsAllColumnsAndACurrentOneRunsNoAlterOrCreate) {
    TempDir tmp;
    TestDb db(tmp.Join("new.db"));
    CTbLocalRecord table;
    ASSERT_TRUE(table.CreateTable(db.get(), nullptr));
    EXPECT_STREQ("LocalRec", table.GetTableName());
    EXPECT_EQ(kAllColumns, db.TableColumns("LocalRec"));
    EXPECT_EQ(kIndexes, IndexNames(db));

    ASSERT_TRUE(picrec_test::g_bSqliteErrorLogInstalled);
    SqliteErrorLog::Take();
    StatementLog log(db.get());
    CTbLocalRecord again;
    ASSERT_TRUE(again.CreateTable(db.get(), nullptr));
    EXPECT_GE(log.statements().size(), 5u);  // the probes did run
    EXPECT_TRUE(log.StartingWith("ALTER").empty());
    EXPECT_TRUE(log.StartingWith("CREATE").empty());
    // Nor was one tried and refused.
    EXPECT_EQ(std::vector<std::string>{}, SqliteErrorLog::Take());
    EXPECT_FALSE(again.CreateTable(nullptr, nullptr));
}

TEST(LocalRecSchema, ColumnsThatCannotBeAddedDoNotFailTheTable) {
    TempDir tmp;
    const std::string path = tmp.Join("old.db");
    {
        TestDb create(path);
        create.Exec(kFirstVersionLocalRec);
    }
    TestDb db(path, SQLITE_OPEN_READONLY);
    CTbLocalRecord table;
    EXPECT_TRUE(table.CreateTable(db.get(), nullptr));
    EXPECT_EQ(12u, db.TableColumns("LocalRec").size());
}

class LocalRecTableTest : public picrec_test::TableFixture<CTbLocalRecord> {};

TEST_F(LocalRecTableTest, AddStoresEveryFieldExactlyWithIdsFromTheLargest) {
    LocalRecordInfo info;
    info.nProvider = 2;
    info.nLenth = 5000000000LL;
    info.nStartTime = 1700000000LL;
    info.nEndTime = 1700000060LL;
    info.AlarmOccurTime = 1700000005123LL;
    SetField(info.szFilePath, "D:\\rec's\\");
    SetField(info.szFileName, "a:b\"c.kvq");  // not cleaned here
    SetField(info.szDeptID, "dept");
    SetField(info.szDevID, "7");
    SetField(info.szChnlID, "ch'1");
    SetField(info.szDevTitle, "x'); DROP TABLE LocalRec; --");
    SetField(info.szChnlTitle, "Cam \"North\" 100%_");
    info.bIsAlarm = true;
    info.nAlarmType = 3;
    SetField(info.szAlarmDevId, "A7");
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    info.bIsAlarm = false;
    ASSERT_EQ(0, table.AddRecordInfo(&info));

    EXPECT_EQ((std::vector<std::string>{
                  "1|2|dept|7|x'); DROP TABLE LocalRec; --|ch'1|Cam \"North\" 100%_|1700000000|"
                  "1700000060|5000000000|D:\\rec's\\|a:b\"c.kvq|1|3|A7|1700000005123",
                  "2|2|dept|7|x'); DROP TABLE LocalRec; --|ch'1|Cam \"North\" 100%_|1700000000|"
                  "1700000060|5000000000|D:\\rec's\\|a:b\"c.kvq|0|3|A7|1700000005123"}),
              db->Rows("SELECT * FROM LocalRec ORDER BY nID"));
    EXPECT_EQ(-1, table.AddRecordInfo(nullptr));
}

TEST_F(LocalRecTableTest, UpdatesByNameSetEveryRowOfExactlyThatName) {
    LocalRecordInfo info;
    for (const char* name : {"q\"1.kvr", "q\"1.kvr", "q1.kvr", "Q\"1.kvr"}) {
        SetField(info.szFileName, name);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }
    EXPECT_EQ(0, table.SetRecordEndTime("q\"1.kvr", 900));
    EXPECT_EQ(0, table.SetRecordLength("q\"1.kvr", 7000000000LL));
    EXPECT_EQ(0, table.SetRecordFilePath("q\"1.kvr", "E:\\new"));
    EXPECT_EQ(0, table.SetRecordEndTime("none.kvr", 1));  // no row carries it
    EXPECT_EQ((std::vector<std::string>{"1|900|7000000000|E:\\new", "2|900|7000000000|E:\\new",
                                        "3|0|0|", "4|0|0|"}),
              db->Rows("SELECT nID, nEndTime, nLenth, szFilePath FROM LocalRec ORDER BY nID"));

    SetField(info.szFileName, "q1.kvr");
    SetField(info.szFilePath, "F:\\moved");
    EXPECT_EQ(0, table.UpdateRecordPath(&info));
    EXPECT_EQ("F:\\moved", db->Column("SELECT szFilePath FROM LocalRec WHERE nID = 3").at(0));

    EXPECT_EQ(-1, table.SetRecordEndTime(nullptr, 1));
    EXPECT_EQ(-1, table.SetRecordLength(nullptr, 1));
    EXPECT_EQ(-1, table.SetRecordFilePath(nullptr, "x"));
    EXPECT_EQ(-1, table.SetRecordFilePath("q1.kvr", nullptr));
    EXPECT_EQ(-1, table.UpdateRecordPath(nullptr));
}

// The exported updates key on the file name alone: a name catalogued in two
// folders has every one of its rows changed, whichever folder came last.
TEST_F(LocalRecTableTest, UpdatesByNameReachTheNameInEveryFolder) {
    struct Update {
        const char* name;
        std::function<int(CTbLocalRecord&)> run;
        const char* column;
        const char* value;
    };
    const Update updates[] = {
        {"SetRecordEndTime", [](CTbLocalRecord& t) { return t.SetRecordEndTime("same.kvr", 50); },
         "nEndTime", "50"},
        {"SetRecordLength", [](CTbLocalRecord& t) { return t.SetRecordLength("same.kvr", 700); },
         "nLenth", "700"},
        {"SetRecordFilePath",
         [](CTbLocalRecord& t) { return t.SetRecordFilePath("same.kvr", "F:\\moved"); },
         "szFilePath", "F:\\moved"},
        {"UpdateRecordPath",
         [](CTbLocalRecord& t) {
             LocalRecordInfo info;
             SetField(info.szFileName, "same.kvr");
             SetField(info.szFilePath, "G:\\moved");
             return t.UpdateRecordPath(&info);
         },
         "szFilePath", "G:\\moved"},
    };
    for (const Update& u : updates) {
        SCOPED_TRACE(u.name);
        db->Exec("DELETE FROM LocalRec");
        // Rows 1 and 2 in D:\rec, the newest two in E:\rec, and another name.
        for (const char* folder : {"D:\\rec", "D:\\rec\\", "E:\\rec", "E:\\rec"}) {
            LocalRecordInfo info;
            SetField(info.szFileName, "same.kvr");
            SetField(info.szFilePath, folder);
            ASSERT_EQ(0, table.AddRecordInfo(&info));
        }
        LocalRecordInfo other;
        SetField(other.szFileName, "other.kvr");
        SetField(other.szFilePath, "E:\\rec");
        ASSERT_EQ(0, table.AddRecordInfo(&other));

        ASSERT_EQ(0, u.run(table));
        const std::string sql = std::string("SELECT ") + u.column +
                                " FROM LocalRec WHERE szFileName = 'same.kvr' AND " + u.column +
                                " = '" + u.value + "'";
        EXPECT_EQ(4u, db->Column(sql).size());
        EXPECT_EQ((std::vector<std::string>{"0|0|E:\\rec"}),
                  db->Rows("SELECT nEndTime, nLenth, szFilePath FROM LocalRec "
                           "WHERE szFileName = 'other.kvr'"));
    }
}

TEST_F(LocalRecTableTest, UpdateRecordPathReadsTheRecordWithinItsFields) {
    LocalRecordInfo info;
    std::memset(info.szFileName, 'n', sizeof(info.szFileName));  // no terminator
    std::memset(info.szFilePath, 'p', sizeof(info.szFilePath));
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    EXPECT_EQ(std::string(256, 'n'), db->Column("SELECT szFileName FROM LocalRec").at(0));
    ASSERT_EQ(0, table.UpdateRecordPath(&info));
    EXPECT_EQ(std::string(512, 'p'), db->Column("SELECT szFilePath FROM LocalRec").at(0));
}

TEST_F(LocalRecTableTest, ARejectedInsertGivesMinusTwoAndARejectedUpdateMinusOne) {
    LocalRecordInfo info;
    SetField(info.szFileName, "a.kvr");
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    ReopenReadOnly();
    EXPECT_EQ(-2, table.AddRecordInfo(&info));
    EXPECT_EQ(-1, table.SetRecordEndTime("a.kvr", 5));
    EXPECT_EQ(-1, table.SetRecordLength("a.kvr", 5));
    EXPECT_EQ(-1, table.SetRecordFilePath("a.kvr", "x"));
    EXPECT_EQ(-1, table.UpdateRecordPath(&info));
    EXPECT_EQ((std::vector<std::string>{"1|0|0|"}),
              db->Rows("SELECT nID, nEndTime, nLenth, szFilePath FROM LocalRec"));
}

}  // namespace
