/*
 * Runs the LocalRec table class against SQLite databases and checks it from outside: the tests
 * write rows through the class or by raw SQL, call one operation, then read the table back with
 * plain SQL on the same connection. The schema tests open their own database, while the rest share
 * fixtures that supply the table and its connection. In the query and delete tests a mock stands
 * in for file removal, so its arguments, call count and timing relative to the row deletes can be
 * asserted. Failures are provoked with a read-only connection, a dropped table or a lowered length
 * limit, and a race with rows committed by a second connection. Row ids start at 1 and follow
 * insertion order, and many expectations depend on that.
 */
#include "db/CTbLocalRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/DbTestUtil.h"
#include "support/TempDir.h"

using picrec_test::kFirstVersionLocalRec;
using picrec_test::MockFileSave;
using picrec_test::SetField;
using picrec_test::SqliteErrorLog;
using picrec_test::StatementLog;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Not;
using ::testing::Return;
using ::testing::StrEq;
using ZNT::CTbLocalRecord;
using ZNT::LocalRecordInfo;
using ZNT::RecordQueryParam;

namespace {

// Order matters here, since the lists are compared element by element. The first twelve are the
// columns of a first-version table; ALTER TABLE can only append, so the four alarm columns must
// come last in a new table too for both kinds of file to agree.
const std::vector<std::string> kAllColumns = {
    "nID",         "nProvider",  "szDeptID",     "szDevID",       "szDevTitle", "szChnlID",
    "szChnlTitle", "nStartTime", "nEndTime",     "nLenth",        "szFilePath", "szFileName",
    "bIsAlarm",    "nAlarmType", "szAlarmDevId", "AlarmOccurTime"};

// Kept in name order because IndexNames sorts by name. A new index has to be inserted at its
// sorted place, not at the end.
const std::vector<std::string> kIndexes = {
    "LocalRec_idx_AlarmTime", "LocalRec_idx_ChnlEndBeforeStart", "LocalRec_idx_ChnlTime",
    "LocalRec_idx_DevID", "LocalRec_idx_FileName"};

// SQLite stores a NULL sql for the indexes it makes itself for PRIMARY KEY and UNIQUE constraints,
// so the filter leaves just those made by a CREATE INDEX statement.
std::vector<std::string> IndexNames(TestDb& db) {
    return db.Column(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name");
}

TEST(LocalRecSchema, AFirstVersionFileGainsTheAlarmColumnsAndIndexesKeepingItsRows) {
    TempDir tmp;
    TestDb db(tmp.Join("old.db"));
    db.Exec(kFirstVersionLocalRec);
    // An INSERT without a column list must supply a value for each column, so these twelve-value
    // rows can only go in before the upgrade widens the table to sixteen.
    db.Exec(
        "INSERT INTO LocalRec VALUES(1, 1, 'd', '5', 'dev', 'c1', 'Cam', 100, 200, 4096, "
        "'D:\\rec', 'a.kvr')");
    db.Exec(
        "INSERT INTO LocalRec VALUES(2, 2, 'd', '5', 'dev', 'c1', 'Cam', 300, 400, 8192, "
        "'D:\\rec', 'b.kvq')");
    // SELECT * gives the twelve old columns at this point. After the upgrade it would give
    // sixteen, which is why the comparison below names the columns.
    const std::vector<std::string> before = db.Rows("SELECT * FROM LocalRec ORDER BY nID");

    CTbLocalRecord table;
    ASSERT_TRUE(table.CreateTable(db.get(), nullptr));
    EXPECT_EQ(kAllColumns, db.TableColumns("LocalRec"));
    EXPECT_EQ(before, db.Rows("SELECT nID, nProvider, szDeptID, szDevID, szDevTitle, szChnlID, "
                              "szChnlTitle, nStartTime, nEndTime, nLenth, szFilePath, szFileName "
                              "FROM LocalRec ORDER BY nID"));
    // Added columns hold NULL in the old rows, not 0 or an empty string, so code reading the table
    // must cope with NULL in them.
    EXPECT_EQ(
        (std::vector<std::string>{"<null>|<null>|<null>|<null>", "<null>|<null>|<null>|<null>"}),
        db.Rows("SELECT bIsAlarm, nAlarmType, szAlarmDevId, AlarmOccurTime FROM LocalRec"));
    EXPECT_EQ(kIndexes, IndexNames(db));

    // The upgraded rows must also be readable through the class. Both recordings, 100 to 200 and
    // 300 to 400, lie inside the window 0 to 1000.
    RecordQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 1000;
    param.vecChnlID = {"c1"};
    std::map<int, LocalRecordInfo> result;
    ASSERT_EQ(0, table.QueryRecordInfo(&param, &result));
    ASSERT_EQ(2u, result.size());
    // The NULL alarm type is read as 0. AlarmOccurTime would be 0 for a filled column as well,
    // because the window query does not carry that value over.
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

    // Without the error log in place, the empty list expected at the end would prove nothing.
    ASSERT_TRUE(picrec_test::g_bSqliteErrorLogInstalled);
    // Discards what the first CreateTable logged, so that the later Take speaks for the second one
    // alone.
    SqliteErrorLog::Take();
    // Attached after the first CreateTable, whose CREATE statements would otherwise be counted.
    // The lower bound of five statements below guards against a log that recorded nothing and so
    // finds no ALTER or CREATE either.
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
        // The inner scope closes the writable connection before the same file is opened read-only.
        TestDb create(path);
        create.Exec(kFirstVersionLocalRec);
    }
    // On a read-only connection the table is found but each attempt to alter it is refused.
    TestDb db(path, SQLITE_OPEN_READONLY);
    CTbLocalRecord table;
    // CreateTable still reports success, so true does not promise that the alarm columns exist.
    // The count of twelve confirms that none was added.
    EXPECT_TRUE(table.CreateTable(db.get(), nullptr));
    EXPECT_EQ(12u, db.TableColumns("LocalRec").size());
}

class LocalRecTableTest : public picrec_test::TableFixture<CTbLocalRecord> {};

// The numbers are picked to overflow 32 bits: the length 5000000000 and the alarm time
// 1700000005123 would come back changed if any step narrowed them. The same struct is added twice
// and gets ids 1 and 2, each one above the largest present.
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
    // Pasted into a statement, this title would close the string literal and drop the table.
    // Reading it back unchanged shows that it is stored as data.
    SetField(info.szDevTitle, "x'); DROP TABLE LocalRec; --");
    SetField(info.szChnlTitle, "Cam \"North\" 100%_");
    info.bIsAlarm = true;
    info.nAlarmType = 3;
    SetField(info.szAlarmDevId, "A7");
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    info.bIsAlarm = false;
    ASSERT_EQ(0, table.AddRecordInfo(&info));

