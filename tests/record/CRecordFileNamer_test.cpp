#include "record/CRecordFileNamer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "support/CatalogueMocks.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using picrec_test::FileExists;
using picrec_test::Gate;
using picrec_test::TempDir;

class CRecordFileNamerTest : public ::testing::Test {
protected:
    CRecordFileNamerTest() : folderA(dir.Join("a")), folderB(dir.Join("b")) {}

    // The name Claim chose for `szBase` + ".kvr" in `folder`; "" when none.
    std::string Claim(const std::string& folder, const char* szBase = "cam") {
        char szName[256];
        return namer.Claim(folder.c_str(), szBase, ".kvr", szName, sizeof(szName)) ? szName : "";
    }
    // Makes the file through the namer's storage (which makes the folder).
    void MakeFile(const std::string& folder, const char* szName) {
        FILE* pFile = namer.OpenFile(folder.c_str(), szName);
        ASSERT_NE(pFile, nullptr);
        nox::NPlatform::Current().CloseFile(pFile);
    }

    TempDir dir;
    const std::string folderA;
    const std::string folderB;
    CRecordFileNamer namer;
};

TEST_F(CRecordFileNamerTest, AFileInTheFolderOrAClaimInAnyFolderTakesAName) {
    MakeFile(folderA, "cam.kvr");
    EXPECT_EQ(Claim(folderA), "cam_1.kvr");  // the file
    EXPECT_EQ(Claim(folderB), "cam.kvr");    // a file of another folder is no claim
    EXPECT_EQ(Claim(folderA), "cam_2.kvr");  // cam_1 claimed
    EXPECT_EQ(Claim(folderB), "cam_3.kvr");  // cam claimed in b, cam_1 and cam_2 in a
    EXPECT_FALSE(FileExists(folderA + "/cam_1.kvr"));  // a claim makes no file

    namer.Release("cam_1.kvr");
    namer.Release("never.kvr");
    namer.Release(nullptr);
    EXPECT_EQ(Claim(folderB), "cam_1.kvr");
    namer.Release("cam.kvr");  // b's claim: a has the file, b has none
    EXPECT_EQ(Claim(folderA), "cam_4.kvr");
    EXPECT_EQ(Claim(folderB), "cam.kvr");
}

TEST_F(CRecordFileNamerTest, NamesDifferingInCaseAreOneNameWhereTheFileSystemFoldsCase) {
    const bool bFolds =
        nox::NPlatform::PathCompareKey("cam.kvr") == nox::NPlatform::PathCompareKey("CAM.KVR");
    MakeFile(folderA, "cam.kvr");
    // The file, as the file system finds it.
    EXPECT_EQ(Claim(folderA, "CAM"), bFolds ? "CAM_1.kvr" : "CAM.kvr");
    // The claims of other spellings, in another folder.
    EXPECT_EQ(Claim(folderB, "Cam"), "Cam.kvr");
    EXPECT_EQ(Claim(folderB, "cam"), bFolds ? "cam_2.kvr" : "cam.kvr");
    // Released under any spelling of the name.
    namer.Release(bFolds ? "cAm_1.KVR" : "CAM.kvr");
    EXPECT_EQ(Claim(folderB, "CAM"), bFolds ? "CAM_1.kvr" : "CAM.kvr");
}

TEST_F(CRecordFileNamerTest, TheFileOfAClaimedNameIsMadeOnlyWhenNoFileHasItsPath) {
    const std::string strOwn = Claim(folderA);
    ASSERT_EQ(strOwn, "cam.kvr");
    FILE* pFile = nullptr;
    ASSERT_EQ(0, namer.CreateNewFile(folderA.c_str(), strOwn.c_str(), &pFile));
    ASSERT_NE(nullptr, pFile);
    EXPECT_EQ(0, nox::NPlatform::Current().CloseFile(pFile));
    EXPECT_TRUE(FileExists(folderA + "/cam.kvr"));

    // Another process made it first: not opened, not emptied.
    MakeFile(folderB, "cam.kvr");
    std::FILE* pOther = std::fopen((folderB + "/cam.kvr").c_str(), "wb");
    ASSERT_NE(nullptr, pOther);
    std::fputs("theirs", pOther);
    std::fclose(pOther);
    pFile = reinterpret_cast<FILE*>(&pOther);
    EXPECT_EQ(-1, namer.CreateNewFile(folderB.c_str(), "cam.kvr", &pFile));
    EXPECT_EQ(nullptr, pFile);
    EXPECT_EQ(picrec_test::ReadFile(folderB + "/cam.kvr"), "theirs");

    EXPECT_EQ(-2, namer.CreateNewFile(folderA.c_str(), "cam_1.kvr", nullptr));
    namer.Close();
    EXPECT_EQ(-2, namer.CreateNewFile(folderA.c_str(), "late.kvr", &pFile));
    EXPECT_FALSE(FileExists(folderA + "/late.kvr"));
}

