// A power cut at each sync point of a host's recordings, alarms, pictures and
// stops: the folder is rebuilt as the cut leaves it (the bytes and names
// synced by then), a fresh Init runs in a later boot, and every row is
// checked against the bytes on disk and against what the library had
// reported done before the cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "db/CRecordJournal.h"
#include "file/CFileSave.h"
#include "record/CRecordAccess.h"
#include "support/FaultPlatform.h"
#include "support/NTestClock.h"
#include "support/PowerCutDisk.h"
#include "support/PowerCutPlatform.h"
#include "support/PowerCutVfs.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace {

using picrec_test::PowerCutDisk;
using picrec_test::TempDir;
using picrec_test::TestDb;

const int64_t kStartMs = 1714979289000LL;

// Stream bytes without zeros, so that a tail of zeros is never footage.
std::string Footage(size_t n, uint32_t nSeed) {
    std::string s = picrec_test::MakeBytes(n, nSeed);
    std::replace(s.begin(), s.end(), '\0', '\x01');
    return s;
}

// What the library had told the host was done, and what each file is meant
// to hold.
struct Ledger {
    std::map<std::string, std::string> mapStream;     // recording file -> bytes fed
    std::map<std::string, size_t> mapDoneRecording;   // file -> its rows, once catalogued
    std::map<std::string, std::string> mapPicture;    // picture file -> its bytes
    std::set<std::string> setDonePicture;
};

struct Cut {
    PowerCutDisk::Image image;
    Ledger done;
};

std::string NativeFile(const std::string& strFolder, const std::string& strName) {
    char szPath[1024] = {};
    ZNT::CFileSave::BuildFilePath(strFolder.c_str(), strName.c_str(), "", szPath, sizeof(szPath));
    return nox::NPlatform::NativePath(szPath);
}

// What is wrong with the catalogue and the files after the cut; "" when
// nothing is. `done` is what was reported done before the cut, `all` what
// every file was meant to hold.
std::string Problems(const std::string& strRoot, const std::string& strRecFolder,
                     const Ledger& done, const Ledger& all) {
    std::string out;
    ZNT::CDBHandler handler;
    if (handler.Init((strRoot + "/").c_str(), "cat", nullptr) != 0) return "Init failed";
    TestDb db(strRoot + "/cat.db");
    if (db.Column("PRAGMA integrity_check") != std::vector<std::string>{"ok"})
        out += "catalogue damaged; ";
    if (db.Count("LocalRecPending") != 0) out += "a note left after Init; ";

    std::map<std::string, size_t> mapRows;
    for (const std::string& row :
         db.Rows("SELECT szFilePath || '|' || szFileName, nLenth FROM LocalRec")) {
        const size_t nBar = row.rfind('|');
        const std::string strKey = row.substr(0, nBar);
        const size_t nLen = std::stoull(row.substr(nBar + 1));
        const std::string strName = strKey.substr(strKey.find('|') + 1);
        const std::string strFile = NativeFile(strKey.substr(0, strKey.find('|')), strName);
        ++mapRows[strName];
        if (!picrec_test::FileExists(strFile)) {
            out += "row over missing " + strName + "; ";
            continue;
        }
        const std::string content = picrec_test::ReadFile(strFile);
        const std::string& fed = all.mapStream.at(strName);
        if (nLen > content.size() || content.compare(0, nLen, fed, 0, nLen) != 0)
            out += "row over wrong bytes of " + strName + " (" + std::to_string(nLen) + "); ";
        auto it = done.mapDoneRecording.find(strName);
        if (it != done.mapDoneRecording.end() && nLen != fed.size())
            out += "catalogued recording " + strName + " cut short; ";
    }
    for (const auto& rec : done.mapDoneRecording) {
        if (mapRows[rec.first] != rec.second) out += "rows of " + rec.first + " lost; ";
    }
    std::vector<nox::NFolderEntry> files;
    nox::NPlatform::Current().ListFolder(strRecFolder.c_str(), &files);
    for (const nox::NFolderEntry& file : files) {
        if (mapRows[file.strName] == 0) out += "recording " + file.strName + " without a row; ";
    }

    std::set<std::string> setPictureRows;
    for (const std::string& row :
         db.Rows("SELECT szFilePath || '|' || szFileName, nLenth FROM PicCapture")) {
        const size_t nBar = row.rfind('|');
        const std::string strKey = row.substr(0, nBar);
        const std::string strName = strKey.substr(strKey.find('|') + 1);
        const std::string strFile = NativeFile(strKey.substr(0, strKey.find('|')), strName);
        setPictureRows.insert(strName);
        if (!picrec_test::FileExists(strFile) ||
            picrec_test::ReadFile(strFile) != all.mapPicture.at(strName) ||
            std::stoull(row.substr(nBar + 1)) != all.mapPicture.at(strName).size())
            out += "picture row over missing or wrong bytes " + strName + "; ";
    }
    for (const std::string& strName : done.setDonePicture) {
        if (setPictureRows.count(strName) == 0) out += "picture row " + strName + " lost; ";
    }
    return out;
}

