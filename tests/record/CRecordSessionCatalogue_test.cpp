#include "record/CRecordSessionCatalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordMocks.h"
#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "base/NStr.h"
#include "db/CDBHandler.h"
#include "db/IRecordCatalogue.h"
#include "support/NTestClock.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace ZNT {
namespace {

using ::testing::_;
using ::testing::Field;
using ::testing::Invoke;
using ::testing::Pointee;
using ::testing::Return;
using ::testing::StrEq;
using picrec_test::WaitUntil;

std::unique_ptr<LocalRecordInfo> Info(const char* szName, int64_t nStartTime = 100) {
    std::unique_ptr<LocalRecordInfo> pInfo(new LocalRecordInfo);
    pInfo->nProvider = 2;
    pInfo->nStartTime = nStartTime;
    nox::NStr::CopyText(pInfo->szFilePath, "d\\rec");
    nox::NStr::CopyText(pInfo->szFileName, szName);
    nox::NStr::CopyText(pInfo->szDeptID, "dept");
    nox::NStr::CopyText(pInfo->szDevID, "105");
    nox::NStr::CopyText(pInfo->szChnlID, "105$1$0$3");
    nox::NStr::CopyText(pInfo->szDevTitle, "Gate2");
    nox::NStr::CopyText(pInfo->szChnlTitle, "Door");
    return pInfo;
}

// The library's own kind of handler: it also keeps notes and completes a
// stop in one call.
class MockRecordCatalogue : public picrec_test::MockDBHandler, public IRecordCatalogue {
public:
    MOCK_METHOD(int, AddRecordNote, (const LocalRecordInfo*), (override));
    MOCK_METHOD(int, DropRecordNote, (const char*, const char*), (override));
    MOCK_METHOD(int, CompleteRecord, (const LocalRecordInfo*), (override));
    MOCK_METHOD(std::string, JournalBase, (), (override));
    MOCK_METHOD(int, ApplyJournal,
                (const char*, int64_t, int64_t, const CRecordJournal::Entry*, int, int*, int),
                (override));
    MOCK_METHOD(int, DropJournalMarks, (const char*), (override));
};

class CRecordSessionCatalogueTest : public ::testing::Test {
protected:
    CRecordSessionCatalogueTest() : scopedClock(&clock), sessions(new CRecordSessionCatalogue) {}
    ~CRecordSessionCatalogueTest() override { sessions.reset(); }

    void WaitRows() { sessions->WaitWritten(sessions->LastPosted()); }
    // Ticks until `done` holds: a retry's timer is armed on the writer's
    // thread, just after the refusal the test sees.
    bool TickUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            if (done()) return true;
            clock.Advance(1000);
            return done();
        });
    }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;  // before the row writer's timer
    std::unique_ptr<CRecordSessionCatalogue> sessions;
};

