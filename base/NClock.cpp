/*
 * Supplies the process clock: a system clock object built on the standard clocks, and an atomic
 * pointer to the clock in use, which Install swaps and Current reads.
 */
#include "NClock.h"

#include <atomic>
#include <chrono>

namespace nox {

namespace {

class SystemClock : public NClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    int64_t MonoMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    // Keeps the low 32 bits. Unsigned subtraction survives the wrap: 5 minus 4294967290 is 11.
    uint32_t TickMs() override { return static_cast<uint32_t>(MonoMs()); }
    void WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                 int64_t nMs) override {
        if (nMs < 0) {
            cond.wait(lock);
        } else {
            cond.wait_for(lock, std::chrono::milliseconds(nMs));
        }
    }
};

SystemClock g_systemClock;
std::atomic<NClock*> g_pClock{&g_systemClock};

}  // namespace

NClock& NClock::System() { return g_systemClock; }

NClock& NClock::Current() { return *g_pClock.load(std::memory_order_acquire); }

void NClock::Install(NClock* pClock) {
    // The release pairs with the acquire in Current, so a reader sees the installed clock fully
    // built.
    g_pClock.store(pClock ? pClock : &g_systemClock, std::memory_order_release);
}

}  // namespace nox
