// Many recordings at once, as a host with many cameras drives them: stream
// data on a thread per stream while recordings stop and start and the 1 s
// tick runs, and a stop that has to drain a full queue while others record.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RecordAccessFixture.h"
#include "base/NPlatform.h"

namespace ZNT {
namespace {

using picrec_test::Backlog;
using picrec_test::Gate;
using picrec_test::MakeBytes;
using picrec_test::ReadFile;
using picrec_test::RecordEvent;
using picrec_test::WaitUntil;

class CRecordAccessConcurrencyTest : public picrec_test::RecordAccessFixture {
protected:
    // The file name (last part of the library's path) and its native path.
    std::string FileName(int nID) {
        const std::string path = access->GetRecordFilePath(static_cast<uint32_t>(nID));
        const size_t nSlash = path.find_last_of('\\');
        return nSlash == std::string::npos ? path : path.substr(nSlash + 1);
    }
    std::string NativePath(int nID) {
        return nox::NPlatform::NativePath(access->GetRecordFilePath(static_cast<uint32_t>(nID)).c_str());
    }
    const LocalRecordInfo* RowOf(const std::vector<LocalRecordInfo>& rows, const std::string& name) {
        for (const LocalRecordInfo& row : rows) {
            if (name == row.szFileName) return &row;
        }
        return nullptr;
    }
};

struct Recording {
    int nID;
    std::string strName;
    std::string strPath;
    std::string strFed;
};

TEST_F(CRecordAccessConcurrencyTest, SixtyFourStreamsStoppedAndRestartedWhileTheTickRuns) {
    const int kStreams = 64;
    const int kRounds = 3;
    access->AddListener(&listener, 0);
    std::mutex mutexDone;
    std::vector<Recording> done;  // guarded by mutexDone
    std::atomic<bool> bStop{false};

    // The 1 s tick on the test clock, as often as it can, all through.
    std::thread ticker([&] {
        while (!bStop.load()) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> producers;
    for (int i = 0; i < kStreams; ++i) {
        producers.emplace_back([&, i] {
            std::mt19937 rng(977 + i);
            const uint32_t nStream = 500 + static_cast<uint32_t>(i);
            for (int nRound = 0; nRound < kRounds; ++nRound) {
                Recording rec;
                rec.nID = Create(nStream, 0, "S" + std::to_string(i) + "r" + std::to_string(nRound));
                if (rec.nID < 1 || access->StartRecord(rec.nID, true) != 0) {
                    ADD_FAILURE() << "stream " << nStream << " round " << nRound << " did not start";
                    return;
                }
                if (rng() % 2) access->EnableStatusReport(rec.nID);
                rec.strName = FileName(rec.nID);
                rec.strPath = NativePath(rec.nID);
                // Packet-sized pieces mostly, some large ones, never a drop.
                Backlog backlog([&] { return Written(rec.nID); });
                const size_t nTotal = 64 * 1024 + rng() % (256 * 1024);
                while (rec.strFed.size() < nTotal) {
                    const size_t n = (rng() % 8) ? 1 + rng() % 2000 : 1 + rng() % 70000;
                    const std::string chunk = MakeBytes(n, rng());
                    if (!backlog.WaitForRoom(n)) {
                        ADD_FAILURE() << "the writer of stream " << nStream << " fell behind";
                        return;
                    }
                    EXPECT_EQ(Feed(nStream, chunk), 0);
                    rec.strFed += chunk;
                }
                // Stopped with data still queued, while the others record.
                EXPECT_EQ(access->StopRecord(rec.nID), 0);
                std::lock_guard<std::mutex> lock(mutexDone);
                done.push_back(std::move(rec));
            }
        });
    }
    for (std::thread& t : producers) t.join();
    bStop = true;
    ticker.join();
    ASSERT_TRUE(access->WaitIdle());

    ASSERT_EQ(done.size(), static_cast<size_t>(kStreams * kRounds));
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    EXPECT_EQ(rows.size(), done.size());
    std::map<uint32_t, uint64_t> mapFinal;
    for (const Recording& rec : done) {
        SCOPED_TRACE(rec.strName);
        EXPECT_TRUE(ReadFile(rec.strPath) == rec.strFed);
        const LocalRecordInfo* pRow = RowOf(rows, rec.strName);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->nLenth, static_cast<int64_t>(rec.strFed.size()));
        mapFinal[static_cast<uint32_t>(rec.nID)] = rec.strFed.size();
    }
    // Each status is one snapshot: sizes never go back and never pass the end.
    std::map<uint32_t, uint64_t> mapLast;
    size_t nStatus = 0;
    for (const RecordEvent& e : listener.Events()) {
        if (!e.bStatus) continue;
        ++nStatus;
        ASSERT_EQ(mapFinal.count(e.status.nSessionID), 1u);
        EXPECT_GE(e.status.nRecordSize, mapLast[e.status.nSessionID]);
        EXPECT_LE(e.status.nRecordSize, mapFinal[e.status.nSessionID]);
        mapLast[e.status.nSessionID] = e.status.nRecordSize;
    }
    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 0u);
    RecordProperty("status_reports", static_cast<int>(nStatus));
}

// Real files, but the first write to the first file opened returns only once
// the gate is open (or after 10 s): a disk that stalls under one recording.
class StallingDiskPlatform : public nox::NPlatform {
public:
    StallingDiskPlatform() { nox::NPlatform::Install(this); }
    ~StallingDiskPlatform() override { nox::NPlatform::Install(nullptr); }

