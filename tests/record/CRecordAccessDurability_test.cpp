// Recordings with the library's own catalogue in faults: a catalogue another
// connection holds, a listener that blocks, a file that fills, a sync that
// fails, a component destroyed while it records.

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "RecordTestUtil.h"
#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "support/NTestClock.h"
#include "db/CDBHandler.h"
#include "record/CRecordAccess.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

namespace {

using picrec_test::Gate;
using picrec_test::MakeBytes;
using picrec_test::ReadFile;
using picrec_test::RecordingListener;
using picrec_test::TempDir;
using picrec_test::TestDb;
using picrec_test::WaitUntil;
using ZNT::RECORD_RESULT_WRITE_FAILED;

// 2024-05-06 07:08:09 UTC.
const int64_t kStartMs = 1714979289000LL;

// A connection of the test's that waits for the component's writes.
class PatientDb : public TestDb {
public:
    explicit PatientDb(const std::string& path) : TestDb(path) {
        sqlite3_busy_timeout(get(), 5000);
    }
};

// For polling while the component writes: the number of rows of `table`
// that match `where`, or -1 while the file is locked (a reader can be kept
// out for long by a stream of commits).
int64_t CountNow(const std::string& path, const std::string& table, const std::string& where) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sqlite3* pDB = nullptr;
    int64_t nCount = -1;
    if (sqlite3_open_v2(path.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM " + table + " WHERE " + where;
        if (sqlite3_prepare_v2(pDB, sql.c_str(), -1, &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW) {
            nCount = sqlite3_column_int64(pStmt, 0);
        }
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDB);
    return nCount;
}

// The library's log lines for one scope.
class LogLines {
public:
    LogLines() { nox::NPrintLog::instance()->SetSink(&LogLines::Sink, this); }
    ~LogLines() { nox::NPrintLog::instance()->SetSink(nullptr, nullptr); }
    size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const std::string& line : m_lines) n += line.find(part) != std::string::npos;
        return n;
    }

private:
    static void Sink(void* pUser, int, const char*, int, const char*, const char*,
                     const char* szText) {
        LogLines* p = static_cast<LogLines*>(pUser);
        std::lock_guard<std::mutex> lock(p->m_mutex);
        p->m_lines.push_back(szText);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class CRecordAccessDurabilityTest : public ::testing::Test {
protected:
    CRecordAccessDurabilityTest()
        : clock(kStartMs), scopedClock(&clock), folder(dir.Join("rec")) {
        EXPECT_EQ(handler.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
        access.reset(new ZNT::CRecordAccess);
        access->SetDBHandler(&handler);
        access->AddListener(&listener, 0);
    }
    ~CRecordAccessDurabilityTest() override { access.reset(); }

    int Start(uint32_t nStreamID, const std::string& strDev) {
        const int id =
            access->CreateRecord(nStreamID, "105$1$0$3", 1, folder.c_str(), strDev, "Door", 0, 1);
        EXPECT_GE(id, 1);
        EXPECT_EQ(access->StartRecord(static_cast<uint32_t>(id), true), 0);
        return id;
    }
    void Feed(uint32_t nStreamID, const std::string& data) {
        void* pUser = static_cast<ZNT::IRecordAccessComponent*>(access.get());
        for (size_t at = 0; at < data.size(); at += 10000) {
            const size_t n = std::min<size_t>(10000, data.size() - at);
            access->GetDataCallback()(nStreamID, 0, 0, 0,
                                      reinterpret_cast<const unsigned char*>(data.data() + at),
                                      static_cast<uint32_t>(n), pUser);
        }
    }
    uint64_t Written(int id) {
        ZNT::RecordStatus status{};
        return access->GetRecordStatus(static_cast<uint32_t>(id), &status) == 0
                   ? status.nRecordSize
                   : 0;
    }
    std::string FileName(int id) {
        const std::string path = access->GetRecordFilePath(static_cast<uint32_t>(id));
        return path.substr(path.rfind('\\') + 1);
    }
    std::string DbPath() { return dir.Join("cat.db"); }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;
    TempDir dir;
    std::string folder;
    ZNT::CDBHandler handler;
    RecordingListener listener;
    std::unique_ptr<ZNT::CRecordAccess> access;
};

TEST_F(CRecordAccessDurabilityTest, ABusyCatalogueDelaysTheStopsRowsAndNoticesKeepFlowing) {
    handler.SetBusyTimeoutMs(50);
    const int id = Start(1, "A");
    const int other = Start(2, "B");
    const std::string name = FileName(id);
    const std::string data = MakeBytes(30000, 1);
    Feed(1, data);
    ASSERT_TRUE(WaitUntil([&] { return Written(id) == data.size(); }));
    ASSERT_EQ(access->AppendAlarmRecord(static_cast<uint32_t>(id), 3, "a", 5), 0);
    ASSERT_TRUE(WaitUntil([&] { return CountNow(DbPath(), "LocalRec", "1") == 1; }));
    access->EnableStatusReport(static_cast<uint32_t>(other));

    LogLines log;
    TestDb locker(DbPath());
    // The component's tries hold a read lock for a moment each: the
    // locker's commit waits them out, as any writer with a busy timeout.
    sqlite3_busy_timeout(locker.get(), 5000);
    locker.Exec("BEGIN IMMEDIATE");  // as a backup tool or a shell would
    ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(id)), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("not taken") == 1; }));
    // A recording made meanwhile: its note waits behind the stop.
    const int late = Start(3, "C");
    const std::string lateName = FileName(late);
    for (int nTick = 1; nTick <= 3; ++nTick) {
        // Each tick retries the row (and fails again) and sends a status.
        const size_t nBefore = listener.Count();
        clock.Advance(1000);
        EXPECT_TRUE(WaitUntil([&] { return listener.Count() > nBefore; }));
    }
    EXPECT_EQ(locker.Count("LocalRec", "szFileName = '" + name + "' AND nLenth > 0"), 0);
    EXPECT_EQ(locker.Count("LocalRecPending", "szFileName = '" + name + "'"), 1);
    locker.Exec("COMMIT");

    clock.Advance(1000);
    access->WaitIdle();
    PatientDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT bIsAlarm, nLenth FROM LocalRec WHERE szFileName = '" + name +
                      "' ORDER BY nID"),
              (std::vector<std::string>{"1|30000", "0|30000"}));
    EXPECT_EQ(db.Count("LocalRecPending", "szFileName = '" + name + "'"), 0);
    EXPECT_EQ(db.Count("LocalRecPending", "szFileName = '" + lateName + "'"), 1);
    EXPECT_EQ(log.Count("written at attempt"), 1u);  // the stop; the note went through at once
    EXPECT_EQ(log.Count("not taken"), 1u);  // once per change, not once per retry
}

