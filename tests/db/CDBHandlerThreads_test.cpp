/*
 * Drives one shared catalogue handler from several threads at once and checks both the return
 * values and the rows left in the database file. The first test gives each thread a Worker with
 * its own channels, device and file names, so exact row counts can be foretold in spite of the
 * others. The second repeats Init while threads insert, and the third holds a write lock from
 * outside while one thread inserts and another queries. Worker threads report through atomics and
 * logs that the main thread reads after joining them. The final counts come from a separate
 * connection to the same file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CPicRecHandlerInstance.h"
#include "db/DbTestUtil.h"
#include "support/TempDir.h"

using picrec_test::FileExists;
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

const int kThreads = 6;
// The first test foretells its final row counts from these two constants, so they can be changed
// without touching the expectations.
const int kRounds = 40;

// One worker's share: its own channels, device and files, so that every
// result it sees is predictable while the others run on the same handler.
struct Worker {
    IDBHandler* h;
    int t;
    std::string folder;  // library form
    std::string nativeDir;
    // Shared by all workers, hence atomic; the log beside it is written by its own worker alone
    // and read after the join.
    std::atomic<int>* failures;
    std::vector<std::string> log;  // what failed, for the report

    // Records a failure and lets the round go on, so one bad result does not hide later ones. The
    // main thread turns the log into test failures.
    void Check(bool ok, const std::string& what) {
        if (!ok) {
            failures->fetch_add(1);
            log.push_back(what);
        }
    }

    // The thread number keeps names apart across workers: thread 2 in round 5 gets t2_5 plus the
    // extension. The SetRecord calls address rows by this name alone.
    std::string Name(int i, const char* ext) const {
        return "t" + std::to_string(t) + "_" + std::to_string(i) + ext;
    }

    // Each round adds one picture and one recording, queries both back and compares the counts
    // with what this worker alone has stored. Some rounds also update a picture or delete a
    // recording.
    void Run() {
        // Has to be a number in text form, because the closing DeletePicInfoByDev takes the same
        // device as the integer 100 + t.
        const std::string dev = std::to_string(100 + t);
        const std::string picChnl = "p" + std::to_string(t);
        const std::string recChnl = "r" + std::to_string(t);
        int deletedRecords = 0;
        for (int i = 0; i < kRounds; ++i) {
            PicCaptureInfo pic(1);
            SetField(pic.szChnlID, picChnl);
            SetField(pic.szDevID, dev);
            SetField(pic.szFilePath, folder);
            SetField(pic.szFileName, Name(i, ".jpg"));
            // The round number doubles as the finish time. It lies inside the queried range 0 to
            // kRounds and lets the update step find this round's picture.
            pic.nFinishTime = i;
            Check(h->AddPicInfo(&pic) == 0, "AddPicInfo " + std::to_string(i));

            LocalRecordInfo rec;
            SetField(rec.szChnlID, recChnl);
            SetField(rec.szDevID, dev);
            SetField(rec.szFilePath, folder);
            SetField(rec.szFileName, Name(i, ".kvr"));
            rec.nStartTime = i;
            rec.bIsAlarm = (i % 2) == 0;
            SetField(rec.szAlarmDevId, dev);
            rec.AlarmOccurTime = 7;
            // The recording needs a real file, since the delete further down expects success and
            // then checks that the file is gone.
            WriteFile(nativeDir + "/" + Name(i, ".kvr"), "stream");
            Check(h->AddRecordInfo(&rec) == 0, "AddRecordInfo");
            // End time and length are derived from the start time i, so the SQL check at the end
            // of the test can recognise a lost or misplaced update in any row.
            Check(h->SetRecordEndTime(rec.szFileName, i + 1) == 0, "SetRecordEndTime");
            Check(h->SetRecordLength(rec.szFileName, 10 * i) == 0, "SetRecordLength");

            PicQueryParam pq;
            pq.nStartTime = 0;
            pq.nEndTime = kRounds;
            pq.vecChnlID = {picChnl};
            std::map<int, PicCaptureInfo> pics;
            Check(h->QueryPicInfo(&pq, &pics) == 0, "QueryPicInfo");
            // No picture is deleted before the loop ends, so round i sees i + 1 of them. More
            // would mean rows of another channel leaked in, fewer that an insert was lost.
            Check(static_cast<int>(pics.size()) == i + 1,
                  "pictures seen " + std::to_string(pics.size()));

            if (i % 5 == 0) {
                for (auto& kv : pics) {
                    if (kv.second.nFinishTime != i) continue;
                    SetField(kv.second.szRemark, "updated");
                    Check(h->UpdatePicInfo(&kv.second) == 0, "UpdatePicInfo");
                    PicCaptureInfo back(1);
                    Check(h->QueryPicInfoByID(kv.second.nID, &back) == 0, "QueryPicInfoByID");
                    Check(std::string(back.szRemark) == "updated" &&
                              std::string(back.szFileName) == Name(i, ".jpg"),
                          "read back " + std::string(back.szFileName));
                }
            }

            RecordQueryParam rq;
            rq.nStartTime = 0;
            rq.nEndTime = kRounds + 1;
            rq.vecChnlID = {recChnl};
            std::map<int, LocalRecordInfo> recs;
            Check(h->QueryRecordInfo(&rq, &recs) == 0, "QueryRecordInfo");
            // Recordings deleted in earlier rounds are missing here: round 4 has added five and
            // lost the one of round 3, which leaves four.
            Check(static_cast<int>(recs.size()) == i + 1 - deletedRecords,
                  "recordings seen " + std::to_string(recs.size()));
            // Runs in rounds 3, 7, up to 39, after the count check, so a deletion first shows in
            // the next round's count. These rounds are odd, so no alarm recording is deleted.
            if (i % 4 == 3) {
                for (const auto& kv : recs) {
                    if (std::string(kv.second.szFileName) != Name(i, ".kvr")) continue;
                    LocalRecordInfo byId;
                    Check(h->QueryRecordInfoByID(kv.second.nID, &byId) == 0 &&
                              byId.nEndTime == i + 1 && byId.nLenth == 10 * i,
                          "QueryRecordInfoByID");
                    Check(h->DeleteRecordInfoByID(kv.second.nID) == 0, "DeleteRecordInfoByID");
                    Check(!FileExists(nativeDir + "/" + Name(i, ".kvr")), "file removed");
                    ++deletedRecords;
                }
            }
            std::list<LocalRecordInfo> alarms;
            // Matching rows pile up, since rounds 0, 2 and 4 all store alarm time 7 for this
            // device, yet the query is expected to give exactly one.
            Check(h->QueryAlarmRecordInfo(7, 0, dev.c_str(), &alarms) == 0 && alarms.size() == 1,
                  "QueryAlarmRecordInfo");
        }
        std::list<std::string> listed;
        // With false the call succeeds although no picture file was ever written; it clears this
        // worker's rows, so PicCapture ends up empty.
        Check(h->DeletePicInfoByDev(100 + t, false, &listed) == 0, "DeletePicInfoByDev");
    }
};

TEST(HandlerThreads, OneHandlerServesSeveralThreadsWithoutALostRowOrAFailedResult) {
    TempDir tmp;
    std::string folder = tmp.path();
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    ASSERT_EQ(0, h->Init((folder + "\\").c_str(), "cat", nullptr));

    std::atomic<int> failures{0};
    std::vector<Worker> workers;
    // All workers are in place before the first thread starts, because a growing vector would move
    // them away from the references the threads hold.
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(Worker{h, t, folder, tmp.path(), &failures, {}});
    std::vector<std::thread> threads;
    for (Worker& w : workers) threads.emplace_back([&w] { w.Run(); });
    for (std::thread& th : threads) th.join();

    EXPECT_EQ(0, failures.load());
    for (const Worker& w : workers) {
        for (const std::string& what : w.log) ADD_FAILURE() << "thread " << w.t << ": " << what;
    }

    TestDb db(tmp.Join("cat.db"));
    EXPECT_EQ(0, db.Count("PicCapture"));
    // One round in four deletes its recording: 40 - 10 = 30 stay per thread, 180 for six threads.
    const int kept = kRounds - kRounds / 4;
    EXPECT_EQ(kThreads * kept, db.Count("LocalRec"));
    // Equal counts mean that no two threads were given the same nID.
    EXPECT_EQ(db.Count("LocalRec"),
              std::stoll(db.Column("SELECT COUNT(DISTINCT nID) FROM LocalRec")[0]));
    for (int t = 0; t < kThreads; ++t) {
        const std::string dev = "'" + std::to_string(100 + t) + "'";
        // Both updates must have reached each row that is left: the row starting at 4 has to end
        // at 5 with length 40.
        EXPECT_EQ(kept, db.Count("LocalRec", "szDevID = " + dev +
                                                 " AND nEndTime = nStartTime + 1 "
                                                 "AND nLenth = 10 * nStartTime"));
    }
    CPicRecHandlerInstance::UninitDBHandler();
}

}  // namespace

namespace {

// An Init repeated after a failed set-up, as a second component's Init does
// while the first one's threads already insert: it must leave the connection
// and the tables they use alone (the sanitizer build sees any race).
TEST(HandlerThreads, ARepeatedInitRunsWhileOtherThreadsUseTheCatalogue) {
    TempDir tmp;
    const std::string folder = tmp.path() + "/";
    const std::string path = tmp.Join("cat.db");
    {
        // An index named like the table: LocalRec can be neither read nor made.
        TestDb db(path);
        db.Exec("CREATE TABLE other(a)");
        db.Exec("CREATE INDEX LocalRec ON other(a)");
    }
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    // Init reports failure because of the record table, but the picture table is usable from here
    // on, which the threads below rely on.
    ASSERT_EQ(-1, h->Init(folder.c_str(), "cat", nullptr));

    std::atomic<bool> stop{false};
    std::atomic<bool> hold{false};
    std::atomic<int> failures{0};
    std::atomic<int> inserted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            PicQueryParam param;
            param.nStartTime = 0;
            param.nEndTime = 1 << 30;
            param.vecChnlID = {"c" + std::to_string(t)};
            int n = 0;
            // Each thread does at least 20 rounds, even if stop is set before it gets going.
            while (!stop.load() || n < 20) {
                while (hold.load()) std::this_thread::yield();
                PicCaptureInfo pic(1);
                SetField(pic.szChnlID, "c" + std::to_string(t));
                pic.nFinishTime = n;
                if (h->AddPicInfo(&pic) != 0) failures.fetch_add(1);
                std::map<int, PicCaptureInfo> rows;
                // Each thread queries its own channel, so after its insert number n it must see n
                // + 1 rows, whichever connection served the call.
                if (h->QueryPicInfo(&param, &rows) != 0 || static_cast<int>(rows.size()) != n + 1)
                    failures.fetch_add(1);
                ++n;
            }
            inserted.fetch_add(n);
        });
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(-1, h->Init(folder.c_str(), "cat", nullptr));
    {
        // Four threads writing back to back would starve this connection's
        // busy waits (SQLite's lock is not fair), so they pause for the drop.
        hold.store(true);
        TestDb db(path);
        // Setting hold does not wait for the threads: an insert already under way may still have
        // the lock, and the timeout lets the drop wait for it.
        sqlite3_busy_timeout(db.get(), 10000);
        db.Exec("DROP INDEX LocalRec");
        hold.store(false);
    }
    // The threads are writing again by now, so the Init that succeeds also runs against live
    // inserts.
    EXPECT_EQ(0, h->Init(folder.c_str(), "cat", nullptr));
    stop.store(true);
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(0, failures.load());
    LocalRecordInfo rec;
    EXPECT_EQ(0, h->AddRecordInfo(&rec)) << "the record table is there now";
    CPicRecHandlerInstance::UninitDBHandler();
    // Rows written before, during and after the repeated Inits must all be in the one file.
    EXPECT_EQ(inserted.load(), TestDb(path).Count("PicCapture"));
}

// Another process holds the write lock; an insert on a host thread waits
// for it (up to the busy timeout). A query on another thread meanwhile does
// not wait behind that insert: readers may go on while a write lock is held.
TEST(HandlerThreads, AQueryDoesNotWaitBehindAnInsertThatWaitsForALock) {
    TempDir tmp;
    IDBHandler* h = CPicRecHandlerInstance::InitDBHandler();
    ASSERT_EQ(0, h->Init((tmp.path() + "/").c_str(), "cat", nullptr));
    PicCaptureInfo pic(1);
    SetField(pic.szChnlID, "c");
    ASSERT_EQ(0, h->AddPicInfo(&pic));

    TestDb other(tmp.Join("cat.db"));
    // The waiting insert's tries hold a read lock for a moment each: the
    // commit below waits them out.
    sqlite3_busy_timeout(other.get(), 5000);
    // Takes SQLite's write lock at once without changing anything, in the place of the other
    // process.
    other.Exec("BEGIN IMMEDIATE");
    std::atomic<bool> insertDone{false};
    // A plain int is enough, since it is read after the join. The start value shows up if the
    // insert never returned a result.
    int insertResult = -9;
    std::thread writer([&] {
        PicCaptureInfo second(1);
        SetField(second.szChnlID, "c");
        insertResult = h->AddPicInfo(&second);
        insertDone.store(true);
    });
    // Long enough for the insert to be waiting for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    PicQueryParam param;
    param.nStartTime = 0;
    param.nEndTime = 10;
    param.vecChnlID = {"c"};
    std::map<int, PicCaptureInfo> rows;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, h->QueryPicInfo(&param, &rows));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(1u, rows.size());
    PicCaptureInfo byId(1);
    EXPECT_EQ(0, h->QueryPicInfoByID(1, &byId));
    // Has to be checked before the COMMIT below, which frees the insert; otherwise the quick query
    // would prove nothing.
    EXPECT_FALSE(insertDone.load()) << "the insert still waits for the lock";
    EXPECT_LT(waited, std::chrono::seconds(1));

    other.Exec("COMMIT");
    writer.join();
    EXPECT_EQ(0, insertResult) << "the insert went through once the lock was free";
    rows.clear();
    EXPECT_EQ(0, h->QueryPicInfo(&param, &rows));
    EXPECT_EQ(2u, rows.size());
    CPicRecHandlerInstance::UninitDBHandler();
}

}  // namespace
