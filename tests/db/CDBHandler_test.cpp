/*
 * Tests the catalogue handler through its public interface against real database files in
 * temporary folders. Most tests create the singleton, call Init, use the slots and then look at
 * the file through a second connection, so that return values and stored rows are checked apart
 * from each other. Init has to succeed before the slots work, and UninitDBHandler closes the file
 * and lets the next test start afresh. The tests cover how the path is built, failed and repeated
 * set-ups, null arguments, the upgrade of an older table and which files a delete removes.
 */
#include "db/CDBHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "CPicRecHandlerInstance.h"
#include "db/DbTestUtil.h"
#include "db/CCatalogueRemovals.h"
#include "db/UpkeepFixture.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

using picrec_test::FileExists;
using picrec_test::IsDirectory;
using picrec_test::kFirstVersionLocalRec;
using picrec_test::OpenHandles;
using picrec_test::ScopedCurrentDir;
using picrec_test::SetField;
using picrec_test::TempDir;
using picrec_test::TestDb;
using picrec_test::WriteFile;
using ZNT::CPicRecHandlerInstance;
using ZNT::IDBHandler;
using ZNT::LocalRecordInfo;
using ZNT::PicCaptureInfo;
using ZNT::PicQueryParam;
using ZNT::RecordQueryParam;

namespace {

// The library's form of a native path.
std::string Lib(const std::string& native) { return picrec_test::LibraryPath(native); }

// Every catalogue slot with valid arguments, as a host calls it.
std::vector<std::pair<const char*, std::function<int(IDBHandler*)>>> EverySlot() {
    // The arguments are all non-null, so a -1 from a slot points to the missing set-up and not to
    // the argument checks. Each lambda builds its own arguments, which allows the list to be run
    // on any handler; the name goes into the failure message.
    return {
        {"AddPicInfo",
         [](IDBHandler* h) {
             PicCaptureInfo i(1);
             return h->AddPicInfo(&i);
         }},
        {"QueryPicInfo",
         [](IDBHandler* h) {
             PicQueryParam p;
             std::map<int, PicCaptureInfo> r;
             return h->QueryPicInfo(&p, &r);
         }},
        {"QueryPicInfoByID",
         [](IDBHandler* h) {
             PicCaptureInfo i(1);
             return h->QueryPicInfoByID(1, &i);
         }},
        {"UpdatePicInfo",
         [](IDBHandler* h) {
             PicCaptureInfo i(1);
             i.nID = 1;
             return h->UpdatePicInfo(&i);
         }},
        {"DeletePicInfoByID", [](IDBHandler* h) { return h->DeletePicInfoByID(1); }},
        {"DeletePicInfoByDev",
         [](IDBHandler* h) {
             std::list<std::string> l;
             return h->DeletePicInfoByDev(1, true, &l);
         }},
        {"AddRecordInfo",
         [](IDBHandler* h) {
             LocalRecordInfo i;
             return h->AddRecordInfo(&i);
         }},
        {"QueryRecordInfo",
         [](IDBHandler* h) {
             RecordQueryParam p;
             std::map<int, LocalRecordInfo> r;
             return h->QueryRecordInfo(&p, &r);
         }},
        {"QueryAlarmRecordInfo",
         [](IDBHandler* h) {
             std::list<LocalRecordInfo> r;
             return h->QueryAlarmRecordInfo(1, 1, "a", &r);
         }},
        {"QueryRecordInfoByID",
         [](IDBHandler* h) {
             LocalRecordInfo i;
             return h->QueryRecordInfoByID(1, &i);
         }},
        {"DeleteRecordInfoByID", [](IDBHandler* h) { return h->DeleteRecordInfoByID(1); }},
        {"DeleteRecordInfoByDev",
         [](IDBHandler* h) {
             std::list<std::string> l;
             return h->DeleteRecordInfoByDev(1, true, &l);
         }},
        {"UpdateRecordPath",
         [](IDBHandler* h) {
             LocalRecordInfo i;
             return h->UpdateRecordPath(&i);
         }},
        {"SetRecordEndTime", [](IDBHandler* h) { return h->SetRecordEndTime("a", 1); }},
        {"SetRecordLength", [](IDBHandler* h) { return h->SetRecordLength("a", 1); }},
        {"SetRecordFilePath", [](IDBHandler* h) { return h->SetRecordFilePath("a", "b"); }},
    };
}

// Gives each test its own folder and takes the process-wide handler down afterwards, so no set-up
// carries over into the next test.
class HandlerTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the handler has closed its
    // database by the time tmp goes away.
    ~HandlerTest() override { CPicRecHandlerInstance::UninitDBHandler(); }