    // Each row comes back as its columns joined by '|' in table order. Booleans read as 1 and 0,
    // and the folder keeps its trailing backslash.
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
    // Two rows share the exact name; the other two are near misses. "q1.kvr" would be hit if the
    // quote were stripped before matching, "Q\"1.kvr" if the match ignored case.
    for (const char* name : {"q\"1.kvr", "q\"1.kvr", "q1.kvr", "Q\"1.kvr"}) {
        SetField(info.szFileName, name);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }
    EXPECT_EQ(0, table.SetRecordEndTime("q\"1.kvr", 900));
    EXPECT_EQ(0, table.SetRecordLength("q\"1.kvr", 7000000000LL));
    EXPECT_EQ(0, table.SetRecordFilePath("q\"1.kvr", "E:\\new"));
    // An update that matches no row still succeeds. The -1 result is kept for null arguments and
    // for statements the database refuses.
    EXPECT_EQ(0, table.SetRecordEndTime("none.kvr", 1));  // no row carries it
    EXPECT_EQ((std::vector<std::string>{"1|900|7000000000|E:\\new", "2|900|7000000000|E:\\new",
                                        "3|0|0|", "4|0|0|"}),
              db->Rows("SELECT nID, nEndTime, nLenth, szFilePath FROM LocalRec ORDER BY nID"));

    // UpdateRecordPath takes both the name to look for and the new folder from the struct, so here
    // it moves row 3, the only "q1.kvr".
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
    // One update under test: a label for the failure trace, the call itself, and the column and
    // value that the matching rows must show afterwards.
    struct Update {
        const char* name;
        std::function<int(CTbLocalRecord&)> run;
        const char* column;
        const char* value;
    };
    // The new values differ from what the rows start with, a 0 or another folder, so a row that
    // the update missed cannot be counted as changed.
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
        // Each case starts from an empty table, so that values left by the previous update cannot
        // satisfy the next check.
        db->Exec("DELETE FROM LocalRec");
        // Rows 1 and 2 in D:\rec, the newest two in E:\rec, and another name.
        for (const char* folder : {"D:\\rec", "D:\\rec\\", "E:\\rec", "E:\\rec"}) {
            LocalRecordInfo info;
            SetField(info.szFileName, "same.kvr");
            SetField(info.szFilePath, folder);
            ASSERT_EQ(0, table.AddRecordInfo(&info));
        }
        // The odd one out shares the folder of the newest "same.kvr" rows, so an update keyed on
        // the folder instead of the name would change it and show up below.
        LocalRecordInfo other;
        SetField(other.szFileName, "other.kvr");
        SetField(other.szFilePath, "E:\\rec");
        ASSERT_EQ(0, table.AddRecordInfo(&other));

        ASSERT_EQ(0, u.run(table));
        // The value is quoted for text and number columns alike; SQLite's column affinity converts
        // '50' to a number when it is compared with an integer column.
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
    // A field filled to its last byte has no zero to stop at, so the reads must be bounded by the
    // field sizes: 256 bytes for the name and 512 for the folder. A read that ran on would bring
    // the bytes that follow into the stored text.
    LocalRecordInfo info;
    std::memset(info.szFileName, 'n', sizeof(info.szFileName));  // no terminator
    std::memset(info.szFilePath, 'p', sizeof(info.szFilePath));
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    EXPECT_EQ(std::string(256, 'n'), db->Column("SELECT szFileName FROM LocalRec").at(0));
    // The row is found only if the name is cut at the same 256 bytes here as it was on insert.
    ASSERT_EQ(0, table.UpdateRecordPath(&info));
    EXPECT_EQ(std::string(512, 'p'), db->Column("SELECT szFilePath FROM LocalRec").at(0));
}

TEST_F(LocalRecTableTest, ARejectedInsertGivesMinusTwoAndARejectedUpdateMinusOne) {
    LocalRecordInfo info;
    SetField(info.szFileName, "a.kvr");
    ASSERT_EQ(0, table.AddRecordInfo(&info));
    // The table stays readable but refuses writes, so the calls below get past their argument
    // checks and fail in the database.
    ReopenReadOnly();
    // For an insert, -1 means a null argument and -2 a refusal by the database. The updates answer
    // -1 to both, so their callers cannot tell the two apart.
    EXPECT_EQ(-2, table.AddRecordInfo(&info));
    EXPECT_EQ(-1, table.SetRecordEndTime("a.kvr", 5));
    EXPECT_EQ(-1, table.SetRecordLength("a.kvr", 5));
    EXPECT_EQ(-1, table.SetRecordFilePath("a.kvr", "x"));
    EXPECT_EQ(-1, table.UpdateRecordPath(&info));
    EXPECT_EQ((std::vector<std::string>{"1|0|0|"}),
              db->Rows("SELECT nID, nEndTime, nLenth, szFilePath FROM LocalRec"));
}

}  // namespace