TEST_F(CRecordSessionCatalogueTest, KeepsOneRecordPerSessionUntilTaken) {
    sessions->Add(3, Info("c.kvq"));
    sessions->Add(1, Info("a.kvq"));
    sessions->Add(1, Info("b.kvq"));  // replaces
    EXPECT_EQ(sessions->SessionIDs(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(sessions->GetFilePath(1), "d\\rec\\b.kvq");
    EXPECT_EQ(sessions->GetFilePath(2), "");

    std::unique_ptr<LocalRecordInfo> pTaken = sessions->Take(1);
    ASSERT_NE(pTaken, nullptr);
    EXPECT_STREQ(pTaken->szFileName, "b.kvq");
    EXPECT_EQ(sessions->Take(1), nullptr);
    EXPECT_EQ(sessions->GetFilePath(1), "");
    EXPECT_EQ(sessions->PostAlarm(1, 4, "dev", 5), -1);
    EXPECT_EQ(sessions->SessionIDs(), std::vector<uint32_t>{3});

    // Without a handler every change counts as made.
    EXPECT_EQ(sessions->Handler(), nullptr);
    EXPECT_EQ(sessions->PostAlarm(3, 4, "dev", 5), 0);
    sessions->PostStop(*pTaken);
    WaitRows();
    EXPECT_EQ(sessions->LastPosted(), 2u);
}

TEST_F(CRecordSessionCatalogueTest, AHostsHandlerGetsTheAlarmRowsAndTheStopStepByStep) {
    picrec_test::FakeCatalogue catalogue;
    sessions->SetHandler(&catalogue);
    EXPECT_EQ(sessions->Handler(), &catalogue);
    sessions->Add(7, Info("cam.kvq", 100));

    // No notes for a host's handler: nothing is asked of it.
    sessions->AddNote(*Info("cam.kvq"));
    sessions->DropNote(*Info("cam.kvq"));
    EXPECT_EQ(sessions->LastPosted(), 0u);

    ASSERT_EQ(sessions->PostAlarm(7, 4, nullptr, 777), 0);
    ASSERT_EQ(sessions->PostAlarm(7, 5, "alarmdev", 778), 0);
    std::unique_ptr<LocalRecordInfo> pStop = sessions->Take(7);
    pStop->nEndTime = 900;
    pStop->nLenth = 42;
    sessions->PostStop(*pStop);
    WaitRows();

    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const LocalRecordInfo& row = rows[i];
        EXPECT_STREQ(row.szFileName, "cam.kvq");
        EXPECT_STREQ(row.szFilePath, "d\\rec");
        EXPECT_STREQ(row.szDeptID, "dept");
        EXPECT_STREQ(row.szDevID, "105");
        EXPECT_STREQ(row.szChnlID, "105$1$0$3");
        EXPECT_STREQ(row.szDevTitle, "Gate2");
        EXPECT_STREQ(row.szChnlTitle, "Door");
        EXPECT_EQ(row.nProvider, 2);
        EXPECT_EQ(row.nStartTime, 100);
        // The stop's updates reach the alarm rows too.
        EXPECT_EQ(row.nEndTime, 900);
        EXPECT_EQ(row.nLenth, 42);
        EXPECT_EQ(row.bIsAlarm, i < 2);
    }
    EXPECT_EQ(rows[0].nAlarmType, 4);
    EXPECT_STREQ(rows[0].szAlarmDevId, "");
    EXPECT_EQ(rows[0].AlarmOccurTime, 777);
    EXPECT_EQ(rows[1].nAlarmType, 5);
    EXPECT_STREQ(rows[1].szAlarmDevId, "alarmdev");
    EXPECT_EQ(rows[1].AlarmOccurTime, 778);
}

// A step the host's handler refuses is tried again at the next tick; the
// steps before it are not made twice.
TEST_F(CRecordSessionCatalogueTest, ARefusedStopStepIsRetriedAloneAtTheTick) {
    for (int nRefused = 0; nRefused < 3; ++nRefused) {
        SCOPED_TRACE(nRefused);
        ::testing::StrictMock<picrec_test::MockDBHandler> handler;
        std::atomic<int> arrCalls[3] = {{0}, {0}, {0}};
        // Step `n` refuses its first call.
        auto step = [&](int n) { return ++arrCalls[n] == 1 && n == nRefused ? -1 : 0; };
        EXPECT_CALL(handler, AddRecordInfo(Pointee(Field(&LocalRecordInfo::nLenth, 42))))
            .WillRepeatedly(Invoke([&](LocalRecordInfo*) { return step(0); }));
        EXPECT_CALL(handler, SetRecordEndTime(StrEq("cam.kvq"), 900))
            .WillRepeatedly(Invoke([&](const char*, int64_t) { return step(1); }));
        EXPECT_CALL(handler, SetRecordLength(StrEq("cam.kvq"), 42))
            .WillRepeatedly(Invoke([&](const char*, int64_t) { return step(2); }));
        sessions->SetHandler(&handler);
        std::unique_ptr<LocalRecordInfo> pStop = Info("cam.kvq");
        pStop->nEndTime = 900;
        pStop->nLenth = 42;
        sessions->PostStop(*pStop);
        ASSERT_TRUE(TickUntil([&] { return arrCalls[2].load() == (nRefused == 2 ? 2 : 1); }));
        WaitRows();
        for (int n = 0; n < 3; ++n) EXPECT_EQ(arrCalls[n].load(), n == nRefused ? 2 : 1) << n;
        sessions->SetHandler(nullptr);
    }
}

// No call of the host's reaches the catalogue: each change is in the durable
// record when the call returns, and the row writer hands the catalogue the
// changes with their numbers, to be marked in the same transaction.
TEST_F(CRecordSessionCatalogueTest, TheLibrarysHandlerGetsEveryChangeFromTheDurableRecordFirst) {
    picrec_test::TempDir dir;
    const std::string strBase = picrec_test::LibraryPath(dir.Join("cat.db"));
    ::testing::StrictMock<MockRecordCatalogue> handler;
    EXPECT_CALL(handler, JournalBase()).WillRepeatedly(Return(strBase));
    std::mutex mutexApplied;
    std::vector<CRecordJournal::Entry> applied;  // guarded by mutexApplied
    std::string strJournal;                      // guarded by mutexApplied
    std::atomic<bool> bOpen{false};
    EXPECT_CALL(handler, ApplyJournal(_, _, _, _, _, _, _))
        .WillRepeatedly(Invoke([&](const char* szJournal, int64_t, int64_t,
                                   const CRecordJournal::Entry* p, int n, int*, int) {
            if (!bOpen.load()) return -2;  // locked by another process
            std::lock_guard<std::mutex> lock(mutexApplied);
            strJournal = szJournal ? szJournal : "";
            applied.insert(applied.end(), p, p + n);
            return 0;
        }));
    sessions->SetHandler(&handler);

    sessions->AddNote(*Info("c.kvq", 100));
    sessions->Add(1, Info("c.kvq", 100));
    ASSERT_EQ(sessions->PostAlarm(1, 7, "dev", 150), 0);
    std::unique_ptr<LocalRecordInfo> pStop = sessions->Take(1);
    pStop->nEndTime = 900;
    pStop->nLenth = 42;
    sessions->PostStop(*pStop);

    // On disk before anything reached the catalogue.
    std::vector<nox::NFolderEntry> entries;
    ASSERT_EQ(nox::NPlatform::Current().ListFolder(dir.path().c_str(), &entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    std::vector<CRecordJournal::Entry> journal;
    ASSERT_EQ(CRecordJournal::ReadEntries(dir.Join(entries[0].strName), &journal), 0);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].nType, CRecordJournal::kNoteAdd);
    EXPECT_EQ(journal[1].nType, CRecordJournal::kAlarmRow);
    EXPECT_EQ(journal[1].info.nAlarmType, 7);
    EXPECT_EQ(journal[2].nType, CRecordJournal::kStopRow);
    EXPECT_EQ(journal[2].info.nLenth, 42);

    bOpen = true;
    ASSERT_TRUE(TickUntil([&] {
        std::lock_guard<std::mutex> lock(mutexApplied);
        return applied.size() == 3;
    }));
    {
        std::lock_guard<std::mutex> lock(mutexApplied);
        EXPECT_EQ(strJournal, entries[0].strName);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(applied[i].nSeq, i + 1);
            EXPECT_EQ(applied[i].nType, journal[i].nType);
        }
    }
    // Everything is in: shut-down removes the record.
    EXPECT_TRUE(sessions->FinishRows(1000));
    ASSERT_EQ(nox::NPlatform::Current().ListFolder(dir.path().c_str(), &entries), 0);
    EXPECT_TRUE(entries.empty());
    sessions->SetHandler(nullptr);
}

