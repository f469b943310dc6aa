// Notes of recordings in progress: the stop's transaction and the
// completion of a dead process's notes at Init.

#include <utime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "db/CRecordJournal.h"
#include "db/CTbLocalRecPending.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace {

using picrec_test::TempDir;
using picrec_test::TestDb;
using picrec_test::WriteFile;
using ZNT::LocalRecordInfo;

const int64_t kModified = 1714979999;

// The fields a recording's note and row start with.
LocalRecordInfo Recording(const std::string& folder, const std::string& name, bool bAlarm) {
    LocalRecordInfo info;
    snprintf(info.szFilePath, sizeof(info.szFilePath), "%s", folder.c_str());
    snprintf(info.szFileName, sizeof(info.szFileName), "%s", name.c_str());
    snprintf(info.szChnlID, sizeof(info.szChnlID), "105$1$0$3");
    snprintf(info.szDevID, sizeof(info.szDevID), "105");
    snprintf(info.szDevTitle, sizeof(info.szDevTitle), "Gate");
    snprintf(info.szChnlTitle, sizeof(info.szChnlTitle), "Door");
    info.nProvider = 2;
    info.nStartTime = 1714979289;
    info.bIsAlarm = bAlarm;
    info.nAlarmType = bAlarm ? 7 : 0;
    info.AlarmOccurTime = bAlarm ? 1714979000 : 0;
    return info;
}

class CDBHandlerRecoveryTest : public ::testing::Test {
protected:
    CDBHandlerRecoveryTest() : folder(dir.Join("rec")) { std::filesystem::create_directory(folder); }

    std::string DbPath() { return dir.Join("cat.db"); }
    int Init(ZNT::CDBHandler& handler) {
        return handler.Init((dir.path() + "/").c_str(), "cat", nullptr);
    }
    // A file of `nBytes` in the recording folder, last changed at kModified.
    void MakeFile(const std::string& name, size_t nBytes) {
        const std::string path = folder + "/" + name;
        WriteFile(path, std::string(nBytes, 'x'));
        utimbuf times{kModified, kModified};
        utime(path.c_str(), &times);
    }
    // A note as a host with process id `nPid` started at `nStart` left it.
    void AddNote(TestDb& db, const std::string& name, int64_t nPid, int64_t nStart,
                 bool bAlarm = false) {
        db.Exec("INSERT INTO LocalRecPending(szFilePath, szFileName, nOwnerPid, nOwnerStart, "
                "nProvider, szDeptID, szDevID, szDevTitle, szChnlID, szChnlTitle, nStartTime, "
                "bIsAlarm, nAlarmType, szAlarmDevId, AlarmOccurTime) VALUES('" + folder + "', '" +
                name + "', " + std::to_string(nPid) + ", " + std::to_string(nStart) +
                ", 2, '', '105', 'Gate', '105$1$0$3', 'Door', 1714979289, " +
                (bAlarm ? "1, 7, '105', 1714979000" : "0, 0, '', 0") + ")");
    }

    TempDir dir;
    std::string folder;
};

TEST_F(CDBHandlerRecoveryTest, InitCompletesTheNotesOfProcessesThatAreGone) {
    const int64_t nPid = nox::NPlatform::Current().ProcessId();
    const int64_t nStart = nox::NPlatform::Current().ProcessStartTime(nPid);
    ASSERT_GT(nStart, 0);
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);  // makes the tables
        LocalRecordInfo appended = Recording(folder, "dead.kvq", true);
        appended.nAlarmType = 3;
        ASSERT_EQ(handler.AddRecordInfo(&appended), 0);  // an alarm appended before the crash
        // The same name in another folder is another recording.
        LocalRecordInfo elsewhere = Recording(folder + "2", "dead.kvq", true);
        ASSERT_EQ(handler.AddRecordInfo(&elsewhere), 0);
    }
    MakeFile("dead.kvq", 12345);
    MakeFile("reused.kvq", 10);
    MakeFile("alive.kvq", 20);
    {
        TestDb db(DbPath());
        AddNote(db, "dead.kvq", 999999999, 5, true);  // no such process
        AddNote(db, "reused.kvq", nPid, nStart + 1);   // this id, a later process
        AddNote(db, "alive.kvq", nPid, nStart);        // this very process
        AddNote(db, "missing.kvq", 999999999, 5);      // its file was never made
    }

    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    TestDb db(DbPath());
    EXPECT_EQ(db.Column("SELECT szFileName FROM LocalRecPending"),
              std::vector<std::string>{"alive.kvq"});
    EXPECT_EQ(db.Rows("SELECT szFileName, szFilePath = '" + folder + "', bIsAlarm, nAlarmType, "
                      "nLenth, nEndTime, nStartTime, szDevTitle, nProvider, AlarmOccurTime "
                      "FROM LocalRec ORDER BY nID"),
              (std::vector<std::string>{
                  "dead.kvq|1|1|3|12345|1714979999|1714979289|Gate|2|1714979000",
                  "dead.kvq|0|1|7|0|0|1714979289|Gate|2|1714979000",
                  "dead.kvq|1|1|7|12345|1714979999|1714979289|Gate|2|1714979000",
                  "reused.kvq|1|0|0|10|1714979999|1714979289|Gate|2|0",
              }));
}