namespace {

// A compact recording for brace lists, from channel, start, end and name to the optional device,
// length and alarm values. {"c", 100, 200, "in.kvr"} is a recording of device "1" with length 0
// and no alarm.
struct Row {
    Row(std::string c, int64_t s, int64_t e, std::string n, std::string d = "1", int64_t l = 0,
        bool a = false, int t = 0, std::string ad = "", int64_t o = 0)
        : chnl(std::move(c)),
          start(s),
          end(e),
          name(std::move(n)),
          dev(std::move(d)),
          len(l),
          alarm(a),
          type(t),
          alarmDev(std::move(ad)),
          occur(o) {}
    std::string chnl;
    int64_t start;
    int64_t end;
    std::string name;
    std::string dev;
    int64_t len;
    bool alarm;
    int type;
    std::string alarmDev;
    int64_t occur;
};

// Builds the struct that AddRecordInfo takes. The folder is fixed to D:\rec, and the titles are
// derived from the ids, so device "4" on channel "c" gives "dev4" and "title c", which tests use
// to see that titles and ids stay together. Fields not set here keep the defaults of
// LocalRecordInfo.
LocalRecordInfo Rec(const Row& r) {
    LocalRecordInfo info;
    SetField(info.szChnlID, r.chnl);
    info.nStartTime = r.start;
    info.nEndTime = r.end;
    SetField(info.szFileName, r.name);
    SetField(info.szFilePath, "D:\\rec");
    SetField(info.szDevID, r.dev);
    SetField(info.szDevTitle, "dev" + r.dev);
    SetField(info.szChnlTitle, "title " + r.chnl);
    info.nLenth = r.len;
    info.bIsAlarm = r.alarm;
    info.nAlarmType = r.type;
    SetField(info.szAlarmDevId, r.alarmDev);
    info.AlarmOccurTime = r.occur;
    return info;
}

class LocalRecQueryTest : public picrec_test::TableFixture<CTbLocalRecord> {
protected:
    // The deletes ask this mock to remove files. A table without it deletes rows only, which one
    // test below relies on.
    LocalRecQueryTest() { table.SetFileSave(&files); }

    // ASSERT_EQ returns from the function it stands in, so a failed Add marks the test as failed
    // but does not stop it. Ids follow the order of the calls, the first being 1.
    void Add(const Row& r) {
        LocalRecordInfo info = Rec(r);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }

    // Expects the query to report success, so tests that look for a failure call QueryRecordInfo
    // themselves. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::map<int, LocalRecordInfo> Query(int64_t start, int64_t end,
                                         std::vector<std::string> chnls) {
        RecordQueryParam param;
        param.nStartTime = start;
        param.nEndTime = end;
        param.vecChnlID = std::move(chnls);
        std::map<int, LocalRecordInfo> result;
        EXPECT_EQ(0, table.QueryRecordInfo(&param, &result));
        return result;
    }

    // NiceMock keeps calls without an expectation quiet, and gMock then returns 0, which the table
    // takes as a removal that worked. A test that needs a failing removal has to return -1
    // explicitly.
    NiceMock<MockFileSave> files;
};

// Both limits are inclusive: "in.kvr" fills the window 100 to 200 exactly and counts. "early.kvr"
// starts at 90 and "late.kvr" ends at 210, so overlapping the window is not enough.
TEST_F(LocalRecQueryTest, TheWindowQueryReturnsOnlyRecordingsLyingWhollyInside) {
    Add({"c", 100, 200, "in.kvr"});
    Add({"c", 90, 150, "early.kvr"});
    Add({"c", 150, 210, "late.kvr"});
    Add({"c", 120, 130, "inner.kvr"});
    Add({"other", 120, 130, "other.kvr"});
    std::set<std::string> names;
    for (const auto& kv : Query(100, 200, {"c"})) names.insert(kv.second.szFileName);
    EXPECT_EQ((std::set<std::string>{"in.kvr", "inner.kvr"}), names);
}

// The library's rows for one channel and window against the plain condition
// run on the same file: rows ending before they start (nEndTime 0 while a
// recording runs, rows of old files) match wherever they start.
TEST_F(LocalRecQueryTest, TheWindowQueryGivesExactlyTheRowsOfThePlainCondition) {
    // The extremes catch arithmetic on the limits, since INT64_MAX cannot be raised by one, nor
    // INT64_MIN lowered by one, to form a strict bound.
    const int64_t kMax = INT64_MAX;
    const int64_t kMin = INT64_MIN;
    // Pairs sit on and just past each limit of the window 100 to 200. The rows whose end lies
    // before their start matter most: {500, 150} satisfies start >= 100 and end <= 200 although it
    // starts after the window, so a query that simply stops at the window's end would lose it.
    const Row rows[] = {
        {"c", 100, 200, "whole"},         {"c", 120, 130, "inner"},
        {"c", 90, 150, "early"},          {"c", 150, 210, "late"},
        {"c", 200, 200, "atEnd"},         {"c", 100, 100, "atStart"},
        {"c", 99, 100, "beforeStart"},    {"c", 200, 201, "pastEnd"},
        {"c", 50, 0, "runningBefore"},    {"c", 150, 0, "runningInside"},
        {"c", 200, 0, "runningAtEnd"},    {"c", 500, 0, "runningAfter"},
        {"c", 500, 150, "endInsideLater"}, {"c", 500, 200, "endAtEndLater"},
        {"c", 500, 300, "endAfterLater"}, {"c", 160, 140, "backwardInside"},
        {"c", kMax, 0, "runningAtMax"},   {"c", kMax, kMin, "oldest"},
        {"c", 150, 150, "nullEnd"},       {"c", 150, 150, "nullStart"},
        {"other", 150, 0, "otherRunning"}, {"other", 120, 130, "otherInner"},
    };
    for (const Row& r : rows) Add(r);
    // AddRecordInfo stores a number in both columns, so NULL has to be put in by SQL. A comparison
    // with NULL is not true, which keeps these two rows out of every window.
    db->Exec("UPDATE LocalRec SET nEndTime = NULL WHERE szFileName = 'nullEnd'");
    db->Exec("UPDATE LocalRec SET nStartTime = NULL WHERE szFileName = 'nullStart'");

    // The order must match the string built from each result below. The alarm flag and alarm
    // device are left out because the results carry the request's values there, not the row's.
    const char* const kColumns =
        "nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, szDevID, szDevTitle, szChnlID, "
        "szChnlTitle, szFilePath, szFileName, nAlarmType";
    // The counts can be worked out by hand. Channel c has 20 rows, and the widest window gives 18
    // because the two with a NULL drop out. The reversed window 300 to 200 still gives 5: the rows
    // starting at 500 that end at 0, 150 or 200, and the two starting at INT64_MAX.
    const struct {
        int64_t start;
        int64_t end;
        size_t count;  // rows of channel c; keeps the comparison from being vacuous
    } windows[] = {
        {100, 200, 12}, {100, 100, 6},    {200, 200, 7}, {0, 1000, 18},  {201, 1000, 6},
        {300, 200, 5},  {kMin, kMax, 18}, {kMin, 0, 6},  {kMax, kMax, 2},
    };
    for (const auto& w : windows) {
        // A multiset keeps repeats, so a row returned twice, say by two overlapping parts of the
        // query, fails the comparison where a set would hide it.
        std::multiset<std::string> got;
        for (const auto& kv : Query(w.start, w.end, {"c"})) {
            const LocalRecordInfo& r = kv.second;
            got.insert(std::to_string(r.nID) + "|" + std::to_string(r.nProvider) + "|" +
                       std::to_string(r.nLenth) + "|" + std::to_string(r.nStartTime) + "|" +
                       std::to_string(r.nEndTime) + "|" + r.szDeptID + "|" + r.szDevID + "|" +
                       r.szDevTitle + "|" + r.szChnlID + "|" + r.szChnlTitle + "|" +
                       r.szFilePath + "|" + r.szFileName + "|" + std::to_string(r.nAlarmType));
        }
        const std::vector<std::string> plain =
            db->Rows(std::string("SELECT ") + kColumns +
                     " FROM LocalRec WHERE szChnlID = 'c' AND nStartTime >= " +
                     std::to_string(w.start) + " AND nEndTime <= " + std::to_string(w.end));
        EXPECT_EQ(std::multiset<std::string>(plain.begin(), plain.end()), got)
            << w.start << ".." << w.end;
        EXPECT_EQ(w.count, got.size()) << w.start << ".." << w.end;
    }
}

