// Runs of the cells for the threads of the walks over a lattice, sized after how fast each
// thread gets through its run.
#ifndef MICROCOSM_CORE_THREAD_SHARES_H
#define MICROCOSM_CORE_THREAD_SHARES_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/thread_share.h"

namespace microcosm {

// One contiguous run of indices per thread, as threadShare gives, but sized so that the threads
// end together: a thread that took longer per index than the others (its core shared with other
// work, or its part of the lattice busier) is given fewer indices next time. The runs move only a
// little from one iteration to the next, so each thread keeps most of its cells, and with them
// its caches, across the walks of an iteration and from one iteration to the next. Which thread
// takes which index changes nothing that a walk computes.
class ThreadShares {
  public:
    // Keeps the runs for `count` indices on `threads` threads; equal runs when they were for
    // other numbers.
    void prepare(std::size_t count, std::size_t threads);
    // The calling thread's run of [0, count) in the enclosing parallel region: the prepared one,
    // or the equal one when the region's numbers are not the prepared ones. Safe from the
    // region's threads.
    IndexRange share(std::size_t count) const;
    // Opens the runs for one walk of claimEach. Not from inside a region.
    void openClaims();
    // Calls visit(index, reach) for the indices the calling thread of the region claims: a
    // chunk of its own run at a time, in order, and once its run is done, what is left of the
    // others' runs, so that a thread held back in this walk does not hold back the rest. `reach`
    // holds the index and the indices after it that this thread has claimed, the only ones it
    // may read ahead. Returns how many indices the thread took. Only after openClaims, once a
    // walk; without open claims for this region's numbers, the thread takes its run as share()
    // gives it.
    template <class Visit>
    std::size_t claimEach(std::size_t count, Visit&& visit);
    // The calling thread of the region spent `seconds` on `indices` indices. Safe from the
    // region's threads: each writes only its own entry.
    void addBusy(double seconds, std::size_t indices);
    // Moves the runs a part of the way towards runs in proportion to each thread's speed
    // (indices per busy second) since the last call, and starts counting again. Keeps them when
    // a thread's time is unknown. Not from inside a region.
    void rebalance();

    IndexRange run(std::size_t thread) const { return {bounds_[thread], bounds_[thread + 1]}; }

  private:
    // Each on a cache line of its own: the threads write them at the same time.
    struct alignas(64) Busy {
        double seconds = 0.0;
        double indices = 0.0;
    };
    // The next index to claim of each run.
    struct alignas(64) Claim {
        std::atomic<std::size_t> next{0};
    };
    std::size_t count_ = 0;
    std::vector<std::size_t> bounds_;  // one more than the threads, from 0 to count_
    std::vector<Busy> busy_;
    std::unique_ptr<Claim[]> claims_;
    std::size_t chunk_ = 1;
    bool claimsOpen_ = false;
    // Scratch of rebalance: each thread's run length and speed.
    std::vector<double> held_;
    std::vector<double> speed_;
};

template <class Visit>
std::size_t ThreadShares::claimEach(std::size_t count, Visit&& visit) {
    const std::size_t threads = regionThreads();
    if (!claimsOpen_ || threads == 1 || count != count_ || bounds_.size() != threads + 1) {
        const IndexRange mine = share(count);
        for (std::size_t index = mine.begin; index < mine.end; ++index) {
            visit(index, mine);
        }
        return mine.end - mine.begin;
    }
    const std::size_t me = regionThread();
    std::size_t taken = 0;
    for (std::size_t k = 0; k < threads; ++k) {
        const std::size_t t = (me + k) % threads;
        const std::size_t end = bounds_[t + 1];
        // Only which thread takes an index is decided here: what the walk writes is ordered by
        // the end of the region.
        const auto claim = [&]() -> IndexRange {
            const std::size_t begin = claims_[t].next.fetch_add(chunk_, std::memory_order_relaxed);
            return begin < end ? IndexRange{begin, std::min(begin + chunk_, end)} : IndexRange{};
        };
        // The next chunk is claimed before this one is walked, so that the walk may read ahead
        // into it when it follows on.
        IndexRange current = claim();
        while (current.begin < current.end) {
            const IndexRange next = claim();
            const IndexRange reach{current.begin,
                                   next.begin == current.end ? next.end : current.end};
            for (std::size_t index = current.begin; index < current.end; ++index) {
                visit(index, reach);
            }
            taken += current.end - current.begin;
            current = next;
        }
    }
    return taken;
}

}  // namespace microcosm

#endif