// Another process holds the catalogue's write lock far longer than the busy
// timeout: shut-down returns within its bound, and the next Init without the
// lock makes every row the host was told of, from the durable record.
TEST_F(CRecordAccessDurabilityTest, ShutDownUnderAForeignLockIsBoundedAndTheNextInitMakesEveryRow) {
    const int a = Start(1, "A");
    const int b = Start(2, "B");
    const std::string nameA = FileName(a);
    const std::string nameB = FileName(b);
    const std::string data = MakeBytes(20000, 3);
    Feed(1, data);
    Feed(2, data.substr(0, 7000));
    ASSERT_TRUE(WaitUntil([&] { return Written(a) == data.size() && Written(b) == 7000; }));

    TestDb locker(DbPath());
    sqlite3_busy_timeout(locker.get(), 5000);
    locker.Exec("BEGIN IMMEDIATE");
    ASSERT_EQ(access->AppendAlarmRecord(static_cast<uint32_t>(a), 3, "a", 5), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(access->Uninit(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << "shut-down waited for the lock";
    EXPECT_EQ(locker.Count("LocalRec", "bIsAlarm = 0"), 0);
    locker.Exec("COMMIT");
    access.reset();

    ZNT::CDBHandler next;
    ASSERT_EQ(next.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
    PatientDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT bIsAlarm, nLenth FROM LocalRec WHERE szFileName = '" + nameA +
                      "' ORDER BY bIsAlarm"),
              (std::vector<std::string>{"0|20000", "1|20000"}));
    EXPECT_EQ(db.Rows("SELECT bIsAlarm, nLenth FROM LocalRec WHERE szFileName = '" + nameB + "'"),
              std::vector<std::string>{"0|7000"});
    EXPECT_EQ(db.Count("LocalRecPending"), 0);
    // Each once, also after one more start.
    ZNT::CDBHandler again;
    ASSERT_EQ(again.Init((dir.path() + "/").c_str(), "cat", nullptr), 0);
    EXPECT_EQ(db.Count("LocalRec"), 3);
}

// A LocalRecPending of another shape (an older or foreign program's) is set
// aside at Init, so that stops are not refused for it.
TEST_F(CRecordAccessDurabilityTest, ANoteTableOfAnotherShapeIsSetAsideAndStopsGoOn) {
    access.reset();
    TempDir other;
    {
        TestDb db(other.Join("cat.db"));
        db.Exec("CREATE TABLE LocalRecPending(nNoteID INTEGER PRIMARY KEY, szPath TEXT NOT NULL)");
        db.Exec("INSERT INTO LocalRecPending(szPath) VALUES('kept')");
    }
    LogLines log;
    ZNT::CDBHandler otherHandler;
    ASSERT_EQ(otherHandler.Init((other.path() + "/").c_str(), "cat", nullptr), 0);
    EXPECT_EQ(log.Count("set aside"), 1u);
    access.reset(new ZNT::CRecordAccess);
    access->SetDBHandler(&otherHandler);
    const int id = Start(1, "A");
    Feed(1, "0123456789");
    ASSERT_TRUE(WaitUntil([&] { return Written(id) == 10; }));
    ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(id)), 0);
    access->WaitIdle();
    PatientDb db(other.Join("cat.db"));
    EXPECT_EQ(db.Count("LocalRec", "nLenth = 10"), 1);
    EXPECT_EQ(db.Count("LocalRecPending"), 0);
    EXPECT_EQ(db.Column("SELECT szPath FROM LocalRecPending_aside_1"),
              std::vector<std::string>{"kept"});
    access.reset();
}

