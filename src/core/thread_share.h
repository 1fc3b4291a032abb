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

// The number of threads of the enclosing parallel region (1 outside one), and the calling
// thread's number in it.
inline std::size_t regionThreads() {
#ifdef _OPENMP
    return static_cast<std::size_t>(omp_get_num_threads());
#else
    return 1;
#endif
}

inline std::size_t regionThread() {
#ifdef _OPENMP
    return static_cast<std::size_t>(omp_get_thread_num());
#else
    return 0;
#endif
}

// Indices [0, count) in as many contiguous runs as the region has threads, the first ones one
// longer when they do not divide evenly. A thread that knows where its run ends can read ahead
// within it, where no other thread writes.
inline IndexRange threadShare(std::size_t count) {
    const std::size_t threads = regionThreads();
    const std::size_t thread = regionThread();
    const std::size_t base = count / threads;
    const std::size_t extra = count % threads;
    const std::size_t begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

}  // namespace microcosm

#endif
