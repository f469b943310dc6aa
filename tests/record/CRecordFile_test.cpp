/*
 * Runs a CRecordFile through binding, writing, syncing, refusing and finishing, and checks what it
 * reports and what reaches the disk. FlushFile goes through a platform that counts syncs and can
 * fail them, and time comes from a test clock, so the bounds on syncing are met exactly and
 * without waiting. Streams of limited room stand in for a full disk. A file is bound first, then
 * written and synced, then finished; Reset comes before the same object is bound again.
 */
#include "record/CRecordFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "RecordTestUtil.h"
#include "support/FaultPlatform.h"
#include "support/NTestClock.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using picrec_test::LimitedStream;
using picrec_test::MakeBytes;
using picrec_test::NTestClock;
using picrec_test::OpenForWrite;
using picrec_test::ReadFile;
using picrec_test::TempDir;

// The fault platform, counting syncs, which fail while asked to.
class SyncPlatform : public picrec_test::FaultPlatform {
public:
    // The count goes up before the failure is decided, so a sync that fails is counted as well.
    int FlushFile(FILE* pFile) override {
        ++m_nSyncs;
        if (m_bFail) return -1;
        return FaultPlatform::FlushFile(pFile);
    }
    std::atomic<int> m_nSyncs{0};
    std::atomic<bool> m_bFail{false};
};

// One block holding `bytes`.
DataBlock BlockOf(const std::string& bytes) {
    // `bytes` must fit in buf, as copy is given the whole length; the longest text used here has
    // 20 bytes. No terminator is copied, so nLen alone tells where the data ends.
    DataBlock block{};
    bytes.copy(reinterpret_cast<char*>(block.buf), bytes.size());
    block.nLen = bytes.size();
    return block;
}

class CRecordFileTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the file goes first, while the clock and the
    // platform it may still call are installed.
    SyncPlatform platform;
    picrec_test::ScopedPlatform installed{&platform};
    NTestClock clock;
    picrec_test::ScopedTestClock scopedClock{&clock};
    TempDir dir;
    CRecordFile file;
};

TEST_F(CRecordFileTest, ASyncIsMadeOnceDueAndCoversWhatTheFileTook) {
    FILE* pFile = OpenForWrite(dir.Join("a.kvr"));
    ASSERT_NE(pFile, nullptr);
    file.Bind(pFile);
    const uint64_t kBytes = CRecordFile::kSyncEveryBytes;
    // nWritten is the total so far, not what a step adds, and the steps build on each other. After
    // the sync at 200, a total of 200 + kBytes - 1 leaves one byte too few, and the next byte
    // makes the sync due with no time passed.
    struct Step {
        const char* szWhat;
        int64_t nAdvanceMs;
        uint64_t nWritten;
        bool bIdle;
        int nResult;
        uint64_t nSynced;  // after the step
    } steps[] = {
        {"nothing written, idle", 0, 0, true, 0, 0},
        {"little, soon after the binding", 0, 100, false, 0, 0},
        {"the writer goes idle", 500, 100, true, 1, 100},
        {"idle again, nothing new", 0, 100, true, 0, 100},
        {"just before the time bound", CRecordFile::kSyncEveryMs - 1, 200, false, 0, 100},
        {"the time bound since the last sync", 1, 200, false, 1, 200},
        {"a byte short of the byte bound", 0, 200 + kBytes - 1, false, 0, 200},
        {"the byte bound without time", 0, 200 + kBytes, false, 1, 200 + kBytes},
    };
    int nSyncs = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szWhat);
        clock.Advance(step.nAdvanceMs);
        EXPECT_EQ(file.SyncIfDue(step.nWritten, step.bIdle), step.nResult);
        if (step.nResult == 1) ++nSyncs;
        // Compared after each step, so a sync that was made but reported as 0 would show too.
        EXPECT_EQ(platform.m_nSyncs.load(), nSyncs);  // no sync that was not due
        EXPECT_EQ(file.SyncedSize(), step.nSynced);
    }
    // A failed sync covers nothing.
    platform.m_bFail = true;
    // 100 bytes are new and the writer is idle, so a sync is due and its failure is what returns
    // -1.
    EXPECT_EQ(file.SyncIfDue(300 + kBytes, true), -1);
    EXPECT_EQ(file.SyncedSize(), 200 + kBytes);
    // Finish returns false when its sync fails, so the fault is lifted first.
    platform.m_bFail = false;
    EXPECT_TRUE(file.Finish());
    EXPECT_FALSE(file.IsBound());
    EXPECT_EQ(file.SyncIfDue(400 + kBytes, true), 0);  // closed: nothing to sync
}