// A host's handler that refuses one file's row for good: the other files'
// rows go on; the refused one is tried at each tick, never dropped while the
// component runs, and shut-down waits for it only up to its bound.
TEST_F(CRecordSessionCatalogueTest, AHostsHandlerRefusingOneFileHoldsUpNoOtherFile) {
    ::testing::NiceMock<picrec_test::MockDBHandler> handler;
    std::mutex mutexRows;
    std::vector<std::string> rows;  // guarded by mutexRows
    std::atomic<int> nRefusals{0};
    ON_CALL(handler, AddRecordInfo(_)).WillByDefault(Invoke([&](LocalRecordInfo* p) {
        if (std::strcmp(p->szFileName, "bad.kvq") == 0) {
            ++nRefusals;
            return -1;
        }
        std::lock_guard<std::mutex> lock(mutexRows);
        rows.push_back(p->szFileName);
        return 0;
    }));
    sessions->SetHandler(&handler);
    sessions->PostStop(*Info("bad.kvq"));
    ASSERT_TRUE(WaitUntil([&] { return nRefusals.load() == 1; }));
    for (const char* szName : {"a.kvq", "b.kvq", "c.kvq"}) sessions->PostStop(*Info(szName));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutexRows);
        return rows.size() == 3;
    })) << "one refused row held up the others";
    ASSERT_TRUE(TickUntil([&] { return nRefusals.load() >= 2; }));
    EXPECT_EQ(sessions->QueuedRows(), 1u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sessions->FinishRows(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    sessions->SetHandler(nullptr);
}

}  // namespace
}  // namespace ZNT