class CRecordAccessPowerCutTest : public ::testing::TestWithParam<PowerCutDisk::Model> {};

TEST_P(CRecordAccessPowerCutTest, AtEverySyncPointNothingDoneIsLostAndEveryRowIsOverItsBytes) {
    TempDir dir;
    const std::string strRec = dir.Join("rec");
    const std::string strPic = dir.Join("pic");
    PowerCutDisk disk(dir.path());
    picrec_test::PowerCutPlatform platform(&disk);
    picrec_test::ScopedPlatform scopedPlatform(&platform);
    picrec_test::PowerCutVfs vfs(&disk);
    ASSERT_TRUE(vfs.Registered());

    std::mutex mutexLedger;
    Ledger ledger;  // guarded by mutexLedger
    std::vector<Cut> cuts;
    disk.OnSync([&](int) {
        std::lock_guard<std::mutex> lock(mutexLedger);
        cuts.push_back(Cut{disk.Durable(GetParam()), ledger});
    });
    {
        picrec_test::NTestClock clock(kStartMs);
        picrec_test::ScopedTestClock scopedClock(&clock);
        ZNT::CDBHandler handler;
        ASSERT_EQ(handler.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
        ZNT::CRecordAccess access;
        access.SetDBHandler(&handler);
        void* pUser = static_cast<ZNT::IRecordAccessComponent*>(&access);
        auto start = [&](uint32_t nStream, const char* szDev, const std::string& bytes) {
            const int id = access.CreateRecord(nStream, "105$1$0$3", 1, strRec.c_str(), szDev,
                                               "Door", 0, 1);
            EXPECT_GE(id, 1);
            const std::string path = access.GetRecordFilePath(static_cast<uint32_t>(id));
            const std::string name = path.substr(path.find_last_of("\\/") + 1);
            {
                std::lock_guard<std::mutex> lock(mutexLedger);
                ledger.mapStream[name] = bytes;
            }
            EXPECT_EQ(access.StartRecord(static_cast<uint32_t>(id), true), 0);
            return std::make_pair(static_cast<uint32_t>(id), name);
        };
        // Feeds `bytes`, then waits for the file to have taken `nTotal`.
        auto feed = [&](uint32_t nStream, uint32_t nSession, const std::string& bytes,
                        size_t nTotal) {
            for (size_t at = 0; at < bytes.size(); at += 4096) {
                const size_t n = std::min<size_t>(4096, bytes.size() - at);
                access.GetDataCallback()(nStream, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                         static_cast<uint32_t>(n), pUser);
            }
            ASSERT_TRUE(picrec_test::WaitUntil([&] {
                ZNT::RecordStatus status{};
                return access.GetRecordStatus(nSession, &status) == 0 &&
                       status.nRecordSize == nTotal;
            }));
        };

        // A recording with an alarm, stopped.
        const std::string first = Footage(20000, 1);
        const auto rec1 = start(1, "Gate", first);
        feed(1, rec1.first, first.substr(0, 12000), 12000);
        ASSERT_EQ(access.AppendAlarmRecord(rec1.first, 7, "105", 1714979290), 0);
        feed(1, rec1.first, first.substr(12000), first.size());
        ASSERT_EQ(access.StopRecord(rec1.first), 0);
        ASSERT_TRUE(access.WaitIdle());
        {
            std::lock_guard<std::mutex> lock(mutexLedger);
            ledger.mapDoneRecording[rec1.second] = 2;
        }

        // Two pictures, each file first, then its row.
        ZNT::CFileSave save;
        for (int i = 0; i < 2; ++i) {
            const std::string name = "Gate_Door_main_2024050607081" + std::to_string(i);
            const std::string bytes = Footage(3000 + 100 * i, 10 + i);
            {
                std::lock_guard<std::mutex> lock(mutexLedger);
                ledger.mapPicture[name + ".jpg"] = bytes;
            }
            ASSERT_EQ(save.SavePicture(1, bytes.data(), static_cast<int>(bytes.size()),
                                       strPic.c_str(), name.c_str(), 0),
                      0);
            ZNT::PicCaptureInfo info(1);
            snprintf(info.szFilePath, sizeof(info.szFilePath), "%s", strPic.c_str());
            snprintf(info.szFileName, sizeof(info.szFileName), "%s.jpg", name.c_str());
            info.nLenth = static_cast<int>(bytes.size());
            ASSERT_EQ(handler.AddPicInfo(&info), 0);
            std::lock_guard<std::mutex> lock(mutexLedger);
            ledger.setDonePicture.insert(name + ".jpg");
        }

        // A recording still running when the component goes, which stops it.
        const std::string second = Footage(9000, 2);
        const auto rec2 = start(2, "Yard", second);
        feed(2, rec2.first, second, second.size());
        ASSERT_EQ(access.Uninit(), 0);
        std::lock_guard<std::mutex> lock(mutexLedger);
        ledger.mapDoneRecording[rec2.second] = 1;
    }
    disk.OnSync(nullptr);
    ASSERT_GT(cuts.size(), 10u);

    // The machine restarts after each cut.
    platform.SetBootId("boot-2");
    int nFailed = 0;
    for (size_t i = 0; i < cuts.size() && nFailed < 5; ++i) {
        disk.Restore(cuts[i].image);
        const std::string problems = Problems(dir.path(), strRec, cuts[i].done, ledger);
        if (!problems.empty()) {
            ++nFailed;
            ADD_FAILURE() << "cut after sync " << i + 1 << " of " << cuts.size() << ": "
                          << problems;
        }
    }
}

// The most the durable records in `image` claim of file `strName`: the
// durable length the library had recorded when the power went.
int64_t ClaimedDurable(const PowerCutDisk::Image& image, const std::string& strName) {
    int64_t nClaimed = -1;
    for (const auto& file : image.files) {
        if (file.first.find(".rec-") == std::string::npos) continue;
        const std::string& bytes = file.second;
        ZNT::CRecordJournal::Entry entry;
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = ZNT::CRecordJournal::Decode(bytes.data() + at, bytes.size() - at,
                                                          &entry);
            if (n == 0) break;
            at += n;
            for (const auto& length : entry.lengths)
                if (length.strName == strName) nClaimed = std::max(nClaimed, length.nLength);
        }
    }
    return nClaimed;
}

