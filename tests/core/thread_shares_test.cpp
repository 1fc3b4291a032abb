#include "core/thread_shares.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace microcosm {
namespace {

// The runs of every thread, as the threads of a region of `threads` see them.
std::vector<IndexRange> runsInRegion(const ThreadShares& shares, std::size_t count, int threads) {
    std::vector<IndexRange> runs(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
    { runs[static_cast<std::size_t>(omp_get_thread_num())] = shares.share(count); }
    return runs;
}

void expectCover(const std::vector<IndexRange>& runs, std::size_t count) {
    std::size_t next = 0;
    for (const IndexRange& run : runs) {
        EXPECT_EQ(run.begin, next);
        EXPECT_LE(run.begin, run.end);
        next = run.end;
    }
    EXPECT_EQ(next, count);
}

// Each thread of a region reports a time of `cost[thread]` seconds per index of its run.
void workOnce(ThreadShares& shares, std::size_t count, const std::vector<double>& cost) {
    const int threads = static_cast<int>(cost.size());
#pragma omp parallel num_threads(threads)
    {
        const IndexRange run = shares.share(count);
        shares.addBusy(static_cast<double>(run.end - run.begin) *
                           cost[static_cast<std::size_t>(omp_get_thread_num())],
                       run.end - run.begin);
    }
    shares.rebalance();
}

TEST(ThreadShares, StartEqualAndFollowEachThreadsSpeed) {
    ThreadShares shares;
    shares.prepare(1000, 2);
    const std::vector<IndexRange> first = runsInRegion(shares, 1000, 2);
    EXPECT_EQ(first[0].end, 500U);
    expectCover(first, 1000);
    // The first thread takes three times as long per index: it ends up with a quarter.
    for (int i = 0; i < 60; ++i) {
        workOnce(shares, 1000, {3e-6, 1e-6});
        expectCover(runsInRegion(shares, 1000, 2), 1000);
    }
    EXPECT_NEAR(static_cast<double>(shares.run(0).end), 250.0, 2.0);
    // Speeds that change are followed back.
    for (int i = 0; i < 60; ++i) {
        workOnce(shares, 1000, {1e-6, 1e-6});
    }
    EXPECT_NEAR(static_cast<double>(shares.run(0).end), 500.0, 2.0);
}

TEST(ThreadShares, KeepEveryThreadAtWorkAndEveryIndexCovered) {
    ThreadShares shares;
    shares.prepare(5, 3);
    // A thread far slower than the others still keeps one index, and is measured again.
    for (int i = 0; i < 40; ++i) {
        workOnce(shares, 5, {1.0, 1e-9, 1e-9});
    }
    const std::vector<IndexRange> runs = runsInRegion(shares, 5, 3);
    expectCover(runs, 5);
    EXPECT_EQ(runs[0].end - runs[0].begin, 1U);
    for (const IndexRange& run : runs) {
        EXPECT_GE(run.end - run.begin, 1U);
    }
}

TEST(ThreadShares, FallBackToEqualRunsWhereTheyKnowNothing) {
    ThreadShares shares;
    shares.prepare(100, 2);
    // A thread that reported no time leaves the runs as they are.
    shares.addBusy(1.0, 50);
    shares.rebalance();
    EXPECT_EQ(shares.run(0).end, 50U);
    workOnce(shares, 100, {2e-6, 1e-6});
    ASSERT_NE(shares.run(0).end, 50U);
    // A region of another number of threads, or another loop length, gets equal runs.
    const std::vector<IndexRange> three = runsInRegion(shares, 100, 3);
    EXPECT_EQ(three[1].begin, 34U);
    expectCover(three, 100);
    expectCover(runsInRegion(shares, 7, 2), 7);
    EXPECT_EQ(runsInRegion(shares, 7, 2)[0].end, 4U);
    // Preparing for other numbers starts from equal runs again.
    shares.prepare(10, 2);
    EXPECT_EQ(shares.run(0).end, 5U);
}

// A thread held back in a walk is helped: the others take what is left of its run once theirs is
// done. Every index is taken once, and a thread reads ahead only over indices it took itself.
TEST(ThreadShares, ClaimsLetTheOthersTakeOverTheRunOfAThreadHeldBack) {
    constexpr std::size_t kCount = 1000;
    for (int threads : {2, 3, 4}) {
        ThreadShares shares;
        shares.prepare(kCount, static_cast<std::size_t>(threads));
        shares.openClaims();
        const IndexRange held = shares.run(0);
        std::vector<int> takenBy(kCount, -1);
        std::vector<IndexRange> reachOf(kCount);
        std::atomic<bool> helped{false};
        std::vector<std::size_t> taken(static_cast<std::size_t>(threads), 0);
#pragma omp parallel num_threads(threads)
        {
            const int me = omp_get_thread_num();
            taken[static_cast<std::size_t>(me)] =
                shares.claimEach(kCount, [&](std::size_t index, const IndexRange& reach) {
                    takenBy[index] = me;
                    reachOf[index] = reach;
                    if (me != 0 && index >= held.begin && index < held.end) {
                        helped = true;
                    }
                    // The first thread waits, on its first index, until another thread has
                    // taken some of its run (or long enough to tell that none will).
                    if (me == 0 && index == held.begin) {
                        const auto until =
                            std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (!helped && std::chrono::steady_clock::now() < until) {
                            std::this_thread::yield();
                        }
                    }
                });
        }
        EXPECT_TRUE(helped) << threads << " threads";
        std::size_t total = 0;
        for (std::size_t t : taken) {
            total += t;
        }
        EXPECT_EQ(total, kCount);
        EXPECT_LT(taken[0], held.end - held.begin);
        for (std::size_t index = 0; index < kCount; ++index) {
            ASSERT_NE(takenBy[index], -1) << index;
            const IndexRange& reach = reachOf[index];
            ASSERT_TRUE(reach.begin <= index && index < reach.end) << index;
            for (std::size_t ahead = index; ahead < reach.end; ++ahead) {
                ASSERT_EQ(takenBy[ahead], takenBy[index]) << index << " reads ahead to " << ahead;
            }
        }
    }
}

// Without claims opened for the region's numbers, each thread takes its run as share() has it.
TEST(ThreadShares, ClaimsFallBackToTheRunsWhereTheyWereNotOpened) {
    ThreadShares shares;
    shares.prepare(100, 2);
    std::vector<std::size_t> taken(3, 0);
#pragma omp parallel num_threads(3)
    {
        taken[static_cast<std::size_t>(omp_get_thread_num())] =
            shares.claimEach(100, [](std::size_t, const IndexRange&) {});
    }
    EXPECT_EQ(taken, (std::vector<std::size_t>{34, 33, 33}));
#pragma omp parallel num_threads(2)
    {
        taken[static_cast<std::size_t>(omp_get_thread_num())] =
            shares.claimEach(100, [](std::size_t, const IndexRange&) {});
    }
    EXPECT_EQ(taken[0], 50U);
}

}  // namespace
}  // namespace microcosm
