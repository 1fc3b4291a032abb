// Runs of the cells for the threads of the walks over a lattice, sized after how fast each
// thread gets through its run.
#ifndef MICROCOSM_CORE_THREAD_SHARES_H
#define MICROCOSM_CORE_THREAD_SHARES_H

#include <cstddef>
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
    // The calling thread of the region spent `seconds` on its run. Safe from the region's
    // threads: each writes only its own entry.
    void addBusy(double seconds);
    // Moves the runs a part of the way towards runs in proportion to each thread's speed
    // (indices per busy second) since the last call, and starts counting again. Keeps them when
    // a thread's time is unknown. Not from inside a region.
    void rebalance();

    IndexRange run(std::size_t thread) const { return {bounds_[thread], bounds_[thread + 1]}; }

  private:
    // Each on a cache line of its own: the threads write them at the same time.
    struct alignas(64) Busy {
        double seconds = 0.0;
    };
    std::size_t count_ = 0;
    std::vector<std::size_t> bounds_;  // one more than the threads, from 0 to count_
    std::vector<Busy> busy_;
    // Scratch of rebalance: each thread's run length and speed.
    std::vector<double> held_;
    std::vector<double> speed_;
};

}  // namespace microcosm

#endif