    // Passes the folder on as it stands. Callers append the separator themselves, because without
    // one the last part of the folder would become the start of the file name.
    IDBHandler* Open(const std::string& folder, const char* name = "cat") {
        IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
        EXPECT_EQ(0, h->Init(folder.c_str(), name, nullptr));
        return h;
    }

    TempDir tmp;
};

TEST_F(HandlerTest, TheSingletonIsCreatedOnceAndUninitWithoutOneDoesNothing) {
    // Twice with no handler there: neither call may crash or leave something behind that disturbs
    // the creation below.
    CPicRecHandlerInstance::UninitDBHandler();
    CPicRecHandlerInstance::UninitDBHandler();
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(h, CPicRecHandlerInstance::InitDBHandler());
    // Reserved gives 0 whether its argument is null or not.
    EXPECT_EQ(0, h->Reserved(nullptr));
    EXPECT_EQ(0, h->Reserved(&h));
    CPicRecHandlerInstance::UninitDBHandler();
    CPicRecHandlerInstance::UninitDBHandler();
    // Only tests that a handler is created again. Its address is not compared with the old one, as
    // the memory may be reused.
    EXPECT_NE(nullptr, CPicRecHandlerInstance::InitDBHandler());
}

TEST_F(HandlerTest, WithoutTextsTheCatalogueIsLocalResDbInLocalResUnderTheCurrentDirectory) {
    // The default folder is relative, so the current directory is moved into the temporary folder
    // to keep the catalogue out of the real one.
    ScopedCurrentDir cwd(tmp.path());
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    ASSERT_EQ(0, h->Init(nullptr, nullptr, nullptr));
    EXPECT_TRUE(IsDirectory(tmp.Join("LocalRes")));
    ASSERT_TRUE(FileExists(tmp.Join("LocalRes/LocalResDB.db")));
    TestDb db(tmp.Join("LocalRes/LocalResDB.db"));
    // Exactly these four tables may exist after a fresh set-up; a table added to the schema has to
    // be added here too.
    EXPECT_EQ((std::vector<std::string>{"LocalRec", "LocalRecJournal", "LocalRecPending", "PicCapture"}),
              db.Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    EXPECT_EQ(16u, db.TableColumns("LocalRec").size());
}

TEST_F(HandlerTest, TheFolderIsAPlainPrefixOfTheFileAndOnlyLevelsBeforeASeparatorAreMade) {
    // Folder and name are simply joined: a folder ending in /e with the name cat gives the file
    // ecat.db beside the place where e would be, and no folder e. With a trailing separator the
    // level is made and the file lies inside it. Both kinds of separator are covered.
    const struct {
        std::string folder;
        const char* name;
        std::string file;
        std::string noFolder;
    } cases[] = {
        {Lib(tmp.Join("db")) + "\\", "cat", tmp.Join("db/cat.db"), ""},
        {Lib(tmp.Join("e")), "cat", tmp.Join("ecat.db"), tmp.Join("e")},
        {tmp.Join("f/g/"), "cat", tmp.Join("f/g/cat.db"), ""},
        {Lib(tmp.Join("h")) + "\\", nullptr, tmp.Join("h/LocalResDB.db"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
        EXPECT_EQ(0, h->Init(c.folder.c_str(), c.name, nullptr));
        EXPECT_TRUE(FileExists(c.file));
        // An empty noFolder means the case has no folder whose absence could be checked.
        if (!c.noFolder.empty()) {
            EXPECT_FALSE(FileExists(c.noFolder));
        }
        // Needed in each pass, because Init on a handler that is already set up returns at once
        // and would never look at the next case's folder.
        CPicRecHandlerInstance::UninitDBHandler();
    }
}

TEST_F(HandlerTest, NameAndFolderAreCutAt63And511Characters) {
    // 70 characters go in and 63 come out, with the extension added after the cut.
    Open(tmp.path() + "/", std::string(70, 'n').c_str());
    EXPECT_TRUE(FileExists(tmp.Join(std::string(63, 'n') + ".db")));
    CPicRecHandlerInstance::UninitDBHandler();

    // A folder whose 511th character is a separator, with one more level
    // behind it: the cut keeps that separator (its level is made) and drops
    // the level behind.
    std::string folder = tmp.path() + "/";
    // Adds levels of up to 200 characters until the length is exactly 511. From 30 characters, for
    // instance, it goes to 231, 432 and 511, the last level being 78 characters and its separator.
    while (folder.size() < 511) {
        const size_t room = 511 - folder.size();
        folder += std::string(std::min<size_t>(200, room - 1), 'd') + "/";
    }
    // The cut can only be seen if the separator is exactly the last character that is kept, so the
    // test stops here if the padding missed it.
    ASSERT_EQ(511u, folder.size());
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    // The file path passes what SQLite's file system layer opens (512 bytes).
    EXPECT_EQ(-1, h->Init((folder + "zzz/").c_str(), "c", nullptr));
#if defined(_WIN32)
    // The catalogue's folder goes to the narrow calls, which refuse paths
    // past MAX_PATH (260) on Windows: the first level (under 248, the limit
    // of a folder's path) is made, the one past it is not.
    const size_t firstLevel = folder.find('/', tmp.path().size() + 1);
    ASSERT_LT(firstLevel, 248u);
    EXPECT_TRUE(IsDirectory(folder.substr(0, firstLevel)));
    EXPECT_FALSE(IsDirectory(folder.substr(0, folder.find('/', firstLevel + 1))));
#else
    // 510 characters are the folder without its closing separator. The level exists although Init
    // failed, as folders are made before the database is opened.
    EXPECT_TRUE(IsDirectory(folder.substr(0, 510)));
#endif
    // The level behind the cut must not have been made.
    EXPECT_FALSE(FileExists(folder + "zzz"));
}

TEST_F(HandlerTest, ASecondInitReturnsAtOnceAndTouchesNothing) {
    IDBHandler* h = Open(tmp.path() + "/", "cat");
    // Reports success although folder and name differ from the first call; the row added below
    // still lands in cat.db.
    EXPECT_EQ(0, h->Init((tmp.path() + "/other/").c_str(), "x", nullptr));
    EXPECT_FALSE(FileExists(tmp.Join("other")));
    LocalRecordInfo info;
    EXPECT_EQ(0, h->AddRecordInfo(&info));
    TestDb db(tmp.Join("cat.db"));
    EXPECT_EQ(1, db.Count("LocalRec"));
}

TEST_F(HandlerTest, AFolderThatCannotBeMadeFailsAndOpensNothing) {
    // A plain file stands where a folder would be needed, so the level below it cannot be made on
    // any platform.
    WriteFile(tmp.Join("blocker"), "a file");
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    EXPECT_EQ(-1, h->Init((tmp.path() + "/blocker/sub/").c_str(), "cat", nullptr));
    EXPECT_FALSE(FileExists(tmp.Join("blocker/sub")));
    // After a failed Init the slots behave as if it had never been called.
    for (auto& slot : EverySlot()) EXPECT_EQ(-1, slot.second(h)) << slot.first;
    // Init may be called again.
    EXPECT_EQ(0, h->Init((tmp.path() + "/ok/").c_str(), "cat", nullptr));
}

TEST_F(HandlerTest, EveryCatalogueSlotGivesMinusOneBeforeTheSetUpAndTouchesNoFile) {
    // A slot that opened a default catalogue by itself would do so under the current directory,
    // where the emptiness check at the end would find it.
    ScopedCurrentDir cwd(tmp.path());
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    for (auto& slot : EverySlot()) EXPECT_EQ(-1, slot.second(h)) << slot.first;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(HandlerTest, NullArgumentsGiveMinusOneAndTouchNothing) {
    IDBHandler* h = Open(tmp.path() + "/");
    PicCaptureInfo pic(1);
    SetField(pic.szChnlID, "c");
    // Device 3 and the name a.kvr are the ones used in the refused calls below. A call that went
    // ahead in spite of the null would thus hit these rows and change the snapshot.
    SetField(pic.szDevID, "3");
    LocalRecordInfo rec;
    SetField(rec.szFileName, "a.kvr");
    SetField(rec.szDevID, "3");
    ASSERT_EQ(0, h->AddPicInfo(&pic));
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    TestDb db(tmp.Join("cat.db"));
    // Joins the first row of each table into one text. Both tables hold exactly one row here, so
    // any change, and a deletion too, would show.
    const auto snapshot = [&db] {
        return db.Rows("SELECT * FROM PicCapture")[0] + "/" + db.Rows("SELECT * FROM LocalRec")[0];
    };
    const std::string before = snapshot();

    PicQueryParam pq;
    RecordQueryParam rq;
    std::map<int, PicCaptureInfo> pm;
    std::map<int, LocalRecordInfo> rm;
    std::list<LocalRecordInfo> rl;
    EXPECT_EQ(-1, h->AddPicInfo(nullptr));
    EXPECT_EQ(-1, h->QueryPicInfo(nullptr, &pm));
    EXPECT_EQ(-1, h->QueryPicInfo(&pq, nullptr));
    EXPECT_EQ(-1, h->QueryPicInfoByID(1, nullptr));
    EXPECT_EQ(-1, h->UpdatePicInfo(nullptr));
    EXPECT_EQ(-1, h->DeletePicInfoByDev(3, true, nullptr));
    EXPECT_EQ(-1, h->AddRecordInfo(nullptr));
    EXPECT_EQ(-1, h->QueryRecordInfo(nullptr, &rm));
    EXPECT_EQ(-1, h->QueryRecordInfo(&rq, nullptr));
    EXPECT_EQ(-1, h->QueryAlarmRecordInfo(0, 0, nullptr, &rl));
    EXPECT_EQ(-1, h->QueryAlarmRecordInfo(0, 0, "a", nullptr));
    EXPECT_EQ(-1, h->QueryRecordInfoByID(1, nullptr));
    EXPECT_EQ(-1, h->DeleteRecordInfoByDev(3, true, nullptr));
    EXPECT_EQ(-1, h->UpdateRecordPath(nullptr));
    EXPECT_EQ(-1, h->SetRecordEndTime(nullptr, 5));
    EXPECT_EQ(-1, h->SetRecordLength(nullptr, 5));
    EXPECT_EQ(-1, h->SetRecordFilePath(nullptr, "x"));
    EXPECT_EQ(-1, h->SetRecordFilePath("a.kvr", nullptr));
    EXPECT_EQ(before, snapshot());
    // The refused calls must leave the caller's containers empty as well.
    EXPECT_TRUE(pm.empty() && rm.empty() && rl.empty());
}

// Takes one picture and one recording through all the slots in order. The steps build on each
// other: later ones rely on nID 1, on the names given at the start and on the values set before.
TEST_F(HandlerTest, EverySlotReachesItsTableOperation) {
    IDBHandler* h = Open(tmp.path() + "/");
    PicCaptureInfo pic(2);
    SetField(pic.szChnlID, "c");
    SetField(pic.szDevID, "3");
    SetField(pic.szFileName, "p.jpg");
    pic.nFinishTime = 50;
    ASSERT_EQ(0, h->AddPicInfo(&pic));
    PicQueryParam pq;
    pq.nEndTime = 100;
    pq.vecChnlID = {"c"};
    std::map<int, PicCaptureInfo> pm;
    ASSERT_EQ(0, h->QueryPicInfo(&pq, &pm));
    ASSERT_EQ(1u, pm.size());
    PicCaptureInfo byId(0);
    ASSERT_EQ(0, h->QueryPicInfoByID(1, &byId));
    // byId was built with 0 and the stored picture with 2, so the 2 can only have come from the
    // row.
    EXPECT_EQ(2, byId.nType);
    SetField(byId.szRemark, "changed");
    ASSERT_EQ(0, h->UpdatePicInfo(&byId));

    LocalRecordInfo rec;
    SetField(rec.szChnlID, "c");
    SetField(rec.szDevID, "3");
    SetField(rec.szFileName, "r.kvr");
    rec.bIsAlarm = true;
    SetField(rec.szAlarmDevId, "A");
    rec.AlarmOccurTime = 9;
    rec.nLenth = 8;
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    ASSERT_EQ(0, h->SetRecordEndTime("r.kvr", 40));
    ASSERT_EQ(0, h->SetRecordLength("r.kvr", 64));
    ASSERT_EQ(0, h->SetRecordFilePath("r.kvr", "D:\\r"));
    SetField(rec.szFilePath, "D:\\moved");
    // Runs after SetRecordFilePath on the same row, so the query below must show D:\moved and no
    // longer D:\r.
    ASSERT_EQ(0, h->UpdateRecordPath(&rec));
    RecordQueryParam rq;
    rq.nEndTime = 40;
    rq.vecChnlID = {"c"};
    std::map<int, LocalRecordInfo> rm;
    ASSERT_EQ(0, h->QueryRecordInfo(&rq, &rm));
    ASSERT_EQ(1u, rm.size());
    // The result map is keyed by position from 0, not by nID, which is 1 for this row.
    EXPECT_STREQ("D:\\moved", rm.at(0).szFilePath);
    EXPECT_EQ(64, rm.at(0).nLenth);
    std::list<LocalRecordInfo> rl;
    ASSERT_EQ(0, h->QueryAlarmRecordInfo(9, 0, "A", &rl));
    ASSERT_EQ(1u, rl.size());
    // The record was added with length 8; 64 shows that the alarm query reads the updated row.
    EXPECT_EQ(64, rl.front().nLenth);
    LocalRecordInfo recById;
    ASSERT_EQ(0, h->QueryRecordInfoByID(1, &recById));
    EXPECT_EQ(40, recById.nEndTime);

    TestDb db(tmp.Join("cat.db"));
    EXPECT_EQ("changed", db.Column("SELECT szRemark FROM PicCapture").at(0));
    std::list<std::string> listed;
    EXPECT_EQ(-1, h->DeletePicInfoByDev(3, true, &listed));  // the picture file never existed
    EXPECT_EQ((std::list<std::string>{"p.jpg"}), listed);    // empty folder: the name alone
    EXPECT_EQ(-1, h->DeleteRecordInfoByID(1));               // nor the recording
    // The row goes even when its file cannot be removed: -1 tells about the file, not about the
    // catalogue.
    EXPECT_EQ(0, db.Count("PicCapture"));
    EXPECT_EQ(0, db.Count("LocalRec"));
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    // With false the missing file plays no part, so the same kind of delete now gives 0.
    EXPECT_EQ(0, h->DeleteRecordInfoByDev(3, false, &listed));
    EXPECT_EQ(0, db.Count("LocalRec"));
    ASSERT_EQ(0, h->AddPicInfo(&pic));
    // The emptied table gives the new picture nID 1 again, which is why the same number can be
    // used here.
    EXPECT_EQ(-1, h->DeletePicInfoByID(1));
    EXPECT_EQ(0, db.Count("PicCapture"));
}

TEST_F(HandlerTest, AfterUninitANewHandlerFindsTheTablesAndRowsInPlace) {
    IDBHandler* h = Open(Lib(tmp.path()) + "\\");
    PicCaptureInfo pic(1);
    SetField(pic.szChnlID, "c");
    LocalRecordInfo rec;
    SetField(rec.szFileName, "r.kvr");
    ASSERT_EQ(0, h->AddPicInfo(&pic));
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    CPicRecHandlerInstance::UninitDBHandler();
    // Checked before the file is opened again, since a handle left over from the old handler could
    // not be told apart later.
    EXPECT_EQ(0, OpenHandles(tmp.Join("cat.db")));  // closed

    h = Open(Lib(tmp.path()) + "\\");
    PicCaptureInfo back(1);
    ASSERT_EQ(0, h->QueryPicInfoByID(1, &back));
    EXPECT_STREQ("c", back.szChnlID);
    LocalRecordInfo recBack;
    ASSERT_EQ(0, h->QueryRecordInfoByID(1, &recBack));
    EXPECT_STREQ("r.kvr", recBack.szFileName);
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    TestDb db(tmp.Join("cat.db"));
    // Numbering goes on from the rows already in the file: the second handler's insert gets 2 and
    // does not start over.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}),
              db.Column("SELECT nID FROM LocalRec ORDER BY nID"));
}

// Builds a catalogue with the older, shorter LocalRec table at the default place, lets Init
// upgrade it and compares the rows before and after.
TEST_F(HandlerTest, AFirstVersionCatalogueIsUpgradedAtInitWithoutLosingARow) {
    const std::string path = tmp.Join("LocalRes/LocalResDB.db");
    std::filesystem::create_directory(tmp.Join("LocalRes"));
    std::vector<std::string> before;
    {
        TestDb old(path);
        old.Exec(kFirstVersionLocalRec);
        // Gives each row values of its own, so a mix-up of rows or columns would show: row 7 has
        // device 1, start 70, end 75, length 7000 and the file f7.kvr.
        for (int i = 1; i <= 50; ++i) {
            old.Exec("INSERT INTO LocalRec VALUES(" + std::to_string(i) + ", 1, 'dept', '" +
                     std::to_string(i % 3) + "', 'dev', 'ch', 'title', " + std::to_string(i * 10) +
                     ", " + std::to_string(i * 10 + 5) + ", " + std::to_string(i * 1000) +
                     ", 'D:\\rec', 'f" + std::to_string(i) + ".kvr')");
        }
        // Read while the table still has its old shape. The connection closes at the end of this
        // block, before Init alters the file.
        before = old.Rows("SELECT * FROM LocalRec ORDER BY nID");
    }
    ScopedCurrentDir cwd(tmp.path());
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    ASSERT_EQ(0, h->Init(nullptr, nullptr, nullptr));

    TestDb db(path);
    // The twelve old columns keep their order and the four alarm columns follow them.
    EXPECT_EQ((std::vector<std::string>{"nID", "nProvider", "szDeptID", "szDevID", "szDevTitle",
                                        "szChnlID", "szChnlTitle", "nStartTime", "nEndTime",
                                        "nLenth", "szFilePath", "szFileName", "bIsAlarm",
                                        "nAlarmType", "szAlarmDevId", "AlarmOccurTime"}),
              db.TableColumns("LocalRec"));
    // Names the twelve old columns one by one, because SELECT * would now give four more and could
    // not equal the earlier rows.
    EXPECT_EQ(before, db.Rows("SELECT nID, nProvider, szDeptID, szDevID, szDevTitle, szChnlID, "
                              "szChnlTitle, nStartTime, nEndTime, nLenth, szFilePath, szFileName "
                              "FROM LocalRec ORDER BY nID"));
    // The condition on sql leaves out the indexes SQLite makes by itself for constraints, which
    // have no SQL text.
    EXPECT_EQ(5, db.Count("sqlite_master",
                          "type = 'index' AND tbl_name = 'LocalRec' AND sql IS NOT NULL"));
    EXPECT_EQ(2, db.Count("sqlite_master",
                          "type = 'index' AND tbl_name = 'PicCapture' AND sql IS NOT NULL"));

    RecordQueryParam rq;
    // The last recording runs from 500 to 505, so this range takes in all fifty.
    rq.nEndTime = 1000;
    rq.vecChnlID = {"ch"};
    std::map<int, LocalRecordInfo> rm;
    ASSERT_EQ(0, h->QueryRecordInfo(&rq, &rm));
    ASSERT_EQ(50u, rm.size());
    // Rows from before the upgrade must read as 0 in the new alarm type column.
    for (const auto& kv : rm) EXPECT_EQ(0, kv.second.nAlarmType);
    LocalRecordInfo rec;
    ASSERT_EQ(0, h->AddRecordInfo(&rec));
    // A new row continues after the highest old nID instead of reusing one.
    EXPECT_EQ("51", db.Column("SELECT MAX(nID) FROM LocalRec").at(0));
}

// A set-up that made no table keeps nothing open, so that the host may mend
// the file; the next Init sets up the file that is there then.
TEST_F(HandlerTest, ARepeatedInitSetsUpTheFileThatIsThereNow) {
    // One way in which a host may repair the file between two Inits; mend receives the path of the
    // database.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> mend;
    };
    const Case cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced by an empty file", [](const std::string& path) { WriteFile(path, ""); }},
        {"the obstacle dropped",
         [](const std::string& path) {
             TestDb db(path);
             db.Exec("DROP INDEX PicCapture");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Join("cat.db");
        // Two obstacles are in use: this case needs a real database with a blocking index, the
        // other two a file that is no database at all. The text must match the name in the table
        // above.
        if (std::string(c.name) == "the obstacle dropped") {
            // An index named like the table: the table can be neither read nor made.
            TestDb db(path);
            db.Exec("CREATE TABLE other(a)");
            db.Exec("CREATE INDEX PicCapture ON other(a)");
        } else {
            WriteFile(path, std::string(4096, 'x'));  // not a catalogue
        }
        IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
        EXPECT_EQ(-1, h->Init((dir.path() + "/").c_str(), "cat", nullptr));
        // An open handle would keep the old file in use after it was removed or replaced, and on
        // Windows could block the removal itself.
        EXPECT_EQ(0, OpenHandles(path));
        PicCaptureInfo pic(1);
        // With nothing open the insert is refused, so the count of one further down belongs to the
        // insert after the repair.
        EXPECT_EQ(-1, h->AddPicInfo(&pic));

        c.mend(path);
        EXPECT_EQ(0, h->Init((dir.path() + "/").c_str(), "cat", nullptr));
        EXPECT_EQ(0, h->AddPicInfo(&pic));
        EXPECT_EQ(1, TestDb(path).Count("PicCapture"));
        CPicRecHandlerInstance::UninitDBHandler();
    }
}

// A host falls back to another folder after a failed Init: the catalogue is
// set up there, and the failed file is left as it was.
TEST_F(HandlerTest, AnInitOnAnotherFolderAfterAFailedOneSetsUpThere) {
    // Each folder has a catalogue of the same name, so only the folder tells the two set-ups
    // apart.
    const std::string bad = tmp.Join("bad/cat.db");
    ASSERT_TRUE(std::filesystem::create_directories(tmp.Join("bad")));
    WriteFile(bad, std::string(4096, 'x'));
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    EXPECT_EQ(-1, h->Init((tmp.Join("bad") + "/").c_str(), "cat", nullptr));
    EXPECT_EQ(0, h->Init((tmp.Join("good") + "/").c_str(), "cat", nullptr));
    PicCaptureInfo pic(1);
    LocalRecordInfo rec;
    EXPECT_EQ(0, h->AddPicInfo(&pic));
    EXPECT_EQ(0, h->AddRecordInfo(&rec));
    EXPECT_EQ(1, TestDb(tmp.Join("good/cat.db")).Count("PicCapture"));
    // The failed Init may neither repair nor overwrite a file it could not read as a catalogue.
    EXPECT_EQ(std::string(4096, 'x'), picrec_test::ReadFile(bad));
    EXPECT_EQ(0, OpenHandles(bad));
}

// A set-up that made the picture table but not the record table: the
// pictures are catalogued meanwhile, and a repeated Init opens the file
// afresh; the connections it replaces are closed once no slot runs on them.
TEST_F(HandlerTest, APartialSetUpServesItsTableAndARepeatedInitReplacesItsConnections) {
    // The index blocks the record table alone, so Init fails after the picture table has been
    // made.
    const std::string path = tmp.Join("cat.db");
    {
        TestDb db(path);
        db.Exec("CREATE TABLE other(a)");
        db.Exec("CREATE INDEX LocalRec ON other(a)");
    }
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    EXPECT_EQ(-1, h->Init((tmp.path() + "/").c_str(), "cat", nullptr));
    // The connection that writes, the one the queries read through and the
    // recordings' own (on Windows the helper tells only that the file is
    // open).
#if defined(_WIN32)
    const int kOpen = 1;
#else
    const int kOpen = 3;
#endif
    EXPECT_EQ(kOpen, OpenHandles(path));
    PicCaptureInfo pic(1);
    LocalRecordInfo rec;
    EXPECT_EQ(0, h->AddPicInfo(&pic));
    // -2 and not -1: the handler is set up here and only the record table is missing, whereas
    // before any set-up the slots give -1.
    EXPECT_EQ(-2, h->AddRecordInfo(&rec));
    EXPECT_EQ(-1, h->Init((tmp.path() + "/").c_str(), "cat", nullptr));
    // The same number as before: the repeated Init has closed the connections it replaced and has
    // not added to them, even though it failed again.
    EXPECT_EQ(kOpen, OpenHandles(path));

    {
        TestDb db(path);
        db.Exec("DROP INDEX LocalRec");
    }
    EXPECT_EQ(0, h->Init((tmp.path() + "/").c_str(), "cat", nullptr));
    EXPECT_EQ(kOpen, OpenHandles(path));
    EXPECT_EQ(0, h->AddPicInfo(&pic));
    EXPECT_EQ(0, h->AddRecordInfo(&rec));
    // One picture was added before the connections were replaced and one after; both must be in
    // the file.
    EXPECT_EQ(2, TestDb(path).Count("PicCapture"));
}

// A recording with an alarm row has two rows for one file, as do pictures
// catalogued under one name: each file is removed once, every row's path is
// listed, and the delete reports success.
TEST_F(HandlerTest, DeletesByDeviceRemoveEachFileOnceAndReportSuccess) {
    IDBHandler* h = Open(tmp.path() + "/");
    const std::string folder = Lib(tmp.path());
    WriteFile(tmp.Join("rec.kvr"), "stream");
    WriteFile(tmp.Join("other.kvr"), "stream");
    WriteFile(tmp.Join("pic.jpg"), "jpeg");
    // rec.kvr is catalogued twice, as a recording with an alarm row would be, and other.kvr once:
    // three rows for two files.
    for (const char* name : {"rec.kvr", "rec.kvr", "other.kvr"}) {
        LocalRecordInfo rec;
        SetField(rec.szDevID, "7");
        SetField(rec.szFilePath, folder);
        SetField(rec.szFileName, name);
        ASSERT_EQ(0, h->AddRecordInfo(&rec));
    }
    for (int i = 0; i < 2; ++i) {
        PicCaptureInfo pic(1);
        SetField(pic.szDevID, "7");
        SetField(pic.szFilePath, folder);
        SetField(pic.szFileName, "pic.jpg");
        ASSERT_EQ(0, h->AddPicInfo(&pic));
    }

    std::list<std::string> listed;
    EXPECT_EQ(0, h->DeleteRecordInfoByDev(7, true, &listed));
    // One entry per row in the order they were added, so rec.kvr is listed twice although its file
    // can be removed only once. The second row finding no file must not turn the result into a
    // failure.
    EXPECT_EQ((std::list<std::string>{folder + "\\rec.kvr", folder + "\\rec.kvr",
                                      folder + "\\other.kvr"}),
              listed);
    EXPECT_FALSE(FileExists(tmp.Join("rec.kvr")));
    EXPECT_FALSE(FileExists(tmp.Join("other.kvr")));
    EXPECT_EQ(0, h->DeletePicInfoByDev(7, true, &listed));
    // The list still held the three recording paths when it was passed in. Only the two pictures
    // are expected, so the call replaces the old content.
    EXPECT_EQ((std::list<std::string>{folder + "\\pic.jpg", folder + "\\pic.jpg"}), listed);
    EXPECT_FALSE(FileExists(tmp.Join("pic.jpg")));
    TestDb db(tmp.Join("cat.db"));
    EXPECT_EQ(0, db.Count("LocalRec"));
    EXPECT_EQ(0, db.Count("PicCapture"));
}

// A row whose name is a folder's: the delete removes the row, never the
// folder, and says the file was not removed.
TEST_F(HandlerTest, ADeleteNeverRemovesAFolder) {
    IDBHandler* h = Open(tmp.path() + "/");
    // The folder is empty on purpose, because a plain remove call could delete an empty folder but
    // not a filled one.
    ASSERT_TRUE(std::filesystem::create_directory(tmp.Join("empty")));
    PicCaptureInfo pic(1);
    SetField(pic.szFilePath, Lib(tmp.path()));
    SetField(pic.szFileName, "empty");
    ASSERT_EQ(0, h->AddPicInfo(&pic));
    EXPECT_EQ(-1, h->DeletePicInfoByID(1));
    EXPECT_TRUE(IsDirectory(tmp.Join("empty")));
    // The row is gone although the call gave -1, as with a file that does not exist.
    EXPECT_EQ(0, TestDb(tmp.Join("cat.db")).Count("PicCapture"));
}

// Files a prune took the rows of and could not remove (refused), or that
// a prune killed after its commit left listed: the next Init removes them,
// leaves every row, and a file that still cannot go stays listed.
using UpkeepInitTest = picrec_test::UpkeepFixture;
// Leaves removal entries behind in two ways, by a prune whose removals are refused and by rows
// inserted by hand, and then checks what the Init of a new handler does with each of them.
TEST_F(UpkeepInitTest, InitRemovesTheFilesAPruneLeftListed) {
    AddPicture("refused.jpg", 100, 4);
    AddPicture("stuck.jpg", 110, 4);
    AddPicture("keep.jpg", 500, 4);
    picrec_test::FaultPlatform faults;
    {
        picrec_test::ScopedPlatform scoped(&faults);
        // Only the removal is made to fail. The prune still deletes the rows of both pictures and
        // keeps their files listed.
        faults.FailRemoveEnding("refused.jpg");
        faults.FailRemoveEnding("stuck.jpg");
        ZNT::CatalogueRetentionParam param;
        // Times 100 and 110 lie before 200 and are pruned; keep.jpg at 500 stays.
        param.nBeforeTime = 200;
        ZNT::CatalogueRetentionResult r;
        ASSERT_EQ(0, upkeep->Prune(&param, &r));
        // Makes sure that both refused files really are left over, as otherwise the later checks
        // would pass without testing anything.
        ASSERT_EQ(2, r.nFilesKept);
    }
    picrec_test::WriteOldFile(picDir + "/killed.jpg", "xy");  // listed by a prune killed after its commit
    picrec_test::WriteOldFile(picDir + "/passwd", "root");    // listed, but no file of the library's
    {
        TestDb db(tmp.Join("cat.db"));
        // Puts the entries in directly, which gives the state after a prune that committed but did
        // not get to the files.
        db.Exec("INSERT INTO UpkeepRemoval(szFilePath, szFileName) VALUES('" + picFolder +
                "', 'killed.jpg'), ('" + picFolder + "', 'passwd')");
    }
    // Lets go of the fixture's upkeep object, so that the new handler's Init is what deals with
    // the entries.
    upkeep.reset();

    // A fresh set of faults that refuses stuck.jpg alone, so refused.jpg can go this time.
    picrec_test::FaultPlatform stillStuck;
    stillStuck.FailRemoveEnding("stuck.jpg");
    {
        picrec_test::ScopedPlatform scoped(&stillStuck);
        // A handler of its own and not the singleton. It is destroyed at the end of the block,
        // before the files and the list are looked at.
        ZNT::CDBHandler next;
        ASSERT_EQ(0, next.Init((tmp.path() + "/").c_str(), "cat", nullptr));
    }
    EXPECT_FALSE(FileExists(picDir + "/refused.jpg"));
    EXPECT_FALSE(FileExists(picDir + "/killed.jpg"));
    EXPECT_TRUE(FileExists(picDir + "/stuck.jpg"));
    // Being listed is not enough for a file to be removed: this one stays on disk, while its entry
    // is gone from the list checked below.
    EXPECT_TRUE(FileExists(picDir + "/passwd"));
    EXPECT_TRUE(FileExists(picDir + "/keep.jpg"));
    EXPECT_EQ(std::vector<std::string>{"keep.jpg"}, PictureNames());
    // Only the file that could not be removed stays listed, ready for another try.
    EXPECT_EQ(std::vector<std::string>{"stuck.jpg"},
              Column("SELECT szFileName FROM UpkeepRemoval ORDER BY nEntryID"));
}

}  // namespace
