/*
 * Writes the per-cell fields of an HDF5 results file as ready-made compressed chunks, and appends
 * small one- or two-axis datasets through the same file handle. The constructor opens the file and
 * each named five-axis dataset, checks that every chunk holds one record, and reads each dataset's
 * extent, chunk shape and fill value. `extend` grows the datasets first; then `write` builds one
 * task per record, dataset and chunk. The tasks are gathered, byte-shuffled and deflated on
 * several threads, each with its own scratch, and are then written one by one in task order with
 * `H5Dwrite_chunk`. The first failure clears `ok_` and keeps its message, after which `extend`,
 * `write` and the appends do nothing, and `close` releases every handle.
 */
#include "history/field_chunk_writer.h"

#include <hdf5.h>
#include <libdeflate.h>

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

namespace microcosm {

namespace {

// The level of the deflate filter the datasets declare.
constexpr int kCompressionLevel = 1;

// What a small write converts at a time (see `transfer_`).
constexpr std::size_t kConversionBuffer = 64 * 1024;

// The memory type that stands for the dataset's own variable-length string type.
constexpr std::int64_t kOwnStringType = -1;

// The chunks hold the file's little-endian floats as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "the chunks of results.nc are written for little-endian hosts");

}  // namespace

// Buffers and a libdeflate compressor that one thread reuses from chunk to chunk, so compressing a
// chunk allocates nothing new once the buffers have grown. It cannot be copied because the
// destructor frees the compressor it owns. A null compressor, from a failed allocation, makes
// `compressChunk` return 0, which `write` reports as a failure.
struct FieldChunkWriter::ThreadScratch {
    std::vector<float> gathered;
    std::vector<std::uint8_t> shuffled;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
    ThreadScratch() = default;
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    ~ThreadScratch() { libdeflate_free_compressor(compressor); }
};

// Plane b starts at `planes + b * count`, so byte b of value e lands at index e of plane b. For
// example, with count 3, the first bytes of the three values fill offsets 0 to 2 and the second
// bytes fill offsets 3 to 5. The byte positions are those of the in-memory float, which the
// static_assert fixes as little-endian.
void shuffleBytes(const float* values, std::size_t count, std::uint8_t* planes) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
    std::uint8_t* plane[sizeof(float)];
    for (std::size_t b = 0; b < sizeof(float); ++b) {
        plane[b] = planes + b * count;
    }
    std::size_t e = 0;
#ifdef __SSE2__
    // Sixteen values at a time: three rounds of interleaving bytes put each byte position of the
    // sixteen values side by side, then the halves are paired into the four planes.
    for (; e + 16 <= count; e += 16) {
        const auto* from = reinterpret_cast<const __m128i*>(bytes + e * sizeof(float));
        const __m128i x0 = _mm_loadu_si128(from);
        const __m128i x1 = _mm_loadu_si128(from + 1);
        const __m128i x2 = _mm_loadu_si128(from + 2);
        const __m128i x3 = _mm_loadu_si128(from + 3);
        const __m128i t0 = _mm_unpacklo_epi8(x0, x1);
        const __m128i t1 = _mm_unpackhi_epi8(x0, x1);
        const __m128i t2 = _mm_unpacklo_epi8(x2, x3);
        const __m128i t3 = _mm_unpackhi_epi8(x2, x3);
        const __m128i u0 = _mm_unpacklo_epi8(t0, t1);
        const __m128i u1 = _mm_unpackhi_epi8(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi8(t2, t3);
        const __m128i u3 = _mm_unpackhi_epi8(t2, t3);
        const __m128i v0 = _mm_unpacklo_epi8(u0, u1);
        const __m128i v1 = _mm_unpackhi_epi8(u0, u1);
        const __m128i v2 = _mm_unpacklo_epi8(u2, u3);
        const __m128i v3 = _mm_unpackhi_epi8(u2, u3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[0] + e), _mm_unpacklo_epi64(v0, v2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[1] + e), _mm_unpackhi_epi64(v0, v2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[2] + e), _mm_unpacklo_epi64(v1, v3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[3] + e), _mm_unpackhi_epi64(v1, v3));
    }
#endif
    // Handles the values left over: every value without SSE2, and fewer than sixteen with it, one
    // byte at a time.
    for (; e < count; ++e) {
        for (std::size_t b = 0; b < sizeof(float); ++b) {
            plane[b][e] = bytes[e * sizeof(float) + b];
        }
    }
}