// The platform of a machine whose boot the test chooses.
class BootPlatform : public nox::NPlatform {
public:
    explicit BootPlatform(std::string strBoot) : m_strBoot(std::move(strBoot)) {}
    std::string BootId() override { return m_strBoot; }

private:
    const std::string m_strBoot;
};

// After a crash of the process alone every byte it wrote is there; after a
// restart of the machine only the recorded durable length is catalogued
// (whatever follows it, zeros or not), and where none was recorded a tail
// the disk never got reads as zeros and is not catalogued. A note of this
// very process's id and start time from an earlier boot is not of a running
// process.
TEST_F(CDBHandlerRecoveryTest, ANoteOfAnEarlierBootIsCompletedWithItsDurableBytesOnly) {
    const int64_t nPid = nox::NPlatform::Current().ProcessId();
    const int64_t nStart = nox::NPlatform::Current().ProcessStartTime(nPid);
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);
    }
    const std::string footage = "0123456789" + std::string(5, '\0') + "abc";
    const struct {
        const char* name;
        int64_t nPid, nStart;
        const char* szBoot;
        std::string content;
        const char* expected;  // its row's length, or "note" when the note stays
        int64_t nDurable;      // recorded durable length; -1: none
    } cases[] = {
        {"crash.kvr", 999999999, 5, "boot-2", footage + std::string(4000, '\0'), "4018", 5},
        {"cut.kvr", 999999999, 5, "boot-1", footage + std::string(70000, '\0'), "18", -1},
        {"old.kvr", 999999999, 5, nullptr, footage + std::string(9, '\0'), "18", -1},
        {"zeros.kvr", 999999999, 5, "boot-1", std::string(100, '\0'), "0", -1},
        {"mine.kvr", nPid, nStart, "boot-1", footage + std::string(3, '\0'), "18", -1},
        {"running.kvr", nPid, nStart, "boot-2", footage, "note", 10},
        // Bytes after the durable length are not trusted, zeros or not.
        {"synced.kvr", 999999999, 5, "boot-1", footage + std::string(4000, 'x'), "10", 10},
        {"unknown.kvr", 999999999, 5, nullptr, footage + std::string(50, '\0'), "12", 12},
        // Durable zeros in the stream are kept: never below the durable length.
        {"quiet.kvr", 999999999, 5, "boot-1", "0123456789" + std::string(20, '\0'), "25", 25},
        {"nothing.kvr", 999999999, 5, "boot-1", footage, "0", 0},
        // A file shorter than its durable length: only the bytes it has.
        {"short.kvr", 999999999, 5, "boot-1", footage, "18", 1000},
    };
    {
        TestDb db(DbPath());
        for (const auto& c : cases) {
            WriteFile(folder + "/" + c.name, c.content);
            AddNote(db, c.name, c.nPid, c.nStart);
            if (c.szBoot)
                db.Exec(std::string("UPDATE LocalRecPending SET szOwnerBoot = '") + c.szBoot +
                        "' WHERE szFileName = '" + c.name + "'");
            if (c.nDurable >= 0)
                db.Exec("UPDATE LocalRecPending SET nDurableLen = " + std::to_string(c.nDurable) +
                        " WHERE szFileName = '" + c.name + "'");
        }
    }
    BootPlatform platform("boot-2");
    picrec_test::ScopedPlatform scoped(&platform);
    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    TestDb db(DbPath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> rows =
            db.Column(std::string("SELECT nLenth FROM LocalRec WHERE szFileName = '") + c.name + "'");
        if (std::string(c.expected) == "note") {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(db.Count("LocalRecPending", std::string("szFileName = '") + c.name + "'"), 1);
        } else {
            EXPECT_EQ(rows, std::vector<std::string>{c.expected});
        }
        // The file is never cut.
        EXPECT_EQ(picrec_test::ReadFile(folder + "/" + c.name), c.content);
    }
}

