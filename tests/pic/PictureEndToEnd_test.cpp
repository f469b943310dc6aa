// Picture access end to end: the factory's component with the real file
// storage and the real catalogue, in a temporary current directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "CPicRecHandlerInstance.h"
#include "CSnapnookImp.h"
#include "FakeRenderComponent.h"
#include "RecordingSnapnookListener.h"
#include "support/NTestClock.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace {

using picrec_test::FakeRenderComponent;
using picrec_test::RecordingSnapnookListener;

// Rows of `sql` on the catalogue file, columns joined with '|'.
std::vector<std::string> QueryRows(const std::string& dbPath, const std::string& sql) {
    // Opens a separate read-only connection while the component still has the catalogue open, so a
    // query can neither create a missing file nor change a row.
    return picrec_test::TestDb(dbPath, SQLITE_OPEN_READONLY).Rows(sql);
}

// Builds the component over a fresh catalogue for each test and drives it with a fake render
// component and a hand-moved clock. The catalogue must be opened first, because the component is
// created with its handler, and Init must succeed before a test makes a request.
class PictureEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pDB = ZNT::CPicRecHandlerInstance::InitDBHandler();
        ASSERT_NE(nullptr, m_pDB);
        m_pComponent = ZNT::CSnapnookImp::CreateSnapnookComponent(m_pDB);
        ASSERT_NE(nullptr, m_pComponent);
        ASSERT_EQ(0, m_pComponent->Init(&m_render, nullptr, nullptr));
    }

    void TearDown() override {
        // The host's order: completions stop, the component is taken down,
        // the factory object goes, the catalogue closes last.
        m_render.Stop();
        // EXPECT rather than ASSERT, so that a failure here does not skip the rest of the
        // teardown.
        EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
        m_imp.reset();
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
    }

    // Runs a request of `nCount` pictures, `nInterval` ticks apart, to its
    // report; waits for each completion before moving on, so that the
    // pictures' times are exact.
    void RunRequest(int nCount, int nInterval, const char* szDev, const char* szChnl) {
        // Both counts are taken before the request, so the waits below are relative to them and a
        // test can call this several times. nCount and nInterval must match what the component is
        // set to, since this helper does not set them. A failed ASSERT in here returns from the
        // helper, not from the calling test.
        const size_t nReports = m_listener.ContinuousReports().size();
        const int nDelivered = m_render.Delivered();
        ASSERT_GT(m_pComponent->CaptureContinuous(&m_listener, 1, 1, "D1", "DEV1", "CH1", szDev,
                                                  szChnl, 1),
                  0);
        // The clock moves only after picture i has been delivered. With 3 pictures and 2 ticks it
        // advances 2000 ms twice, so pictures taken from 14:05:09 are stamped 09, 11 and 13.
        for (int i = 1; i <= nCount; ++i) {
            ASSERT_TRUE(m_render.WaitDelivered(nDelivered + i));
            if (i < nCount) m_clock.Advance(1000 * nInterval);
        }
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        m_clock.Advance(1000 * nInterval);  // the request's timing entries go
    }

    // Members are built in this order, so the zone, the current directory and the clock are in
    // place before SetUp opens the catalogue, and they outlast the teardown. UTC fixes the times
    // in file names: 1614780309 is 2021-03-03 14:05:09.
    picrec_test::ScopedTimeZone m_timeZone{"UTC"};
    picrec_test::TempDir m_dir;
    picrec_test::ScopedCurrentDir m_cwd{m_dir.path()};
    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scopedClock{&m_clock};
    // Completions come asynchronously, hence the waits in RunRequest and the Stop that begins
    // TearDown.
    FakeRenderComponent m_render{FakeRenderComponent::kAsync};
    RecordingSnapnookListener m_listener;
    // Held by pointer so that TearDown can destroy it before the catalogue closes; as a plain
    // member it would outlive the handler.
    std::unique_ptr<ZNT::CSnapnookImp> m_imp{new ZNT::CSnapnookImp};
    ZNT::IDBHandler* m_pDB = nullptr;
    // Not owned here: DestorySnapnookComponent takes it down, so it must not be deleted.
    ZNT::ISnapnookComponent* m_pComponent = nullptr;
};