// Blocks in its first notice until the gate opens.
class BlockingListener : public ZNT::IRecordAccessListen {
public:
    int OnRecordStatus(uint32_t, ZNT::RecordStatus*) override { return Block(); }
    int OnRecordResult(uint32_t, ZNT::RecordResult*) override { return Block(); }
    Gate entered;
    Gate release;
    Gate left;

private:
    int Block() {
        if (!m_bBlocked.exchange(true)) {
            entered.Open();
            release.Wait(120000);
            left.Open();
        }
        return 0;
    }
    std::atomic<bool> m_bBlocked{false};
};

TEST_F(CRecordAccessDurabilityTest, ABlockedListenerHoldsUpNoRowEvenPastTheNoticeQueuesLimit) {
    BlockingListener blocking;
    access->AddListener(&blocking, 0);
    const int id = Start(1, "A");
    const std::string name = FileName(id);
    access->EnableStatusReport(static_cast<uint32_t>(id));
    clock.Advance(1000);
    ASSERT_TRUE(blocking.entered.Wait());

    const int kAlarms = 1100;
    for (int i = 0; i < kAlarms; ++i) {
        ASSERT_EQ(access->AppendAlarmRecord(static_cast<uint32_t>(id), 3, "a", i), 0);
    }
    Feed(1, "tail");
    ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(id)), 0);
    // Every row arrives while the listener still blocks the notices.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return CountNow(DbPath(), "LocalRec",
                            "szFileName = '" + name + "' AND nLenth = 4") == kAlarms + 1;
        },
        120000));
    EXPECT_FALSE(blocking.left.IsOpen());
    blocking.release.Open();
    // Waits for the delivery in progress: the listener goes with the test.
    access->RemoveListener(&blocking);
}

// A per-process file size limit, so that the real file stops growing; Windows
// has no such limit.
#if !defined(_WIN32)
// Restores the file size limit and SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t nBytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);  // writes past it fail with EFBIG
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        m_bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    bool IsSet() const { return m_bSet; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_bSet = false;
};

TEST_F(CRecordAccessDurabilityTest, AFileThatCannotGrowReportsOnceAndIsCataloguedAsItIs) {
    const rlim_t kLimit = 100000;
    const int a = Start(1, "A");
    const int b = Start(2, "B");
    const std::string dataA = MakeBytes(250000, 2);
    const std::string dataB = MakeBytes(180000, 3);
    {
        ScopedFileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.IsSet());
        Feed(1, dataA);
        Feed(2, dataB);
        ASSERT_TRUE(WaitUntil([&] { return listener.CountResults(RECORD_RESULT_WRITE_FAILED) == 2; }));
        Feed(1, dataA);  // refused
        ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(a)), 0);
        ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(b)), 0);
    }
    access->WaitIdle();
    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 2u);  // one per file
    TestDb db(DbPath());
    for (const auto& kv : {std::make_pair(std::string("A"), &dataA),
                           std::make_pair(std::string("B"), &dataB)}) {
        const std::vector<std::string> names =
            db.Column("SELECT szFileName FROM LocalRec WHERE szDevTitle = '" + kv.first + "'");
        ASSERT_EQ(names.size(), 1u);
        const std::string content = ReadFile(folder + "/" + names[0]);
        EXPECT_EQ(content.size(), kLimit);
        EXPECT_TRUE(content == kv.second->substr(0, kLimit));
        EXPECT_EQ(db.Column("SELECT nLenth FROM LocalRec WHERE szFileName = '" + names[0] + "'"),
                  std::vector<std::string>{std::to_string(kLimit)});
    }
}
#endif  // !defined(_WIN32)