// Only the first error is kept: once `ok_` is false, later messages are dropped. It returns false
// so that a caller can return its result directly.
bool FieldChunkWriter::fail(const std::string& what) {
    if (ok_) {
        ok_ = false;
        error_ = what;
    }
    return false;
}

FieldChunkWriter::FieldChunkWriter(const std::string& path, const std::vector<std::string>& names) {
    // HDF5 prints its error stack on stderr unless told otherwise; a failure here is reported
    // through `error()` like any other of the results file.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    file_ = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file_ < 0) {
        // `error_` is set directly here, because `fail` records a message only while `ok_` is
        // true, and `ok_` is still false at this point.
        error_ = "can't open \"" + path + "\" for its fields";
        return;
    }
    // This is set before any `fail` below, so that their messages are recorded.
    ok_ = true;
    transfer_ = H5Pcreate(H5P_DATASET_XFER);
    if (transfer_ < 0 || H5Pset_buffer(transfer_, kConversionBuffer, nullptr, nullptr) < 0) {
        fail("can't set up the writing of the results file");
        return;
    }
    // Each handle is pushed before it is checked, so that `close` also closes the datasets opened
    // before a failing one; `close` skips ids below 0.
    for (const std::string& name : names) {
        Dataset dataset;
        dataset.id = H5Dopen2(file_, name.c_str(), H5P_DEFAULT);
        datasets_.push_back(dataset);
        if (dataset.id < 0) {
            fail(name + ": not in the file");
            return;
        }
        const hid_t space = H5Dget_space(dataset.id);
        hsize_t extent[5] = {};
        // Only datasets with exactly five axes pass: time, then x, y and z, then the column axis
        // that `extend` grows through `lengths`.
        const bool fiveAxes = space >= 0 && H5Sget_simple_extent_ndims(space) == 5 &&
                              H5Sget_simple_extent_dims(space, extent, nullptr) == 5;
        if (space >= 0) {
            H5Sclose(space);
        }
        const hid_t creation = H5Dget_create_plist(dataset.id);
        hsize_t chunk[5] = {};
        const bool chunked = creation >= 0 && H5Pget_layout(creation) == H5D_CHUNKED &&
                             H5Pget_chunk(creation, 5, chunk) == 5;
        if (creation >= 0) {
            // The fill value is read as a native float, or taken as 0 if it cannot be read. It
            // pads the parts of a chunk that lie outside the extent or past the variable's
            // columns.
            if (H5Pget_fill_value(creation, H5T_NATIVE_FLOAT, &datasets_.back().fill) < 0) {
                datasets_.back().fill = 0.0f;
            }
            H5Pclose(creation);
        }
        // `chunk[0]` must be 1 so that each task covers a single time index, which `write` places
        // at `offset[0]`.
        if (!fiveAxes || !chunked || chunk[0] != 1) {
            fail(name + ": not a chunked field of one record per chunk");
            return;
        }
        for (std::size_t a = 0; a < 5; ++a) {
            datasets_.back().extent[a] = static_cast<std::size_t>(extent[a]);
            // A chunk size of 0 is raised to 1, so that the stepping loops in `write` always
            // advance.
            datasets_.back().chunk[a] = static_cast<std::size_t>(std::max<hsize_t>(chunk[a], 1));
        }
    }
}

FieldChunkWriter::~FieldChunkWriter() {
    close();
}

void FieldChunkWriter::extend(std::size_t records, const std::vector<std::size_t>& lengths) {
    // The loop stops at the shorter of `datasets_` and `lengths`, so a dataset beyond `lengths`
    // keeps its extent.
    for (std::size_t v = 0; ok_ && v < datasets_.size() && v < lengths.size(); ++v) {
        Dataset& dataset = datasets_[v];
        // A field without values (no substrate of a kind, no population yet) stays as it is.
        if (lengths[v] == 0) {
            continue;
        }
        // Only the time axis and the column axis grow; x, y and z keep the extent read at opening.
        // For example, extent {4,8,8,1,3} with records 6 and length 2 becomes {6,8,8,1,3}.
        std::array<std::size_t, 5> grown = dataset.extent;
        grown[0] = std::max(grown[0], records);
        grown[4] = std::max(grown[4], lengths[v]);
        // When neither axis grows, no HDF5 call is made.
        if (grown == dataset.extent) {
            continue;
        }
        hsize_t dims[5];
        std::copy(grown.begin(), grown.end(), dims);
        if (H5Dset_extent(dataset.id, dims) < 0) {
            fail("can't extend a field of the results file");
            return;
        }
        // The stored extent is kept equal to the file's, because `write` bounds-checks and tiles
        // its chunks against it.
        dataset.extent = grown;
    }
}

