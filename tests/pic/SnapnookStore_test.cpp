// Naming and cataloguing of request pictures: each case is a request of one
// picture on a render component that calls back from inside the capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SnapnookFixture.h"
#include "base/NPlatform.h"
#include "support/FaultPlatform.h"

namespace {

using picrec_test::FakeRenderComponent;
using picrec_test::SnapnookFixture;

// Checks how the engine names, writes and catalogues a finished picture. The render component
// completes each capture from inside the capture call, so a one-picture request is written,
// inserted and reported before StartRequest returns, and no test here has to tick the clock.
// StoreOne starts such a request and returns the record from its report, while LastSaved shows
// what the storage mock received for it. The tests compare the two, since the storage is given a
// name without extension and the record a name with one.
class SnapnookStoreTest : public SnapnookFixture {
protected:
    SnapnookStoreTest() : SnapnookFixture(FakeRenderComponent::kSync) {}

    void SetUp() override {
        SnapnookFixture::SetUp();
        // The second argument is the number of pictures per request: with one, the picture taken
        // within StartRequest is also the last. The base SetUp has to run first, because it wires
        // up and initialises the engine.
        ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    }

    picrec_test::SavedPicture LastSaved() {
        const auto saved = Saved();
        // An ASSERT cannot be used in a function that returns a value, and back() on an empty
        // vector is undefined, so the failure is recorded and an empty picture returned.
        if (saved.empty()) {
            ADD_FAILURE() << "nothing written";
            return picrec_test::SavedPicture{};
        }
        return saved.back();
    }

    // Runs one request of one picture; its report's record.
    ZNT::PicCaptureInfo StoreOne(int nType, const char* szDevTitle, const char* szChnlTitle,
                                 int nStreamType) {
        // A test may call this several times; the count taken beforehand shows that exactly one
        // new report came from this request.
        const size_t n = m_listener.ContinuousReports().size();
        EXPECT_GT(StartRequest(1, nType, szDevTitle, szChnlTitle, nStreamType), 0);
        const auto reports = m_listener.ContinuousReports();
        EXPECT_EQ(n + 1, reports.size());
        if (reports.size() != n + 1) return ZNT::PicCaptureInfo(1);
        const auto& report = reports.back();
        EXPECT_EQ(1u, report.infos.size());
        return report.infos.empty() ? ZNT::PicCaptureInfo(1) : report.infos[0];
    }
};

TEST_F(SnapnookStoreTest, NameIsTitlesStreamWordAndLocalTimeWithUnsafeCharactersReplaced) {
    // The two titles, the stream word and the time are joined with underscores. Each of / : * ? "
    // < > | and the backslash becomes an underscore, while dots and spaces stay. A null title
    // counts as empty, hence the leading "__main", and stream 4 has an empty word, hence
    // "Cam1__2021".
    struct Case {
        int nType;
        const char* szDev;
        const char* szChnl;
        int nStream;
        const char* name;  // as written, without extension
        const char* ext;   // of the catalogued name
    } cases[] = {
        {1, "A/B", "C:D", 1, "A_B_C_D_main_20210303140509", ".jpg"},
        {1, "Gate", "Cam1/East", 1, "Gate_Cam1_East_main_20210303140509", ".jpg"},
        {0, "a/b:c*d?e\"f\\g<h>i|j", "k.l m", 2, "a_b_c_d_e_f_g_h_i_j_k.l m_sub1_20210303140509",
         ".bmp"},
        {2, "Gate", "Cam1", 3, "Gate_Cam1_sub2_20210303140509", ".tiff"},
        {1, "Gate", "Cam1", 4, "Gate_Cam1__20210303140509", ".jpg"},
        {1, nullptr, nullptr, 1, "__main_20210303140509", ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = Saved().size();
        const ZNT::PicCaptureInfo info = StoreOne(c.nType, c.szDev, c.szChnl, c.nStream);
        ASSERT_EQ(n + 1, Saved().size());
        EXPECT_EQ(c.name, LastSaved().name);
        EXPECT_EQ(c.nType, LastSaved().nType);
        EXPECT_EQ(std::string(c.name) + c.ext, info.szFileName);
        EXPECT_EQ(c.nType, info.nType);
        EXPECT_EQ(c.nStream, info.nStreamType);
        EXPECT_STREQ(c.szDev ? c.szDev : "", info.szDevTitle) << "the record keeps the title";
        EXPECT_STREQ("", info.szCatchReason);
        EXPECT_STREQ("", info.szRemark);
    }
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, m_listener.ContinuousReports().back().nResult);
}

TEST_F(SnapnookStoreTest, TypeReportedAsThreeIsCataloguedAsTiff) {
    // The request asks for type 1; the type reported with the picture wins in the write, the
    // record and the extension.
    m_render.SetReportedType(3);
    const ZNT::PicCaptureInfo info = StoreOne(1, "Gate", "Cam1", 1);
    EXPECT_EQ(3, LastSaved().nType) << "the storage chooses its own extension";
    EXPECT_STREQ("Gate_Cam1_main_20210303140509.tiff", info.szFileName);
    EXPECT_EQ(3, info.nType);
}

TEST_F(SnapnookStoreTest, FolderIsUsedAsGivenAndCutToTheRecordsCapacity) {
    ASSERT_EQ(0, m_engine->SetPicturePath("D:\\pics"));
    ZNT::PicCaptureInfo info = StoreOne(1, "G", "C", 1);
    EXPECT_EQ("D:\\pics", LastSaved().folder);
    EXPECT_STREQ("D:\\pics", info.szFilePath);

    // The storage receives all 300 characters, the record only the first 255.
    const std::string longFolder(300, 'f');
    ASSERT_EQ(0, m_engine->SetPicturePath(longFolder.c_str()));
    info = StoreOne(1, "G", "C", 1);
    EXPECT_EQ(longFolder, LastSaved().folder);
    EXPECT_EQ(longFolder.substr(0, 255), info.szFilePath);
}

TEST_F(SnapnookStoreTest, PictureWithoutCopiedBytesIsRefusedByStorageButCatalogued) {
    m_render.SetLeadingZero(true);
    const ZNT::PicCaptureInfo info = StoreOne(1, "G", "C", 1);
    ASSERT_EQ(1u, Saved().size());
    // The storage mock answers a null data pointer with -1, which makes the report a failed one
    // although the row is inserted.
    EXPECT_FALSE(Saved()[0].bHadData);
    ASSERT_EQ(1u, Rows().size());
    EXPECT_GT(info.nLenth, 0) << "the reported length is catalogued";
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.ContinuousReports().back().nResult);
}

