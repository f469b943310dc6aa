/*
 * Tests the read-only queries on a catalogue: recordings in a time window, alarms with their
 * recordings, statistics per day and volume, and the scan through a listener. The fixture writes
 * rows through the library's handler and reads them back through a query created on that handler.
 * A recording is stored as one row plus one per alarm, and much of the testing is about the query
 * folding those rows back into one recording. The statistics test also opens the same database
 * file directly, to vary how many rows are read at a time.
 */
#include "db/CCatalogueQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ICatalogueQuery.h"
#include "db/CDBHandler.h"
#include "db/DbTestUtil.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

using picrec_test::ScopedTimeZone;
using picrec_test::SetField;
using picrec_test::TempDir;
using namespace ZNT;

namespace {

// Gives a path the backslashes that the tests use in szFilePath, whatever the platform's own
// separator is.
std::string Lib(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Hands a query back through its own Release instead of delete, so QueryPtr can own what Create
// returns.
struct ReleaseQuery {
    void operator()(ICatalogueQuery* p) const {
        if (p) p->Release();
    }
};
using QueryPtr = std::unique_ptr<ICatalogueQuery, ReleaseQuery>;

// What a recording's rows carry; the test adds one row per alarm after the
// file's own.
struct RecPlan {
    std::string dev, chnl, name;
    int64_t nStart, nEnd, nBytes;
    std::vector<CatalogueAlarm> alarms;
};

// A catalogue in the test's folder opened by the library's handler, and a
// query on it.
class QueryFixture : public ::testing::Test {
protected:
    // Init gets the folder with its trailing slash and the bare name "cat"; the resulting file is
    // cat.db, which the statistics test opens by path.
    QueryFixture() : recFolder(Lib(tmp.Join("Record")) + "\\") {
        std::filesystem::create_directories(tmp.Join("Record"));
        EXPECT_EQ(0, handler.Init((tmp.path() + "/").c_str(), "cat", nullptr));
        query.reset(ICatalogueQuery::Create(&handler));
        EXPECT_NE(nullptr, query);
    }

    // Writes 1 + alarms.size() rows. The same info is reused, so alarm rows repeat the file, times
    // and length of the first row and differ only in their alarm fields.
    void AddRecording(const RecPlan& plan, const std::string& folder = "") {
        LocalRecordInfo info;
        info.nProvider = 1;
        SetField(info.szFilePath, folder.empty() ? recFolder : folder);
        SetField(info.szFileName, plan.name);
        SetField(info.szDevID, plan.dev);
        SetField(info.szChnlID, plan.chnl);
        info.nStartTime = plan.nStart;
        info.nEndTime = plan.nEnd;
        info.nLenth = plan.nBytes;
        ASSERT_EQ(0, handler.AddRecordInfo(&info));
        for (const CatalogueAlarm& a : plan.alarms) {
            info.bIsAlarm = true;
            info.nAlarmType = a.nType;
            info.AlarmOccurTime = a.nOccurTime;
            SetField(info.szAlarmDevId, a.strDevID);
            ASSERT_EQ(0, handler.AddRecordInfo(&info));
        }
    }

    void AddPicture(const std::string& dev, const std::string& chnl, int64_t nTime, int nBytes,
                    const std::string& folder) {
        PicCaptureInfo info(1);
        SetField(info.szFilePath, folder);
        SetField(info.szFileName, "p" + std::to_string(nTime) + ".jpg");
        SetField(info.szDevID, dev);
        SetField(info.szChnlID, chnl);
        info.nFinishTime = nTime;
        info.nLenth = nBytes;
        ASSERT_EQ(0, handler.AddPicInfo(&info));
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void.
    std::vector<std::string> NamesIn(int64_t nFrom, int64_t nTo, int nMatch) {
        CatalogueWindowParam param;
        param.nFrom = nFrom;
        param.nTo = nTo;
        param.nMatch = nMatch;
        std::vector<CatalogueRecording> vec;
        EXPECT_EQ(0, query->QueryRecordings(&param, &vec));
        std::vector<std::string> names;
        for (const auto& r : vec) names.push_back(r.info.szFileName);
        return names;
    }

    // The order of these members matters: recFolder is built from tmp, and destruction runs in
    // reverse, so the query is released before the handler goes and the folder is removed last.
    TempDir tmp;
    std::string recFolder;
    CDBHandler handler;
    QueryPtr query;
};

// A 7-second recording against windows at and around its edges: the
// window that the host's "wholly inside" query misses is found by overlap.
TEST_F(QueryFixture, OverlapAndInsideAtTheEdgesOfARecording) {
    // Both window bounds are inclusive. Overlap needs nFrom <= 1007 and nTo >= 1000, so 1007..1007
    // matches and 1008..1008 does not. Inside needs nFrom <= 1000 and nTo >= 1007, so 1001..1007
    // already fails. The INT64 limits check that an open window does not overflow.
    AddRecording({"1", "1$1", "r.kvr", 1000, 1007, 10, {}});
    struct Case {
        int64_t nFrom, nTo;
        bool bOverlap, bInside;
    } cases[] = {
        {999, 999, false, false},   {1000, 1000, true, false},   {1003, 1003, true, false},
        {1007, 1007, true, false},  {1008, 1008, false, false},  {1002, 1004, true, false},
        {990, 1000, true, false},   {1007, 1010, true, false},   {1008, 1010, false, false},
        {1000, 1007, true, true},   {1001, 1007, true, false},   {1000, 1006, true, false},
        {INT64_MIN, INT64_MAX, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFrom) + ".." + std::to_string(c.nTo));
        EXPECT_EQ(c.bOverlap ? 1u : 0u, NamesIn(c.nFrom, c.nTo, CATALOGUE_OVERLAP).size());
        EXPECT_EQ(c.bInside ? 1u : 0u, NamesIn(c.nFrom, c.nTo, CATALOGUE_INSIDE).size());
    }
}

// The rows of one file (its own, alarm rows, one written with another
// spelling of the folder) are one recording spanning all of them, with
// each alarm once; an end before the start counts as the start.
TEST_F(QueryFixture, RowsOfOneFileAreOneRecording) {
    CatalogueAlarm a1{1200, 3, "9"}, a2{1100, 5, "8"};
    // Four rows, with the alarms out of time order and a1 twice. The next call adds a fifth row
    // whose folder lacks the final backslash. Merged, they start at min(1000, 990) = 990 and end
    // at max(1300, 1250) = 1300, and the length stays 77 instead of being summed.
    AddRecording({"1", "1$1", "a.kvr", 1000, 1300, 77, {a1, a2, a1}});
    AddRecording({"1", "1$1", "a.kvr", 990, 1250, 77, {}}, recFolder.substr(0, recFolder.size() - 1));
    AddRecording({"1", "1$1", "b.kvr", 2000, 0, 5, {}});
    // The same file name in another folder is a separate recording. It starts at 1000, before
    // b.kvr's 2000, yet is expected last, so the order is not by start time alone.
    AddRecording({"1", "1$2", "a.kvr", 1000, 1300, 6, {}}, Lib(tmp.Join("Other")) + "\\");

    CatalogueWindowParam param;
    std::vector<CatalogueRecording> vec;
    ASSERT_EQ(0, query->QueryRecordings(&param, &vec));
    ASSERT_EQ(3u, vec.size());
    const CatalogueRecording& a = vec[0];
    EXPECT_STREQ("a.kvr", a.info.szFileName);
    EXPECT_STREQ("1$1", a.info.szChnlID);
    EXPECT_EQ(5, a.nRows);
    EXPECT_EQ(990, a.info.nStartTime);
    EXPECT_EQ(1300, a.info.nEndTime);
    EXPECT_EQ(77, a.info.nLenth);
    ASSERT_EQ(2u, a.vecAlarms.size());
    EXPECT_EQ(1100, a.vecAlarms[0].nOccurTime);
    EXPECT_EQ(5, a.vecAlarms[0].nType);
    EXPECT_EQ("8", a.vecAlarms[0].strDevID);
    EXPECT_EQ(1200, a.vecAlarms[1].nOccurTime);
    EXPECT_TRUE(a.info.bIsAlarm);
    // The merged recording carries its earliest alarm, although a1 at 1200 was written first.
    EXPECT_EQ(1100, a.info.AlarmOccurTime);
    EXPECT_STREQ("b.kvr", vec[1].info.szFileName);
    EXPECT_EQ(2000, vec[1].info.nEndTime);
    EXPECT_FALSE(vec[1].info.bIsAlarm);
    EXPECT_STREQ("1$2", vec[2].info.szChnlID);

    // The host's own query still gives rows, not files.
    RecordQueryParam rowParam;
    // Channel 1$1 has the five rows of a.kvr and the one of b.kvr, whose end of 0 still lies in
    // this window.
    rowParam.nStartTime = 0;
    rowParam.nEndTime = 5000;
    rowParam.vecChnlID = {"1$1"};
    std::map<int, LocalRecordInfo> rows;
    ASSERT_EQ(0, handler.QueryRecordInfo(&rowParam, &rows));
    EXPECT_EQ(6u, rows.size());
}

TEST_F(QueryFixture, AlarmsAreListedOnceWithTheirRecordings) {
    // Equal time, type and device make one alarm, even across channels, so shared must come back
    // once with both x.kvr and y.kvr.
    CatalogueAlarm shared{1500, 2, "5"}, late{3000, 2, "5"};
    AddRecording({"1", "1$1", "x.kvr", 1000, 2000, 1, {shared}});
    AddRecording({"1", "1$2", "y.kvr", 1400, 2000, 1, {shared}});
    AddRecording({"2", "2$1", "z.kvr", 2900, 3100, 1, {late}});

    CatalogueWindowParam param;
    param.nFrom = 1500;
    // One second short of the late alarm. Its recording, 2900 to 3100, overlaps this window, but
    // the alarm's own time decides.
    param.nTo = 2999;
    std::vector<CatalogueAlarmRecordings> vec;
    ASSERT_EQ(0, query->QueryAlarms(&param, &vec));
    ASSERT_EQ(1u, vec.size());
    EXPECT_EQ(1500, vec[0].alarm.nOccurTime);
    ASSERT_EQ(2u, vec[0].vecRecordings.size());
    EXPECT_STREQ("x.kvr", vec[0].vecRecordings[0].info.szFileName);
    EXPECT_STREQ("y.kvr", vec[0].vecRecordings[1].info.szFileName);

    param.nTo = 3000;
    // This filters on the recording's device: the late alarm's own device is "5". The vector is
    // reused, so a size of 1 also shows that results replace the earlier ones.
    param.vecDevID = {"2"};
    ASSERT_EQ(0, query->QueryAlarms(&param, &vec));
    ASSERT_EQ(1u, vec.size());
    EXPECT_EQ(3000, vec[0].alarm.nOccurTime);
}

// Statistics of a generated catalogue against the sums the test keeps of
// what it wrote, read in chunks of every size from 1 row up.
TEST_F(QueryFixture, StatsMatchTheSumsOfWhatWasWritten) {
    // Statistics are grouped by local calendar day, so the zone is fixed to make kDay0 a midnight.
    ScopedTimeZone tz("UTC0");
    const int64_t kDay0 = 1700006400;  // 2023-11-15 00:00:00 UTC
    typedef std::tuple<std::string, std::string, std::string> Key;
    std::map<Key, CatalogueDayStats> expected;
    // The fixed seed gives the same catalogue on each run, as the standard defines the output of
    // mt19937.
    std::mt19937 rng(7);
    const char* days[] = {"2023-11-15", "2023-11-16", "2023-11-17"};
    const std::string picFolder = Lib(tmp.Join("Picture")) + "\\";
    std::filesystem::create_directories(tmp.Join("Picture"));
    int64_t nAllBytes = 0, nAllPicBytes = 0, nFiles = 0, nPics = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string dev = std::to_string(1 + i % 2);
        const std::string chnl = dev + "$" + std::to_string(1 + (i / 2) % 2);
        const int d = static_cast<int>(rng() % 3);
        RecPlan plan{dev, chnl, "r" + std::to_string(i) + ".kvr",
                     kDay0 + d * 86400 + static_cast<int64_t>(rng() % 80000), 0,
                     1000 + static_cast<int64_t>(rng() % 100000), {}};
        // The start is at most 79999 s into the day and the length at most 3000 s, so a recording
        // ends by 82999, short of 86400. None crosses midnight, and its sums belong to one day.
        plan.nEnd = plan.nStart + 1 + static_cast<int64_t>(rng() % 3000);
        const int nAlarms = static_cast<int>(rng() % 3);
        for (int a = 0; a < nAlarms; ++a) {
            // Time and type differ within a recording, so its alarms are not merged as duplicates
            // and nAlarms is the right count.
            plan.alarms.push_back({plan.nStart + a, 1 + a, "d"});
        }
        AddRecording(plan);
        CatalogueDayStats& e = expected[Key(dev, chnl, days[d])];
        ++e.nFiles;
        e.nBytes += plan.nBytes;
        e.nSeconds += plan.nEnd - plan.nStart;
        e.nAlarms += nAlarms;
        nAllBytes += plan.nBytes;
        ++nFiles;
        if (i % 3 == 0) {
            // Places pictures in the last minute of the day, from 23:59:59 back to 23:59:02 for i
            // = 57, where a wrong day boundary would show.
            const int64_t t = kDay0 + d * 86400 + 86399 - i;
            AddPicture(dev, chnl, t, 100 + i, picFolder);
            ++expected[Key(dev, chnl, days[d])].nPictures;
            expected[Key(dev, chnl, days[d])].nPictureBytes += 100 + i;
            nAllPicBytes += 100 + i;
            ++nPics;
        }
    }
    // Gone/ is not created, so this picture tests a folder without a volume. It is left out of
    // expected, which is why the loop below subtracts one picture and 9 bytes.
    AddPicture("1", "1$1", kDay0, 9, Lib(tmp.Join("Gone")) + "\\");

    // The concrete class is needed for SetChunkRows. chunked owns the object; pRaw only borrows
    // it.
    CCatalogueQuery* pRaw = new CCatalogueQuery();
    QueryPtr chunked(pRaw);
    ASSERT_TRUE(pRaw->Open(tmp.Join("cat.db")));
    // One row at a time separates a recording's alarm rows from its first row, 7 cuts at uneven
    // places, and 5000 exceeds the at most 180 recording rows, so a single read can hold them.
    for (int nChunk : {1, 7, 5000}) {
        SCOPED_TRACE("chunk " + std::to_string(nChunk));
        pRaw->SetChunkRows(nChunk);
        CatalogueWindowParam param;
        CatalogueStatsResult stats;
        ASSERT_EQ(0, chunked->QueryStats(&param, &stats));
        std::map<Key, CatalogueDayStats> got;
        for (const CatalogueDayStats& s : stats.vecDays) {
            got[Key(s.strDevID, s.strChnlID, s.strDay)] = s;
        }
        got[Key("1", "1$1", "2023-11-15")].nPictures -= 1;  // the picture in Gone/
        got[Key("1", "1$1", "2023-11-15")].nPictureBytes -= 9;
        ASSERT_EQ(expected.size(), got.size());
        for (const auto& e : expected) {
            SCOPED_TRACE(std::get<0>(e.first) + " " + std::get<1>(e.first) + " " +
                         std::get<2>(e.first));
            // A key missing from got yields a zeroed entry here, so it shows up as failed counts.
            const CatalogueDayStats& g = got[e.first];
            EXPECT_EQ(e.second.nFiles, g.nFiles);
            EXPECT_EQ(e.second.nBytes, g.nBytes);
            EXPECT_EQ(e.second.nSeconds, g.nSeconds);
            EXPECT_EQ(e.second.nAlarms, g.nAlarms);
            EXPECT_EQ(e.second.nPictures, g.nPictures);
            EXPECT_EQ(e.second.nPictureBytes, g.nPictureBytes);
        }
        // Record/ and Picture/ share the test's volume; Gone/ is not there.
        ASSERT_EQ(2u, stats.vecVolumes.size());
        EXPECT_EQ(2, stats.vecVolumes[0].nFolders);
        EXPECT_EQ(nFiles, stats.vecVolumes[0].nFiles);
        EXPECT_EQ(nAllBytes, stats.vecVolumes[0].nBytes);
        EXPECT_EQ(nPics, stats.vecVolumes[0].nPictures);
        EXPECT_EQ(nAllPicBytes, stats.vecVolumes[0].nPictureBytes);
        EXPECT_GT(stats.vecVolumes[0].nFreeBytes, 0);
        EXPECT_EQ(1, stats.vecVolumes[1].nPictures);
        // -1 stands for free space that cannot be told, as the folder does not exist.
        EXPECT_EQ(-1, stats.vecVolumes[1].nFreeBytes);
    }

    // A window and a channel narrow both recordings and pictures.
    CatalogueWindowParam param;
    // The window is exactly 2023-11-16, from 00:00:00 to 23:59:59, since both bounds are
    // inclusive.
    param.nFrom = kDay0 + 86400;
    param.nTo = kDay0 + 2 * 86400 - 1;
    param.vecChnlID = {"1$1"};
    CatalogueStatsResult stats;
    ASSERT_EQ(0, query->QueryStats(&param, &stats));
    for (const CatalogueDayStats& s : stats.vecDays) {
        EXPECT_EQ("1$1", s.strChnlID);
        EXPECT_EQ("2023-11-16", s.strDay);
        EXPECT_EQ(expected[Key("1", "1$1", "2023-11-16")].nPictures, s.nPictures);
    }
}

class CountingListener : public ICatalogueScanListen {
public:
    // Returning false stops the scan. The counters are incremented before the comparison, so they
    // start at 1 and a limit of -1 is not reached.
    explicit CountingListener(int nStopAfter) : m_nStopAfter(nStopAfter) {}
    bool OnRecording(const CatalogueRecording&) override { return ++nRecordings != m_nStopAfter; }
    bool OnPicture(const PicCaptureInfo&) override { return ++nPictures != m_nStopAfter; }
    int nRecordings = 0, nPictures = 0;

private:
    int m_nStopAfter;
};

TEST_F(QueryFixture, ScanHandsOverEachRecordingAndPictureUntilStopped) {
    for (int i = 0; i < 4; ++i) {
        AddRecording({"1", "1$1", "s" + std::to_string(i) + ".kvr", 100 * i, 100 * i + 50, 1,
                      {{100 * i, 1, "x"}}});
        AddPicture("1", "1$1", 100 * i, 1, recFolder);
    }
    CatalogueWindowParam param;
    // Drops the first recording, 0 to 50, and the picture at 0, leaving three of each; the alarm
    // rows do not add to the count.
    param.nFrom = 100;
    CountingListener all(-1);
    ASSERT_EQ(0, query->Scan(&param, &all));
    EXPECT_EQ(3, all.nRecordings);
    EXPECT_EQ(3, all.nPictures);
    // Stopping at the second recording also skips the pictures, which come after the recordings,
    // and the scan still returns 0: a stop is no error.
    CountingListener stop(2);
    ASSERT_EQ(0, query->Scan(&param, &stop));
    EXPECT_EQ(2, stop.nRecordings);
    EXPECT_EQ(0, stop.nPictures);
}

TEST_F(QueryFixture, BadArgumentsAreRefused) {
    CatalogueWindowParam reversed;
    reversed.nFrom = 10;
    reversed.nTo = 9;
    CatalogueWindowParam unknownMode;
    unknownMode.nMatch = 7;
    std::vector<CatalogueRecording> recs;
    std::vector<CatalogueAlarmRecordings> alarms;
    CatalogueStatsResult stats;
    CountingListener listener(-1);
    for (const CatalogueWindowParam* p : {&reversed, &unknownMode}) {
        EXPECT_EQ(-1, query->QueryRecordings(p, &recs));
        EXPECT_EQ(-1, query->QueryStats(p, &stats));
        EXPECT_EQ(-1, query->Scan(p, &listener));
    }
    EXPECT_EQ(-1, query->QueryAlarms(&reversed, &alarms));
    CatalogueWindowParam ok;
    EXPECT_EQ(-1, query->QueryRecordings(nullptr, &recs));
    EXPECT_EQ(-1, query->QueryRecordings(&ok, nullptr));
    EXPECT_EQ(-1, query->QueryAlarms(&ok, nullptr));
    EXPECT_EQ(-1, query->QueryStats(&ok, nullptr));
    EXPECT_EQ(-1, query->Scan(&ok, nullptr));

    EXPECT_EQ(nullptr, ICatalogueQuery::Create(nullptr));
    // Without a successful Init the handler has no catalogue to query, so Create must return null.
    CDBHandler notOpened;
    EXPECT_EQ(nullptr, ICatalogueQuery::Create(&notOpened));
}

}  // namespace
