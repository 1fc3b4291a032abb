// The run's single source of random numbers. Seeded once per run, so that a run started with
// the same seed repeats exactly.
#ifndef MICROCOSM_CORE_RANDOM_SOURCE_H
#define MICROCOSM_CORE_RANDOM_SOURCE_H

#include <cstdint>
#include <random>

namespace microcosm {

class RandomSource {
  public:
    // Largest value that next() returns, as the C library's RAND_MAX on this platform.
    static constexpr std::uint32_t kMax = 2147483647u;

    explicit RandomSource(std::uint64_t seed = 1) { reseed(seed); }

    void reseed(std::uint64_t seed) {
        seed_ = seed;
        engine_.seed(seed);
    }
    std::uint64_t seed() const { return seed_; }

    // A uniformly distributed integer in [0, kMax], the drop-in for rand().
    std::uint32_t next() { return static_cast<std::uint32_t>(engine_() >> 1); }

    // The engine itself, for saving and restoring its state in a checkpoint.
    std::mt19937& engine() { return engine_; }
    const std::mt19937& engine() const { return engine_; }

  private:
    std::uint64_t seed_ = 1;
    std::mt19937 engine_;
};

}  // namespace microcosm

#endif
