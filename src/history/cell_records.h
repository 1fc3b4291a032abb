// One cell's records as the recorder buffers them between write-outs, packed into one block of
// words whose size the recorder bounds. A record holds the number of the cell's community
// positions, the concentrations, then the sizes. Where most sizes are 0 (genotypes that arose
// elsewhere, or died out here) only the others are kept, with one bit per position saying which:
// a lattice of many genotypes then buffers several times as many records between two writes.
#ifndef MICROCOSM_HISTORY_CELL_RECORDS_H
#define MICROCOSM_HISTORY_CELL_RECORDS_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace microcosm {

class CellRecords {
  public:
    // Room for `bytes` bytes of records without allocating.
    void reserve(std::size_t bytes) { words_.reserve((bytes + 3) / 4); }
    void clear() {
        words_.clear();
        records_ = 0;
    }
    std::size_t records() const { return records_; }
    std::size_t bytes() const { return words_.size() * sizeof(std::uint32_t); }
    // The most bytes a record of `positions` sizes and `width` concentrations takes.
    static std::size_t bound(std::size_t positions, std::size_t width) {
        return sizeof(std::uint32_t) * (1 + width) + sizeof(double) * positions;
    }

    // Appends a record: the `positions` sizes from `sizes`, then the first `width` values of
    // `nonspecific` followed by `specific` (0 for any missing).
    void append(const double* sizes, std::size_t positions, const std::vector<float>& nonspecific,
                const std::vector<float>& specific, std::size_t width);

    // Reads the records in order, from the word `offset` (the `offset()` of an earlier reader of
    // the same records).
    class Reader {
      public:
        explicit Reader(const CellRecords& records, std::size_t offset = 0)
            : words_(records.words_.data()), at_(offset) {}
        // The next record: its sizes into `sizes` (resized to its positions; 0 for those not
        // kept) and its `width` concentrations into `concentrations` (resized to `width`).
        void next(std::vector<double>& sizes, std::vector<float>& concentrations,
                  std::size_t width);
        // Passes over the next record, of `width` concentrations.
        void skip(std::size_t width);
        std::size_t offset() const { return at_; }

      private:
        const std::uint32_t* words_;
        std::size_t at_;
    };

  private:
    // The top bit of a record's first word: only the sizes whose bit is set are kept.
    static constexpr std::uint32_t kSparse = 0x80000000U;
    static bool isZero(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits == 0;  // +0 only: a -0 is written as "-0" and is kept
    }

    std::vector<std::uint32_t> words_;
    std::size_t records_ = 0;
};

inline void CellRecords::append(const double* sizes, std::size_t positions,
                                const std::vector<float>& nonspecific,
                                const std::vector<float>& specific, std::size_t width) {
    std::size_t zeros = 0;
    for (std::size_t j = 0; j < positions; ++j) {
        zeros += isZero(sizes[j]) ? 1 : 0;
    }
    const std::size_t maskWords = (positions + 31) / 32;
    // Sparse only where the bits take less room than the zeros they leave out.
    const bool sparse = maskWords * sizeof(std::uint32_t) < zeros * sizeof(double);
    const std::size_t sizeWords = 2 * (sparse ? positions - zeros : positions);
    // The record is written in place, in words the buffer sets to 0 as it grows: it is appended
    // for every cell at every step, and a word at a time took several times as long.
    const std::size_t first = words_.size();
    words_.resize(first + 1 + width + (sparse ? maskWords : 0) + sizeWords);
    std::uint32_t* out = words_.data() + first;
    *out++ = static_cast<std::uint32_t>(positions) | (sparse ? kSparse : 0U);
    // The first `width` concentrations, nonspecific first; 0 for any missing.
    const std::size_t fromNonspecific = std::min(width, nonspecific.size());
    const std::size_t fromSpecific = std::min(width - fromNonspecific, specific.size());
    if (fromNonspecific > 0) {
        std::memcpy(out, nonspecific.data(), fromNonspecific * sizeof(float));
    }
    if (fromSpecific > 0) {
        std::memcpy(out + fromNonspecific, specific.data(), fromSpecific * sizeof(float));
    }
    out += width;
    if (!sparse) {
        // A record without positions may come without sizes to copy from.
        if (positions > 0) {
            std::memcpy(out, sizes, positions * sizeof(double));
        }
    } else {
        std::uint32_t* mask = out;
        out += maskWords;
        for (std::size_t j = 0; j < positions; ++j) {
            if (!isZero(sizes[j])) {
                mask[j / 32] |= 1U << (j % 32);
                std::memcpy(out, &sizes[j], sizeof(double));
                out += 2;
            }
        }
    }
    ++records_;
}

inline void CellRecords::Reader::next(std::vector<double>& sizes,
                                      std::vector<float>& concentrations, std::size_t width) {
    const std::uint32_t head = words_[at_++];
    const std::size_t positions = head & ~kSparse;
    concentrations.resize(width);
    if (width > 0) {
        std::memcpy(concentrations.data(), words_ + at_, width * sizeof(float));
        at_ += width;
    }
    sizes.resize(positions);
    if ((head & kSparse) == 0) {
        if (positions > 0) {
            std::memcpy(sizes.data(), words_ + at_, positions * sizeof(double));
            at_ += 2 * positions;
        }
        return;
    }
    const std::uint32_t* mask = words_ + at_;
    at_ += (positions + 31) / 32;
    for (std::size_t j = 0; j < positions; ++j) {
        if ((mask[j / 32] >> (j % 32) & 1U) != 0) {
            std::memcpy(&sizes[j], words_ + at_, sizeof(double));
            at_ += 2;
        } else {
            sizes[j] = 0.0;
        }
    }
}

inline void CellRecords::Reader::skip(std::size_t width) {
    const std::uint32_t head = words_[at_++];
    const std::size_t positions = head & ~kSparse;
    at_ += width;
    if ((head & kSparse) == 0) {
        at_ += 2 * positions;
        return;
    }
    // The bits past the last position are 0: the words were 0 when the record was written.
    const std::size_t maskWords = (positions + 31) / 32;
    std::size_t kept = 0;
    for (std::size_t w = 0; w < maskWords; ++w) {
        kept += static_cast<std::size_t>(std::popcount(words_[at_ + w]));
    }
    at_ += maskWords + 2 * kept;
}

}  // namespace microcosm

#endif