    int CreateNewW(const wchar_t* szPath, FILE** ppOut) override {
        const int nCreated = nox::NPlatform::CreateNewW(szPath, ppOut);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pStalled && nCreated == 0) m_pStalled = *ppOut;
        return nCreated;
    }
    int64_t WriteGather(FILE* pFile, const nox::NIoSlice* pSlices, int nCount) override {
        bool bStalled = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bStalled = pFile == m_pStalled;
        }
        if (bStalled && !m_bWriting.exchange(true)) gate.Wait(10000);
        return nox::NPlatform::WriteGather(pFile, pSlices, nCount);
    }

    Gate gate;
    std::atomic<bool> m_bWriting{false};

private:
    std::mutex m_mutex;
    FILE* m_pStalled = nullptr;  // guarded by m_mutex
};

TEST_F(CRecordAccessConcurrencyTest, AStopDrainingAFullQueueHoldsUpNoOtherRecording) {
    StallingDiskPlatform disk;
    const int nHeld = Create(1, 0, "Held");
    const int nFree = Create(2, 0, "Free");
    ASSERT_GE(nHeld, 1);
    ASSERT_GE(nFree, 1);
    const std::string heldName = FileName(nHeld), freeName = FileName(nFree);
    ASSERT_EQ(access->StartRecord(nHeld, true), 0);
    ASSERT_EQ(access->StartRecord(nFree, true), 0);

    // The held recording's writer stalls in its first write; its queue fills
    // to the 2000-block limit.
    std::string held;
    for (int i = 0; i < 2000; ++i) {
        const std::string block = MakeBytes(8192, 100 + i);
        ASSERT_EQ(Feed(1, block), 0);
        held += block;
    }
    ASSERT_TRUE(WaitUntil([&] { return disk.m_bWriting.load(); }));

    std::atomic<bool> bStopped{false};
    int nStopResult = -2;
    std::thread stopper([&] {
        nStopResult = access->StopRecord(nHeld);
        bStopped = true;
    });
    // The stop has the session (it is out of the look-ups) and now waits for
    // its writer.
    RecordStatus status{};
    ASSERT_TRUE(WaitUntil([&] { return access->GetRecordStatus(nHeld, &status) == -1; }));

    // Meanwhile another recording takes its stream data at once, its writer
    // writes, the tick runs, and a third recording starts and stops. A call
    // that waited for the drain would wait for the gate (10 s); the bound
    // leaves room for a loaded machine.
    const double kBoundMs = 500;
    auto msSince = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    std::string free;
    double dWorstMs = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string packet = MakeBytes(1316, 5000 + i);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Feed(2, packet), 0);
        dWorstMs = std::max(dWorstMs, msSince(t0));
        free += packet;
    }
    EXPECT_LT(dWorstMs, kBoundMs);
    EXPECT_TRUE(WaitUntil([&] { return Written(nFree) == free.size(); }));
    auto t0 = std::chrono::steady_clock::now();
    clock.Advance(1000);
    EXPECT_LT(msSince(t0), kBoundMs) << "the tick";
    t0 = std::chrono::steady_clock::now();
    const int nThird = Create(3, 0, "Third");
    ASSERT_GE(nThird, 1);
    const std::string thirdName = FileName(nThird);
    EXPECT_EQ(access->StartRecord(nThird, true), 0);
    EXPECT_EQ(Feed(3, "third"), 0);
    EXPECT_EQ(access->StopRecord(nThird), 0);
    EXPECT_LT(msSince(t0), kBoundMs) << "another recording's start and stop";
    EXPECT_FALSE(bStopped.load());  // all of it happened during the held stop

    disk.gate.Open();
    stopper.join();
    EXPECT_EQ(nStopResult, 0);
    EXPECT_EQ(access->StopRecord(nFree), 0);
    ASSERT_TRUE(access->WaitIdle());

    // The drain wrote the whole full queue; every length is exact.
    EXPECT_TRUE(ReadFile(NativeFile(heldName)) == held);
    EXPECT_TRUE(ReadFile(NativeFile(freeName)) == free);
    EXPECT_EQ(ReadFile(NativeFile(thirdName)), "third");
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        std::string name;
        size_t nLen;
    } expected[] = {{heldName, held.size()}, {freeName, free.size()}, {thirdName, 5}};
    for (const auto& e : expected) {
        const LocalRecordInfo* pRow = RowOf(rows, e.name);
        ASSERT_NE(pRow, nullptr) << e.name;
        EXPECT_EQ(pRow->nLenth, static_cast<int64_t>(e.nLen)) << e.name;
    }
}

}  // namespace
}  // namespace ZNT