TEST_F(SnapnookStoreTest, TwoPicturesStoredAtOnceInOneSecondGetTwoNames) {
    // The storage writes nothing to disk: only the claim of the first name
    // while its picture is being stored can tell the second one apart. The
    // first write waits until the second one comes (or 5 s pass).
    using ::testing::_;
    using ::testing::Invoke;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> names;
    // Replaces the fixture's action, so Saved() stays empty in this test and the names are
    // collected here.
    ON_CALL(m_files, SavePicture(_, _, _, _, _, _))
        .WillByDefault(Invoke([&](int, const void*, int, const char*, const char* szName, int) {
            std::unique_lock<std::mutex> lock(mutex);
            names.push_back(szName);
            cond.notify_all();
            // Waiting releases the mutex, which lets the other writer in. The condition is tested
            // before any wait, so the second write, and the third one further down, pass straight
            // through.
            cond.wait_for(lock, std::chrono::seconds(5), [&] { return names.size() >= 2; });
            return 0;
        }));
    std::thread other([this] { StartRequest(1, 1, "G", "C", 1); });
    StartRequest(2, 1, "G", "C", 1);
    other.join();

    ASSERT_EQ(2u, names.size());
    // Either thread may claim the plain name first, so both lists are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509", "G_C_main_20210303140509_1"}),
              names);
    std::vector<std::string> rows;
    for (const ZNT::PicCaptureInfo& info : Rows()) rows.push_back(info.szFileName);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509.jpg",
                                        "G_C_main_20210303140509_1.jpg"}),
              rows);

    // Once stored, the name is free again for the storage's own rule (no file
    // was written here).
    StoreOne(1, "G", "C", 1);
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ("G_C_main_20210303140509", names.back());
}

// Local time that cannot be determined reads as the all-zero broken-down time.
TEST_F(SnapnookStoreTest, UnknownLocalTimeGivesYear1900Month01AndZeros) {
    picrec_test::FaultPlatform platform;
    platform.NoLocalTime();
    ZNT::PicCaptureInfo info;
    {
        picrec_test::ScopedPlatform installed(&platform);
        // The name is built during this call, so the faulty platform need only be installed around
        // it.
        info = StoreOne(1, "G", "C", 1);
    }
    // A zero tm_year prints as 1900 and a zero tm_mon as 01, but a zero tm_mday stays 00: 1900 01
    // 00, then 000000.
    EXPECT_STREQ("G_C_main_19000100000000.jpg", info.szFileName);
    EXPECT_EQ(1614780309, info.nFinishTime) << "the capture time stays the clock's";
}

}  // namespace
