// The per-cell fields of "results.nc" (population sizes and substrate concentrations, one time
// slice per record) written as finished chunks: each chunk is shuffled and compressed by the
// pool's threads, then handed to HDF5 as it is, in one fixed order. HDF5's own filter pipeline
// compresses one chunk at a time on the calling thread, and that was most of what recording a
// run cost. The chunks are the bytes the file's shuffle and deflate filters describe, so every
// reader of the file decodes them as before. The records' variables along time alone (their
// iterations, totals and means), the descriptions of new populations and the spectra go through
// the same opening of the file: opening it through NetCDF as well cost more than writing them.
#ifndef MICROCOSM_HISTORY_FIELD_CHUNK_WRITER_H
#define MICROCOSM_HISTORY_FIELD_CHUNK_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace microcosm {

// Records of one field, [record][cell][column]: `columns` values per cell, of which the variable
// takes `count` from column `first` (the others belong to another variable).
struct FieldRows {
    const float* values = nullptr;
    std::size_t columns = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The byte order of the shuffle filter: the first byte of each of the `count` values, then the
// second, and so on, into `planes` (4 x `count` bytes).
void shuffleBytes(const float* values, std::size_t count, std::uint8_t* planes);

class FieldChunkWriter {
  public:
    // The datasets `names` of the file at `path`, which no other handle may hold open while
    // this one does. `ok()` tells whether it could be opened.
    FieldChunkWriter(const std::string& path, const std::vector<std::string>& names);
    ~FieldChunkWriter();
    FieldChunkWriter(const FieldChunkWriter&) = delete;
    FieldChunkWriter& operator=(const FieldChunkWriter&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Grows every dataset to `records` along time and `lengths[v]` along its last axis, and
    // never shrinks one. Called before the records are written, with the same values whatever
    // the batches they come in, so the file's layout does not depend on the batching.
    void extend(std::size_t records, const std::vector<std::size_t>& lengths);
    // `records` records from time index `first`; `rows[v]` holds dataset v's values. Compressed
    // on `threads` threads, written in record, dataset, chunk order.
    void write(std::size_t first, std::size_t records, const std::vector<FieldRows>& rows,
               int threads);
    // `rows` rows of `width` values of the dataset `name` of one or two axes, from row `first`
    // along its first axis (time, population or allele record), which grows to take them, as
    // does the second to `width`. The values are of the type the dataset holds.
    void appendRows(const char* name, std::size_t first, std::size_t rows, std::size_t width,
                    const int* values);
    void appendRows(const char* name, std::size_t first, std::size_t rows, std::size_t width,
                    const float* values);
    void appendRows(const char* name, std::size_t first, std::size_t rows, std::size_t width,
                    const double* values);
    // `rows` texts of the dataset `name` of variable-length strings, from row `first`.
    void appendStrings(const char* name, std::size_t first, std::size_t rows,
                       const char* const* values);
    // False, with `error()`, when something could not be written.
    bool close();

  private:
    struct Dataset {
        std::int64_t id = -1;
        std::array<std::size_t, 5> extent{};
        std::array<std::size_t, 5> chunk{};
        float fill = 0.0f;
    };
    // One chunk of one record of one dataset.
    struct Task {
        std::size_t record = 0;
        std::size_t dataset = 0;
        std::array<std::size_t, 4> origin{};  // x, y, z, column of the chunk's first value
    };
    bool fail(const std::string& what);
    void appendRowsOf(const char* name, std::int64_t memoryType, std::size_t first,
                      std::size_t rows, std::size_t width, const void* values);
    // Gathered, shuffled (the bytes of every value, plane after plane) and compressed into
    // `out`; the compressed length, 0 when it could not be compressed.
    std::size_t compressChunk(const Task& task, const FieldRows& rows, std::vector<float>& gathered,
                              std::vector<std::uint8_t>& shuffled,
                              libdeflate_compressor* compressor, std::vector<std::uint8_t>& out);

    std::int64_t file_ = -1;
    // The transfer of the small writes: HDF5 allocates and clears a conversion buffer of the
    // size this sets at every write that converts (the strings), 1 MiB by default.
    std::int64_t transfer_ = -1;
    bool ok_ = false;
    std::string error_;
    std::vector<Dataset> datasets_;
    std::vector<Task> tasks_;
    std::vector<std::vector<std::uint8_t>> compressed_;
    std::vector<std::size_t> lengths_;
    struct ThreadScratch;
    std::vector<std::unique_ptr<ThreadScratch>> scratch_;
};

}  // namespace microcosm

#endif
