// The short lists a population keeps from step to step (what it took up and produced, the volume
// it occupies per substrate, the numbers of its uptake genes), held in one block of memory.
#ifndef MICROCOSM_GENETICS_POPULATION_LISTS_H
#define MICROCOSM_GENETICS_POPULATION_LISTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace microcosm {

// Every step reads all seven lists of every population. As seven vectors they were seven heap
// blocks, each a trip to memory on a lattice too large for the caches; together they usually fit
// one cache line. The lengths are fixed when the lists are made.
class PopulationLists {
  public:
    enum List : std::size_t {
        kNsUptake,
        kSsUptake,
        kSsSynthesis,
        kNsWork,
        kSsWork,
        kSGeneNumbers,
        kNGeneNumbers,
        kListCount
    };
    using Lengths = std::array<std::size_t, kListCount>;

    PopulationLists() = default;
    // Every entry zero.
    explicit PopulationLists(const Lengths& lengths);
    PopulationLists(const PopulationLists& other);
    PopulationLists& operator=(const PopulationLists& other);
    PopulationLists(PopulationLists&&) noexcept = default;
    PopulationLists& operator=(PopulationLists&&) noexcept = default;
    ~PopulationLists() = default;

    std::span<double> nsUptake() { return doubles(kNsUptake); }
    std::span<double> ssUptake() { return doubles(kSsUptake); }
    std::span<double> ssSynthesis() { return doubles(kSsSynthesis); }
    std::span<float> nsWork() { return floats(kNsWork); }
    std::span<float> ssWork() { return floats(kSsWork); }
    std::span<std::uint32_t> sGeneNumbers() { return numbers(kSGeneNumbers); }
    std::span<std::uint32_t> nGeneNumbers() { return numbers(kNGeneNumbers); }
    std::span<const double> nsUptake() const { return doubles(kNsUptake); }
    std::span<const double> ssUptake() const { return doubles(kSsUptake); }
    std::span<const double> ssSynthesis() const { return doubles(kSsSynthesis); }
    std::span<const float> nsWork() const { return floats(kNsWork); }
    std::span<const float> ssWork() const { return floats(kSsWork); }
    std::span<const std::uint32_t> sGeneNumbers() const { return numbers(kSGeneNumbers); }
    std::span<const std::uint32_t> nGeneNumbers() const { return numbers(kNGeneNumbers); }

    // Asks the memory system for the block without waiting.
    void prefetch() const;

  private:
    struct Release {
        void operator()(std::byte* block) const;
    };

    template <typename T>
    std::span<T> list(List which) const {
        if (!block_) {
            return {};
        }
        return {reinterpret_cast<T*>(block_.get() + starts_[which]),
                (starts_[which + 1] - starts_[which]) / sizeof(T)};
    }
    std::span<double> doubles(List which) const { return list<double>(which); }
    std::span<float> floats(List which) const { return list<float>(which); }
    std::span<std::uint32_t> numbers(List which) const { return list<std::uint32_t>(which); }
    std::size_t bytes() const { return starts_[kListCount]; }

    // The lists lie one after the other, the doubles first: list k takes the bytes from
    // starts_[k] to starts_[k + 1]. Null when every list is empty.
    std::unique_ptr<std::byte[], Release> block_;
    std::array<std::uint32_t, kListCount + 1> starts_{};
};

}  // namespace microcosm

#endif