TEST_F(LocalRecQueryTest, EachResultCarriesItsRowAndTheRequestsAlarmTag) {
    Add({"c", 100, 200, "plain.kvr", "4", 4096, false, 0, "", 0});
    Add({"c", 110, 190, "alarm.kvr", "4", 100, true, 6, "B2", 1234});
    RecordQueryParam param;
    param.nStartTime = 100;
    param.nEndTime = 200;
    param.vecChnlID = {"c"};
    // The request's alarm flag and device are copied onto each result. "plain.kvr" therefore comes
    // back as an alarm of A7, and "alarm.kvr" with A7 instead of its stored B2. The alarm type
    // does come from the row, while the stored time 1234 is not returned.
    param.bIsAlarm = true;
    SetField(param.szAlarmDevId, "A7");
    std::map<int, LocalRecordInfo> result;
    ASSERT_EQ(0, table.QueryRecordInfo(&param, &result));
    ASSERT_EQ(2u, result.size());
    for (const auto& kv : result) {
        const LocalRecordInfo& r = kv.second;
        EXPECT_TRUE(r.bIsAlarm);
        EXPECT_STREQ("A7", r.szAlarmDevId);
        EXPECT_EQ(0, r.AlarmOccurTime);
        EXPECT_STREQ("4", r.szDevID);
        EXPECT_STREQ("dev4", r.szDevTitle);
        EXPECT_STREQ("title c", r.szChnlTitle);
        EXPECT_STREQ("D:\\rec", r.szFilePath);
        if (std::string(r.szFileName) == "alarm.kvr") {
            EXPECT_EQ(2, r.nID);
            EXPECT_EQ(6, r.nAlarmType);
            EXPECT_EQ(100, r.nLenth);
            EXPECT_EQ(110, r.nStartTime);
            EXPECT_EQ(190, r.nEndTime);
        } else {
            EXPECT_EQ(1, r.nID);
            EXPECT_EQ(0, r.nAlarmType);
            EXPECT_EQ(4096, r.nLenth);
        }
    }
    EXPECT_EQ(-1, table.QueryRecordInfo(nullptr, &result));
    EXPECT_EQ(-1, table.QueryRecordInfo(&param, nullptr));
}

TEST_F(LocalRecQueryTest, KeysContinueFromTheMapsSizeChannelAfterChannel) {
    Add({"a", 1, 2, "a1"});
    Add({"b", 1, 2, "b1"});
    Add({"b", 1, 2, "b2"});
    RecordQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 10;
    // The request's order decides, not the alphabet: the two rows of "b" get keys 2 and 3, then
    // "a" gets 4.
    param.vecChnlID = {"b", "a"};
    std::map<int, LocalRecordInfo> result;
    // Two entries already present make the first new key 2. Since keys are counted from the map's
    // size, existing keys should run from 0 without gaps; otherwise a new key could meet one in
    // use.
    result[0] = LocalRecordInfo();
    result[1] = LocalRecordInfo();
    ASSERT_EQ(0, table.QueryRecordInfo(&param, &result));
    ASSERT_EQ(5u, result.size());
    EXPECT_STREQ("b", result.at(2).szChnlID);
    EXPECT_STREQ("b", result.at(3).szChnlID);
    EXPECT_STREQ("a1", result.at(4).szFileName);
    EXPECT_STREQ("", result.at(0).szChnlID);  // not cleared
}