// A recording that runs across several syncs, with ticks between them that
// record its durable length: cut at each sync point, the next Init in a
// later boot catalogues at least the length recorded by then and no byte
// the disk did not keep. Where a length is recorded the file also gets a
// tail of stale bytes, as blocks the disk had allocated but never written
// may read: they are not zeros, and only the recorded length keeps them out
// of the row.
TEST_P(CRecordAccessPowerCutTest, ARecordingCutAtEachOfItsSyncsKeepsItsRecordedDurableLength) {
    TempDir dir;
    const std::string strRec = dir.Join("rec");
    PowerCutDisk disk(dir.path());
    picrec_test::PowerCutPlatform platform(&disk);
    picrec_test::ScopedPlatform scopedPlatform(&platform);
    picrec_test::PowerCutVfs vfs(&disk);
    ASSERT_TRUE(vfs.Registered());

    const size_t kRounds = 5;
    const std::string bytes = Footage(kRounds * 7000, 3);
    std::string name;
    std::string strKey;
    std::mutex mutexLedger;
    Ledger ledger;  // guarded by mutexLedger
    std::vector<Cut> cuts;
    disk.OnSync([&](int) {
        std::lock_guard<std::mutex> lock(mutexLedger);
        cuts.push_back(Cut{disk.Durable(GetParam()), ledger});
    });
    {
        picrec_test::NTestClock clock(kStartMs);
        picrec_test::ScopedTestClock scopedClock(&clock);
        ZNT::CDBHandler handler;
        ASSERT_EQ(handler.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
        ZNT::CRecordAccess access;
        access.SetDBHandler(&handler);
        void* pUser = static_cast<ZNT::IRecordAccessComponent*>(&access);
        const int id =
            access.CreateRecord(3, "105$1$0$3", 1, strRec.c_str(), "Hall", "Door", 0, 1);
        ASSERT_GE(id, 1);
        const std::string path = access.GetRecordFilePath(static_cast<uint32_t>(id));
        name = path.substr(path.find_last_of("\\/") + 1);
        strKey = disk.Key(NativeFile(strRec, name));
        {
            std::lock_guard<std::mutex> lock(mutexLedger);
            ledger.mapStream[name] = bytes;
        }
        ASSERT_EQ(access.StartRecord(static_cast<uint32_t>(id), true), 0);
        for (size_t round = 0; round < kRounds; ++round) {
            const size_t nEnd = (round + 1) * 7000;
            for (size_t at = round * 7000; at < nEnd; at += 1000) {
                access.GetDataCallback()(3, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                         1000, pUser);
            }
            // The writer syncs what it wrote before it waits for more; a
            // tick after that records the length (the session counts the
            // sync once it returned, so a tick may come just before).
            ASSERT_TRUE(picrec_test::WaitUntil([&] {
                const PowerCutDisk::Image image = disk.Durable(PowerCutDisk::Model::kUnsyncedLost);
                auto it = image.files.find(strKey);
                return it != image.files.end() && it->second.size() == nEnd;
            }));
            ASSERT_TRUE(picrec_test::WaitUntil([&] {
                clock.Advance(1000);
                return ClaimedDurable(disk.Durable(PowerCutDisk::Model::kUnsyncedLost), name) ==
                       static_cast<int64_t>(nEnd);
            }));
        }
        ASSERT_EQ(access.StopRecord(static_cast<uint32_t>(id)), 0);
        ASSERT_TRUE(access.WaitIdle());
        std::lock_guard<std::mutex> lock(mutexLedger);
        ledger.mapDoneRecording[name] = 1;
    }
    disk.OnSync(nullptr);

    platform.SetBootId("boot-2");
    std::set<int64_t> claims;
    int nFailed = 0;
    for (size_t i = 0; i < cuts.size() && nFailed < 5; ++i) {
        const int64_t nClaimed = ClaimedDurable(cuts[i].image, name);
        if (nClaimed > 0) claims.insert(nClaimed);
        PowerCutDisk::Image image = cuts[i].image;
        auto file = image.files.find(strKey);
        if (nClaimed >= 0 && file != image.files.end()) file->second += Footage(3000, 99);
        disk.Restore(image);
        std::string problems = Problems(dir.path(), strRec, cuts[i].done, ledger);
        TestDb db(dir.path() + "/cat.db");
        const std::vector<std::string> rows =
            db.Column("SELECT nLenth FROM LocalRec WHERE szFileName = '" + name + "'");
        if (nClaimed >= 0 && (rows.size() != 1 || std::stoll(rows[0]) < nClaimed))
            problems += "row below the recorded durable length " + std::to_string(nClaimed) + "; ";
        if (!problems.empty()) {
            ++nFailed;
            ADD_FAILURE() << "cut after sync " << i + 1 << " of " << cuts.size() << ": "
                          << problems;
        }
    }
    // The lengths grew with the recording: each round's was recorded.
    for (size_t round = 1; round <= kRounds; ++round)
        EXPECT_EQ(claims.count(static_cast<int64_t>(round * 7000)), 1u) << "round " << round;
}

INSTANTIATE_TEST_SUITE_P(Models, CRecordAccessPowerCutTest,
                         ::testing::Values(PowerCutDisk::Model::kUnsyncedLost,
                                           PowerCutDisk::Model::kZeroTail),
                         [](const ::testing::TestParamInfo<PowerCutDisk::Model>& info) {
                             return info.param == PowerCutDisk::Model::kUnsyncedLost
                                        ? std::string("UnsyncedBytesLost")
                                        : std::string("UnsyncedTailReadsAsZeros");
                         });

}  // namespace
