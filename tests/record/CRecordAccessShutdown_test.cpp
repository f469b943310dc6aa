// Taking the component down in every order a host may use.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "RecordAccessFixture.h"
#include "support/FaultPlatform.h"

namespace ZNT {
namespace {

using picrec_test::FaultPlatform;
using picrec_test::ScopedPlatform;
using picrec_test::Gate;
using picrec_test::MakeBytes;
using picrec_test::MockDBHandler;
using picrec_test::ReadFile;
using picrec_test::RecordEvent;
using picrec_test::RecordingListener;
using picrec_test::WaitUntil;
using ::testing::Return;

class CRecordAccessShutdownTest : public picrec_test::RecordAccessFixture {
protected:
    // Holds the queue's thread in the catalogue's first insert until
    // `release` opens; `entered` opens once it is held there.
    void BlockFirstInsert() {
        catalogue.onAdd = [this](const LocalRecordInfo&) {
            if (m_bBlocked.exchange(true)) return;
            entered.Open();
            release.Wait();
        };
    }
    // Opens `release` a little later, from another thread: by then the test
    // thread is waiting inside the operation under test.
    std::thread ReleaseSoon() {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.Open();
        });
    }

    Gate entered, release;

private:
    std::atomic<bool> m_bBlocked{false};
};

TEST_F(CRecordAccessShutdownTest, StopsPostedBeforeUninitAreCatalogued) {
    BlockFirstInsert();
    const int id = Create(1);
    ASSERT_GE(id, 1);
    ASSERT_EQ(access->AppendAlarmRecord(id, 1, "a", 1), 0);
    ASSERT_TRUE(entered.Wait());
    ASSERT_EQ(access->StopRecord(id), 0);  // waits in the queue
    std::thread releaser = ReleaseSoon();
    EXPECT_EQ(access->Uninit(), 0);
    releaser.join();
    EXPECT_EQ(catalogue.Rows().size(), 2u);

    // After Uninit stops are no longer catalogued, but sessions still stop.
    const int late = access->CreateRecord(1, "c", 1, folder.c_str(), "d", "c", 0, 1);
    EXPECT_EQ(late, -1);
}

TEST_F(CRecordAccessShutdownTest, UninitStopsAndCataloguesRunningSessions) {
    const int id = Create(1);
    ASSERT_GE(id, 1);
    ASSERT_EQ(access->StartRecord(id, true), 0);
    access->AddListener(&listener, 0);
    ASSERT_EQ(Feed(1, "still recording"), 0);
    clock.Advance(7000);
    EXPECT_EQ(access->Uninit(), 0);
    const std::string name = std::string("Gate2_Door_main_") + picrec_test::kStartText + ".kvr";
    EXPECT_EQ(ReadFile(NativeFile(name)), "still recording");
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows[0].szFileName), name);
    EXPECT_EQ(rows[0].nLenth, 15);
    EXPECT_EQ(rows[0].nEndTime, rows[0].nStartTime + 7);  // ended at the Uninit

    // The session went with its record.
    EXPECT_EQ(Feed(1, "late"), 0);
    EXPECT_EQ(access->StopRecord(id), -1);
    EXPECT_EQ(ReadFile(NativeFile(name)), "still recording");
    EXPECT_EQ(catalogue.Rows().size(), 1u);
}

TEST_F(CRecordAccessShutdownTest, DestructionCataloguesQueuedStopsAndRunningSessions) {
    BlockFirstInsert();
    const int stopped = Create(1, 0, "A");
    const int running = Create(2, 0, "B");
    ASSERT_EQ(access->StartRecord(stopped, true), 0);
    ASSERT_EQ(access->StartRecord(running, true), 0);
    ASSERT_EQ(access->AppendAlarmRecord(stopped, 1, "a", 1), 0);
    ASSERT_TRUE(entered.Wait());
    ASSERT_EQ(access->StopRecord(stopped), 0);
    const std::string data = MakeBytes(3 << 20, 6);
    ASSERT_EQ(Feed(2, data), 0);
    std::thread releaser = ReleaseSoon();
    access.reset();
    releaser.join();
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 3u);  // the alarm, the stop and the running recording
    const std::string name = std::string("B_Door_main_") + picrec_test::kStartText + ".kvr";
    EXPECT_TRUE(ReadFile(NativeFile(name)) == data);
    EXPECT_EQ(std::string(rows[2].szFileName), name);
    EXPECT_EQ(rows[2].nLenth, static_cast<int64_t>(data.size()));
}

TEST_F(CRecordAccessShutdownTest, DestructionWaitsForANoticeBeingDelivered) {
    RecordingListener slow;
    std::atomic<bool> bReturned{false};
    slow.onEvent = [&](const RecordEvent&) {
        entered.Open();
        release.Wait();
        bReturned = true;
    };
    access->AddListener(&slow, 0);
    const int id = Create(1);
    ASSERT_GE(id, 1);
    access->EnableStatusReport(id);
    ASSERT_EQ(access->StartRecord(id, true), 0);
    clock.Advance(1000);
    ASSERT_TRUE(entered.Wait());
    clock.Advance(1000);  // a second status waits in the queue
    std::thread releaser = ReleaseSoon();
    access.reset();
    releaser.join();
    EXPECT_TRUE(bReturned.load());
    EXPECT_EQ(slow.Count(), 2u);
}

TEST_F(CRecordAccessShutdownTest, SessionsReportingWhileTheComponentGoes) {
    FaultPlatform disk;
    disk.FillAfter(0);  // every write fails and reports
    ScopedPlatform installed(&disk);
    access->AddListener(&listener, 0);
    for (uint32_t i = 1; i <= 3; ++i) {
        const int id = Create(i, 0, "D" + std::to_string(i));
        ASSERT_GE(id, 1);
        ASSERT_EQ(access->StartRecord(id, true), 0);
    }
    const std::string data = MakeBytes(4 << 20, 7);
    for (uint32_t i = 1; i <= 3; ++i) Feed(i, data);
    access.reset();  // the writers drain their queues, reporting as they go
    EXPECT_TRUE(disk.Stream(0).closed());
    EXPECT_TRUE(disk.Stream(2).closed());
}

}  // namespace
}  // namespace ZNT
