#include <gtest/gtest.h>

#include <atomic>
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
const int kRounds = 40;

// One worker's share: its own channels, device and files, so that every
// result it sees is predictable while the others run on the same handler.
struct Worker {
    IDBHandler* h;
    int t;
    std::string folder;  // library form
    std::string nativeDir;
    std::atomic<int>* failures;
    std::vector<std::string> log;  // what failed, for the report

    void Check(bool ok, const std::string& what) {
        if (!ok) {
            failures->fetch_add(1);
            log.push_back(what);
        }
    }

    std::string Name(int i, const char* ext) const {
        return "t" + std::to_string(t) + "_" + std::to_string(i) + ext;
    }

    void Run() {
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
            WriteFile(nativeDir + "/" + Name(i, ".kvr"), "stream");
            Check(h->AddRecordInfo(&rec) == 0, "AddRecordInfo");
            Check(h->SetRecordEndTime(rec.szFileName, i + 1) == 0, "SetRecordEndTime");
            Check(h->SetRecordLength(rec.szFileName, 10 * i) == 0, "SetRecordLength");

            PicQueryParam pq;
            pq.nStartTime = 0;
            pq.nEndTime = kRounds;
            pq.vecChnlID = {picChnl};
            std::map<int, PicCaptureInfo> pics;
            Check(h->QueryPicInfo(&pq, &pics) == 0, "QueryPicInfo");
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
            Check(static_cast<int>(recs.size()) == i + 1 - deletedRecords,
                  "recordings seen " + std::to_string(recs.size()));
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
            Check(h->QueryAlarmRecordInfo(7, 0, dev.c_str(), &alarms) == 0 && alarms.size() == 1,
                  "QueryAlarmRecordInfo");
        }
        std::list<std::string> listed;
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
    const int kept = kRounds - kRounds / 4;
    EXPECT_EQ(kThreads * kept, db.Count("LocalRec"));
    EXPECT_EQ(db.Count("LocalRec"),
              std::stoll(db.Column("SELECT COUNT(DISTINCT nID) FROM LocalRec")[0]));
    for (int t = 0; t < kThreads; ++t) {
        const std::string dev = "'" + std::to_string(100 + t) + "'";
        EXPECT_EQ(kept, db.Count("LocalRec", "szDevID = " + dev +
                                                 " AND nEndTime = nStartTime + 1 "
                                                 "AND nLenth = 10 * nStartTime"));
    }
    CPicRecHandlerInstance::UninitDBHandler();
}

}  // namespace
