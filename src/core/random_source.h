// The run's random numbers. Every draw of the model comes from a counter-based generator
// (Philox 4x32-10) keyed by the seed, the iteration, the cell and the purpose of the draw, so
// that no draw depends on the order in which cells are visited or on the thread that visits
// them: a run started with the same seed repeats exactly at any thread count.
#ifndef MICROCOSM_CORE_RANDOM_SOURCE_H
#define MICROCOSM_CORE_RANDOM_SOURCE_H

#include <Random123/philox.h>

#include <cstdint>

namespace microcosm {

// What a draw is for. Each purpose has its own stream in every cell and iteration, so that
// drawing more for one never shifts the draws of another. The values are part of the key:
// changing them changes every seeded run.
enum class DrawPurpose : std::uint32_t {
    kLysis = 1,     // whether an infected population's infection renews
    kMutation = 2,  // whether a random mutation fires, then its own draws
    kTransfer = 3,  // whether a stochastic gene transfer fires, then its own draws
    kGeneLoss = 4,  // whether a stochastic gene loss fires, then its own draws
};

// Everything a checkpoint keeps of the random streams: each stream is a pure function of this
// and of its key (iteration, cell, purpose), so restoring it and the iteration counter resumes
// every draw exactly.
struct RandomState {
    std::uint64_t seed = 1;
};

// The draws of one purpose in one cell at one iteration, in order. A plain value: copy it to
// draw the same numbers again.
class CellStream {
  public:
    // Largest value that next() returns, as the C library's RAND_MAX on this platform.
    static constexpr std::uint32_t kMax = 2147483647u;

    CellStream(std::uint64_t seed, std::uint64_t iteration, std::uint64_t cell, DrawPurpose purpose)
        : key_{{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}},
          counter_{
              {0u,
               // Lattices never reach 2^56 cells, so the cell's high bits fit beside the
               // purpose and no two keys share a counter.
               static_cast<std::uint32_t>(purpose) | (static_cast<std::uint32_t>(cell >> 32) << 8),
               static_cast<std::uint32_t>(iteration), static_cast<std::uint32_t>(cell)}} {}

    // A uniformly distributed integer in [0, kMax], the drop-in for rand().
    std::uint32_t next() {
        if (used_ == kBlock) {
            block_ = Philox()(counter_, key_);
            ++counter_.v[0];
            used_ = 0;
        }
        return block_.v[used_++] >> 1;
    }

  private:
    using Philox = r123::Philox4x32;
    static constexpr unsigned kBlock = 4;

    Philox::key_type key_;
    Philox::ctr_type counter_;
    Philox::ctr_type block_{};
    unsigned used_ = kBlock;
};

// The run's key to its streams: the seed. Const and stateless once seeded, so that any number
// of threads may open streams at once.
class RandomSource {
  public:
    static constexpr std::uint32_t kMax = CellStream::kMax;

    explicit RandomSource(std::uint64_t seed = 1) : state_{seed} {}

    void reseed(std::uint64_t seed) { state_.seed = seed; }
    std::uint64_t seed() const { return state_.seed; }

    // For a checkpoint: the whole state, and its restoration.
    RandomState state() const { return state_; }
    void restore(const RandomState& state) { state_ = state; }

    // The stream of `purpose` in cell `cell` (its position in x-major, z-minor order) at
    // iteration `iteration`.
    CellStream stream(std::uint64_t iteration, std::uint64_t cell, DrawPurpose purpose) const {
        return CellStream(state_.seed, iteration, cell, purpose);
    }

  private:
    RandomState state_;
};

}  // namespace microcosm

#endif
