/*
 * Exercises the counting handle on an object that bumps an outside counter in its destructor, so a
 * test can still read the result once the object is gone. The cases go from copying and resetting,
 * through reassignment, to copies made on several threads at once.
 */
#include "base/NRefPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/NRefObj.h"

namespace {

struct Counted : public virtual nox::NRefObj {
    explicit Counted(std::atomic<int>* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~Counted() override { ++*m_pDestroyed; }
    std::atomic<int>* m_pDestroyed;
};

}  // namespace

TEST(NRefPtrTest, HandleCountsAndLastReleaseDestroys) {
    std::atomic<int> destroyed{0};
    Counted* p = new Counted(&destroyed);
    {
        nox::NRefPtr<Counted> a(p);
        EXPECT_EQ(1, p->refcount());
        nox::NRefPtr<Counted> b = a;
        EXPECT_EQ(2, p->refcount());
        b = p;  // the same pointer: nothing changes
        EXPECT_EQ(2, p->refcount());
        b.reset();
        EXPECT_EQ(nullptr, b.get());
        EXPECT_EQ(1, p->refcount());
        EXPECT_EQ(0, destroyed.load());
    }
    EXPECT_EQ(1, destroyed.load());
}

TEST(NRefPtrTest, AssigningAnotherPointerReleasesTheOld) {
    std::atomic<int> destroyed{0};
    nox::NRefPtr<Counted> h(new Counted(&destroyed));
    // Both objects share one counter, so 1 here means that only the first is gone.
    h = new Counted(&destroyed);
    EXPECT_EQ(1, destroyed.load());
    h = nullptr;
    EXPECT_EQ(2, destroyed.load());
}

TEST(NRefPtrTest, CountingIsSafeAcrossThreads) {
    std::atomic<int> destroyed{0};
    nox::NRefPtr<Counted> root(new Counted(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&root] {
            for (int i = 0; i < 10000; ++i) {
                // `root` holds a count throughout, so the release of a copy never brings the count
                // to zero.
                nox::NRefPtr<Counted> copy(root.get());
                EXPECT_NE(nullptr, copy.get());
            }
        });
    }
    for (auto& t : threads) t.join();
    // After the joins, 80000 additions and as many releases must cancel out; a lost update would
    // leave another number.
    EXPECT_EQ(1, root->refcount());
    root.reset();
    EXPECT_EQ(1, destroyed.load());
}
