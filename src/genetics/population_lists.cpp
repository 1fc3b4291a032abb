/*
 * Lays out a population's seven lists in one zero-filled block aligned to 64 bytes, each list
 * starting at the byte where the one before ends. The constructor turns the lengths into those
 * offsets and allocates once. Copying duplicates the block byte for byte, and Release frees it
 * with the same alignment.
 */
#include "genetics/population_lists.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace microcosm {

namespace {

// A cache line: the block of a population with a few substrates and genes then takes one.
constexpr std::align_val_t kBlockAlignment{64};

// Bytes per entry, in the order of PopulationLists::List: three lists of doubles, two of floats,
// two of gene numbers.
constexpr std::size_t kEntryBytes[PopulationLists::kListCount] = {
    sizeof(double), sizeof(double),        sizeof(double),       sizeof(float),
    sizeof(float),  sizeof(std::uint32_t), sizeof(std::uint32_t)};

}  // namespace

void PopulationLists::Release::operator()(std::byte* block) const {
    ::operator delete[](block, kBlockAlignment);
}

PopulationLists::PopulationLists(const Lengths& lengths) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < kListCount; ++k) {
        starts_[k] = static_cast<std::uint32_t>(total);
        // Checked before adding, so the total, kept in 32-bit offsets, cannot wrap; a list of
        // doubles longer than 536870911 entries throws.
        if (lengths[k] > (std::numeric_limits<std::uint32_t>::max() - total) / kEntryBytes[k]) {
            throw std::length_error("population lists too long");
        }
        total += lengths[k] * kEntryBytes[k];
    }
    starts_[kListCount] = static_cast<std::uint32_t>(total);
    // With every length 0 no block is made, and every accessor returns an empty span.
    if (total > 0) {
        block_.reset(static_cast<std::byte*>(::operator new[](total, kBlockAlignment)));
        std::memset(block_.get(), 0, total);
    }
}

PopulationLists::PopulationLists(const PopulationLists& other) : starts_(other.starts_) {
    if (other.block_) {
        block_.reset(static_cast<std::byte*>(::operator new[](other.bytes(), kBlockAlignment)));
        std::memcpy(block_.get(), other.block_.get(), other.bytes());
    }
}

PopulationLists& PopulationLists::operator=(const PopulationLists& other) {
    if (this != &other) {
        *this = PopulationLists(other);
    }
    return *this;
}

void PopulationLists::prefetch() const {
    if (!block_) {
        return;  // no lists, or moved away (the lengths stay behind)
    }
    const std::byte* at = block_.get();
    // One prefetch per 64 bytes, so a block of up to 64 bytes takes one.
    for (std::size_t offset = 0; offset < bytes(); offset += 64) {
        __builtin_prefetch(at + offset);
    }
}

}  // namespace microcosm
