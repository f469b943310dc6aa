#include "record/CRecordSessionCatalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordMocks.h"
#include "RecordTestUtil.h"
#include "base/NStr.h"
#include "db/IRecordCatalogue.h"
#include "support/NTestClock.h"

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

TEST_F(CRecordSessionCatalogueTest, TheLibrarysHandlerKeepsNotesAndCompletesAStopInOneCall) {
    ::testing::StrictMock<MockRecordCatalogue> handler;
    sessions->SetHandler(&handler);

    // Taken at once: nothing for the row writer.
    EXPECT_CALL(handler, AddRecordNote(Pointee(Field(&LocalRecordInfo::nStartTime, 100))))
        .WillOnce(Return(0));
    sessions->AddNote(*Info("a.kvq", 100));
    EXPECT_EQ(sessions->LastPosted(), 0u);
    ::testing::Mock::VerifyAndClearExpectations(&handler);

    // Refused: the row writer adds it, then drops it (the file never came).
    EXPECT_CALL(handler, AddRecordNote(Pointee(Field(&LocalRecordInfo::nStartTime, 200))))
        .WillOnce(Return(-2))
        .WillOnce(Return(0));
    EXPECT_CALL(handler, DropRecordNote(StrEq("d\\rec"), StrEq("b.kvq"))).WillOnce(Return(0));
    sessions->AddNote(*Info("b.kvq", 200));
    sessions->DropNote(*Info("b.kvq", 200));
    WaitRows();
    EXPECT_EQ(sessions->LastPosted(), 2u);
    ::testing::Mock::VerifyAndClearExpectations(&handler);

    // The stop: one call, the row with its end and length, retried at the
    // tick when refused.
    std::atomic<int> nTries{0};
    EXPECT_CALL(handler, CompleteRecord(Pointee(Field(&LocalRecordInfo::nEndTime, 900))))
        .Times(2)
        .WillRepeatedly(Invoke([&](const LocalRecordInfo* p) {
            EXPECT_STREQ(p->szFileName, "c.kvq");
            EXPECT_EQ(p->nLenth, 42);
            return ++nTries == 1 ? -5 : 0;
        }));
    std::unique_ptr<LocalRecordInfo> pStop = Info("c.kvq");
    pStop->nEndTime = 900;
    pStop->nLenth = 42;
    sessions->PostStop(*pStop);
    ASSERT_TRUE(TickUntil([&] { return nTries.load() == 2; }));
    WaitRows();
    EXPECT_EQ(nTries.load(), 2);
}

TEST_F(CRecordSessionCatalogueTest, FinishRowsGivesUpAStopStillRefused) {
    ::testing::StrictMock<picrec_test::MockDBHandler> handler;
    std::atomic<int> nTries{0};
    EXPECT_CALL(handler, AddRecordInfo(_)).Times(2).WillRepeatedly(Invoke([&](LocalRecordInfo*) {
        ++nTries;
        return -1;
    }));
    sessions->SetHandler(&handler);
    sessions->PostStop(*Info("cam.kvq"));
    ASSERT_TRUE(WaitUntil([&] { return nTries.load() == 1; }));
    sessions->FinishRows();  // one more try, no tick
    EXPECT_EQ(nTries.load(), 2);
}

}  // namespace
}  // namespace ZNT
