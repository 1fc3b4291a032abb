#include "core/thread_shares.h"

#include <gtest/gtest.h>

#include <cstddef>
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
                       cost[static_cast<std::size_t>(omp_get_thread_num())]);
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
    shares.addBusy(1.0);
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

}  // namespace
}  // namespace microcosm
