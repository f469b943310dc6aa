#include "base/NTicker.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/NTestClock.h"

namespace {

// Appends its name to a shared log at each tick.
class Named : public nox::NTimerHandler {
public:
    Named(std::string strName, std::mutex* pMutex, std::vector<std::string>* pLog)
        : m_strName(std::move(strName)), m_pMutex(pMutex), m_pLog(pLog) {}
    void OnTimer(uint32_t) override {
        {
            std::lock_guard<std::mutex> lock(*m_pMutex);
            m_pLog->push_back(m_strName);
        }
        if (onTick) onTick();
    }
    std::function<void()> onTick;  // set before the first join

private:
    const std::string m_strName;
    std::mutex* const m_pMutex;
    std::vector<std::string>* const m_pLog;
};

class NTickerTest : public ::testing::Test {
protected:
    NTickerTest() : scopedClock(&clock), a("a", &mutex, &log), b("b", &mutex, &log) {}
    std::vector<std::string> TakeLog() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    picrec_test::NTestClock clock;
    picrec_test::ScopedTestClock scopedClock;  // before the ticker's timer
    std::mutex mutex;
    std::vector<std::string> log;  // guarded by mutex
    Named a;
    Named b;
};

TEST_F(NTickerTest, OneTimerCallsEveryJoinedHandlerOnceATickAndStopsWithTheLast) {
    nox::NTicker ticker(1000);
    EXPECT_EQ(clock.NextDeadline(), -1);
    const uint32_t nTimer = ticker.Join(&a, false);
    EXPECT_NE(nTimer, nox::NTimerMgr::kInvalidTimer);
    EXPECT_EQ(ticker.Join(&b, false), nTimer);
    EXPECT_EQ(ticker.Join(&a, false), nTimer);  // twice: still called once a tick
    clock.Advance(2000);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a", "b", "a", "b"}));

    ticker.Leave(&a);  // its first join is left: still joined
    ticker.Leave(&b);
    clock.Advance(1000);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"a"});
    ticker.Leave(&a);
    EXPECT_EQ(clock.NextDeadline(), -1) << "the timer runs with no handler";
    clock.Advance(3000);
    EXPECT_TRUE(TakeLog().empty());
    ticker.Leave(&b);  // not joined: nothing

    // The next join starts a timer again, a whole period on.
    ticker.Join(&b, false);
    EXPECT_EQ(clock.NextDeadline(), clock.MonoMs() + 1000);
    clock.Advance(1000);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"b"});
    ticker.Leave(&b);
}

TEST_F(NTickerTest, ARestartingJoinMovesEveryHandlersTicksToAWholePeriodAfterIt) {
    nox::NTicker ticker(1000);
    ticker.Join(&a, false);
    clock.Advance(600);
    ticker.Join(&b, true);
    clock.Advance(999);  // a's tick at 1000 moved to 1600
    EXPECT_TRUE(TakeLog().empty());
    clock.Advance(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a", "b"}));
    ticker.Join(&a, false);  // without restart: the period stands
    clock.Advance(1000);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a", "b"}));
    ticker.Leave(&a);
    ticker.Leave(&a);
    ticker.Leave(&b);
}

TEST_F(NTickerTest, AHandlerLeavingFromItsOwnTickOrMakingAnotherLeaveIsNotWaitedFor) {
    nox::NTicker ticker(1000);
    // a leaves itself and takes b out before b's turn.
    a.onTick = [&] {
        ticker.Leave(&a);
        ticker.Leave(&b);
    };
    ticker.Join(&a, false);
    ticker.Join(&b, false);
    clock.Advance(1000);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"a"});
    EXPECT_EQ(clock.NextDeadline(), -1);
}

}  // namespace
