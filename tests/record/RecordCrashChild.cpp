// A host that records into a catalogue and is killed by the test
// (CRecordAccessRecovery_test.cpp) at a chosen point: SIGKILL, or
// TerminateProcess on Windows. It says "ready" on
// standard output once that point is reached and then waits to be killed.
//
//   record_crash_child <catalogue folder/> <recording folder> <scenario>
//
// Scenarios: running (two recordings with data in their files), appended
// (a recording with two alarm rows catalogued), stopped (killed right after
// StopRecord returned), flush (killed while the stop syncs the file), commit
// (killed in the last step of the stop's commit, with the catalogue file
// written and its rollback journal not yet deleted), loop (recordings made
// and stopped without end; "ready" after the first round), locked ("ready"
// once set up; then, once the file "go" appears in the catalogue folder
// (the test holds the catalogue's write lock by then): a recording with two
// alarms appended, one just created, one stopped; "ready" again).

#include <sqlite3.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <string>

#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "record/CRecordAccess.h"

namespace {

void SayReady() {
    const char szReady[] = "ready\n";
    if (write(STDOUT_FILENO, szReady, sizeof(szReady) - 1) < 0) _exit(3);
}

[[noreturn]] void WaitToBeKilled() {
#if defined(_WIN32)
    for (;;) Sleep(INFINITE);
#else
    for (;;) pause();
#endif
}

// Stops in the stop's sync until killed.
class HangingFlushPlatform : public nox::NPlatform {
public:
    int FlushFile(FILE*) override {
        SayReady();
        WaitToBeKilled();
    }
};

// SQLite's own file system with one change: once armed, the deletion of a
// rollback journal (the last step of a commit) stops until killed.
sqlite3_vfs g_vfs;
sqlite3_vfs* g_pDefaultVfs = nullptr;
std::atomic<bool> g_bHangInCommit{false};

int DeleteOrHang(sqlite3_vfs*, const char* szName, int bSyncDir) {
    const size_t nLen = std::strlen(szName);
    if (g_bHangInCommit.load() && nLen > 8 && std::strcmp(szName + nLen - 8, "-journal") == 0) {
        SayReady();
        WaitToBeKilled();
    }
    return g_pDefaultVfs->xDelete(g_pDefaultVfs, szName, bSyncDir);
}

void InstallHangingVfs() {
    g_pDefaultVfs = sqlite3_vfs_find(nullptr);
    g_vfs = *g_pDefaultVfs;
    g_vfs.zName = "hang-in-commit";
    g_vfs.xDelete = &DeleteOrHang;
    sqlite3_vfs_register(&g_vfs, 1);
}

std::string Bytes(size_t n, unsigned nSeed) {
    std::string s(n, '\0');
    unsigned x = nSeed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

class Host {
public:
    Host(const char* szCatalogue, const char* szFolder) : m_szFolder(szFolder) {
        if (m_handler.Init(szCatalogue, "cat", nullptr) != 0) _exit(4);
        m_access.SetDBHandler(&m_handler);
    }

    int Create(uint32_t nStreamID, bool bAlarm) {
        const int id = bAlarm ? m_access.CreateAlarmRecord(nStreamID, "105$1$0$3", 1, 7, 1700000000,
                                                           "105", m_szFolder, "Gate", "Door", 0, 1)
                              : m_access.CreateRecord(nStreamID, "106$1$0$3", 1, m_szFolder,
                                                      "Yard", "Cam", 0, 1);
        if (id < 1 || m_access.StartRecord(static_cast<uint32_t>(id), true) != 0) _exit(5);
        return id;
    }

    // Feeds `nBytes` and waits until they are in the file.
    void Feed(uint32_t nStreamID, int id, size_t nBytes, unsigned nSeed) {
        ZNT::RecordStatus before{};
        m_access.GetRecordStatus(static_cast<uint32_t>(id), &before);
        const std::string data = Bytes(nBytes, nSeed);
        for (size_t at = 0; at < data.size(); at += 5000) {
            const size_t n = std::min<size_t>(5000, data.size() - at);
            ZNT::CRecordAccess::OnStreamData(
                nStreamID, 0, 0, 0, reinterpret_cast<const unsigned char*>(data.data() + at),
                static_cast<uint32_t>(n),
                static_cast<ZNT::IRecordAccessComponent*>(&m_access));
        }
        for (;;) {
            ZNT::RecordStatus status{};
            m_access.GetRecordStatus(static_cast<uint32_t>(id), &status);
            if (status.nRecordSize >= before.nRecordSize + nBytes) return;
            usleep(1000);
        }
    }

    ZNT::CRecordAccess& access() { return m_access; }

private:
    const char* m_szFolder;
    ZNT::CDBHandler m_handler;
    ZNT::CRecordAccess m_access;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string scenario = argv[3];
    if (scenario == "commit") InstallHangingVfs();
    // Never destroyed: the process is killed.
    Host* pHost = new Host(argv[1], argv[2]);
    Host& host = *pHost;

    if (scenario == "running") {
        const int a = host.Create(1, false);
        const int b = host.Create(2, true);
        host.Feed(1, a, 300000, 1);
        host.Feed(2, b, 120000, 2);
        SayReady();
    } else if (scenario == "appended") {
        const int a = host.Create(1, false);
        host.Feed(1, a, 50000, 3);
        host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 3, "106", 1700000100);
        host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 4, "106", 1700000200);
        host.access().WaitIdle();  // both alarm rows are in the catalogue
        host.Feed(1, a, 70000, 4);
        SayReady();
    } else if (scenario == "stopped" || scenario == "flush" || scenario == "commit") {
        const int a = host.Create(1, false);
        host.Feed(1, a, 200000, 5);
        host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 3, "106", 1700000100);
        host.access().WaitIdle();
        static HangingFlushPlatform hanging;
        if (scenario == "flush") nox::NPlatform::Install(&hanging);
        // The stop's transaction is the only commit from here on.
        g_bHangInCommit.store(scenario == "commit");
        host.access().StopRecord(static_cast<uint32_t>(a));
        if (scenario == "stopped") SayReady();
    } else if (scenario == "loop") {
        for (unsigned nRound = 0;; ++nRound) {
            const int a = host.Create(1, false);
            const int b = host.Create(2, true);
            host.Feed(1, a, 20000 + nRound * 100, nRound);
            host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 3, "106", 1700000100);
            host.Feed(2, b, 30000, nRound + 7);
            host.access().StopRecord(static_cast<uint32_t>(a));
            host.access().StopRecord(static_cast<uint32_t>(b));
            if (nRound == 0) SayReady();
        }
    } else if (scenario == "locked") {
        SayReady();
        const std::string go = std::string(argv[1]) + "go";
        while (access(go.c_str(), F_OK) != 0) usleep(1000);
        // The longest of the host's calls, for the test to tell a wait for
        // the lock from a slow disk.
        int64_t nLongestUs = 0;
        const auto timed = [&nLongestUs](auto call) {
            const auto start = std::chrono::steady_clock::now();
            auto result = call();
            const int64_t nUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            nLongestUs = std::max(nLongestUs, nUs);
            return result;
        };
        const int a = timed([&] { return host.Create(1, false); });
        host.Feed(1, a, 50000, 8);
        if (timed([&] {
                return host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 3, "106",
                                                       1700000100);
            }) != 0 ||
            timed([&] {
                return host.access().AppendAlarmRecord(static_cast<uint32_t>(a), 4, "106",
                                                       1700000200);
            }) != 0)
            _exit(6);
        const int c = timed([&] { return host.Create(3, false); });
        host.Feed(3, c, 40000, 9);
        timed([&] { return host.access().StopRecord(static_cast<uint32_t>(c)); });
        timed([&] { return host.Create(2, true); });
        char szLongest[64];
        const int nLen = std::snprintf(szLongest, sizeof(szLongest), "longest %lld\n",
                                       static_cast<long long>(nLongestUs / 1000));
        if (write(STDOUT_FILENO, szLongest, static_cast<size_t>(nLen)) < 0) _exit(3);
        SayReady();
    } else {
        return 2;
    }
    WaitToBeKilled();
}