// A note whose owner's start time could not be read: its owner counts as
// running while its id has a process, so a recording still going on gets no
// second row; once the id is gone the note is completed.
TEST_F(CDBHandlerRecoveryTest, ANoteWithAnUnknownStartTimeWaitsWhileItsOwnerIdRuns) {
    const int64_t nPid = nox::NPlatform::Current().ProcessId();
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);  // makes the tables
    }
    MakeFile("running.kvq", 20);
    MakeFile("gone.kvq", 30);
    {
        TestDb db(DbPath());
        AddNote(db, "running.kvq", nPid, -1);  // this process, start unknown
        AddNote(db, "gone.kvq", 999999999, -1);
    }

    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    TestDb db(DbPath());
    EXPECT_EQ(db.Column("SELECT szFileName FROM LocalRecPending"),
              std::vector<std::string>{"running.kvq"});
    EXPECT_EQ(db.Rows("SELECT szFileName, nLenth FROM LocalRec ORDER BY nID"),
              std::vector<std::string>{"gone.kvq|30"});
}

TEST_F(CDBHandlerRecoveryTest, AStopIsOneTransactionThatABusyCatalogueRefusesWhole) {
    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    handler.SetBusyTimeoutMs(20);
    LocalRecordInfo rec = Recording(folder, "a.kvr", false);
    ASSERT_EQ(handler.AddRecordNote(&rec), 0);
    LocalRecordInfo alarm = Recording(folder, "a.kvr", true);
    ASSERT_EQ(handler.AddRecordInfo(&alarm), 0);
    rec.nEndTime = 1714979400;
    rec.nLenth = 777;

    TestDb other(DbPath());
    sqlite3_busy_timeout(other.get(), 5000);  // its commits wait out the handler's tries
    const auto state = [&] {
        return other.Rows("SELECT bIsAlarm, nLenth, nEndTime FROM LocalRec ORDER BY nID");
    };
    // Another writer: the transaction cannot begin. A reader: it begins and
    // makes its changes, but cannot commit them, and rolls them back.
    for (const char* szLock : {"BEGIN IMMEDIATE", "BEGIN; SELECT COUNT(*) FROM LocalRec"}) {
        SCOPED_TRACE(szLock);
        other.Exec(szLock);
        EXPECT_LT(handler.CompleteRecord(&rec), 0);
        other.Exec("COMMIT");
        EXPECT_EQ(state(), std::vector<std::string>{"1|0|0"});
        EXPECT_EQ(other.Count("LocalRecPending"), 1);
    }

    EXPECT_EQ(handler.CompleteRecord(&rec), 0);
    EXPECT_EQ(state(), (std::vector<std::string>{"1|777|1714979400", "0|777|1714979400"}));
    EXPECT_EQ(other.Count("LocalRecPending"), 0);
}

TEST_F(CDBHandlerRecoveryTest, AnOlderCatalogueGainsTheTableAndKeepsItsRows) {
    {
        TestDb db(DbPath());
        db.Exec("CREATE TABLE LocalRec(nID BIGINT not null primary key, nProvider INT, "
                "szDeptID varchar(128), szDevID varchar(32), szDevTitle varchar(128), "
                "szChnlID varchar(32), szChnlTitle varchar(128), nStartTime BIGINT, "
                "nEndTime BIGINT, nLenth BIGINT, szFilePath varchar(256), "
                "szFileName varchar(128))");
        db.Exec("INSERT INTO LocalRec VALUES(1, 1, '', '1', 'd', '1$1', 'c', 10, 20, 30, "
                "'f', 'n.kvr')");
    }
    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    TestDb db(DbPath());
    EXPECT_EQ(db.Count("LocalRecPending"), 0);
    EXPECT_EQ(db.TableColumns("LocalRecPending").at(1), "szFilePath");
    EXPECT_EQ(db.TableColumns("LocalRecPending").at(2), "szFileName");
    EXPECT_EQ(db.Rows("SELECT nID, nLenth, szFileName FROM LocalRec"),
              std::vector<std::string>{"1|30|n.kvr"});
}

