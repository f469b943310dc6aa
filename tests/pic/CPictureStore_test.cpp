// Naming, writing and cataloguing of request pictures: first the store on
// its own, then through the engine, each case a request of one picture on a
// render component that calls back from inside the capture.
#include "pic/CPictureStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SnapnookFixture.h"
#include "base/NPlatform.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using picrec_test::FakeRenderComponent;
using picrec_test::SnapnookFixture;

// The store with mock file storage and catalogue, on the test clock
// (2021-03-03 14:05:09 UTC, TZ=UTC).
class CPictureStoreTest : public ::testing::Test {
protected:
    // Sets up a good capture of 3 bytes, type 1 and stream type 2, with a storage and a catalogue
    // that succeed; each test changes the part it is about. Titles G and C, that stream type and
    // the clock's time give the base name G_C_sub1_20210303140509 used below.
    CPictureStoreTest() {
        m_request.pListener = nullptr;
        m_request.nStreamType = 2;
        std::snprintf(m_request.szDeptID, sizeof(m_request.szDeptID), "dept");
        std::snprintf(m_request.szDevTitle, sizeof(m_request.szDevTitle), "G");
        std::snprintf(m_request.szChnlTitle, sizeof(m_request.szChnlTitle), "C");
        m_ret.nResult = ZNT::PIC_CAPTURE_OK;
        m_ret.nType = 1;
        m_ret.nLen = sizeof(m_bytes);
        m_ret.pData = m_bytes;
        ON_CALL(m_files, SavePicture(_, _, _, _, _, _)).WillByDefault(Return(0));
        ON_CALL(m_db, AddPicInfo(_)).WillByDefault(Return(0));
    }

    int Store(const char* szFolder, ZNT::PicCaptureInfo* pInfo, ZNT::IFileSave* pFiles,
              ZNT::IDBHandler* pDB) {
        // The capture time is read from the current platform at the call; with the test clock
        // installed it is expected to be 1614780309.
        return m_store.Store(m_request, szFolder, m_ret, nox::NPlatform::Current().TimeSeconds(),
                             pFiles, pDB, pInfo);
    }
    // The library's text of the test's folder `szSub`.
    std::string Folder(const char* szSub) const {
        return picrec_test::LibraryPath(m_dir.Join(szSub));
    }

    picrec_test::TempDir m_dir;
    // Members are built in the order declared: Folder needs m_dir, and the scoped clock needs
    // m_clock, so those two come first. Destruction runs backwards, so m_clock outlives the object
    // that installed it.
    const std::string m_f = Folder("f");
    picrec_test::ScopedTimeZone m_timeZone{"UTC"};
    picrec_test::NTestClock m_clock;
    picrec_test::ScopedTestClock m_scopedClock{&m_clock};
    NiceMock<picrec_test::MockFileSave> m_files;
    NiceMock<picrec_test::MockDBHandler> m_db;
    ZNT::CaptureRequest m_request;
    unsigned char m_bytes[3] = {0xFF, 0xD8, 0x07};
    ZNT::CapRetInfo m_ret;
    ZNT::CPictureStore m_store;
};

TEST_F(CPictureStoreTest, TheRecordHasTheRequestsFieldsAndTheFileThenTheRowAreWritten) {
    ::testing::InSequence order;
    const std::string strFolder = Folder("p");
    // StrEq compares the text, where a plain pointer would compare addresses. The storage is given
    // the name without an extension, while the record handed to the catalogue has .jpg added for
    // type 1.
    EXPECT_CALL(m_files, SavePicture(1, m_bytes, 3, ::testing::StrEq(strFolder),
                                     ::testing::StrEq("G_C_sub1_20210303140509"), 0))
        .WillOnce(Return(0));
    EXPECT_CALL(m_db, AddPicInfo(_)).WillOnce([](ZNT::PicCaptureInfo* p) {
        EXPECT_STREQ("G_C_sub1_20210303140509.jpg", p->szFileName);
        return 0;
    });
    ZNT::PicCaptureInfo info(1);
    ASSERT_EQ(0, Store(strFolder.c_str(), &info, &m_files, &m_db));
    EXPECT_EQ(strFolder, info.szFilePath);
    EXPECT_STREQ("dept", info.szDeptID);
    EXPECT_STREQ("G", info.szDevTitle);
    EXPECT_EQ(2, info.nStreamType);
    EXPECT_EQ(3, info.nLenth);
    // 14:05:09 UTC on 2021-03-03 in seconds since 1970, the same moment the name spells out.
    EXPECT_EQ(1614780309, info.nFinishTime);
}