TEST_F(LocalRecQueryTest, TheAlarmSummaryAveragesLengthsPerChannelAndAppends) {
    // One alarm: time 500, type 2, device A7.
    Add({"c1", 1, 2, "x.kvr", "9", 10, true, 2, "A7", 500});
    Add({"c1", 1, 2, "y.kvr", "9", 21, true, 2, "A7", 500});
    Add({"c2", 1, 2, "z.kvr", "8", 5, true, 2, "A7", 500});
    // Rows of other alarms or without the alarm flag do not count.
    Add({"c1", 1, 2, "n1.kvr", "9", 1000, false, 2, "A7", 500});
    // Together with the unflagged row above, each of these misses the alarm by a single value:
    // type, device, then time. With a length of 1000, any one of them counted would lift c1's
    // average from 15 to 1031 / 3 = 343.
    Add({"c1", 1, 2, "n2.kvr", "9", 1000, true, 3, "A7", 500});
    Add({"c1", 1, 2, "n3.kvr", "9", 1000, true, 2, "A8", 500});
    Add({"c1", 1, 2, "n4.kvr", "9", 1000, true, 2, "A7", 501});

    // Starts with one element to show that results are added behind what the caller already has.
    std::list<LocalRecordInfo> result(1);
    SetField(result.front().szFileName, "first");
    ASSERT_EQ(0, table.QueryAlarmRecordInfo(500, 2, "A7", &result));
    ASSERT_EQ(3u, result.size());
    EXPECT_STREQ("first", result.front().szFileName);
    // Keyed by channel so that the test does not depend on the order in which the channels are
    // returned.
    std::map<std::string, LocalRecordInfo> byChannel;
    for (auto it = std::next(result.begin()); it != result.end(); ++it)
        byChannel[it->szChnlID] = *it;
    ASSERT_EQ(2u, byChannel.size());
    const LocalRecordInfo& c1 = byChannel.at("c1");
    EXPECT_EQ(15, c1.nLenth);              // (10 + 21) / 2, truncated
    EXPECT_STREQ("y.kvr", c1.szFileName);  // the greatest
    EXPECT_STREQ("9", c1.szDevID);
    EXPECT_STREQ("dev9", c1.szDevTitle);
    EXPECT_STREQ("title c1", c1.szChnlTitle);
    EXPECT_STREQ("D:\\rec", c1.szFilePath);
    EXPECT_EQ(1, c1.nProvider);
    // The alarm that was asked for is not written into the summary: these fields stay at their
    // defaults, so the caller must remember which alarm it queried.
    EXPECT_FALSE(c1.bIsAlarm);
    EXPECT_STREQ("", c1.szAlarmDevId);
    EXPECT_EQ(0, c1.nAlarmType);
    EXPECT_EQ(0, c1.AlarmOccurTime);
    EXPECT_EQ(5, byChannel.at("c2").nLenth);

    EXPECT_EQ(-1, table.QueryAlarmRecordInfo(500, 2, nullptr, &result));
    EXPECT_EQ(-1, table.QueryAlarmRecordInfo(500, 2, "A7", nullptr));
}

TEST_F(LocalRecQueryTest, TheAlarmSummaryOfRowsWithoutLengthIsZeroAndFailedQueriesAddNothing) {
    // The row leaves nLenth NULL, and an average over NULLs alone is NULL, which must be read as
    // length 0.
    db->Exec(
        "INSERT INTO LocalRec(nID, szChnlID, bIsAlarm, nAlarmType, szAlarmDevId, "
        "AlarmOccurTime) VALUES(1, 'c', 1, 0, 'A', 9)");
    std::list<LocalRecordInfo> result;
    ASSERT_EQ(0, table.QueryAlarmRecordInfo(9, 0, "A", &result));
    ASSERT_EQ(1u, result.size());
    EXPECT_EQ(0, result.front().nLenth);

    // With the table gone the statements cannot even be prepared. Both queries treat that as
    // nothing found and return 0, unlike a failure while rows are being read, which gives -1.
    db->Exec("DROP TABLE LocalRec");
    EXPECT_EQ(0, table.QueryAlarmRecordInfo(9, 0, "A", &result));
    EXPECT_EQ(1u, result.size());
    EXPECT_TRUE(Query(0, 100, {"c"}).empty());  // a channel that does not prepare adds nothing
}

TEST_F(LocalRecQueryTest, QueryByIdFillsTheRowAndKeepsTheAlarmFields) {
    Add({"c", 10, 20, "a.kvr", "3", 77, true, 4, "AD", 99});
    LocalRecordInfo info;
    // The caller's alarm values differ from the row's on purpose. They must survive the call, so
    // whoever wants the stored alarm data cannot get it from this query.
    info.bIsAlarm = false;
    info.nAlarmType = 42;
    SetField(info.szAlarmDevId, "mine");
    info.AlarmOccurTime = 7;
    ASSERT_EQ(0, table.QueryRecordInfoByID(1, &info));
    EXPECT_EQ(1, info.nID);
    EXPECT_EQ(77, info.nLenth);
    EXPECT_EQ(10, info.nStartTime);
    EXPECT_EQ(20, info.nEndTime);
    EXPECT_STREQ("a.kvr", info.szFileName);
    EXPECT_STREQ("3", info.szDevID);
    EXPECT_FALSE(info.bIsAlarm);
    EXPECT_EQ(42, info.nAlarmType);
    EXPECT_STREQ("mine", info.szAlarmDevId);
    EXPECT_EQ(7, info.AlarmOccurTime);

    // An id without a row also returns 0 and leaves the struct as it was. A caller can tell a miss
    // only from the struct's contents, not from the result.
    LocalRecordInfo untouched = Rec({"keep", 1, 2, "keep.kvr"});
    EXPECT_EQ(0, table.QueryRecordInfoByID(2, &untouched));
    EXPECT_STREQ("keep.kvr", untouched.szFileName);
    EXPECT_EQ(-1, table.QueryRecordInfoByID(0, &info));
    EXPECT_EQ(-1, table.QueryRecordInfoByID(1, nullptr));
    // Here a statement that cannot be prepared does give -1, in contrast to the window and alarm
    // queries.
    db->Exec("DROP TABLE LocalRec");
    EXPECT_EQ(-1, table.QueryRecordInfoByID(1, &info));
}

TEST_F(LocalRecQueryTest, DeleteByIdTakesEveryRowOfItsFileAndAsksOnceForTheRemoval) {
    Add({"c", 1, 2, "shared.kvr"});
    Add({"c", 1, 2, "other.kvr"});
    Add({"c", 1, 2, "shared.kvr"});
    // WillOnce allows exactly one call although two rows name the file. The count inside the
    // callback fixes the order: both rows must be gone before the file is touched.
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq("shared.kvr"), 0))
        .WillOnce([this](const char*, const char*, int) {
            EXPECT_EQ(0, db->Count("LocalRec", "szFileName = 'shared.kvr'"));  // rows first
            return 0;
        });
    EXPECT_EQ(0, table.DeleteRecordInfoByID(3));
    EXPECT_EQ((std::vector<std::string>{"2"}), db->Column("SELECT nID FROM LocalRec"));
    EXPECT_EQ(-1, table.DeleteRecordInfoByID(0));
}

