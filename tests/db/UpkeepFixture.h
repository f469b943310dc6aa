#ifndef PICREC_TESTS_DB_UPKEEPFIXTURE_H
#define PICREC_TESTS_DB_UPKEEPFIXTURE_H

// The catalogue the upkeep tests work on: a handler's file in the test's
// own folder with media folders Picture/ and Record/, and helpers to fill
// it with rows and files.

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "db/DbTestUtil.h"
#include "support/TempDir.h"

namespace picrec_test {

using namespace ZNT;


// The library's form of a native path: every '/' a backslash.
inline std::string Lib(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// A file written an hour ago: no writer is busy with it.
inline void WriteOldFile(const std::string& path, const std::string& content) {
    WriteFile(path, content);
    struct utimbuf times;
    times.actime = times.modtime = time(nullptr) - 3600;
    utime(path.c_str(), &times);
}

struct ReleaseUpkeep {
    void operator()(ICatalogueUpkeep* p) const {
        if (p) p->Release();
    }
};
using UpkeepPtr = std::unique_ptr<ICatalogueUpkeep, ReleaseUpkeep>;

// A catalogue in the test's folder, opened by the library's handler, with
// media folders Picture/ and Record/ stored in the library's backslash form.
class UpkeepFixture : public ::testing::Test {
public:  // the case tables set up through it
    UpkeepFixture()
        : picDir(tmp.Join("Picture")),
          recDir(tmp.Join("Record")),
          picFolder(Lib(picDir) + "\\"),
          recFolder(Lib(recDir) + "\\") {
        std::filesystem::create_directories(picDir);
        std::filesystem::create_directories(recDir);
        EXPECT_EQ(0, handler.Init((tmp.path() + "/").c_str(), "cat", nullptr));
        upkeep.reset(ICatalogueUpkeep::Create(&handler));
        EXPECT_NE(nullptr, upkeep);
        if (upkeep) upkeep->SetBatchLimits(500, 40, 0);
    }

    // A picture row, its file (unless `bFile`) holding `nBytes` bytes.
    int AddPicture(const std::string& name, int64_t nTime, int nBytes, bool bFile = true,
                   const std::string& folder = "") {
        PicCaptureInfo info(1);
        const std::string strFolder = folder.empty() ? picFolder : folder;
        SetField(info.szFilePath, strFolder);
        SetField(info.szFileName, name);
        SetField(info.szDevID, "7");
        SetField(info.szChnlID, "7$1$0$1");
        info.nFinishTime = nTime;
        info.nLenth = nBytes;
        if (bFile) WriteOldFile(picDir + "/" + name, std::string(static_cast<size_t>(nBytes), 'p'));
        return handler.AddPicInfo(&info);
    }

    // A recording file of `nBytes` and its row, plus `nAlarms` alarm rows.
    void AddRecording(const std::string& name, int64_t nStart, int64_t nEnd, int nBytes,
                      int nAlarms = 0, bool bFile = true) {
        if (bFile) WriteOldFile(recDir + "/" + name, std::string(static_cast<size_t>(nBytes), 'r'));
        for (int i = 0; i <= nAlarms; ++i) {
            LocalRecordInfo info;
            info.nProvider = 1;
            SetField(info.szFilePath, recFolder);
            SetField(info.szFileName, name);
            SetField(info.szDevID, "7");
            SetField(info.szChnlID, "7$1$0$1");
            info.nStartTime = nStart;
            info.nEndTime = nEnd;
            info.nLenth = nBytes;
            info.bIsAlarm = i > 0;
            info.nAlarmType = i > 0 ? 1 : 0;
            ASSERT_EQ(0, handler.AddRecordInfo(&info));
        }
    }

    // Names `name` in Record/ as a recording in progress.
    void MarkInProgress(const std::string& name) {
        TestDb db(tmp.Join("cat.db"));
        // Owned by this process, which is alive: no Init completes it.
        nox::NPlatform& os = nox::NPlatform::Current();
        const int64_t nPid = os.ProcessId();
        db.Exec("INSERT INTO LocalRecPending(szFilePath, szFileName, nOwnerPid, nOwnerStart) "
                "VALUES('" + recFolder + "', '" + name + "', " + std::to_string(nPid) + ", " +
                std::to_string(os.ProcessStartTime(nPid)) + ")");
    }

    CatalogueCheckResult Check(int64_t nRecentSeconds = 120) {
        CatalogueCheckParam param;
        param.bList = true;
        param.nRecentSeconds = nRecentSeconds;
        CatalogueCheckResult result;
        EXPECT_EQ(0, upkeep->Check(&param, &result));
        return result;
    }

    std::vector<std::string> Column(const std::string& sql) {
        TestDb db(tmp.Join("cat.db"), SQLITE_OPEN_READONLY);
        return db.Column(sql);
    }
    std::vector<std::string> PictureNames() {
        return Column("SELECT szFileName FROM PicCapture ORDER BY nID");
    }
    std::vector<std::string> RecordNames() {
        return Column("SELECT szFileName FROM LocalRec ORDER BY nID");
    }

    TempDir tmp;
    std::string picDir, recDir;
    std::string picFolder, recFolder;  // as stored
    CDBHandler handler;
    UpkeepPtr upkeep;
};

// "kind table id name" of each finding, sorted.
inline std::vector<std::string> Describe(const CatalogueCheckResult& r) {
    static const char* const kKinds[] = {"?",          "missing", "orphan", "length",
                                         "unreadable", "in-progress", "recent"};
    std::vector<std::string> out;
    for (const CatalogueFinding& f : r.vecFindings) {
        out.push_back(std::string(kKinds[f.nKind]) + " " + std::to_string(f.nTable) + " " +
                      std::to_string(f.nID) + " " + f.strName);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace picrec_test

#endif  // PICREC_TESTS_DB_UPKEEPFIXTURE_H