// The disk fills: the file refuses from the short write on, syncs nothing
// meanwhile, and takes data at its end again once the recording is started
// again and room was made.
TEST_F(CRecordFileTest, ARefusalHoldsUntilALaterStart) {
    LimitedStream stream(10);
    ASSERT_NE(stream.file(), nullptr);
    file.Bind(stream.file());
    const std::string first = MakeBytes(16, 1), second = MakeBytes(6, 2);
    const DataBlock blockFirst = BlockOf(first), blockSecond = BlockOf(second);
    const DataBlock* pFirst = &blockFirst;
    const DataBlock* pSecond = &blockSecond;

    // The stream has room for 10 of the 16 bytes; the short count is how the caller learns of the
    // failure.
    EXPECT_EQ(file.Write(&pFirst, 1), 10u);
    // The argument is the number of the start under which the write failed; ResumeIfRestarted
    // lifts the refusal when given another one.
    EXPECT_TRUE(file.Refuse(1));
    EXPECT_FALSE(file.Refuse(1));  // once per failure
    EXPECT_TRUE(file.Refuses());
    // Ten unsynced bytes and an idle writer would make a sync due; the refusal holds it back.
    EXPECT_EQ(file.SyncIfDue(10, true), 0);
    EXPECT_EQ(platform.m_nSyncs.load(), 0);
    file.ResumeIfRestarted(1);  // the same start: still refused
    EXPECT_TRUE(file.Refuses());

    stream.AddRoom(6);
    file.ResumeIfRestarted(2);
    EXPECT_FALSE(file.Refuses());
    EXPECT_EQ(file.Write(&pSecond, 1), 6u);
    // The total goes on from the bytes that were taken: 10 + 6 = 16.
    EXPECT_EQ(file.SyncIfDue(16, true), 1);
    EXPECT_EQ(file.SyncedSize(), 16u);
    EXPECT_TRUE(file.Finish());
    EXPECT_TRUE(stream.closed());
    // The last 6 bytes of the first block are gone for good: the second block follows directly on
    // byte 10.
    EXPECT_TRUE(stream.data() == first.substr(0, 10) + second);
}

TEST_F(CRecordFileTest, FinishTellsWhetherTheFileReachedTheDiskWhole) {
    // Each case writes one block of 20 bytes. With a limit of 5 the write takes 5, and Finish
    // returns false although Refuse was never called.
    struct Case {
        const char* szWhat;
        size_t nLimit;     // of a LimitedStream; 0: a file of the temporary folder
        bool bFailSync;
        bool bFinished;
    } cases[] = {
        {"a file on disk", 0, false, true},
        {"a stream that took everything", 100, false, true},
        {"a stream that refused a write", 5, false, false},
        {"a file whose sync fails", 0, true, false},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::string path = dir.Join("f" + std::to_string(nCase++) + ".kvr");
        LimitedStream stream(c.nLimit);
        FILE* pFile = c.nLimit > 0 ? stream.file() : OpenForWrite(path);
        ASSERT_NE(pFile, nullptr);
        file.Bind(pFile);
        const std::string bytes = MakeBytes(20, 3);
        const DataBlock block = BlockOf(bytes);
        const DataBlock* pBlock = &block;
        EXPECT_EQ(file.Write(&pBlock, 1), c.nLimit > 0 ? std::min<size_t>(c.nLimit, 20) : 20u);
        // Set after the write and cleared right after Finish, so the fault touches neither the
        // other steps nor the next case.
        platform.m_bFail = c.bFailSync;
        EXPECT_EQ(file.Finish(), c.bFinished);
        platform.m_bFail = false;
        EXPECT_FALSE(file.IsBound());
        if (c.nLimit > 0) {
            EXPECT_TRUE(stream.closed());
        } else {
            EXPECT_TRUE(ReadFile(path) == bytes);  // closed, also when the sync failed
        }
        // One CRecordFile serves all the cases, so its state is cleared before the next Bind.
        file.Reset();
    }
}

}  // namespace
}  // namespace ZNT