TEST_F(CRecordFileNamerTest, ThreadsChoosingAtOnceGetDistinctNames) {
    const int kThreads = 8;
    const int kEach = 40;
    Gate start;
    std::mutex mutex;
    std::vector<std::string> vecNames;  // guarded by mutex
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            start.Wait();
            for (int i = 0; i < kEach; ++i) {
                const std::string name = Claim((t + i) % 2 ? folderA : folderB);
                std::lock_guard<std::mutex> lock(mutex);
                vecNames.push_back(name);
            }
        });
    }
    start.Open();
    for (std::thread& thread : vecThreads) thread.join();
    // Each name once, and none skipped: cam, cam_1, ... cam_319.
    std::set<std::string> setExpected{"cam.kvr"};
    for (int i = 1; i < kThreads * kEach; ++i) setExpected.insert("cam_" + std::to_string(i) + ".kvr");
    EXPECT_EQ(std::set<std::string>(vecNames.begin(), vecNames.end()), setExpected);
    EXPECT_EQ(vecNames.size(), setExpected.size());
}

TEST_F(CRecordFileNamerTest, BadArgumentsAndAClosedStorageClaimNothing) {
    char szName[256] = "keep";
    EXPECT_FALSE(namer.Claim(nullptr, "cam", ".kvr", szName, sizeof(szName)));
    EXPECT_FALSE(namer.Claim(folderA.c_str(), nullptr, ".kvr", szName, sizeof(szName)));
    EXPECT_FALSE(namer.Claim(folderA.c_str(), "cam", nullptr, szName, sizeof(szName)));
    EXPECT_FALSE(namer.Claim(folderA.c_str(), "cam", ".kvr", nullptr, 256));
    EXPECT_FALSE(namer.Claim(folderA.c_str(), "cam", ".kvr", szName, 0));
    EXPECT_EQ(Claim(folderA), "cam.kvr");  // the refused calls claimed nothing

    namer.Close();
    EXPECT_EQ(Claim(folderA), "");
    EXPECT_EQ(namer.OpenFile(folderA.c_str(), "late.kvr"), nullptr);
    EXPECT_FALSE(FileExists(folderA + "/late.kvr"));
    char szOut[64] = "keep";
    unsigned char buf[16];
    namer.GetWidePath(folderA.c_str(), "late.kvr", szOut, sizeof(szOut), buf, sizeof(buf));
    EXPECT_STREQ(szOut, "keep");
}

// Every path exists.
class CrowdedPlatform : public nox::NPlatform {
public:
    bool PathExists(const char*) override { return true; }
};

TEST_F(CRecordFileNamerTest, WhenEveryNameIsTakenNoneIsClaimed) {
    {
        CrowdedPlatform crowded;
        picrec_test::ScopedPlatform scoped(&crowded);
        EXPECT_EQ(Claim(folderA), "");
    }
    // The last candidate tried was not kept: it is free in another folder.
    EXPECT_EQ(Claim(folderB, "cam_9999"), "cam_9999.kvr");
}

TEST(CRecordFileNamerStorageTest, TheStorageOpensWithUtf8Texts) {
    using ::testing::_;
    using ::testing::Return;
    using ::testing::StrEq;
    auto* pSave = new ::testing::StrictMock<picrec_test::MockFileSave>;
    FILE* const pMarker = reinterpret_cast<FILE*>(&pSave);  // never used as a stream
    EXPECT_CALL(*pSave, OpenFile(StrEq("d\\rec"), StrEq("cam.kvr"), 0)).WillOnce(Return(pMarker));
    char szOut[64] = "";
    unsigned char buf[8];
    EXPECT_CALL(*pSave, GetWidePath(StrEq("d\\rec"), StrEq("cam.kvr"), szOut, 64, buf, 8, 0));
    CRecordFileNamer namer{std::unique_ptr<IFileSave>(pSave)};
    EXPECT_EQ(namer.OpenFile("d\\rec", "cam.kvr"), pMarker);
    namer.GetWidePath("d\\rec", "cam.kvr", szOut, 64, buf, 8);
}

}  // namespace
}  // namespace ZNT