TEST_F(LocalRecQueryTest, DeleteByIdWithoutARowOrWithoutAFileNameTakesNoOtherRow) {
    Add({"c", 1, 2, ""});
    Add({"c", 1, 2, ""});
    Add({"c", 1, 2, "f.kvr"});
    // No row: nothing deleted; the removal of an empty folder and name is asked.
    EXPECT_CALL(files, RemoveFile(StrEq(""), StrEq(""), 0)).WillOnce(Return(-1));
    // The -1 is the mock's answer passed on: a removal that fails becomes the result of the
    // delete.
    EXPECT_EQ(-1, table.DeleteRecordInfoByID(9));
    EXPECT_EQ(3, db->Count("LocalRec"));
    // A row without a file name shares no file with the other nameless row.
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq(""), 0)).WillOnce(Return(-1));
    // Again -1, yet row 1 is gone. A failed removal does not bring the row back, so this result
    // does not mean that nothing was deleted.
    EXPECT_EQ(-1, table.DeleteRecordInfoByID(1));
    EXPECT_EQ((std::vector<std::string>{"2", "3"}),
              db->Column("SELECT nID FROM LocalRec ORDER BY nID"));
    // Nor does a row whose name is NULL.
    db->Exec("UPDATE LocalRec SET szFileName = NULL WHERE nID = 2");
    // The same arguments as the previous expectation. gMock tries the newest expectation first, so
    // this call is counted here and not against the one already used up.
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq(""), 0)).WillOnce(Return(-1));
    EXPECT_EQ(-1, table.DeleteRecordInfoByID(2));
    EXPECT_EQ((std::vector<std::string>{"3"}), db->Column("SELECT nID FROM LocalRec"));

    // A second table object on the same connection that was never given a file remover: the row
    // goes, no removal is asked for, and the result is 0.
    CTbLocalRecord noFiles;
    ASSERT_TRUE(noFiles.CreateTable(db->get(), nullptr));
    EXPECT_EQ(0, noFiles.DeleteRecordInfoByID(3));
    EXPECT_EQ(0, db->Count("LocalRec"));
}

TEST_F(LocalRecQueryTest, ALongStoredNameStillMatchesItsOwnRows) {
    // 300 characters do not fit the 256-byte name field, so the rows go in by SQL. The removal
    // gets the name cut to 255 characters, but the rows must be matched by the full stored name.
    // Matching by the cut name would miss rows 1 and 2 and take row 3, which really is called
    // that.
    const std::string longName(300, 'n');
    db->Exec("INSERT INTO LocalRec(nID, szFilePath, szFileName) VALUES(1, 'D:\\rec', '" + longName +
             "'), (2, 'D:\\rec', '" + longName + "'), (3, 'D:\\rec', '" + longName.substr(0, 255) +
             "')");
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq(longName.substr(0, 255)), 0))
        .WillOnce(Return(-1));
    table.DeleteRecordInfoByID(1);
    EXPECT_EQ((std::vector<std::string>{"3"}), db->Column("SELECT nID FROM LocalRec"));
}

TEST_F(LocalRecQueryTest, DeleteByDeviceListsEveryPathAndFailsWhenARemovalFailed) {
    Add({"c", 1, 2, "a.kvr", "12"});
    Add({"c", 1, 2, "b.kvr", "12"});
    // The device number is matched as text: 12 finds "12" but not "012", which an integer
    // comparison would also take.
    Add({"c", 1, 2, "c.kvr", "012"});
    Add({"c", 1, 2, "d.kvr", "1"});
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq("a.kvr"), 0)).WillOnce(Return(-1));
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq("b.kvr"), 0)).WillOnce(Return(0));
    // The list is emptied before it is filled, so "stale" must not survive.
    std::list<std::string> listed = {"stale"};
    // A failed removal does not stop the work: both rows are deleted, both files are tried and
    // both paths are listed, and only the result tells of the failure.
    EXPECT_EQ(-1, table.DeleteRecordInfoByDev(12, true, &listed)) << "a.kvr was not removed";
    EXPECT_EQ((std::list<std::string>{"D:\\rec\\a.kvr", "D:\\rec\\b.kvr"}), listed);
    EXPECT_EQ((std::vector<std::string>{"012", "1"}),
              db->Column("SELECT szDevID FROM LocalRec ORDER BY szDevID"));

    // This newer expectation takes precedence over the two above. With false as the second
    // argument the rows are deleted, but no removal is asked for and the list comes back empty.
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);
    EXPECT_EQ(0, table.DeleteRecordInfoByDev(1, false, &listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(1, db->Count("LocalRec"));
    EXPECT_EQ(-1, table.DeleteRecordInfoByDev(0, true, &listed));
    EXPECT_EQ(-1, table.DeleteRecordInfoByDev(1, true, nullptr));
}

// Another connection commits recordings of the device while the delete
// runs: each is either deleted with its file removed and listed, or kept with
// its file.
TEST_F(LocalRecQueryTest, DeleteByDeviceTakesARowCommittedMeanwhileWithItsFileOrLeavesBoth) {
    Add({"c", 1, 2, "a.kvr", "5"});
    std::set<std::string> removed;
    // Records each name handed to the remover, to be compared with the rows that really
    // disappeared.
    ON_CALL(files, RemoveFile(_, _, _))
        .WillByDefault([&](const char*, const char* szName, int) {
            removed.insert(szName);
            return 0;
        });
    std::list<std::string> listed;
    // Starts as the names that could have been deleted; those still in the table are taken out
    // below, leaving what the delete took.
    std::set<std::string> gone = {"a.kvr"};
    {
        // Before each statement of the table's connection, the second connection commits a new
        // recording of device 5, named late_1.kvr, late_2.kvr and so on. The scope ends this
        // before the checks, whose own SELECT would otherwise bring in one more row.
        picrec_test::CommitBeforeEachStatement other(db->get(), path, [](int n) {
            return "INSERT INTO LocalRec (nID, nProvider, szDeptID, szDevID, szDevTitle, "
                   "szChnlID, szChnlTitle, nStartTime, nEndTime, nLenth, szFilePath, "
                   "szFileName) SELECT IFNULL(MAX(nID), 0) + 1, 1, 'd', '5', 't', 'c', 't', 1, "
                   "2, 3, 'D:\\rec', 'late_" + std::to_string(n) + ".kvr' FROM LocalRec";
        });
        ASSERT_EQ(0, table.DeleteRecordInfoByDev(5, true, &listed));
        // Without at least one row committed during the delete, the test would pass without having
        // tried the race.
        ASSERT_GE(other.committed(), 1);
        for (int n = 1; n <= other.committed(); ++n) gone.insert("late_" + std::to_string(n) + ".kvr");
    }
    for (const std::string& name : db->Column("SELECT szFileName FROM LocalRec WHERE szDevID = '5'"))
        gone.erase(name);
    EXPECT_EQ(gone, removed);
    std::set<std::string> listedNames;
    // Cuts the folder off, so "D:\rec\late_1.kvr" becomes "late_1.kvr" and can be compared with
    // the names the remover saw.
    for (const std::string& file : listed) listedNames.insert(file.substr(file.rfind('\\') + 1));
    EXPECT_EQ(removed, listedNames);
}

TEST_F(LocalRecQueryTest, ARejectedDeleteGivesMinusTwoAndRemovesNoFile) {
    Add({"c", 1, 2, "a.kvr", "5"});
    // The helper can fail with an ASSERT, which leaves only the helper; the wrapper makes the test
    // stop there too.
    ASSERT_NO_FATAL_FAILURE(ReopenReadOnly());
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);
    // A refusal by the database gives -2, distinct from the -1 of a bad argument or a failed
    // removal. Files are touched only once their rows are gone, so none is removed here.
    EXPECT_EQ(-2, table.DeleteRecordInfoByID(1));
    std::list<std::string> listed;
    EXPECT_EQ(-2, table.DeleteRecordInfoByDev(5, true, &listed));
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(1, db->Count("LocalRec"));
}