// Without a good capture or without a file storage, neither collaborator is called. Without a
// catalogue the file is still written, and when the write fails with -1 the row is still added. A
// result of -3 from the catalogue also comes back as -1.
TEST_F(CPictureStoreTest, EachMissingOrFailingPartMakesMinusOneAndTheRowFollowsTheFile) {
    struct Case {
        const char* what;
        int nResult;      // of the capture
        bool bFiles, bDB;
        int nSave, nAdd;  // results of the storage and the catalogue
        int nSaves, nAdds;
    } cases[] = {
        {"failed capture", ZNT::PIC_CAPTURE_FAILED, true, true, 0, 0, 0, 0},
        {"no result", ZNT::PIC_CAPTURE_NONE, true, true, 0, 0, 0, 0},
        {"no file storage", ZNT::PIC_CAPTURE_OK, false, true, 0, 0, 0, 0},
        {"no catalogue", ZNT::PIC_CAPTURE_OK, true, false, 0, 0, 1, 0},
        {"write fails", ZNT::PIC_CAPTURE_OK, true, true, -1, 0, 1, 1},
        {"insert fails", ZNT::PIC_CAPTURE_OK, true, true, 0, -3, 1, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // New mocks for each row, so that the expected call counts start from zero.
        NiceMock<picrec_test::MockFileSave> files;
        NiceMock<picrec_test::MockDBHandler> db;
        ON_CALL(files, SavePicture(_, _, _, _, _, _)).WillByDefault(Return(t.nSave));
        ON_CALL(db, AddPicInfo(_)).WillByDefault(Return(t.nAdd));
        EXPECT_CALL(files, SavePicture(_, _, _, _, _, _)).Times(t.nSaves);
        EXPECT_CALL(db, AddPicInfo(_)).Times(t.nAdds);
        m_ret.nResult = t.nResult;
        ZNT::PicCaptureInfo info(1);
        EXPECT_EQ(-1, Store(m_f.c_str(), &info, t.bFiles ? &files : nullptr, t.bDB ? &db : nullptr));
        ::testing::Mock::VerifyAndClearExpectations(&files);
        ::testing::Mock::VerifyAndClearExpectations(&db);
    }
    ZNT::PicCaptureInfo info(1);
    // The capture is good here, so the two failures come from the null folder and the null record.
    m_ret.nResult = ZNT::PIC_CAPTURE_OK;
    EXPECT_EQ(-1, Store(nullptr, &info, &m_files, &m_db));
    EXPECT_EQ(-1, Store(m_f.c_str(), nullptr, &m_files, &m_db));
}

TEST_F(CPictureStoreTest, ANameIsClaimedWhileItsPictureIsStoredAndFreeAfterwards) {
    // The storage writes nothing to disk: a second picture stored from inside
    // the first one's write sees only the claim.
    std::vector<std::string> names;
    ZNT::PicCaptureInfo inner(1);
    // Not 0, so the check below also fails if the nested store did not run.
    int nInner = -2;
    EXPECT_CALL(m_files, SavePicture(_, _, _, _, _, _))
        .WillRepeatedly([&](int, const void*, int, const char*, const char* szName, int) {
            names.push_back(szName);
            // Only the first write stores again; without the size check each nested write would
            // start another without end. The nested picture finds the plain name claimed and gets
            // _1.
            if (names.size() == 1) nInner = Store(m_f.c_str(), &inner, &m_files, &m_db);
            return 0;
        });
    ZNT::PicCaptureInfo outer(1);
    ASSERT_EQ(0, Store(m_f.c_str(), &outer, &m_files, &m_db));
    EXPECT_EQ(0, nInner);
    EXPECT_STREQ("G_C_sub1_20210303140509.jpg", outer.szFileName);
    EXPECT_STREQ("G_C_sub1_20210303140509_1.jpg", inner.szFileName);
    ZNT::PicCaptureInfo other(1);
    // The two names above are taken in f; g holds nothing, so the plain name is free there.
    ASSERT_EQ(0, Store(Folder("g").c_str(), &other, &m_files, &m_db));
    EXPECT_STREQ("G_C_sub1_20210303140509.jpg", other.szFileName) << "another folder";
    // The claims made the files, empty: gone, the names are free again.
    for (const char* szName : {"G_C_sub1_20210303140509.jpg", "G_C_sub1_20210303140509_1.jpg"}) {
        EXPECT_TRUE(picrec_test::FileExists(m_dir.Join("f") + "/" + szName)) << szName;
        std::remove((m_dir.Join("f") + "/" + szName).c_str());
    }
    ZNT::PicCaptureInfo later(1);
    ASSERT_EQ(0, Store(m_f.c_str(), &later, &m_files, &m_db));
    EXPECT_STREQ("G_C_sub1_20210303140509.jpg", later.szFileName) << "released once catalogued";
    // Outer, inner, other and later: one write each.
    EXPECT_EQ(4u, names.size());
}

// A .jpg blocks the plain name for type 1, a .tiff does not. For type 3 both do: with the plain
// .jpg and the _1.tiff present, the count goes on to _2. Type 0 is not stopped by a .jpg.
TEST_F(CPictureStoreTest, AFileOnDiskUnderEitherExtensionTakesTheName) {
    struct Case {
        int nType;
        std::vector<std::string> files;  // in the folder before
        const char* name;                // catalogued
    } cases[] = {
        {1, {"G_C_sub1_20210303140509.jpg"}, "G_C_sub1_20210303140509_1.jpg"},
        {1, {"G_C_sub1_20210303140509.tiff"}, "G_C_sub1_20210303140509.jpg"},
        {3, {"G_C_sub1_20210303140509.tiff"}, "G_C_sub1_20210303140509_1.tiff"},
        {3,
         {"G_C_sub1_20210303140509.jpg", "G_C_sub1_20210303140509_1.tiff"},
         "G_C_sub1_20210303140509_2.tiff"},
        {0, {"G_C_sub1_20210303140509.jpg"}, "G_C_sub1_20210303140509.bmp"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // A folder of its own, so files left by one case do not take names in the next.
        picrec_test::TempDir dir;
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // Store looks.
        for (const std::string& f : t.files) std::ofstream(dir.Join(f)) << "x";
        m_ret.nType = t.nType;
        ZNT::PicCaptureInfo info(1);
        ASSERT_EQ(0, Store(picrec_test::LibraryPath(dir.path()).c_str(), &info, &m_files, &m_db));
        EXPECT_STREQ(t.name, info.szFileName);
        EXPECT_EQ(t.nType, info.nType);
    }
}

TEST(CPictureStoreExtensionTest, TheCataloguesExtensionByType) {
    // Type 0 is .bmp and 1 is .jpg; the other values tried, 4 and -1 among them, fall to .tiff.
    const char* exts[] = {".bmp", ".jpg", ".tiff", ".tiff", ".tiff"};
    for (int nType = 0; nType < 5; ++nType)
        EXPECT_STREQ(exts[nType], ZNT::CPictureStore::CatalogueExtension(nType)) << nType;
    EXPECT_STREQ(".tiff", ZNT::CPictureStore::CatalogueExtension(-1));
}

class SnapnookStoreTest : public SnapnookFixture {
protected:
    SnapnookStoreTest() : SnapnookFixture(FakeRenderComponent::kSync) {}

    void SetUp() override {
        SnapnookFixture::SetUp();
        ASSERT_EQ(0, m_engine->SetCaptureParam(1, 1));
    }

    picrec_test::SavedPicture LastSaved() {
        const auto saved = Saved();
        // back() on an empty vector is undefined. ADD_FAILURE records the failure and still lets
        // the function return a value, which ASSERT cannot.
        if (saved.empty()) {
            ADD_FAILURE() << "nothing written";
            return picrec_test::SavedPicture{};
        }
        return saved.back();
    }

    // Runs one request of one picture; its report's record.
    ZNT::PicCaptureInfo StoreOne(int nType, const char* szDevTitle, const char* szChnlTitle,
                                 int nStreamType) {
        // Counted first, so the report this request adds can be told from earlier ones. Drain then
        // waits for the work, and a count other than n + 1 gives a blank record instead of another
        // request's.
        const size_t n = m_listener.ContinuousReports().size();
        EXPECT_GT(StartRequest(1, nType, szDevTitle, szChnlTitle, nStreamType), 0);
        m_engine->Drain();
        const auto reports = m_listener.ContinuousReports();
        EXPECT_EQ(n + 1, reports.size());
        if (reports.size() != n + 1) return ZNT::PicCaptureInfo(1);
        const auto& report = reports.back();
        EXPECT_EQ(1u, report.infos.size());
        return report.infos.empty() ? ZNT::PicCaptureInfo(1) : report.infos[0];
    }
};

// Characters such as / : * ? and | each become one underscore, while a dot and a space stay. An
// empty part keeps its separators: stream type 4 has no word and gives Gate_Cam1__20210303140509,
// and two null titles give __main_20210303140509.
TEST_F(SnapnookStoreTest, NameIsTitlesStreamWordAndLocalTimeWithUnsafeCharactersReplaced) {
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
        // A null title is expected as empty text, since EXPECT_STREQ tells null from empty.
        EXPECT_STREQ(c.szDev ? c.szDev : "", info.szDevTitle) << "the record keeps the title";
        EXPECT_STREQ("", info.szCatchReason);
        EXPECT_STREQ("", info.szRemark);
    }
    EXPECT_EQ(ZNT::PIC_CAPTURE_OK, m_listener.ContinuousReports().back().nResult);
}

// The request asks for type 1 but the component reports 3. The reported type is the one passed to
// the storage, kept in the record and used for the extension.
TEST_F(SnapnookStoreTest, TypeReportedAsThreeIsCataloguedAsTiff) {
    m_render.SetReportedType(3);
    const ZNT::PicCaptureInfo info = StoreOne(1, "Gate", "Cam1", 1);
    EXPECT_EQ(3, LastSaved().nType) << "the storage chooses its own extension";
    EXPECT_STREQ("Gate_Cam1_main_20210303140509.tiff", info.szFileName);
    EXPECT_EQ(3, info.nType);
}

TEST_F(SnapnookStoreTest, FolderIsUsedAsGivenAndCutToTheRecordsCapacity) {
    const std::string folder = picrec_test::LibraryPath(m_dir.Join("pics"));
    ASSERT_EQ(0, m_engine->SetPicturePath(folder.c_str()));
    ZNT::PicCaptureInfo info = StoreOne(1, "G", "C", 1);
    EXPECT_EQ(folder, LastSaved().folder);
    EXPECT_EQ(folder, info.szFilePath);

    // Each pass adds 41 characters, so the folder ends at 300 or more, past the 255 the record
    // keeps. The cut is made in the record alone: the storage still gets the whole path.
    std::string longFolder = picrec_test::LibraryPath(m_dir.Join("long"));
    while (longFolder.size() < 300) longFolder += "\\" + std::string(40, 'f');
    ASSERT_EQ(0, m_engine->SetPicturePath(longFolder.c_str()));
    info = StoreOne(1, "G", "C", 1);
    EXPECT_EQ(longFolder, LastSaved().folder);
    EXPECT_EQ(longFolder.substr(0, 255), info.szFilePath);
}

// The picture reaches the storage with a length but without data. The row is added although the
// storage refuses, so the request is reported as failed while its picture has a catalogue entry.
TEST_F(SnapnookStoreTest, PictureWithoutCopiedBytesIsRefusedByStorageButCatalogued) {
    m_render.SetLeadingZero(true);
    const ZNT::PicCaptureInfo info = StoreOne(1, "G", "C", 1);
    ASSERT_EQ(1u, Saved().size());
    EXPECT_FALSE(Saved()[0].bHadData);
    ASSERT_EQ(1u, Rows().size());
    EXPECT_GT(info.nLenth, 0) << "the reported length is catalogued";
    EXPECT_EQ(ZNT::PIC_CAPTURE_FAILED, m_listener.ContinuousReports().back().nResult);
}

TEST_F(CPictureStoreTest, TwoPicturesStoredAtOnceInOneSecondGetTwoNames) {
    // The engine stores one picture at a time, but the store serves any
    // thread. The storage writes nothing to disk: only the claim of the
    // first name while its picture is being stored can tell the second one
    // apart. The first write waits until the second one comes (or 5 s pass).
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> names;
    ON_CALL(m_files, SavePicture(_, _, _, _, _, _))
        .WillByDefault(Invoke([&](int, const void*, int, const char*, const char* szName, int) {
            std::unique_lock<std::mutex> lock(mutex);
            names.push_back(szName);
            cond.notify_all();
            // Waiting gives the mutex up, so the other thread can enter its own write. The timeout
            // keeps the test from hanging if the second picture does not come. The third write,
            // further down, finds the condition met and returns at once.
            cond.wait_for(lock, std::chrono::seconds(5), [&] { return names.size() >= 2; });
            return 0;
        }));
    // Stream type 1 puts main in the name. It is set before the second thread starts, since both
    // threads use m_request.
    m_request.nStreamType = 1;
    picrec_test::TempDir dir;
    const std::string folder = picrec_test::LibraryPath(dir.path());
    ZNT::PicCaptureInfo infos[2] = {ZNT::PicCaptureInfo(1), ZNT::PicCaptureInfo(1)};
    int results[2] = {-1, -1};
    // Each thread has its own slot of infos and results, and slot 0 is read after the join, so
    // neither array needs a lock.
    std::thread other([&] { results[0] = Store(folder.c_str(), &infos[0], &m_files, &m_db); });
    results[1] = Store(folder.c_str(), &infos[1], &m_files, &m_db);
    other.join();

    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    ASSERT_EQ(2u, names.size());
    // Which thread gets the plain name is left to timing, so the names are compared in sorted
    // order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509", "G_C_main_20210303140509_1"}),
              names);
    std::vector<std::string> rows = {infos[0].szFileName, infos[1].szFileName};
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ((std::vector<std::string>{"G_C_main_20210303140509.jpg",
                                        "G_C_main_20210303140509_1.jpg"}),
              rows);

    // Once stored, the name is held by its file alone: the claims made the
    // files (empty here); gone, the name is free again.
    for (const char* szName : {"G_C_main_20210303140509.jpg", "G_C_main_20210303140509_1.jpg"}) {
        EXPECT_TRUE(picrec_test::FileExists(dir.Join(szName))) << szName;
        std::remove(dir.Join(szName).c_str());
    }
    ZNT::PicCaptureInfo third(1);
    ASSERT_EQ(0, Store(folder.c_str(), &third, &m_files, &m_db));
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ("G_C_main_20210303140509", names.back());
}

// Local time that cannot be determined reads as the all-zero broken-down time.
TEST_F(SnapnookStoreTest, UnknownLocalTimeGivesYear1900Month01AndZeros) {
    picrec_test::FaultPlatform platform;
    platform.NoLocalTime();
    ZNT::PicCaptureInfo info;
    {
        // StoreOne drains the engine before it returns, so the picture is stored while this
        // platform is installed. The end of the block takes it out again before the checks.
        picrec_test::ScopedPlatform installed(&platform);
        info = StoreOne(1, "G", "C", 1);
    }
    // A zero year counts from 1900 and a zero month is January, so they print as 1900 and 01; the
    // day and the time print as zeros.
    EXPECT_STREQ("G_C_main_19000100000000.jpg", info.szFileName);
    EXPECT_EQ(1614780309, info.nFinishTime) << "the capture time stays the clock's";
}

}  // namespace