namespace ZNT {
namespace {

// A row writer bounded to a few changes in memory, on the library's own
// catalogue, which another connection locks while the changes come.
class CRecordSessionCatalogueBoundTest : public ::testing::Test {
protected:
    static constexpr size_t kHeld = 8;
    static constexpr int kAlarms = 40;

    CRecordSessionCatalogueBoundTest() : scopedClock(&clock) {
        EXPECT_EQ(handler.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
        sessions.reset(new CRecordSessionCatalogue(kHeld));
        sessions->SetHandler(&handler);
    }
    ~CRecordSessionCatalogueBoundTest() override { sessions.reset(); }

    // A recording's note, its alarms 0..kAlarms-1 and its stop, asked for
    // while `locker` holds the catalogue: the memory never holds more than
    // the bound, and the rest waits in the durable record.
    void RecordUnderLock(picrec_test::TestDb* pLocker) {
        pLocker->Exec("BEGIN IMMEDIATE");
        std::unique_ptr<LocalRecordInfo> pInfo = Info("a.kvq");
        sessions->AddNote(*pInfo);
        sessions->Add(1, std::move(pInfo));
        for (int n = 0; n < kAlarms; ++n) {
            ASSERT_EQ(sessions->PostAlarm(1, n, "x", 1000 + n), 0);
            EXPECT_LE(sessions->HeldRows(), kHeld) << n;
        }
        std::unique_ptr<LocalRecordInfo> pStop = sessions->Take(1);
        pStop->nEndTime = 900;
        pStop->nLenth = 500;
        sessions->PostStop(*pStop);
        EXPECT_LE(sessions->HeldRows(), kHeld);
        EXPECT_EQ(sessions->QueuedRows(), static_cast<size_t>(kAlarms + 2));
        EXPECT_EQ(pLocker->Count("LocalRec"), 0);
    }
    // Every row once, the stop's length on each (the stop came last), and
    // no note left.
    void ExpectEveryRowOnce(picrec_test::TestDb* pDb) {
        EXPECT_EQ(pDb->Count("LocalRec", "bIsAlarm = 0 AND nLenth = 500"), 1);
        EXPECT_EQ(pDb->Count("LocalRec", "bIsAlarm = 1 AND nLenth = 500 AND nEndTime = 900"),
                  kAlarms);
        EXPECT_EQ(pDb->Count("LocalRec", "bIsAlarm = 1"), kAlarms);
        EXPECT_EQ(pDb->Rows("SELECT COUNT(DISTINCT nAlarmType) FROM LocalRec WHERE bIsAlarm = 1"),
                  std::vector<std::string>{std::to_string(kAlarms)});
        EXPECT_EQ(pDb->Count("LocalRecPending"), 0);
    }
    std::string DbPath() { return dir.Join("cat.db"); }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;
    picrec_test::TempDir dir;
    CDBHandler handler;
    std::unique_ptr<CRecordSessionCatalogue> sessions;
};

TEST_F(CRecordSessionCatalogueBoundTest, ChangesPastTheBoundAreReadBackInOrderAsTheQueueDrains) {
    picrec_test::TestDb locker(DbPath());
    // Its commit may meet the writer's tries for the lock (Windows locks
    // byte ranges even to read): it waits for them rather than failing.
    sqlite3_busy_timeout(locker.get(), 5000);
    RecordUnderLock(&locker);
    locker.Exec("COMMIT");
    size_t nMostHeld = 0;
    ASSERT_TRUE(WaitUntil([&] {
        nMostHeld = std::max(nMostHeld, sessions->HeldRows());
        if (sessions->QueuedRows() == 0) return true;
        clock.Advance(1000);
        return false;
    }));
    sessions->WaitWritten(sessions->LastPosted());
    EXPECT_LE(nMostHeld, kHeld);
    picrec_test::TestDb db(DbPath());
    sqlite3_busy_timeout(db.get(), 5000);
    ExpectEveryRowOnce(&db);
    EXPECT_TRUE(sessions->FinishRows(1000));
}

TEST_F(CRecordSessionCatalogueBoundTest, AShutDownLeavesWhatWaitsInTheDurableRecordForTheNextInit) {
    picrec_test::TestDb locker(DbPath());
    // Its commit may meet the writer's tries for the lock (Windows locks
    // byte ranges even to read): it waits for them rather than failing.
    sqlite3_busy_timeout(locker.get(), 5000);
    sqlite3_busy_timeout(locker.get(), 5000);
    RecordUnderLock(&locker);
    EXPECT_FALSE(sessions->FinishRows(100));
    EXPECT_EQ(sessions->QueuedRows(), 0u);
    locker.Exec("COMMIT");
    EXPECT_EQ(locker.Count("LocalRec"), 0);

    for (int nStart = 0; nStart < 2; ++nStart) {
        SCOPED_TRACE(nStart);  // and once only, at one more start
        CDBHandler next;
        ASSERT_EQ(next.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
        ExpectEveryRowOnce(&locker);
    }
}

// A host's handler keeps no durable record to wait in: what it has not
// taken is all held, nothing dropped.
TEST(CRecordSessionCatalogueHostBoundTest, AHostsHandlerKeepsEveryChangeInMemory) {
    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock(&clock);
    picrec_test::FakeCatalogue catalogue;
    std::atomic<bool> bRefuse{true};
    ON_CALL(catalogue, AddRecordInfo(_)).WillByDefault(Invoke([&](LocalRecordInfo*) {
        return bRefuse.load() ? -1 : 0;
    }));
    CRecordSessionCatalogue sessions(4);
    sessions.SetHandler(&catalogue);
    sessions.Add(1, Info("a.kvq"));
    for (int n = 0; n < 12; ++n) ASSERT_EQ(sessions.PostAlarm(1, n, "x", n), 0);
    EXPECT_EQ(sessions.HeldRows(), 12u);
    EXPECT_EQ(sessions.QueuedRows(), 12u);
    bRefuse = false;
    ASSERT_TRUE(WaitUntil([&] {
        if (sessions.QueuedRows() == 0) return true;
        clock.Advance(1000);
        return false;
    }));
}

}  // namespace
}  // namespace ZNT
