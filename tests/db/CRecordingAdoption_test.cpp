/*
 * These tests place orphan files beside a catalogue with one known recording and run a repair with
 * adoption on. Each test first sets the known row's titles, since an adopted file takes its ids
 * from the row whose device and channel titles its name carries. Check runs next and its result
 * goes to RepairWith, so files and marks must be in place before it. The outcome is judged by the
 * result's counts, the catalogue's rows and the files on disk. A last test turns local times back
 * into seconds without a catalogue.
 */
#include "db/CRecordingAdoption.h"

#include <filesystem>
#include <string>
#include <vector>

#include "db/UpkeepFixture.h"

namespace picrec_test {
namespace {

// One orphan file and what the repair should make of it. The expected row gives its start as a
// local time stamp and has no end time, because the end depends on when the test runs.
struct AdoptCase {
    const char* szLabel;
    const char* szName;   // the orphan file in Record/
    bool bInProgress;
    bool bDryRun;
    // A file in progress is expected in neither count: it is passed over, not judged unfit.
    int64_t nAdopted, nNotAdoptable;
    const char* szNewRow;  // "provider devid chnlid start lenth alarm", or "" for none
};

// The catalogue's recording is of device "Gate_A" channel "Lane 1"; the
// time in the names is local time.
const AdoptCase kCases[] = {
    {"adoptable", "Gate_A_Lane 1_main_20240305101112.kvq", false, false, 1, 0,
     "2 7 7$1$0$1 20240305101112 300 0"},
    {"adoptable with a counter", "Gate_A_Lane 1_sub1_20240305101112_3.kvr", false, false, 1, 0,
     "1 7 7$1$0$1 20240305101112 300 0"},
    {"dry run", "Gate_A_Lane 1_main_20240305101112.kvr", false, true, 1, 0, ""},
    {"no row of that device and channel", "Gate_B_Lane 1_main_20240305101112.kvr", false, false,
     0, 1, ""},
    {"name does not parse", "Gate_A_Lane 1_main_2024030510.kvr", false, false, 0, 1, ""},
    {"no such date", "Gate_A_Lane 1_main_20240230101112.kvr", false, false, 0, 1, ""},
    {"in progress", "Gate_A_Lane 1_main_20240305101112.kvr", true, false, 0, 0, ""},
};

// Joins the upkeep fixture with a case as parameter, so the test body has both the catalogue
// helpers and GetParam.
class RecordingAdoptionTest : public UpkeepFixture,
                              public ::testing::WithParamInterface<AdoptCase> {};

// Gives the 14 digits used in file names. The "?" on failure equals no expected stamp, so a failed
// conversion fails the comparison.
std::string LocalStamp(int64_t t) {
    struct tm tmLocal;
    if (!nox::NPlatform::Current().LocalTime(t, &tmLocal)) return "?";
    char sz[32];
    strftime(sz, sizeof(sz), "%Y%m%d%H%M%S", &tmLocal);
    return sz;
}

TEST_P(RecordingAdoptionTest, AdoptsOnlyNamesTheLibraryBuilds) {
    const AdoptCase& c = GetParam();
    // The row whose ids an adoption takes: titles set through the database.
    AddRecording("known.kvr", 1000, 2000, 10);
    {
        TestDb db(tmp.Join("cat.db"));
        // No WHERE is needed, as the catalogue holds one row. The device title contains an
        // underscore, the same sign that separates the parts of a file name, so splitting at the
        // first underscore would give the wrong device.
        db.Exec("UPDATE LocalRec SET szDevTitle = 'Gate_A', szChnlTitle = 'Lane 1'");
    }
    // The 300 bytes are the length expected in the adopted row.
    WriteOldFile(recDir + "/" + c.szName, std::string(300, 'r'));
    if (c.bInProgress) MarkInProgress(c.szName);

    CatalogueRepairParam param;
    param.bAdopt = true;
    param.bDryRun = c.bDryRun;
    CatalogueRepairResult r;
    const CatalogueCheckResult found = Check();
    ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &r)) << c.szLabel;
    EXPECT_EQ(c.nAdopted, r.nAdopted) << c.szLabel;
    EXPECT_EQ(c.nNotAdoptable, r.nNotAdoptable) << c.szLabel;