// Looks at the catalogue at every sync of a file, then syncs (or fails).
class SyncWatchingPlatform : public nox::NPlatform {
public:
    SyncWatchingPlatform(std::string dbPath, bool bFail) : m_dbPath(std::move(dbPath)), m_bFail(bFail) {
        nox::NPlatform::Install(this);
    }
    ~SyncWatchingPlatform() override { nox::NPlatform::Install(nullptr); }

    FILE* OpenWriteW(const wchar_t* szPath) override {
        FILE* pFile = nox::NPlatform::OpenWriteW(szPath);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.insert(pFile);
        return pFile;
    }
    int CreateNewW(const wchar_t* szPath, FILE** ppOut) override {
        const int nResult = nox::NPlatform::CreateNewW(szPath, ppOut);
        if (nResult == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_files.insert(*ppOut);
        }
        return nResult;
    }
    // Only the recordings' files are watched, not the durable record's.
    int FlushFile(FILE* pFile) override {
        bool bRecording = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bRecording = m_files.count(pFile) != 0;
        }
        if (bRecording) {
            PatientDb db(m_dbPath);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(std::to_string(db.Count("LocalRec", "bIsAlarm = 0")) + " rows, " +
                             std::to_string(db.Count("LocalRecPending")) + " notes");
        }
        const int nResult = nox::NPlatform::FlushFile(pFile);
        return m_bFail ? -1 : nResult;
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    const std::string m_dbPath;
    const bool m_bFail;
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
    std::set<FILE*> m_files;
};

TEST_F(CRecordAccessDurabilityTest, TheFileIsSyncedBeforeItsRowAndAFailedSyncIsAWriteFailure) {
    for (bool bFail : {false, true}) {
        SCOPED_TRACE(bFail ? "sync fails" : "sync works");
        SyncWatchingPlatform platform(DbPath(), bFail);
        const size_t nFailuresBefore = listener.CountResults(RECORD_RESULT_WRITE_FAILED);
        PatientDb db(DbPath());
        const int64_t nRowsBefore = db.Count("LocalRec");
        const int id = Start(1, bFail ? "F" : "W");
        Feed(1, "0123456789");
        ASSERT_TRUE(WaitUntil([&] { return Written(id) == 10; }));
        ASSERT_EQ(access->StopRecord(static_cast<uint32_t>(id)), 0);
        access->WaitIdle();
        // At the sync: the note, no row yet.
        EXPECT_EQ(platform.Seen(),
                  std::vector<std::string>{std::to_string(nRowsBefore) + " rows, 1 notes"});
        EXPECT_EQ(db.Count("LocalRec"), nRowsBefore + 1);
        EXPECT_EQ(db.Count("LocalRecPending"), 0);
        EXPECT_EQ(db.Count("LocalRec", "nLenth = 10"), nRowsBefore + 1);
        EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED) - nFailuresBefore,
                  bFail ? 1u : 0u);
    }
}

TEST_F(CRecordAccessDurabilityTest, DestroyingTheComponentCataloguesWhatStillRecords) {
    const int id = Start(1, "A");
    const std::string name = FileName(id);
    const std::string data = MakeBytes(2 << 20, 4);
    Feed(1, data);
    clock.Advance(5000);
    access.reset();  // with the bytes still queued
    PatientDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT nLenth, nEndTime - nStartTime FROM LocalRec WHERE szFileName = '" +
                      name + "'"),
              std::vector<std::string>{std::to_string(data.size()) + "|5"});
    EXPECT_EQ(db.Count("LocalRecPending"), 0);
    EXPECT_TRUE(ReadFile(folder + "/" + name) == data);
}

}  // namespace
