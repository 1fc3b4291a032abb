// The share of a loop's indices that the calling thread of a parallel region takes.
#ifndef MICROCOSM_CORE_THREAD_SHARE_H
#define MICROCOSM_CORE_THREAD_SHARE_H

#include <cstddef>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace microcosm {

struct IndexRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Indices [0, count) in as many contiguous runs as the region has threads, the first ones one
// longer when they do not divide evenly. A thread that knows where its run ends can read ahead
// within it, where no other thread writes.
inline IndexRange threadShare(std::size_t count) {
#ifdef _OPENMP
    const auto threads = static_cast<std::size_t>(omp_get_num_threads());
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
#else
    const std::size_t threads = 1;
    const std::size_t thread = 0;
#endif
    const std::size_t base = count / threads;
    const std::size_t extra = count % threads;
    const std::size_t begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

}  // namespace microcosm

#endif
