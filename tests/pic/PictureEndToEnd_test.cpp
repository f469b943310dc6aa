// Picture access end to end: the factory's component with the real file
// storage and the real catalogue, in a temporary current directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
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
    return picrec_test::TestDb(dbPath, SQLITE_OPEN_READONLY).Rows(sql);
}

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
        EXPECT_EQ(0, ZNT::CSnapnookImp::DestorySnapnookComponent());
        m_imp.reset();
        ZNT::CPicRecHandlerInstance::UninitDBHandler();
    }

    // Runs a request of `nCount` pictures, `nInterval` ticks apart, to its
    // report; waits for each completion before moving on, so that the
    // pictures' times are exact.
    void RunRequest(int nCount, int nInterval, const char* szDev, const char* szChnl) {
        const size_t nReports = m_listener.ContinuousReports().size();
        const int nDelivered = m_render.Delivered();
        ASSERT_GT(m_pComponent->CaptureContinuous(&m_listener, 1, 1, "D1", "DEV1", "CH1", szDev,
                                                  szChnl, 1),
                  0);
        for (int i = 1; i <= nCount; ++i) {
            ASSERT_TRUE(m_render.WaitDelivered(nDelivered + i));
            if (i < nCount) m_clock.Advance(1000 * nInterval);
        }
        ASSERT_TRUE(m_listener.WaitContinuous(nReports + 1));
        m_clock.Advance(1000 * nInterval);  // the request's timing entries go
    }

    picrec_test::ScopedTimeZone m_timeZone{"UTC"};
    picrec_test::TempDir m_dir;
    picrec_test::ScopedCurrentDir m_cwd{m_dir.path()};
    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scopedClock{&m_clock};
    FakeRenderComponent m_render{FakeRenderComponent::kAsync};
    RecordingSnapnookListener m_listener;
    std::unique_ptr<ZNT::CSnapnookImp> m_imp{new ZNT::CSnapnookImp};
    ZNT::IDBHandler* m_pDB = nullptr;
    ZNT::ISnapnookComponent* m_pComponent = nullptr;
};

TEST_F(PictureEndToEndTest, RequestWritesFilesUnderPictureAndCataloguesEachPicture) {
    ASSERT_TRUE(picrec_test::FileExists(m_dir.Join("LocalRes/LocalResDB.db")));
    RunRequest(3, 2, "Gate", "Cam1/East");
    const auto report = m_listener.ContinuousReports().at(0);
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, report.nResult);
    ASSERT_EQ(3u, report.infos.size());

    const char* names[] = {"Gate_Cam1_East_main_20210303140509",
                           "Gate_Cam1_East_main_20210303140511",
                           "Gate_Cam1_East_main_20210303140513"};
    const auto calls = m_render.Calls();
    ASSERT_EQ(3u, calls.size());
    const std::string folder = m_dir.path() + "\\Picture\\";
    std::vector<std::string> expectedRows;
    for (int i = 0; i < 3; ++i) {
        const std::string file = m_dir.Join(std::string("Picture/") + names[i] + ".jpg");
        ASSERT_TRUE(picrec_test::FileExists(file)) << file;
        const std::vector<unsigned char> sent = m_render.SentBytes(calls[i].nSeq);
        EXPECT_EQ(std::string(sent.begin(), sent.end()), picrec_test::ReadFile(file));
        EXPECT_EQ(std::string(names[i]) + ".jpg", report.infos[i].szFileName);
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
    ASSERT_EQ(0, m_pComponent->QueryPicInfoByID(2, &info));
    EXPECT_STREQ("Gate_Cam1_East_main_20210303140511.jpg", info.szFileName);
}

TEST_F(PictureEndToEndTest, WriteThatFailsStillCataloguesAndReportsFailed) {
    // A folder below a plain file cannot be created.
    picrec_test::WriteFile(m_dir.Join("blocker"), "x");
    const std::string folder = m_dir.path() + "\\blocker\\pics";
    ASSERT_EQ(0, m_pComponent->SetPicturePath(folder.c_str()));
    RunRequest(3, 2, "Gate", "Cam1");
    const auto report = m_listener.ContinuousReports().at(0);
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, report.nResult);
    EXPECT_EQ(3u, report.infos.size());
    EXPECT_EQ(3u, QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                            "SELECT nID FROM PicCapture WHERE szFilePath = '" + folder + "'")
                      .size());
}

TEST_F(PictureEndToEndTest, TwoPicturesInOneSecondShareOneFileAndTwoRows) {
    ASSERT_EQ(0, m_pComponent->SetCaptureParam(1, 1));
    RunRequest(1, 1, "G", "C");
    m_clock.SetWallMs(1614780309000);  // both pictures in the same second
    RunRequest(1, 1, "G", "C");
    const auto calls = m_render.Calls();
    ASSERT_EQ(2u, calls.size());
    const std::vector<unsigned char> second = m_render.SentBytes(calls[1].nSeq);
    EXPECT_EQ(std::string(second.begin(), second.end()),
              picrec_test::ReadFile(m_dir.Join("Picture/G_C_main_20210303140509.jpg")));
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509.jpg",
                                        "G_C_main_20210303140509.jpg"}),
              QueryRows(m_dir.Join("LocalRes/LocalResDB.db"),
                        "SELECT szFileName FROM PicCapture ORDER BY nID"));
}

}  // namespace
