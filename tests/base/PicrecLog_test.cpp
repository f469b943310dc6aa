/*
 * Tests the host-facing log settings by writing lines as the library would, through the shared log
 * instance, and looking at what the chosen sink receives. A sink gets its user pointer back with
 * each line, and a null sink sends lines to standard error. The later cases concern replacement:
 * SetLogSink returns only after a call still running in the old sink has ended, unless that very
 * call is the one replacing it.
 */
#include "PicrecLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/NPrintLog.h"

namespace {

struct Line {
    int level;
    std::string file, func, module, text;
    int line;
};

struct Captured {
    std::vector<Line> lines;
};

void Capture(void* pUser, int nLevel, const char* szFile, int nLine, const char* szFunc,
             const char* szModule, const char* szText) {
    // The strings are copied into the Line, so the records do not depend on the log's buffers
    // after the call.
    static_cast<Captured*>(pUser)->lines.push_back({nLevel, szFile, szFunc, szModule, szText, nLine});
}

// The text goes through "%s", so a percent sign in it is not read as a format. The fixed file,
// line, function and module are what the tests look for.
void LibraryLine(int nLevel, const char* szText) {
    nox::NPrintLog::instance()->Log("pic/x.cpp", 7, "ZNT::F", "pic", nLevel, "%s", szText);
}

// Restores the default sink and level whatever a test did.
class PicrecLogTest : public ::testing::Test {
protected:
    // The sink and level belong to the whole process, and a destructor also runs after a failed
    // ASSERT, so no setting leaks into the next test.
    ~PicrecLogTest() override {
        ZNT::SetLogSink(nullptr, nullptr);
        ZNT::SetLogLevel(0);
    }
};

}  // namespace

TEST_F(PicrecLogTest, TheHostsSinkGetsEachLineWithItsUserPointerAndTheLevelFilters) {
    Captured got;
    ZNT::SetLogSink(&Capture, &got);
    LibraryLine(ZNT::PICREC_LOG_PROGRESS, "width 704");
    ZNT::SetLogLevel(ZNT::PICREC_LOG_FAILURE);
    LibraryLine(ZNT::PICREC_LOG_PROGRESS, "dropped");
    LibraryLine(ZNT::PICREC_LOG_FAILURE, "GetVideoSize failed!");
    ASSERT_EQ(2u, got.lines.size());
    EXPECT_EQ(ZNT::PICREC_LOG_PROGRESS, got.lines[0].level);
    EXPECT_EQ("pic/x.cpp", got.lines[0].file);
    EXPECT_EQ(7, got.lines[0].line);
    EXPECT_EQ("ZNT::F", got.lines[0].func);
    EXPECT_EQ("pic", got.lines[0].module);
    EXPECT_EQ("width 704", got.lines[0].text);
    EXPECT_EQ(ZNT::PICREC_LOG_FAILURE, got.lines[1].level);
    EXPECT_EQ("GetVideoSize failed!", got.lines[1].text);
}

TEST_F(PicrecLogTest, WithoutASinkLinesGoToStandardErrorAsBefore) {
    Captured got;
    ZNT::SetLogSink(&Capture, &got);
    // A real sink is installed first so that the null has something to remove; `got` staying empty
    // shows that it did.
    ZNT::SetLogSink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    LibraryLine(ZNT::PICREC_LOG_PROGRESS, "buf size: 42");
    ZNT::SetLogLevel(ZNT::PICREC_LOG_FAILURE);
    LibraryLine(ZNT::PICREC_LOG_PROGRESS, "dropped");
    // The level, file, line, function and text are printed; the module is not.
    EXPECT_EQ("[4] pic/x.cpp:7 ZNT::F: buf size: 42\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(got.lines.empty());
}

namespace {

// A sink that holds its first call until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool entered = false, released = false;
};

void HoldingSink(void* pUser, int, const char*, int, const char*, const char*, const char*) {
    Gate* pGate = static_cast<Gate*>(pUser);
    std::unique_lock<std::mutex> lock(pGate->mutex);
    pGate->entered = true;
    pGate->cond.notify_all();
    // Waiting releases the gate's mutex, which the test needs in order to set `released`.
    pGate->cond.wait(lock, [pGate] { return pGate->released; });
}

void ReplacingSink(void* pUser, int, const char*, int, const char*, const char*, const char*) {
    // From inside its own call: must not wait for itself.
    ZNT::SetLogSink(&Capture, pUser);
}

}  // namespace

TEST_F(PicrecLogTest, ReplacingTheSinkWaitsForItsRunningCallButNotForItself) {
    Gate gate;
    ZNT::SetLogSink(&HoldingSink, &gate);
    std::thread logger([] { LibraryLine(ZNT::PICREC_LOG_FAILURE, "held"); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // Only once the sink has been entered is there a running call for the replacement to wait
        // for.
        gate.cond.wait(lock, [&] { return gate.entered; });
    }
    // Another thread may log meanwhile: the sink is called without a lock.
    Captured other;
    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        ZNT::SetLogSink(&Capture, &other);
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // `gate` is a local of this test, so a host may free its user pointer only after SetLogSink
    // has returned.
    EXPECT_FALSE(replaced.load());  // the held call still uses `gate`
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.released = true;
    }
    gate.cond.notify_all();
    replacer.join();
    logger.join();
    EXPECT_TRUE(replaced.load());

    Captured got;
    ZNT::SetLogSink(&ReplacingSink, &got);
    // This line goes to ReplacingSink, which records nothing, so only the next one appears in
    // `got`.
    LibraryLine(ZNT::PICREC_LOG_FAILURE, "replaces the sink");
    LibraryLine(ZNT::PICREC_LOG_FAILURE, "reaches the new one");
    ASSERT_EQ(1u, got.lines.size());
    EXPECT_EQ("reaches the new one", got.lines[0].text);
}