TEST_F(CDBHandlerRecoveryTest, ACatalogueThatCannotHoldNotesStillOpensAndTakesStops) {
    {
        // An index named like the table: it can be neither read nor made.
        TestDb db(DbPath());
        db.Exec("CREATE TABLE other(a)");
        db.Exec("CREATE INDEX LocalRecPending ON other(a)");
    }
    ZNT::CDBHandler handler;
    ASSERT_EQ(Init(handler), 0);
    LocalRecordInfo rec = Recording(folder, "a.kvr", false);
    EXPECT_EQ(handler.AddRecordNote(&rec), 0);
    LocalRecordInfo alarm = Recording(folder, "a.kvr", true);
    ASSERT_EQ(handler.AddRecordInfo(&alarm), 0);
    rec.nEndTime = 1714979400;
    rec.nLenth = 55;
    EXPECT_EQ(handler.CompleteRecord(&rec), 0);
    EXPECT_EQ(handler.DropRecordNote(folder.c_str(), "a.kvr"), 0);
    TestDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT bIsAlarm, nLenth, nEndTime FROM LocalRec ORDER BY nID"),
              (std::vector<std::string>{"1|55|1714979400", "0|55|1714979400"}));
}

}  // namespace

TEST_F(CDBHandlerRecoveryTest, ANoteNamingNoMediaFileOfTheLibrarysIsLeftUncatalogued) {
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);  // makes the tables
    }
    MakeFile("good.kvq", 100);
    MakeFile("notes.txt", 50);
    WriteFile(dir.Join("escape.kvq"), std::string(70, 'x'));
    WriteFile(dir.Join("secret"), std::string(1294, 's'));
    // Each names a file that is there; only the first is a recording.
    struct {
        std::string folder, name;
    } const kNotes[] = {
        {folder, "good.kvq"},
        {folder, "notes.txt"},             // no media extension
        {dir.path() + "/", "secret"},      // another folder, no media extension
        {folder + "/../", "escape.kvq"},   // a ".." step out of the folder
        {folder, "../escape.kvq"},         // a name that is a path
    };
    {
        TestDb db(DbPath());
        for (const auto& n : kNotes) {
            db.Exec("INSERT INTO LocalRecPending(szFilePath, szFileName, nOwnerPid, nOwnerStart, "
                    "nProvider, szDevID, szChnlID, nStartTime) VALUES('" + n.folder + "', '" +
                    n.name + "', 999999999, 5, 2, '105', '105$1$0$3', 1714979289)");
        }
    }
    for (int nInit = 0; nInit < 2; ++nInit) {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);
        TestDb db(DbPath());
        EXPECT_EQ(db.Column("SELECT szFileName FROM LocalRec ORDER BY nID"),
                  std::vector<std::string>{"good.kvq"});
        EXPECT_EQ(db.Column("SELECT szFileName FROM LocalRecPending ORDER BY szFileName"),
                  (std::vector<std::string>{"../escape.kvq", "escape.kvq", "notes.txt", "secret"}))
            << "Init " << nInit;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Join("secret")));
}

// A component removes its journal at shut-down and leaves the journal's
// marks: Init drops the marks of every journal whose file is gone, a share
// at a time, and keeps those of a journal still there (here one a component
// of this process holds open).
TEST_F(CDBHandlerRecoveryTest, InitDropsTheMarksOfJournalsThatAreGoneAndKeepsTheOthers) {
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);
    }
    const std::unique_ptr<ZNT::CRecordJournal> open = ZNT::CRecordJournal::Create(DbPath());
    ASSERT_TRUE(open);
    const int kGone = 40;
    {
        TestDb db(DbPath());
        db.Exec("INSERT INTO LocalRecJournal(szJournal, nSeq) VALUES('" + open->Name() +
                "', 1), ('" + open->Name() + "', 2)");
        for (int n = 0; n < kGone; ++n) {
            const std::string name = "cat.db.rec-999999999-5-" + std::to_string(n);
            db.Exec("INSERT INTO LocalRecJournal(szJournal, nSeq) VALUES('" + name + "', 1), ('" +
                    name + "', 2)");
        }
    }
    const std::string notOpen = "szJournal <> '" + open->Name() + "'";
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);
    }
    EXPECT_LT(TestDb(DbPath()).Count("LocalRecJournal", notOpen), 2 * kGone);
    {
        ZNT::CDBHandler handler;
        ASSERT_EQ(Init(handler), 0);
    }
    TestDb db(DbPath());
    EXPECT_EQ(db.Count("LocalRecJournal", notOpen), 0);
    EXPECT_EQ(db.Column("SELECT nSeq FROM LocalRecJournal ORDER BY nSeq"),
              (std::vector<std::string>{"1", "2"}));
}