std::size_t FieldChunkWriter::compressChunk(const Task& task, const FieldRows& rows,
                                            std::vector<float>& gathered,
                                            std::vector<std::uint8_t>& shuffled,
                                            libdeflate_compressor* compressor,
                                            std::vector<std::uint8_t>& out) {
    if (compressor == nullptr) {
        return 0;
    }
    const Dataset& dataset = datasets_[task.dataset];
    const auto& extent = dataset.extent;
    const auto& chunk = dataset.chunk;
    // Every chunk is compressed at full size, even one that overhangs the end of the extent. The
    // overhang is filled with the dataset's fill value.
    const std::size_t values = chunk[1] * chunk[2] * chunk[3] * chunk[4];
    shuffled.resize(values * sizeof(float));
    // `rows.values` is laid out as record, then cell (x outermost, then y, then z), then column,
    // so one record spans `cells * columns` floats.
    const std::size_t cells = extent[1] * extent[2] * extent[3];
    const float* record = rows.values + task.record * cells * rows.columns;
    // The chunk's values in its own order: straight from the records when the chunk is a run of
    // whole cells with all their columns, else gathered, each cell's columns in one copy.
    const float* source = nullptr;
    // The chunk is read in place only when it spans whole y and z planes, its x-run stays inside
    // the extent, and the variable owns every column of a cell. Then its values are contiguous in
    // the same order the chunk uses. For example, with extent y 4, z 2, columns 3 and chunk
    // {1,2,4,2,3}, the chunk is the 48 floats that start at row x.
    if (chunk[2] == extent[2] && chunk[3] == extent[3] && task.origin[0] + chunk[1] <= extent[1] &&
        rows.first == 0 && rows.columns == chunk[4] && rows.count == chunk[4] &&
        task.origin[3] == 0) {
        source = record + task.origin[0] * extent[2] * extent[3] * rows.columns;
    } else {
        gathered.resize(values);
        source = gathered.data();
        // This is the number of this chunk's columns the variable holds: `chunk[4]` unless the
        // chunk runs past `count`. For example, count 5, chunk 4 and origin 4 give 1. It is 0 when
        // the origin is at or past `count`.
        const std::size_t taken =
            task.origin[3] < rows.count ? std::min(chunk[4], rows.count - task.origin[3]) : 0;
        float* to = gathered.data();
        for (std::size_t ix = 0; ix < chunk[1]; ++ix) {
            const std::size_t x = task.origin[0] + ix;
            for (std::size_t iy = 0; iy < chunk[2]; ++iy) {
                const std::size_t y = task.origin[1] + iy;
                for (std::size_t iz = 0; iz < chunk[3]; ++iz, to += chunk[4]) {
                    const std::size_t z = task.origin[2] + iz;
                    std::size_t copied = 0;
                    // Cells outside the extent, on an overhanging edge chunk, copy nothing and are
                    // padded in full.
                    if (x < extent[1] && y < extent[2] && z < extent[3]) {
                        const float* cell = record +
                                            ((x * extent[2] + y) * extent[3] + z) * rows.columns +
                                            rows.first + task.origin[3];
                        std::copy_n(cell, taken, to);
                        copied = taken;
                    }
                    // Fills the columns past `taken`, or the whole cell when nothing was copied,
                    // with the dataset's fill value.
                    std::fill(to + copied, to + chunk[4], dataset.fill);
                }
            }
        }
    }
    shuffleBytes(source, values, shuffled.data());
    // `out` is grown to the compress bound and never shrunk, so the output always fits. A 0 from
    // libdeflate therefore signals a failure.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, shuffled.size());
    if (out.size() < bound) {
        out.resize(bound);
    }
    return libdeflate_zlib_compress(compressor, shuffled.data(), shuffled.size(), out.data(),
                                    out.size());
}