TEST_F(LocalRecQueryTest, EveryQueryUpdateAndDeleteUsesItsIndex) {
    Add({"c", 1, 2, "a.kvr", "5", 1, true, 1, "A", 9});
    Add({"c", 1, 2, "b.kvr", "5"});
    // Collects the SQL text of the calls that follow, so the plans are taken for the statements
    // the class really runs and not for copies kept in the test.
    StatementLog log(db->get());
    Query(0, 10, {"c"});
    std::list<LocalRecordInfo> alarms;
    table.QueryAlarmRecordInfo(9, 1, "A", &alarms);
    table.SetRecordEndTime("a.kvr", 3);
    table.SetRecordLength("a.kvr", 3);
    table.SetRecordFilePath("a.kvr", "x");
    table.SetFileEnd("x", "a.kvr", 3, 3);
    // Must come before the delete by device, which takes both rows and would leave no row 1 to
    // look up.
    table.DeleteRecordInfoByID(1);
    std::list<std::string> listed;
    table.DeleteRecordInfoByDev(5, true, &listed);

    // The channel query reads the channel's rows inside the window and, past
    // it, only those that end before they start.
    const std::string channelSql = log.LastContaining("WHERE szChnlID = ?");
    ASSERT_FALSE(channelSql.empty());
    const std::string channelPlan = db->QueryPlan(channelSql);
    // SQLite's plan writes >? and <? for inclusive bounds as well, so the text does not mean that
    // the window's limits are excluded.
    EXPECT_THAT(channelPlan,
                HasSubstr("USING INDEX LocalRec_idx_ChnlTime (szChnlID=? AND nStartTime>? AND "
                          "nStartTime<?)"));
    EXPECT_THAT(channelPlan,
                HasSubstr("USING INDEX LocalRec_idx_ChnlEndBeforeStart (szChnlID=? AND "
                          "nStartTime>?)"));
    // SCAN would mean walking a whole table or index, so the query would slow down with each
    // recording of any channel.
    EXPECT_THAT(channelPlan, Not(HasSubstr("SCAN"))) << channelPlan;

    // Pairs a piece of a statement's text with the index its plan must name. The last logged
    // statement containing the piece is used, so rewording the SQL in the class may require a new
    // piece here; the ASSERT below fails if nothing matches.
    const struct {
        const char* needle;
        const char* index;
    } cases[] = {
        {"GROUP BY", "LocalRec_idx_AlarmTime"},
        {"SET nEndTime", "LocalRec_idx_FileName"},
        {"SET nLenth", "LocalRec_idx_FileName"},
        {"SET szFilePath", "LocalRec_idx_FileName"},
        {"WHERE szFileName = ? AND szFilePath", "LocalRec_idx_FileName"},
        {"DELETE FROM LocalRec WHERE szFileName", "LocalRec_idx_FileName"},
        {"DELETE FROM LocalRec WHERE szDevID", "LocalRec_idx_DevID"},
    };
    for (const auto& c : cases) {
        const std::string sql = log.LastContaining(c.needle);
        ASSERT_FALSE(sql.empty()) << c.needle;
        // Looking for "INDEX " and the name accepts both USING INDEX and USING COVERING INDEX.
        EXPECT_THAT(db->QueryPlan(sql), HasSubstr(std::string("INDEX ") + c.index)) << sql;
    }
}

}  // namespace

