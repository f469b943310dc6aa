// Two hosts on one folder and one catalogue (POSIX: the hosts are spawned
// child processes).
#ifndef _WIN32

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/CDBHandler.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

extern char** environ;

namespace {

using picrec_test::TempDir;
using picrec_test::TestDb;

// A host that starts its work on Go() and is waited for by Exit().
class SharedFolderChild {
public:
    SharedFolderChild(const std::string& catalogue, const std::string& folder, const char* szTag,
                      int nCount) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string cat = catalogue + "/";
        const std::string count = std::to_string(nCount);
        std::vector<char*> argv = {const_cast<char*>(PICREC_SHARED_FOLDER_CHILD),
                                   const_cast<char*>(cat.c_str()),
                                   const_cast<char*>(folder.c_str()), const_cast<char*>(szTag),
                                   const_cast<char*>(count.c_str()), nullptr};
        if (posix_spawn(&m_pid, PICREC_SHARED_FOLDER_CHILD, &actions, nullptr, argv.data(),
                        environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        m_fd = fds[1];
    }
    ~SharedFolderChild() {
        if (m_fd >= 0) close(m_fd);
        Exit();
    }

    void Go() {
        if (m_fd >= 0 && write(m_fd, "g", 1) != 1) ADD_FAILURE() << "child gone";
    }
    // The child's exit status, -1 when it did not exit normally.
    int Exit() {
        if (m_pid <= 0) return -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// The contents of the files of `folder`, by name.
std::map<std::string, std::string> FileContents(const std::string& folder) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out[name] = picrec_test::ReadFile(folder + "/" + name);
    }
    closedir(d);
    return out;
}

TEST(CRecordAccessSharedFolderTest, TwoHostsNamingInTheSameSecondWriteDistinctFilesAndRows) {
    const int kEach = 15;
    TempDir dir;
    const std::string catalogue = dir.Join("cat");
    const std::string folder = dir.Join("media");
    mkdir(catalogue.c_str(), 0777);
    {
        // Made before the hosts open it.
        ZNT::CDBHandler handler;
        ASSERT_EQ(0, handler.Init((catalogue + "/").c_str(), "cat", nullptr));
    }
    {
        SharedFolderChild a(catalogue, folder, "a", kEach);
        SharedFolderChild b(catalogue, folder, "b", kEach);
        a.Go();
        b.Go();
        ASSERT_EQ(0, a.Exit());
        ASSERT_EQ(0, b.Exit());
    }

    // Every file holds the bytes of one recording or picture, whole; each
    // one's bytes are in a file.
    std::set<std::string> expected;
    for (const char* szTag : {"a", "b"}) {
        for (int i = 0; i < kEach; ++i) {
            expected.insert(std::string("recording ") + szTag + " " + std::to_string(i));
            expected.insert(std::string("picture ") + szTag + " " + std::to_string(i));
        }
    }
    const std::map<std::string, std::string> files = FileContents(folder);
    std::multiset<std::string> contents;
    for (const auto& file : files) contents.insert(file.second);
    EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), contents);

    // One row per file, naming it with its length.
    TestDb db(catalogue + "/cat.db");
    std::multiset<std::string> rows;
    for (const std::string& row :
         db.Rows("SELECT szFileName, nLenth FROM LocalRec UNION ALL "
                 "SELECT szFileName, nLenth FROM PicCapture")) {
        rows.insert(row);
    }
    std::multiset<std::string> expectedRows;
    for (const auto& file : files)
        expectedRows.insert(file.first + "|" + std::to_string(file.second.size()));
    EXPECT_EQ(expectedRows, rows);
    EXPECT_EQ(db.Count("LocalRecPending"), 0);
}

}  // namespace

#endif  // _WIN32
