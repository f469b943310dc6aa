// A host killed outright at chosen points of its recordings; the next
// Init of the catalogue must give every recording file its complete rows.
// The child is killed outright (SIGKILL; TerminateProcess on Windows) at a
// point it reports through a pipe.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <direct.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include <string>
#include <vector>

#include "db/CDBHandler.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace {

using picrec_test::TempDir;
using picrec_test::TestDb;

// The folder separator the catalogue's folder is given with.
#if defined(_WIN32)
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

void MakeFolder(const std::string& path) {
#if defined(_WIN32)
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0777);
#endif
}

// The child host; killed (and waited for) by the destructor at the latest.
class CrashChild {
public:
    CrashChild(const std::string& catalogue, const std::string& folder, const char* szScenario) {
#if defined(_WIN32)
        const std::string program = picrec_test::BesideThisProgram(PICREC_CRASH_CHILD_NAME);
#else
        const std::string program = PICREC_CRASH_CHILD;
#endif
        m_bStarted = m_child.Start(program, {catalogue + kSep, folder, szScenario});
    }

    // True once the child said "ready" (within 20 s).
    bool WaitReady() { return m_bStarted && m_child.WaitForLine("ready"); }
    // What the child wrote up to its last "ready".
    const std::string& Said() const { return m_child.Said(); }
    // Ends the child at once, as a crash or a power cut would, and waits
    // until it is gone.
    void Kill() { m_child.Kill(); }

private:
    picrec_test::ChildProcess m_child;
    bool m_bStarted = false;
};

std::map<std::string, int64_t> FilesAndSizes(const std::string& folder) {
    std::map<std::string, int64_t> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (stat((folder + "/" + name).c_str(), &st) == 0) out[name] = st.st_size;
    }
    closedir(d);
    return out;
}

class CRecordAccessRecoveryTest : public ::testing::Test {
protected:
    CRecordAccessRecoveryTest() : catalogue(dir.Join("cat")), folder(dir.Join("rec")) {
        MakeFolder(catalogue);
    }

    // Opens the catalogue as the next start of the host does.
    void Reopen() {
        ZNT::CDBHandler handler;
        ASSERT_EQ(handler.Init((catalogue + kSep).c_str(), "cat", nullptr), 0);
    }