// Follows three pictures from the bytes sent to the files, the report and the catalogue rows. The
// slash in "Cam1/East" becomes an underscore in the file name, while the row keeps the title as
// given.
TEST_F(PictureEndToEndTest, RequestWritesFilesUnderPictureAndCataloguesEachPicture) {
    ASSERT_TRUE(picrec_test::FileExists(m_dir.Join("LocalRes/LocalResDB.db")));
    RunRequest(3, 2, "Gate", "Cam1/East");
    const auto report = m_listener.ContinuousReports().at(0);
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    // Must stop the test on a mismatch, because the loop below indexes infos up to 2.
    ASSERT_EQ(3u, report.infos.size());

    const char* names[] = {"Gate_Cam1_East_main_20210303140509",
                           "Gate_Cam1_East_main_20210303140511",
                           "Gate_Cam1_East_main_20210303140513"};
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    // The catalogue holds the folder with backslashes and a trailing one, while the file itself is
    // found on disk under "Picture/".
    const std::string folder = m_dir.path() + "\\Picture\\";
    std::vector<std::string> expectedRows;
    for (int i = 0; i < 3; ++i) {
        const std::string file = m_dir.Join(std::string("Picture/") + names[i] + ".jpg");
        ASSERT_TRUE(picrec_test::FileExists(file)) << file;
        // The sent bytes are looked up by the call's sequence number, so each file is compared
        // with its own picture and not merely with some picture.
        const std::vector<unsigned char> sent = m_render.SentBytes(calls[i].nSeq);
        EXPECT_EQ(std::string(sent.begin(), sent.end()), picrec_test::ReadFile(file));
        EXPECT_EQ(std::string(names[i]) + ".jpg", report.infos[i].szFileName);
        // Joins the values in the order of the SELECT below. The finish times are 1614780309,
        // 1614780311 and 1614780313, in step with the seconds in the names.
        expectedRows.push_back(std::string(names[i]) + ".jpg|" + folder + "|1|" +
                               std::to_string(sent.size()) + "|" +
                               std::to_string(1614780309 + 2 * i) + "|D1|DEV1|CH1|Gate|Cam1/East");
    }
    EXPECT_EQ(expectedRows,
              QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                        "SELECT szFileName, szFilePath, nType, nLenth, nFinishTime, szDeptID, "
                        "szDevID, szChnlID, szDevTitle, szChnlTitle FROM PicCapture ORDER BY nID"));

    // The component reads the catalogue back.
    ZNT::PicCaptureInfo info(0);
    // Row 2 of the new catalogue is the second picture, the one stamped 14:05:11.
    ASSERT_EQ(0, m_pComponent->QueryPicInfoByID(2, &info));
    EXPECT_STREQ("Gate_Cam1_East_main_20210303140511.jpg", info.szFileName);
}

// A failed write changes the result code but loses no entry: the report still lists all three
// pictures and the catalogue gains three rows.
TEST_F(PictureEndToEndTest, WriteThatFailsStillCataloguesAndReportsFailed) {
    // A folder below a plain file cannot be created.
    picrec_test::WriteFile(m_dir.Join("blocker"), "x");
    const std::string folder = m_dir.path() + "\\blocker\\pics";
    ASSERT_EQ(0, m_pComponent->SetPicturePath(folder.c_str()));
    RunRequest(3, 2, "Gate", "Cam1");
    const auto report = m_listener.ContinuousReports().at(0);
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
    EXPECT_EQ(3u, report.infos.size());
    // The folder is matched exactly as it was passed to SetPicturePath, without a trailing
    // backslash, unlike the default folder's text.
    EXPECT_EQ(3u, QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                            "SELECT nID FROM PicCapture WHERE szFilePath = '" + folder + "'")
                      .size());
}

