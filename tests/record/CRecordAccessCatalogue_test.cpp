// The record component end to end on a real catalogue file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "CRecordAccessInstance.h"
#include "RecordMocks.h"
#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "support/NTestClock.h"
#include "db/CDBHandler.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace ZNT {
namespace {

using picrec_test::MakeBytes;
using picrec_test::ReadFile;
using picrec_test::WaitUntil;

// Rows hold whole seconds, so tests divide this by 1000. The alarm times used below, 1714979290
// and 1714979291, lie one and two seconds later.
const int64_t kStartMs = 1714979289000LL;  // 2024-05-06 07:08:09 UTC

// The LocalRec rows, one text per row: name|start|end|length|alarm|type|alarm device.
std::vector<std::string> ReadLocalRec(const std::string& path) {
    // Ordering by nID lets the tests compare rows by position.
    return picrec_test::TestDb(path, SQLITE_OPEN_READONLY)
        .Rows("SELECT szFileName, nStartTime, nEndTime, nLenth, bIsAlarm, nAlarmType, "
              "szAlarmDevId FROM LocalRec ORDER BY nID");
}

// Three recordings are fed in parallel from their own threads, one of them gets two alarms, and
// all are stopped at the same clock time. The rows and files are read only after the component is
// gone.
TEST(CRecordAccessCatalogueTest, RecordingsAndTheirAlarmsLandInLocalRec) {
    // The expected file names contain 07:08:09, which is right only in UTC; the host's own zone
    // must not matter.
    picrec_test::ScopedTimeZone timeZone("UTC");
    picrec_test::NTestClock clock(kStartMs);
    picrec_test::ScopedTestClock scopedClock(&clock);
    picrec_test::TempDir dir;
    const std::string folder = dir.Join("rec");
    // Declared outside the block below, so the handler outlives the component that writes through
    // it.
    CDBHandler db;
    std::vector<std::string> fed(3);
    std::vector<std::string> paths(3);
    {
        CRecordAccessInstance holder;
        IRecordAccessComponent* p = holder.CreateRecordAccessComponent(&db);
        ASSERT_EQ(p->Init((dir.path() + "/db/").c_str(), "Cat"), 0);

        std::vector<int> ids;
        for (int i = 0; i < 3; ++i) {
            // The stream number 10 + i links a recording to its data: the producers pass the same
            // number to the data callback.
            ids.push_back(p->CreateRecord(10 + i, "105$1$0$3", 1, folder.c_str(),
                                          "Dev" + std::to_string(i), "Door", 0, 1));
            ASSERT_GE(ids.back(), 1);
            ASSERT_EQ(p->StartRecord(ids.back(), true), 0);
            // The component reports paths with backslashes; this turns them into a form the test
            // can open on its own platform.
            paths[i] = nox::NPlatform::NativePath(p->GetRecordFilePath(ids.back()).c_str());
        }
        // A failed status query counts as 0 bytes, so code waiting on it goes on waiting instead
        // of using an unset size.
        auto written = [p](int id) {
            RecordStatus status{};
            return p->GetRecordStatus(id, &status) == 0 ? status.nRecordSize : 0;
        };
        RecordDataCallbackFn pfnData = p->GetDataCallback();
        std::vector<std::thread> producers;
        for (int i = 0; i < 3; ++i) {
            // i is copied because the loop variable changes while the threads run. Each thread
            // writes only its own element of `fed`, so no lock is needed.
            producers.emplace_back([&, i] {
                // A fixed seed per thread makes every run feed the same sizes and bytes.
                std::mt19937 rng(77 + i);
                picrec_test::Backlog backlog([&] { return written(ids[i]); });
                while (fed[i].size() < (3u << 20)) {
                    // About half the pieces are 1 to 32 bytes, the others up to 1 MiB, so tiny and
                    // very large calls are mixed. Feeding ends at 3 MiB or more, and the last
                    // piece may overshoot by almost 1 MiB.
                    const size_t n = (rng() % 2) ? 1 + rng() % 32 : 1 + rng() % (1u << 20);
                    const std::string chunk = MakeBytes(n, rng());
                    if (!backlog.WaitForRoom(n)) return;
                    pfnData(10 + i, 0, 0, 0, reinterpret_cast<const unsigned char*>(chunk.data()),
                            static_cast<uint32_t>(n), p);
                    // Only bytes really handed over are added, so the later comparisons stay exact
                    // even if a producer gives up early.
                    fed[i] += chunk;
                }
            });
        }
        EXPECT_EQ(p->AppendAlarmRecord(ids[0], 3, "cam7", 1714979290), 0);
        EXPECT_EQ(p->AppendAlarmRecord(ids[0], 4, "cam8", 1714979291), 0);
        // The producers must be joined before the main thread reads `fed`, which they change
        // without a lock.
        for (std::thread& t : producers) t.join();
        // Moves the clock only after all data is fed, so every recording ends exactly 7 seconds
        // after its start.
        clock.SetWallMs(kStartMs + 7000);
        for (int i = 0; i < 3; ++i) {
            // Counted at the stop: wait until everything fed is in the file.
            ASSERT_TRUE(WaitUntil([&] { return written(ids[i]) == fed[i].size(); }));
            ASSERT_EQ(p->StopRecord(ids[i]), 0);
        }
        // The holder goes right after the stops: their rows must still land.
    }

    const std::string start = std::to_string(kStartMs / 1000);
    const std::string end = std::to_string(kStartMs / 1000 + 7);
    const std::string name0 = "Dev0_Door_main_20240506070809.kvr";
    const std::string len0 = std::to_string(fed[0].size());
    const std::vector<std::string> rows = ReadLocalRec(dir.path() + "/db/Cat.db");
    // Recording 0 has one row per alarm plus its own, the other two have one each: 3 + 1 + 1.
    ASSERT_EQ(rows.size(), 5u);
    // The alarm rows were requested before the stop, yet carry the recording's final end time and
    // length. Their start is the recording's too, not the time of the alarm.
    EXPECT_EQ(rows[0], name0 + "|" + start + "|" + end + "|" + len0 + "|1|3|cam7");
    EXPECT_EQ(rows[1], name0 + "|" + start + "|" + end + "|" + len0 + "|1|4|cam8");
    EXPECT_EQ(rows[2], name0 + "|" + start + "|" + end + "|" + len0 + "|0|0|");
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(rows[2 + i], "Dev" + std::to_string(i) + "_Door_main_20240506070809.kvr|" +
                                   start + "|" + end + "|" + std::to_string(fed[i].size()) +
                                   "|0|0|");
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of data.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadFile(paths[i]) == fed[i]) << paths[i];
}


