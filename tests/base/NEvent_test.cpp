/*
 * Checks an event that resets itself: a set is remembered until one wait takes it, further sets
 * before that add nothing, and each set wakes a single waiter. Wait takes a limit in milliseconds,
 * 0 to ask without waiting and -1 for no limit, and returns whether it took a set.
 */
#include "base/NEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(NEventTest, ASetWithNobodyWaitingIsRememberedOnceAndWaitResetsIt) {
    nox::NEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // not counted: one wait takes it
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(-1)) << "no limit, already set: returns at once";
}

TEST(NEventTest, AWaitWithALimitGivesUpAfterItAndASetWakesAWaiter) {
    nox::NEvent event;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));

    std::atomic<bool> woken{false};
    // The set may come before this thread waits; being remembered, it ends the wait in either
    // order.
    std::thread waiter([&] { woken = event.Wait(-1); });
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken.load());
    EXPECT_FALSE(event.Wait(0)) << "the waiter took the set";
}

TEST(NEventTest, EachSetWakesOneOfSeveralWaiters) {
    nox::NEvent event;
    std::atomic<int> woken{0};
    std::thread a([&] { woken += event.Wait(-1) ? 1 : 0; });
    std::thread b([&] { woken += event.Wait(-1) ? 1 : 0; });
    event.Set();
    // One set is one wake-up: the second waiter is still waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives a second waiter woken by mistake the time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, woken.load());
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(2, woken.load());
}