// The clashes of a picture's name, each in a folder of its own at the same
// second: the name as it is when free, else "_1", "_2", ... before the
// extension; what was there stays untouched.
TEST_F(PictureEndToEndTest, ANameTakenByAFileGetsTheNextFreeCounterBeforeTheExtension) {
    // expected and written differ only for type 3, where the catalogued extension is not the one
    // on disk.
    struct Case {
        const char* what;
        std::vector<std::string> existing;  // files in the folder before the picture
        int nType;                          // as the render component reports it
        const char* expected;               // the catalogued name
        const char* written;                // the file holding the picture
    } cases[] = {
        {"no clash", {}, 1, "G_C_main_20210303140509.jpg", "G_C_main_20210303140509.jpg"},
        {"a file of the name",
         {"G_C_main_20210303140509.jpg"},
         1,
         "G_C_main_20210303140509_1.jpg",
         "G_C_main_20210303140509_1.jpg"},
        {"the name and _1 taken",
         {"G_C_main_20210303140509.jpg", "G_C_main_20210303140509_1.jpg"},
         1,
         "G_C_main_20210303140509_2.jpg",
         "G_C_main_20210303140509_2.jpg"},
        {"a file of another type does not clash",
         {"G_C_main_20210303140509.bmp"},
         1,
         "G_C_main_20210303140509.jpg",
         "G_C_main_20210303140509.jpg"},
        {"type 3: written as jpg, catalogued as tiff; a tiff of the name clashes",
         {"G_C_main_20210303140509.tiff"},
         3,
         "G_C_main_20210303140509_1.tiff",
         "G_C_main_20210303140509_1.jpg"},
    };
    // One picture per request, so that each case has a single name to judge.
    ASSERT_EQ(0, m_pComponent->SetCaptureParam(1, 1));
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = "case" + std::to_string(++nCase);
        std::filesystem::create_directories(m_dir.Join(sub));
        // Each file's content includes its own name, so an overwritten or swapped file shows in
        // the comparison at the end of the case.
        for (const std::string& name : c.existing)
            picrec_test::WriteFile(m_dir.Join(sub + "/" + name), "old " + name);
        const std::string folder = m_dir.path() + "\\" + sub;
        ASSERT_EQ(0, m_pComponent->SetPicturePath(folder.c_str()));
        m_render.SetReportedType(c.nType);
        // RunRequest leaves the clock one second on, at 14:05:10. Without setting it back, the
        // next case would get another name and meet no clash.
        m_clock.SetWallMs(1614780309000);
        RunRequest(1, 1, "G", "C");

        // Reports and calls pile up over the cases, so the last of each belongs to this one.
        const auto report = m_listener.ContinuousReports().back();
        ASSERT_EQ(1u, report.infos.size());
        EXPECT_STREQ(c.expected, report.infos[0].szFileName);
        const std::vector<unsigned char> sent = m_render.SentBytes(m_render.Calls().back().nSeq);
        EXPECT_EQ(std::string(sent.begin(), sent.end()),
                  picrec_test::ReadFile(m_dir.Join(sub + "/" + c.written)));
        for (const std::string& name : c.existing)
            EXPECT_EQ("old " + name, picrec_test::ReadFile(m_dir.Join(sub + "/" + name)));
        // All cases share one catalogue; filtering by folder leaves this case's single row.
        EXPECT_EQ(std::vector<std::string>{c.expected},
                  QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                            "SELECT szFileName FROM PicCapture WHERE szFilePath = '" + folder +
                                "'"));
    }
}

// The second picture finds the first one's file under the same name and takes "_1". Its row must
// carry that name too, as the deletion below depends on each row naming its own file.
TEST_F(PictureEndToEndTest, TwoPicturesOfOneSecondKeepTheirOwnFilesAndRows) {
    ASSERT_EQ(0, m_pComponent->SetCaptureParam(1, 1));
    RunRequest(1, 1, "G", "C");
    m_clock.SetWallMs(1614780309000);  // both pictures in the same second
    RunRequest(1, 1, "G", "C");
    const auto calls = m_render.Calls();
    ASSERT_EQ(2u, calls.size());
    const std::vector<unsigned char> first = m_render.SentBytes(calls[0].nSeq);
    const std::vector<unsigned char> second = m_render.SentBytes(calls[1].nSeq);
    const std::string firstFile = m_dir.Join("Picture/G_C_main_20210303140509.jpg");
    const std::string secondFile = m_dir.Join("Picture/G_C_main_20210303140509_1.jpg");
    EXPECT_EQ(std::string(first.begin(), first.end()), picrec_test::ReadFile(firstFile));
    EXPECT_EQ(std::string(second.begin(), second.end()), picrec_test::ReadFile(secondFile));
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509.jpg",
                                        "G_C_main_20210303140509_1.jpg"}),
              QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                        "SELECT szFileName FROM PicCapture ORDER BY nID"));

    // Deleting one row removes its own picture only.
    EXPECT_EQ(0, m_pComponent->DeletePicInfoByID(1));
    EXPECT_FALSE(picrec_test::FileExists(firstFile));
    // The second picture must still hold its bytes, although its name differs from the deleted one
    // only by the counter.
    EXPECT_EQ(std::string(second.begin(), second.end()), picrec_test::ReadFile(secondFile));
}

}  // namespace