namespace {

// A step that fails after its statement prepared ends no listing as if the
// rows were all read. The fault: a row too long for the connection's length
// limit, read after a good one.
TEST_F(LocalRecQueryTest, AStepThatFailsFailsTheQueryOrTheDeleteAndDeletesNothing) {
    Add({"c", 1, 2, "a.kvr", "5", 0, true, 1, "A", 9});
    // The name has 254 characters, so it fits its 256-byte field and can be added normally, but it
    // exceeds the limit of 200 set next.
    Add({"c", 3, 4, std::string(250, 'n') + ".kvr", "5", 0, true, 1, "A", 9});
    // Lowered after the inserts, because the long row would be refused under this limit. The short
    // first row can still be read, so a listing fails only at its second step.
    sqlite3_limit(db->get(), SQLITE_LIMIT_LENGTH, 200);
    EXPECT_CALL(files, RemoveFile(_, _, _)).Times(0);

    RecordQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 10;
    param.vecChnlID = {"c"};
    std::map<int, LocalRecordInfo> result;
    EXPECT_EQ(-1, table.QueryRecordInfo(&param, &result));
    std::list<LocalRecordInfo> alarms;
    EXPECT_EQ(-1, table.QueryAlarmRecordInfo(9, 1, "A", &alarms));
    LocalRecordInfo info;
    // Row 2 is the long one. The delete by id must read it first to learn its file, so it fails
    // before anything is deleted and returns -1, not the -2 of a refused delete.
    EXPECT_EQ(-1, table.QueryRecordInfoByID(2, &info));
    EXPECT_EQ(-1, table.DeleteRecordInfoByID(2));
    std::list<std::string> listed;
    // The delete lists its rows as it makes them: the failed step refuses it whole.
    EXPECT_EQ(-2, table.DeleteRecordInfoByDev(5, true, &listed));
    EXPECT_TRUE(listed.empty());

    // The limit belongs to the connection and would also bind the check, so it is raised first.
    sqlite3_limit(db->get(), SQLITE_LIMIT_LENGTH, 1000000);
    EXPECT_EQ(2, db->Count("LocalRec")) << "nothing was deleted";
}

// Rows of one name in another folder are another file: the delete by id
// leaves them alone. A folder with or without its trailing backslash is the
// same folder.
TEST_F(LocalRecQueryTest, RowsOfOneNameInAnotherFolderAreAnotherFile) {
    struct Folder {
        const char* path;
        bool bAlarm;
    };
    // Rows 1 to 4: the recording in D:\rec, its alarm row written with a
    // trailing backslash, then the same name in E:\rec and its alarm.
    const Folder folders[] = {{"D:\\rec", false}, {"D:\\rec\\", true}, {"E:\\rec", false},
                              {"E:\\rec", true}};
    for (const Folder& f : folders) {
        LocalRecordInfo info = Rec({"c", 1, 0, "same.kvr", "5", 0, f.bAlarm, 1, "A", 9});
        SetField(info.szFilePath, f.path);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }
    // The folder is passed as row 2 stores it, with its backslash. Row 1 goes as well because it
    // names the same file, while the two rows in E:\rec stay.
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec\\"), StrEq("same.kvr"), 0)).WillOnce(Return(0));
    EXPECT_EQ(0, table.DeleteRecordInfoByID(2));
    EXPECT_EQ((std::vector<std::string>{"3", "4"}),
              db->Column("SELECT nID FROM LocalRec ORDER BY nID"));
}

}  // namespace

namespace {

#ifdef _WIN32
// Chooses the expected results by platform: where case is folded, d:\REC and D:\rec count as one
// folder.
constexpr bool kFoldsCase = true;
#else
constexpr bool kFoldsCase = false;
#endif

// Folders the host stored in spellings the file system takes for one folder
// are one folder to the stop and to the delete by id: '/' for '\' anywhere,
// another case where names are case-insensitive. Rows 1 to 4 name one file
// "a.kvr"; the stop and the delete use row 1's folder.
TEST_F(LocalRecQueryTest, TheStopAndTheDeleteByIdTakeTheFolderAsTheFileSystemSpellsIt) {
    // bSame says whether the row's folder counts as row 1's. "D:\rec2" guards against comparing by
    // prefix.
    const struct {
        const char* folder;
        bool bSame;
    } rows[] = {
        {"D:\\rec", true},
        {"D:/rec", true},
        {"d:\\REC", kFoldsCase},
        {"D:\\rec2", false},
    };
    for (const auto& r : rows) {
        LocalRecordInfo info = Rec({"c", 1, 0, "a.kvr"});
        SetField(info.szFilePath, r.folder);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }
    ASSERT_EQ(0, table.SetFileEnd("D:\\rec", "a.kvr", 50, 49));
    std::vector<std::string> ended;
    std::vector<std::string> kept;
    // Derives the expected lists from the table, ids being the index plus one. Where case counts,
    // the end times are 50, 50, 0, 0 and rows 3 and 4 stay; where it is folded, they are 50, 50,
    // 50, 0 and only row 4 stays.
    for (size_t i = 0; i < 4; ++i) {
        ended.push_back(rows[i].bSame ? "50" : "0");
        if (!rows[i].bSame) kept.push_back(std::to_string(i + 1));
    }
    EXPECT_EQ(ended, db->Column("SELECT nEndTime FROM LocalRec ORDER BY nID"));

    // The rows go first, then the file once, by the row's own spelling.
    EXPECT_CALL(files, RemoveFile(StrEq("D:\\rec"), StrEq("a.kvr"), 0))
        .WillOnce([&](const char*, const char*, int) {
            EXPECT_EQ(kept, db->Column("SELECT nID FROM LocalRec ORDER BY nID"));
            return 0;
        });
    EXPECT_EQ(0, table.DeleteRecordInfoByID(1));
    EXPECT_EQ(kept, db->Column("SELECT nID FROM LocalRec ORDER BY nID"));
}

// The delete by device removes a file once whatever spellings its rows
// carry, and lists every row's path as stored.
TEST_F(LocalRecQueryTest, TheDeleteByDeviceRemovesAFileOnceUnderEverySpellingOfIt) {
    for (const char* folder : {"D:\\rec", "D:/rec", "d:\\REC"}) {
        LocalRecordInfo info = Rec({"c", 1, 0, "a.kvr", "7"});
        SetField(info.szFilePath, folder);
        ASSERT_EQ(0, table.AddRecordInfo(&info));
    }
    // The two slash spellings are one file on either platform. "d:\REC" is a second file only
    // where case counts, hence 2 calls there and 1 on Windows. The folder is left open because any
    // spelling of the file will do.
    EXPECT_CALL(files, RemoveFile(_, StrEq("a.kvr"), 0)).Times(kFoldsCase ? 1 : 2);
    std::list<std::string> listed;
    EXPECT_EQ(0, table.DeleteRecordInfoByDev(7, true, &listed));
    // Three paths for at most two removals: the list follows the deleted rows, not the files, so
    // its length is no count of the files removed.
    EXPECT_EQ(3u, listed.size());
    EXPECT_EQ(0, db->Count("LocalRec"));
}

}  // namespace