void FieldChunkWriter::write(std::size_t first, std::size_t records,
                             const std::vector<FieldRows>& rows, int threads) {
    if (!ok_ || records == 0) {
        return;
    }
    // The task order (record, dataset, x, y, z, column) is also the order in which the chunks are
    // written after compression.
    tasks_.clear();
    for (std::size_t r = 0; r < records; ++r) {
        for (std::size_t v = 0; v < datasets_.size() && v < rows.size(); ++v) {
            const Dataset& dataset = datasets_[v];
            // A variable with no values in these rows gets no chunks, in the same way that
            // `extend` skips a length of 0.
            if (rows[v].count == 0) {
                continue;
            }
            // Checked against the extent `extend` left. Records or columns past it fail before any
            // chunk is compressed.
            if (first + records > dataset.extent[0] || rows[v].count > dataset.extent[4]) {
                fail("a record past the extent of a field of the results file");
                return;
            }
            const auto& chunk = dataset.chunk;
            for (std::size_t x = 0; x < dataset.extent[1]; x += chunk[1]) {
                for (std::size_t y = 0; y < dataset.extent[2]; y += chunk[2]) {
                    for (std::size_t z = 0; z < dataset.extent[3]; z += chunk[3]) {
                        // Column chunks are made only up to `count`, not up to the column extent.
                        // For example, count 5 with chunk 4 gives origins 0 and 4.
                        for (std::size_t c = 0; c < rows[v].count; c += chunk[4]) {
                            tasks_.push_back({r, v, {x, y, z, c}});
                        }
                    }
                }
            }
        }
    }
    // The per-task output buffers are only ever added, so their capacity carries over from one
    // call to the next.
    if (compressed_.size() < tasks_.size()) {
        compressed_.resize(tasks_.size());
    }
    // One length per task. Each index is set by exactly one iteration of the parallel loop.
    lengths_.assign(tasks_.size(), 0);
    const int teams = std::max(threads, 1);
    // One scratch per thread index, created on first need and kept for later calls.
    while (scratch_.size() < static_cast<std::size_t>(teams)) {
        scratch_.push_back(std::make_unique<ThreadScratch>());
    }
    const auto taskCount = static_cast<std::ptrdiff_t>(tasks_.size());
#pragma omp parallel num_threads(teams) if (teams > 1)
    {
#ifdef _OPENMP
        // Thread numbers run from 0 below `teams`, and `scratch_` holds at least `teams` entries,
        // so each thread uses its own buffers and compressor.
        ThreadScratch& mine = *scratch_[static_cast<std::size_t>(omp_get_thread_num())];
#else
        ThreadScratch& mine = *scratch_[0];
#endif
#pragma omp for schedule(dynamic, 1)
        // Tasks are handed out one at a time to whichever thread is free.
        for (std::ptrdiff_t t = 0; t < taskCount; ++t) {
            const auto i = static_cast<std::size_t>(t);
            lengths_[i] = compressChunk(tasks_[i], rows[tasks_[i].dataset], mine.gathered,
                                        mine.shuffled, mine.compressor, compressed_[i]);
        }
    }
    // All writing happens on the calling thread, after every chunk is compressed, and in task
    // order. The first zero length or failed write stops the rest.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        const Task& task = tasks_[i];
        if (lengths_[i] == 0) {
            fail("can't compress a chunk of the results file");
            return;
        }
        const hsize_t offset[5] = {first + task.record, task.origin[0], task.origin[1],
                                   task.origin[2], task.origin[3]};
        // Filter mask 0 tells HDF5 that every filter in the dataset's pipeline was applied, so
        // readers undo the shuffle and the deflate as usual.
        if (H5Dwrite_chunk(datasets_[task.dataset].id, H5P_DEFAULT, 0, offset, lengths_[i],
                           compressed_[i].data()) < 0) {
            fail("can't write a chunk of the results file");
            return;
        }
    }
}

void FieldChunkWriter::appendRows(const char* name, std::size_t first, std::size_t rows,
                                  std::size_t width, const int* values) {
    appendRowsOf(name, H5T_NATIVE_INT, first, rows, width, values);
}

void FieldChunkWriter::appendRows(const char* name, std::size_t first, std::size_t rows,
                                  std::size_t width, const float* values) {
    appendRowsOf(name, H5T_NATIVE_FLOAT, first, rows, width, values);
}