    // The path comes last because it contains a space ("Lane 1"); the fields before it have none
    // and can be read one by one.
    const std::vector<std::string> rows = Column(
        "SELECT nProvider || ' ' || szDevID || ' ' || szChnlID || ' ' || nStartTime || ' ' || "
        "nEndTime || ' ' || nLenth || ' ' || bIsAlarm || ' ' || szFilePath || szFileName "
        "FROM LocalRec WHERE szFileName <> 'known.kvr'");
    // This also covers the dry run, which counts one adopted file but must add no row.
    if (*c.szNewRow == '\0') {
        EXPECT_TRUE(rows.empty()) << c.szLabel;
    } else {
        ASSERT_EQ(1u, rows.size()) << c.szLabel;
        std::istringstream in(rows[0]);
        std::string provider, dev, chnl, path;
        int64_t nStart = 0, nEnd = 0, nLen = 0;
        int nAlarm = -1;
        in >> provider >> dev >> chnl >> nStart >> nEnd >> nLen >> nAlarm;
        // getline keeps the space that separates the path from the alarm field, hence the space
        // put before the expected path below.
        std::getline(in, path);
        std::istringstream want(c.szNewRow);
        std::string wProvider, wDev, wChnl, wStart;
        int64_t wLen = 0;
        int wAlarm = -1;
        want >> wProvider >> wDev >> wChnl >> wStart >> wLen >> wAlarm;
        // The provider goes with the file's extension: the .kvq case expects 2, the .kvr case 1.
        EXPECT_EQ(wProvider, provider) << c.szLabel;
        EXPECT_EQ(wDev, dev) << c.szLabel;
        EXPECT_EQ(wChnl, chnl) << c.szLabel;
        // Comparing as local stamps keeps the expected values the same in any time zone.
        EXPECT_EQ(wStart, LocalStamp(nStart)) << c.szLabel;
        // The file was written an hour ago: after its named start.
        EXPECT_GE(nEnd, nStart) << c.szLabel;
        // The end comes from the file's time, as the name holds only a start. Five seconds allow
        // for the test's own running time.
        EXPECT_NEAR(time(nullptr) - 3600, nEnd, 5) << c.szLabel;
        EXPECT_EQ(wLen, nLen) << c.szLabel;
        EXPECT_EQ(wAlarm, nAlarm) << c.szLabel;
        EXPECT_EQ(" " + recFolder + c.szName, path) << c.szLabel;
        // Catalogued: a check no longer finds it an orphan.
        EXPECT_EQ(0, Check().nOrphanFiles) << c.szLabel;
    }
    // Adoption leaves the file where it is, and so does a refusal, as no orphan handling was asked
    // for.
    EXPECT_TRUE(std::filesystem::exists(recDir + "/" + c.szName)) << c.szLabel;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingAdoptionTest, ::testing::ValuesIn(kCases));

// Adopted recordings are not quarantined with the other orphans, also in a
// dry run's count.
TEST_F(UpkeepFixture, AdoptedRecordingsAreNotQuarantined) {
    AddRecording("known.kvr", 1000, 2000, 10);
    {
        TestDb db(tmp.Join("cat.db"));
        db.Exec("UPDATE LocalRec SET szDevTitle = 'Gate', szChnlTitle = 'Lane'");
    }
    // The two files differ in size, so the byte count tells which of them was counted: 50 is the
    // stray alone, 90 would be both.
    WriteOldFile(recDir + "/Gate_Lane_main_20240305101112.kvr", std::string(40, 'r'));
    WriteOldFile(recDir + "/stray.kvr", std::string(50, 'r'));
    // The dry run has to come first, since the real one changes what there is to find. Equal
    // counts in the second pass also show that the dry run left both files and the catalogue
    // alone.
    for (bool bDryRun : {true, false}) {
        CatalogueRepairParam param;
        param.bAdopt = true;
        param.bDryRun = bDryRun;
        param.nOrphans = UPKEEP_ORPHANS_QUARANTINE;
        CatalogueRepairResult r;
        const CatalogueCheckResult found = Check();
        ASSERT_EQ(0, upkeep->RepairWith(&found, &param, &r));
        EXPECT_EQ(1, r.nAdopted) << bDryRun;
        // The stray file is counted twice, as not adoptable and as a removed orphan.
        EXPECT_EQ(1, r.nNotAdoptable) << bDryRun;
        EXPECT_EQ(1, r.nOrphansRemoved) << bDryRun;
        EXPECT_EQ(50, r.nOrphanBytes) << bDryRun;
    }
    EXPECT_TRUE(std::filesystem::exists(recDir + "/Gate_Lane_main_20240305101112.kvr"));
    EXPECT_FALSE(std::filesystem::exists(recDir + "/stray.kvr"));
}

TEST(RecordingAdoptionTime, LocalTimeGoesBackToItsSecond) {
    // Among the samples are both ends of a day, and dates in winter and summer, which differ in
    // offset where daylight saving is used.
    const int64_t nSamples[] = {0, 86399, 1709633472, 1719792000, 1735689599};
    for (int64_t t : nSamples) {
        struct tm tmLocal;
        ASSERT_TRUE(nox::NPlatform::Current().LocalTime(t, &tmLocal));
        int64_t nBack = -1;
        // West of Greenwich second 0 falls on 31 December 1969, before the years tested here.
        if (tmLocal.tm_year + 1900 < 1970) continue;
        // struct tm counts years from 1900 and months from 0, while the function takes them as
        // written: 124 and 2 become 2024 and 3.
        ASSERT_TRUE(ZNT::CRecordingAdoption::EpochOfLocalTime(
            tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour,
            tmLocal.tm_min, tmLocal.tm_sec, &nBack));
        EXPECT_EQ(t, nBack);
    }
    int64_t n = 0;
    // Impossible dates must be refused, not carried over as mktime does, which would turn 30
    // February 2024 into 1 March.
    EXPECT_FALSE(ZNT::CRecordingAdoption::EpochOfLocalTime(2024, 13, 1, 0, 0, 0, &n));
    EXPECT_FALSE(ZNT::CRecordingAdoption::EpochOfLocalTime(2024, 2, 30, 0, 0, 0, &n));
}

}  // namespace
}  // namespace picrec_test