    // Every file of the recording folder has exactly one row of its own
    // recording and any alarm rows, all with the file's size as length and
    // one end time; no note is left and the file is sound. Gives the rows of
    // each file ("own" or "alarm") for further checks.
    std::map<std::string, std::vector<std::string>> ExpectComplete() {
        std::map<std::string, std::vector<std::string>> kinds;
        TestDb db(catalogue + "/cat.db");
        EXPECT_EQ(db.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(db.Count("LocalRecPending"), 0);
        const std::map<std::string, int64_t> files = FilesAndSizes(folder);
        EXPECT_FALSE(files.empty());
        for (const auto& file : files) {
            SCOPED_TRACE(file.first);
            // nAlarmType 3 and 4 are the appended alarms; 7 the alarm that
            // made a recording.
            const std::vector<std::string> rows =
                db.Rows("SELECT nAlarmType IN (3, 4), nLenth, nEndTime, nStartTime, szFilePath "
                        "FROM LocalRec WHERE szFileName = '" + file.first + "' ORDER BY nID");
            int nOwn = 0;
            std::string strEnd;
            for (const std::string& row : rows) {
                std::vector<std::string> f;
                size_t at = 0;
                for (size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1)
                    f.push_back(row.substr(at, bar - at));
                f.push_back(row.substr(at));
                nOwn += f[0] == "0";
                kinds[file.first].push_back(f[0] == "0" ? "own" : "alarm");
                EXPECT_EQ(f[1], std::to_string(file.second));
                if (strEnd.empty()) strEnd = f[2];
                EXPECT_EQ(f[2], strEnd);
                EXPECT_GE(std::stoll(f[2]), std::stoll(f[3]));
                EXPECT_EQ(f[4], folder);
            }
            EXPECT_EQ(nOwn, 1);
        }
        return kinds;
    }

    TempDir dir;
    std::string catalogue;
    std::string folder;
};

TEST_F(CRecordAccessRecoveryTest, KilledAtAFixedPointEveryFileGetsItsCompleteRows) {
    struct Case {
        const char* szScenario;
        std::vector<int64_t> sizes;         // of the files, in name order
        std::vector<size_t> rowsPerFile;    // own row and alarm rows
        bool bHotJournal;                   // killed inside the stop's commit
    } cases[] = {
        {"running", {120000, 300000}, {1, 1}, false},  // recording: Gate_..., Yard_...
        {"appended", {120000}, {3, 0}, false},
        {"stopped", {200000}, {2, 0}, false},  // the row still waited in the writer
        {"flush", {200000}, {2, 0}, false},    // killed inside the stop's sync
        {"commit", {200000}, {2, 0}, true},    // killed inside the stop's commit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szScenario);
        TempDir one;
        catalogue = one.Join("cat");
        folder = one.Join("rec");
        MakeFolder(catalogue);
        {
            CrashChild child(catalogue, folder, c.szScenario);
            ASSERT_TRUE(child.WaitReady());
            child.Kill();
        }
        // A commit cut short leaves its journal, which SQLite rolls back (the
        // other points may catch a commit of the row writer too).
        struct stat st;
        if (c.bHotJournal) {
            EXPECT_EQ(stat((catalogue + "/cat.db-journal").c_str(), &st), 0);
        }
        Reopen();
        const auto kinds = ExpectComplete();
        const std::map<std::string, int64_t> files = FilesAndSizes(folder);
        ASSERT_EQ(files.size(), c.sizes.size());
        size_t i = 0;
        for (const auto& file : files) {
            EXPECT_EQ(file.second, c.sizes[i]);
            if (c.rowsPerFile[i] != 0) {
                EXPECT_EQ(kinds.count(file.first) ? kinds.at(file.first).size() : 0u,
                          c.rowsPerFile[i]);
            }
            ++i;
        }
    }
}

TEST_F(CRecordAccessRecoveryTest, KilledAtAnyMomentOfRecordingAndStoppingNothingIsLost) {
    for (int nDelayMs : {0, 2, 5, 11, 23, 47}) {
        SCOPED_TRACE(nDelayMs);
        TempDir one;
        catalogue = one.Join("cat");
        folder = one.Join("rec");
        MakeFolder(catalogue);
        {
            CrashChild child(catalogue, folder, "loop");
            ASSERT_TRUE(child.WaitReady());
            usleep(static_cast<useconds_t>(nDelayMs) * 1000);
            child.Kill();
        }
        Reopen();
        ExpectComplete();
        // Completed once: a second start finds nothing more to do.
        TestDb db(catalogue + "/cat.db");
        const int64_t nRows = db.Count("LocalRec");
        Reopen();
        EXPECT_EQ(db.Count("LocalRec"), nRows);
    }
}

TEST_F(CRecordAccessRecoveryTest, NotesOfARunningHostAreLeftAloneUntilItIsGone) {
    CrashChild child(catalogue, folder, "running");
    ASSERT_TRUE(child.WaitReady());
    Reopen();  // another host opening the same catalogue meanwhile
    {
        TestDb db(catalogue + "/cat.db");
        EXPECT_EQ(db.Count("LocalRecPending"), 2);
        EXPECT_EQ(db.Count("LocalRec"), 0);
    }
    child.Kill();
    Reopen();
    ExpectComplete();
}

// A host killed while another process holds the catalogue's write lock: the
// calls returned at once, and what they reported done is made from the
// host's durable record at the next start, each row once.
TEST_F(CRecordAccessRecoveryTest, KilledWhileTheCatalogueIsLockedEveryReturnedCallHasItsRowsOnce) {
    CrashChild child(catalogue, folder, "locked");
    ASSERT_TRUE(child.WaitReady());
    {
        TestDb locker(catalogue + "/cat.db");
        sqlite3_busy_timeout(locker.get(), 5000);
        locker.Exec("BEGIN IMMEDIATE");
        FILE* pGo = std::fopen((catalogue + "/go").c_str(), "w");
        ASSERT_NE(pGo, nullptr);
        std::fclose(pGo);
        ASSERT_TRUE(child.WaitReady());
        // No call waited for the lock (a note's wait alone was 0.5 s, a
        // statement's 5 s); a busy disk may still slow each call's syncs.
        long long nLongestMs = -1;
        ASSERT_EQ(std::sscanf(child.Said().c_str(), "longest %lld", &nLongestMs), 1)
            << child.Said();
        EXPECT_LT(nLongestMs, 450);
        child.Kill();
        EXPECT_EQ(locker.Count("LocalRec"), 0);
        locker.Exec("COMMIT");
    }
    std::remove((catalogue + "/go").c_str());
    Reopen();
    std::map<std::string, std::vector<std::string>> kinds = ExpectComplete();
    ASSERT_EQ(kinds.size(), 3u);
    std::multiset<size_t> counts;
    for (const auto& file : kinds) counts.insert(file.second.size());
    // Own row each; the first recording's two alarm rows.
    EXPECT_EQ(counts, (std::multiset<size_t>{1, 1, 3}));
    // Applied once: a second start finds nothing more to make, and no
    // durable record is left.
    Reopen();
    EXPECT_EQ(ExpectComplete(), kinds);
    TestDb db(catalogue + "/cat.db");
    EXPECT_EQ(db.Count("LocalRec"), 5);
    EXPECT_EQ(FilesAndSizes(catalogue).size(), 1u) << "a durable record was left";
}

}  // namespace