void FieldChunkWriter::appendRows(const char* name, std::size_t first, std::size_t rows,
                                  std::size_t width, const double* values) {
    appendRowsOf(name, H5T_NATIVE_DOUBLE, first, rows, width, values);
}

void FieldChunkWriter::appendStrings(const char* name, std::size_t first, std::size_t rows,
                                     const char* const* values) {
    // `kOwnStringType` makes `appendRowsOf` write with the dataset's own variable-length string
    // type as the memory type.
    appendRowsOf(name, kOwnStringType, first, rows, 1, values);
}

// Opens the dataset by name on each call and closes it before returning, so these datasets hold no
// handle between calls.
void FieldChunkWriter::appendRowsOf(const char* name, std::int64_t memoryType, std::size_t first,
                                    std::size_t rows, std::size_t width, const void* values) {
    if (!ok_ || rows == 0 || width == 0) {
        return;
    }
    const hid_t dataset = H5Dopen2(file_, name, H5P_DEFAULT);
    if (dataset < 0) {
        fail(std::string(name) + ": not in the file");
        return;
    }
    hid_t space = H5Dget_space(dataset);
    const int axes = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    // The default second extent of 1 lets a one-axis dataset pass the width check below.
    hsize_t extent[2] = {0, 1};
    // A two-axis dataset takes any width; a one-axis dataset takes only width 1.
    bool written = axes >= 1 && axes <= 2 && (axes == 2 || width == 1) &&
                   H5Sget_simple_extent_dims(space, extent, nullptr) == axes;
    const hsize_t start[2] = {first, 0};
    const hsize_t count[2] = {rows, width};
    // The first axis grows to `first + rows` and the second to `width`, and neither shrinks. For
    // example, extent {10,3} with first 8, rows 4 and width 2 becomes {12,3}.
    if (written && (extent[0] < first + rows || extent[1] < width)) {
        const hsize_t grown[2] = {std::max<hsize_t>(extent[0], first + rows),
                                  std::max<hsize_t>(extent[1], width)};
        H5Sclose(space);
        written = H5Dset_extent(dataset, grown) >= 0;
        // The dataspace is fetched again because the one closed above still carries the old
        // extent.
        space = written ? H5Dget_space(dataset) : -1;
    }
    written = written && space >= 0;
    // Strings are written in the dataset's own string type, its character set included.
    hid_t ownType = -1;
    if (written && memoryType == kOwnStringType) {
        const hid_t stored = H5Dget_type(dataset);
        if (stored >= 0 && H5Tis_variable_str(stored) > 0) {
            // The native form of the stored string type keeps its character set, so HDF5 converts
            // the C strings into the dataset's own encoding.
            ownType = H5Tget_native_type(stored, H5T_DIR_ASCEND);
        }
        if (stored >= 0) {
            H5Tclose(stored);
        }
        memoryType = ownType;
        written = ownType >= 0;
    }
    hid_t memory = -1;
    if (written) {
        // The memory space is rows by width (just rows for one axis), matched by a file selection
        // that starts at row `first`, column 0.
        memory = H5Screate_simple(axes, count, nullptr);
        written = memory >= 0 &&
                  H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
                  H5Dwrite(dataset, memoryType, memory, space, transfer_, values) >= 0;
    }
    // Every handle opened here is closed whether or not the write succeeded.
    if (ownType >= 0) {
        H5Tclose(ownType);
    }
    if (memory >= 0) {
        H5Sclose(memory);
    }
    if (space >= 0) {
        H5Sclose(space);
    }
    // A failed close of the dataset also counts as a failure of this append.
    if (H5Dclose(dataset) < 0 || !written) {
        fail(std::string("can't write ") + name + " to the results file");
    }
}

// Each handle is reset to -1 once closed, so a second call, such as the destructor's after an
// explicit `close`, closes nothing again and just returns `ok_`.
bool FieldChunkWriter::close() {
    for (Dataset& dataset : datasets_) {
        if (dataset.id >= 0 && H5Dclose(dataset.id) < 0) {
            fail("can't close a field of the results file");
        }
        dataset.id = -1;
    }
    if (transfer_ >= 0) {
        H5Pclose(transfer_);
        transfer_ = -1;
    }
    if (file_ >= 0) {
        if (H5Fclose(file_) < 0) {
            fail("can't close the results file after its fields");
        }
        file_ = -1;
    }
    return ok_;
}

}  // namespace microcosm