// The clashes of a recording's name, all in one second and in two folders:
// a name a live session has is taken in every folder; a name only a
// finished recording in the other folder has is free, and then each
// recording keeps its own rows and file.
TEST(CRecordAccessCatalogueTest, RecordingsOfOneNameInTwoFoldersKeepTheirOwnRowsAndFiles) {
    picrec_test::ScopedTimeZone timeZone("UTC");
    picrec_test::NTestClock clock(kStartMs);
    picrec_test::ScopedTestClock scopedClock(&clock);
    picrec_test::TempDir dir;
    const std::string dbFile = dir.path() + "/db/Cat.db";
    const std::string folderA = dir.Join("a");
    const std::string folderB = dir.Join("b");
    const std::string name = "Dev_Door_main_20240506070809";
    CDBHandler db;
    CRecordAccessInstance holder;
    IRecordAccessComponent* p = holder.CreateRecordAccessComponent(&db);
    ASSERT_EQ(p->Init((dir.path() + "/db/").c_str(), "Cat"), 0);
    RecordDataCallbackFn pfnData = p->GetDataCallback();
    auto record = [&](uint32_t nStream, const std::string& folder, const std::string& data,
                      int64_t nStopMs, bool bAlarm) {
        // Sets the clock back to the same second for every recording, so the names clash even
        // after an earlier stop moved it on.
        clock.SetWallMs(kStartMs);
        const int id =
            p->CreateRecord(nStream, "105$1$0$3", 1, folder.c_str(), "Dev", "Door", 0, 1);
        EXPECT_GE(id, 1);
        EXPECT_EQ(p->StartRecord(id, true), 0);
        pfnData(nStream, 0, 0, 0, reinterpret_cast<const unsigned char*>(data.data()),
                static_cast<uint32_t>(data.size()), p);
        if (bAlarm) {
            EXPECT_EQ(p->AppendAlarmRecord(id, 3, "cam7", 1714979290), 0);
        }
        // The stop time travels with the id, so `stop` can set the clock before ending that
        // recording and give it an end time of its own.
        return std::make_pair(id, nStopMs);
    };
    auto stop = [&](std::pair<int, int64_t> rec) {
        clock.SetWallMs(rec.second);
        EXPECT_EQ(p->StopRecord(rec.first), 0);
    };
    // The rows once they are `want` (the queue thread catalogues the stops),
    // or as they are after 10 s.
    auto rows = [&](const std::vector<std::string>& want) {
        std::vector<std::string> out;
        // The result of the wait is ignored on purpose: `out` keeps the last rows read, so a
        // timeout shows up in the caller's comparison with the actual rows.
        WaitUntil([&] {
            picrec_test::TestDb reader(dbFile, SQLITE_OPEN_READONLY);
            sqlite3_busy_timeout(reader.get(), 5000);  // the queue thread may be writing
            out = reader.Rows("SELECT szFilePath, szFileName, nEndTime, nLenth, bIsAlarm "
                              "FROM LocalRec ORDER BY nID");
            return out == want;
        });
        return out;
    };

    // 1. A live session in folder a has the name: folder b's gets "_1".
    const auto a = record(1, folderA, "aaaa", kStartMs + 5000, true);
    const auto b1 = record(2, folderB, "bbbbbbbb", kStartMs + 6000, false);
    EXPECT_EQ(p->GetRecordFilePath(b1.first), folderB + "\\" + name + "_1.kvr");
    // Stopping a before b1 fixes the order of their rows.
    stop(a);
    stop(b1);
    // 2. The name is only a finished recording's in folder a: free in b.
    const auto b2 = record(3, folderB, "cc", kStartMs + 9000, true);
    EXPECT_EQ(p->GetRecordFilePath(b2.first), folderB + "\\" + name + ".kvr");
    stop(b2);

    // An alarmed recording has its alarm row first, then its plain row. The lengths are those of
    // the data fed: 4 for "aaaa", 8 for b1 and 2 for "cc".
    const std::vector<std::string> expected = {
        folderA + "|" + name + ".kvr|" + std::to_string(kStartMs / 1000 + 5) + "|4|1",
        folderA + "|" + name + ".kvr|" + std::to_string(kStartMs / 1000 + 5) + "|4|0",
        folderB + "|" + name + "_1.kvr|" + std::to_string(kStartMs / 1000 + 6) + "|8|0",
        folderB + "|" + name + ".kvr|" + std::to_string(kStartMs / 1000 + 9) + "|2|1",
        folderB + "|" + name + ".kvr|" + std::to_string(kStartMs / 1000 + 9) + "|2|0",
    };
    EXPECT_EQ(rows(expected), expected) << "the stop in b left a's end time and length alone";

    // 3. Deleting b's recording takes b's rows and file, not a's.
    std::map<int, LocalRecordInfo> found;
    RecordQueryParam param;
    param.nStartTime = 0;
    // The rows' times are in seconds, so this millisecond value is larger than all of them and the
    // range leaves none out.
    param.nEndTime = kStartMs;
    param.vecChnlID = {"105$1$0$3"};
    ASSERT_EQ(p->QueryRecordInfo(&param, &found), 0);
    int nIdOfB2 = 0;
    for (const auto& kv : found) {
        // The folder has to be compared as well, since folder a holds a recording of the same
        // name. If several rows match, the last one in map order is kept.
        if (std::string(kv.second.szFilePath) == folderB &&
            std::string(kv.second.szFileName) == name + ".kvr") {
            nIdOfB2 = kv.second.nID;
        }
    }
    ASSERT_GT(nIdOfB2, 0);
    EXPECT_EQ(p->DeleteRecordInfoByID(nIdOfB2), 0);
    // One id was deleted, but both rows of that recording must go, the alarm row and the plain
    // one. Only the first three expected rows remain.
    const std::vector<std::string> left(expected.begin(), expected.begin() + 3);
    EXPECT_EQ(rows(left), left);
    EXPECT_EQ(ReadFile(folderA + "/" + name + ".kvr"), "aaaa");
    EXPECT_EQ(ReadFile(folderB + "/" + name + "_1.kvr"), "bbbbbbbb");
    EXPECT_FALSE(picrec_test::FileExists(folderB + "/" + name + ".kvr"));
}

}  // namespace
}  // namespace ZNT
