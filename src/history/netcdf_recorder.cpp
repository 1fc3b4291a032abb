/*
 * Writes a simulation's results to one NetCDF-4 file. The full constructor defines every
 * dimension, variable, chunk layout and attribute, writes the coordinates and substrate names,
 * then closes the NetCDF handle; reopen instead checks an existing file against a checkpoint's
 * counts. Later write-outs go through a FieldChunkWriter opened on the same path, because HDF5 may
 * not share the file with NetCDF; openFields makes that switch, and endWriteOut closes whichever
 * handle is open. Counters of records, field records, allele rows and populations give the row
 * each append starts at. appendRecords must run before appendFields covers those records, and the
 * first error sticks, turning later calls into no-ops.
 */
#include "history/netcdf_recorder.h"

#include "history/field_chunk_writer.h"

#include <netcdf.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace microcosm {

namespace {

// Missing values the caller writes as kMissing equal NetCDF's default fill values for double and
// float, so readers treat them like the slots a late population never wrote.
static_assert(NetcdfRecorder::kMissing == NC_FILL_DOUBLE &&
              static_cast<float>(NetcdfRecorder::kMissing) == NC_FILL_FLOAT);

// Records per chunk of the variables that hold a few values per record.
constexpr std::size_t kTimeChunk = 512;

// The fewest values a chunk of population sizes holds, where the lattice is small. Every chunk
// costs the compressor and HDF5 some fixed work (the compressor's tables, an index entry),
// which tells when a chunk holds only a few hundred values. Twice as many cost more than they
// saved: until the populations fill its width, a chunk is compressed with missing values (on a
// 10x10 lattice of 20 genotypes, 41 columns of which 21 were missing).
constexpr std::size_t kMinChunkValues = 2048;
// The widest chunk along the populations.
constexpr std::size_t kMaxPopulationChunk = 256;

// Writes value as a text attribute of its exact length; the status is not checked, so a failing
// attribute leaves ok_ unchanged.
void textAttribute(int file, int var, const char* name, const std::string& value) {
    nc_put_att_text(file, var, name, value.size(), value.c_str());
}

// Gives a variable its long_name and, only when units is non-null, a units attribute; name and
// flag variables pass null.
void describe(int file, int var, const char* longName, const char* units) {
    textAttribute(file, var, "long_name", longName);
    if (units != nullptr) {
        textAttribute(file, var, "units", units);
    }
}

// Writes one string at index of a one-dimensional NC_STRING variable and returns the library
// status for check.
int putString(int file, int var, std::size_t index, const std::string& value) {
    const std::size_t start[1] = {index};
    const std::size_t count[1] = {1};
    const char* text = value.c_str();
    return nc_put_vara_string(file, var, start, count, &text);
}

}  // namespace

// Keeps only the first failure, as "what: library message", so follow-on errors don't hide its
// cause; the return value still tells whether this one call succeeded.
bool NetcdfRecorder::check(int status, const char* what) {
    if (status != NC_NOERR && ok_) {
        ok_ = false;
        error_ = std::string(what) + ": " + nc_strerror(status);
    }
    return status == NC_NOERR;
}

// Only stores the path, shape, cell count and substrate counts and opens no file, which lets
// reopen open one itself.
NetcdfRecorder::NetcdfRecorder(const std::string& path, std::array<std::size_t, 3> shape,
                               std::size_t nonspecific, std::size_t specific)
    : path_(path),
      shape_(shape),
      cells_(shape[0] * shape[1] * shape[2]),
      nonspecific_(nonspecific),
      specific_(specific) {}

NetcdfRecorder::NetcdfRecorder(const std::string& path, std::array<std::size_t, 3> shape,
                               const std::vector<std::string>& nonspecific,
                               const std::vector<std::string>& specific,
                               const std::map<std::string, std::string>& attributes,
                               std::size_t populations)
    : NetcdfRecorder(path, shape, nonspecific.size(), specific.size()) {
    // NC_NETCDF4 is needed for the string variables, several unlimited dimensions, chunking and
    // compression below; NC_CLOBBER replaces any file already at the path. On failure the
    // constructor returns before ok_ is set.
    if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &file_) != NC_NOERR) {
        error_ = "can't create \"" + path + "\"";
        file_ = -1;
        return;
    }
    ok_ = true;
    int dimX = -1, dimY = -1, dimZ = -1, dimNs = -1, dimSs = -1;
    // time, population and allele_record are unlimited because records, new genotypes and allele
    // rows are appended throughout the run.
    check(nc_def_dim(file_, "time", NC_UNLIMITED, &dimTime_), "time");
    check(nc_def_dim(file_, "x", shape[0], &dimX), "x");
    check(nc_def_dim(file_, "y", shape[1], &dimY), "y");
    check(nc_def_dim(file_, "z", shape[2], &dimZ), "z");
    check(nc_def_dim(file_, "population", NC_UNLIMITED, &dimPopulation_), "population");
    check(nc_def_dim(file_, "nonspecific", nonspecific_, &dimNs), "nonspecific");
    check(nc_def_dim(file_, "specific", specific_, &dimSs), "specific");
    check(nc_def_dim(file_, "allele_record", NC_UNLIMITED, &dimAllele_), "allele_record");

    int varTime = -1, varX = -1, varY = -1, varZ = -1, varNsName = -1, varSsName = -1;
    check(nc_def_var(file_, "time", NC_INT, 1, &dimTime_, &varTime), "time");
    describe(file_, varTime, "iteration of the record", "1");
    textAttribute(file_, varTime, "axis", "T");
    varIteration_ = varTime;
    const int dimsXyz[3] = {dimX, dimY, dimZ};
    const char* axes[3] = {"X", "Y", "Z"};
    int* coordinateVars[3] = {&varX, &varY, &varZ};
    const char* coordinateNames[3] = {"x", "y", "z"};
    // Each axis gets a coordinate variable of its own length; its values are written only after
    // nc_enddef, in the loop further down.
    for (int a = 0; a < 3; ++a) {
        check(nc_def_var(file_, coordinateNames[a], NC_INT, 1, &dimsXyz[a], coordinateVars[a]),
              coordinateNames[a]);
        describe(file_, *coordinateVars[a], "cell index (1-based, as scripts name cells)", "1");
        textAttribute(file_, *coordinateVars[a], "axis", axes[a]);
    }
    check(nc_def_var(file_, "nonspecific_name", NC_STRING, 1, &dimNs, &varNsName), "names");
    describe(file_, varNsName, "name of the nonspecific substrate", nullptr);
    check(nc_def_var(file_, "specific_name", NC_STRING, 1, &dimSs, &varSsName), "names");
    describe(file_, varSsName, "name of the specific substrate", nullptr);

    const int sizeDims[5] = {dimTime_, dimX, dimY, dimZ, dimPopulation_};
    // Single precision holds more digits than the text files (six); it halves the file and the
    // time spent compressing it.
    check(nc_def_var(file_, "population_size", NC_FLOAT, 5, sizeDims, &varSize_), "size");
    describe(file_, varSize_, "population size per cell", "individuals");
    const int nsDims[5] = {dimTime_, dimX, dimY, dimZ, dimNs};
    const int ssDims[5] = {dimTime_, dimX, dimY, dimZ, dimSs};
    check(nc_def_var(file_, "nonspecific_concentration", NC_FLOAT, 5, nsDims, &varNs_), "ns");
    describe(file_, varNs_, "nonspecific substrate concentration per cell", "mol l-1");
    check(nc_def_var(file_, "specific_concentration", NC_FLOAT, 5, ssDims, &varSs_), "ss");
    describe(file_, varSs_, "specific substrate concentration per cell", "mol l-1");
    const int totalDims[2] = {dimTime_, dimPopulation_};
    check(nc_def_var(file_, "total_population_size", NC_DOUBLE, 2, totalDims, &varTotal_), "t");
    describe(file_, varTotal_, "population size summed over the lattice", "individuals");
    const int meanNsDims[2] = {dimTime_, dimNs};
    const int meanSsDims[2] = {dimTime_, dimSs};
    check(
        nc_def_var(file_, "mean_nonspecific_concentration", NC_DOUBLE, 2, meanNsDims, &varMeanNs_),
        "mean");
    describe(file_, varMeanNs_, "volume-weighted mean over the lattice", "mol l-1");
    check(nc_def_var(file_, "mean_specific_concentration", NC_DOUBLE, 2, meanSsDims, &varMeanSs_),
          "mean");
    describe(file_, varMeanSs_, "volume-weighted mean over the lattice", "mol l-1");

    check(nc_def_var(file_, "population_name", NC_STRING, 1, &dimPopulation_, &varPopName_), "pop");
    describe(file_, varPopName_, "name of the population", nullptr);
    check(nc_def_var(file_, "population_kind", NC_INT, 1, &dimPopulation_, &varPopKind_), "pop");
    describe(file_, varPopKind_, "kind of the population", nullptr);
    // flag_values and flag_meanings pair codes by position: 0 polymorph, 1 infected, 2 phage.
    const int kinds[3] = {0, 1, 2};
    nc_put_att_int(file_, varPopKind_, "flag_values", NC_INT, 3, kinds);
    textAttribute(file_, varPopKind_, "flag_meanings", "polymorph infected phage");
    check(nc_def_var(file_, "population_code", NC_STRING, 1, &dimPopulation_, &varPopCode_), "pop");
    describe(file_, varPopCode_, "population code as in popCodes.txt", nullptr);
    check(nc_def_var(file_, "population_identity", NC_STRING, 1, &dimPopulation_, &varPopId_),
          "pop");
    describe(file_, varPopId_, "genotype identity", nullptr);
    check(nc_def_var(file_, "population_first_iteration", NC_INT, 1, &dimPopulation_,
                     &varPopFirstIteration_),
          "pop");
    describe(file_, varPopFirstIteration_, "iteration at which the population first appeared", "1");
    int dimThree = -1;
    // cell_axis has length 3 for x, y and z, so population_first_cell holds one row of three per
    // population.
    check(nc_def_dim(file_, "cell_axis", 3, &dimThree), "cell_axis");
    const int firstCellDims[2] = {dimPopulation_, dimThree};
    check(nc_def_var(file_, "population_first_cell", NC_INT, 2, firstCellDims, &varPopFirstCell_),
          "pop");
    describe(file_, varPopFirstCell_, "cell (x, y, z; 1-based) where the population first appeared",
             "1");

    // Six parallel variables along allele_record: row i of each describes the same allele, so
    // appendSpectra writes all six at the same start and count.
    const struct {
        const char* name;
        nc_type type;
        int* var;
        const char* longName;
    } spectra[] = {
        {"allele_iteration", NC_INT, &varSpecIteration_, "iteration of the write-out"},
        {"allele_population", NC_INT, &varSpecPopulation_, "population index (0-based)"},
        {"allele_gene_type", NC_INT, &varSpecType_, "gene type: 0 N, 1 S, 2 P, 3 I"},
        {"allele_gene_number", NC_INT, &varSpecNumber_, "gene number (1-based)"},
        {"allele_value", NC_FLOAT, &varSpecValue_, "allele value"},
        {"allele_frequency", NC_FLOAT, &varSpecFrequency_,
         "allele frequency, weighted by population size over the lattice"},
    };
    for (const auto& s : spectra) {
        check(nc_def_var(file_, s.name, s.type, 1, &dimAllele_, s.var), s.name);
        describe(file_, *s.var, s.longName, nullptr);
    }

    // Chunks of whole time slices, compressed. A chunk spans the declared populations (at most
    // 8): a wider one would be filled and compressed with missing values at every record. On a
    // small lattice it spans as many as make kMinChunkValues: there the fixed cost of a chunk
    // outweighs compressing some missing values.
    const std::size_t cells = shape[0] * shape[1] * shape[2];
    // Example: 20 populations on a 10x10x1 lattice clamp to 8, while (2048 + 99) / 100 = 21
    // (capped at 256), so chunks span 21 populations. On 64x64x1 = 4096 cells the second term is
    // 1, and the chunk spans the declared populations, between 1 and 8. max(cells, 1) keeps an
    // empty lattice from dividing by zero.
    const std::size_t populationChunk =
        std::max(std::clamp<std::size_t>(populations, 1, 8),
                 std::min((kMinChunkValues + cells - 1) / std::max<std::size_t>(cells, 1),
                          kMaxPopulationChunk));
    const std::size_t sizeChunk[5] = {1, shape[0], shape[1], shape[2], populationChunk};
    nc_def_var_chunking(file_, varSize_, NC_CHUNKED, sizeChunk);
    // Substrate chunks span every substrate of their kind; a zero count still gets a chunk width
    // of 1 rather than 0.
    const std::size_t nsChunk[5] = {1, shape[0], shape[1], shape[2],
                                    nonspecific_ ? nonspecific_ : 1};
    const std::size_t ssChunk[5] = {1, shape[0], shape[1], shape[2], specific_ ? specific_ : 1};
    nc_def_var_chunking(file_, varNs_, NC_CHUNKED, nsChunk);
    nc_def_var_chunking(file_, varSs_, NC_CHUNKED, ssChunk);
    for (int var : {varSize_, varNs_, varSs_}) {
        // Shuffle on and deflate at level 1, applied only to the three large per-cell variables.
        nc_def_var_deflate(file_, var, 1, 1, 1);
    }
    // The small variables along time get chunks of many records. Left to the library, a
    // variable with two unlimited dimensions gets one chunk of 1448 x 1448 values (16 MiB in the
    // file and in memory, for a few kilobytes of totals), and one along time and a fixed
    // dimension a chunk per record.
    const std::size_t totalChunk[2] = {kTimeChunk, 8};
    const std::size_t meanNsChunk[2] = {kTimeChunk, nonspecific_};
    const std::size_t meanSsChunk[2] = {kTimeChunk, specific_};
    const std::size_t firstCellChunk[2] = {64, 3};
    check(nc_def_var_chunking(file_, varTotal_, NC_CHUNKED, totalChunk), "chunks");
    // With no substrates of a kind, the mean variable keeps the library's default chunking instead
    // of a chunk with a zero extent.
    if (nonspecific_ > 0) {
        check(nc_def_var_chunking(file_, varMeanNs_, NC_CHUNKED, meanNsChunk), "chunks");
    }
    if (specific_ > 0) {
        check(nc_def_var_chunking(file_, varMeanSs_, NC_CHUNKED, meanSsChunk), "chunks");
    }
    check(nc_def_var_chunking(file_, varPopFirstCell_, NC_CHUNKED, firstCellChunk), "chunks");
    // A population that arises later has no value (the fill value, missing to a reader) in the
    // records before it existed; a 0 is a population that existed and was empty.

    textAttribute(file_, NC_GLOBAL, "Conventions", "CF-1.8");
    textAttribute(file_, NC_GLOBAL, "title", "microcosm run");
    // Caller attributes are written after the defaults, so one named title or Conventions replaces
    // the value set above.
    for (const auto& [name, value] : attributes) {
        textAttribute(file_, NC_GLOBAL, name.c_str(), value);
    }
    // Data can only be written outside define mode; if leaving it fails, the handle stays open
    // until endWriteOut or the destructor closes it.
    if (!check(nc_enddef(file_), "enddef")) {
        return;
    }
    // Writes 1..n along each axis, the cell numbering that scripts use.
    for (int a = 0; a < 3; ++a) {
        std::vector<int> index(shape[static_cast<std::size_t>(a)]);
        for (std::size_t i = 0; i < index.size(); ++i) {
            index[i] = static_cast<int>(i + 1);
        }
        check(nc_put_var_int(file_, *coordinateVars[a], index.data()), "coordinates");
    }
    // Names are written one at a time at their index; the list sizes also set the substrate
    // dimensions through the delegated constructor.
    for (std::size_t i = 0; i < nonspecific.size(); ++i) {
        check(putString(file_, varNsName, i, nonspecific[i]), "nonspecific_name");
    }
    for (std::size_t i = 0; i < specific.size(); ++i) {
        check(putString(file_, varSsName, i, specific[i]), "specific_name");
    }
    // Closes the NetCDF handle at once so the first append can open the file through HDF5; a close
    // failure ends up in error_.
    endWriteOut();
}

std::unique_ptr<NetcdfRecorder> NetcdfRecorder::reopen(const std::string& path,
                                                       std::array<std::size_t, 3> shape,
                                                       std::size_t nonspecific,
                                                       std::size_t specific, const Extent& extent,
                                                       std::string& error) {
    // The counting constructor creates nothing; nc_open supplies the handle.
    std::unique_ptr<NetcdfRecorder> recorder(
        new NetcdfRecorder(path, shape, nonspecific, specific));
    // Read-only, so that looking at the file leaves its bytes as the checkpoint found them.
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, &recorder->file_);
        status != NC_NOERR) {
        recorder->file_ = -1;
        error = "can't open \"" + path + "\": " + nc_strerror(status);
        return nullptr;
    }
    recorder->ok_ = true;
    // Dimensions and variables are looked up by name, so a file made for another run fails here,
    // naming the first one missing.
    if (!recorder->findVariables()) {
        error = "\"" + path + "\" is not a results file of this run (" + recorder->error() + ")";
        return nullptr;
    }
    // The unlimited dimensions must match the checkpoint exactly, or later rows would land out of
    // step with it: a file holding 120 records where the checkpoint counts 100 is refused.
    const struct {
        int dimension;
        const char* name;
        std::size_t expected;
    } extents[] = {{recorder->dimTime_, "time", extent.records},
                   {recorder->dimAllele_, "allele_record", extent.alleles},
                   {recorder->dimPopulation_, "population", extent.populations}};
    for (const auto& e : extents) {
        std::size_t length = 0;
        nc_inq_dimlen(recorder->file_, e.dimension, &length);
        if (length != e.expected) {
            error = "\"" + path + "\" holds " + std::to_string(length) + " along \"" + e.name +
                    "\" where the checkpoint counts " + std::to_string(e.expected);
            return nullptr;
        }
    }
    // Counters resume where the checkpoint stopped, and fields are taken as already written for
    // every record it counts.
    recorder->records_ = extent.records;
    recorder->fieldRecords_ = extent.records;
    recorder->alleles_ = extent.alleles;
    recorder->populations_ = extent.populations;
    // Closes the read-only handle; later appends reopen the file for writing through HDF5.
    recorder->endWriteOut();
    if (!recorder->ok()) {
        error = recorder->error();
        return nullptr;
    }
    return recorder;
}

// Fills the dimension and variable ids from an open file, stopping at the first name it can't
// find; check stores that name and the library's message.
bool NetcdfRecorder::findVariables() {
    const struct {
        const char* name;
        int* id;
    } dimensions[] = {
        {"time", &dimTime_}, {"population", &dimPopulation_}, {"allele_record", &dimAllele_}};
    for (const auto& d : dimensions) {
        if (!check(nc_inq_dimid(file_, d.name, d.id), d.name)) {
            return false;
        }
    }
    const struct {
        const char* name;
        int* id;
    } variables[] = {
        {"time", &varIteration_},
        {"population_size", &varSize_},
        {"nonspecific_concentration", &varNs_},
        {"specific_concentration", &varSs_},
        {"total_population_size", &varTotal_},
        {"mean_nonspecific_concentration", &varMeanNs_},
        {"mean_specific_concentration", &varMeanSs_},
        {"population_name", &varPopName_},
        {"population_kind", &varPopKind_},
        {"population_code", &varPopCode_},
        {"population_identity", &varPopId_},
        {"population_first_iteration", &varPopFirstIteration_},
        {"population_first_cell", &varPopFirstCell_},
        {"allele_iteration", &varSpecIteration_},
        {"allele_population", &varSpecPopulation_},
        {"allele_gene_type", &varSpecType_},
        {"allele_gene_number", &varSpecNumber_},
        {"allele_value", &varSpecValue_},
        {"allele_frequency", &varSpecFrequency_},
    };
    for (const auto& v : variables) {
        if (!check(nc_inq_varid(file_, v.name, v.id), v.name)) {
            return false;
        }
    }
    return true;
}

// The HDF5 writer is released before the NetCDF handle is closed; file_ is -1 once endWriteOut has
// run, so the handle is closed at most once.
NetcdfRecorder::~NetcdfRecorder() {
    fields_.reset();
    if (file_ >= 0) {
        nc_close(file_);
    }
}

// Through HDF5, with the records and fields that follow: a new population is described at the
// flush that first records it, which in a run where genotypes keep arising is most flushes.
void NetcdfRecorder::setPopulations(std::size_t first, const std::vector<PopulationInfo>& infos) {
    // An empty list, or a recorder that has already failed, writes nothing.
    if (infos.empty() || !openFields()) {
        return;
    }
    const std::size_t count = infos.size();
    // populations_ only grows: with populations_ = 5, first = 3 and 4 infos it becomes 7, and
    // describing an earlier range leaves it as it is.
    populations_ = std::max(populations_, first + count);
    // One write per variable for all the populations of the call.
    const auto putStrings = [&](const char* name, std::string PopulationInfo::*field) {
        texts_.clear();
        for (const PopulationInfo& info : infos) {
            texts_.push_back((info.*field).c_str());
        }
        fields_->appendStrings(name, first, count, texts_.data());
    };
    putStrings("population_name", &PopulationInfo::name);
    putStrings("population_code", &PopulationInfo::code);
    putStrings("population_identity", &PopulationInfo::identity);
    // Each lambda pushes one value per population, or three for the first cell, so ints_ ends up
    // with count x width values in row order.
    const auto putInts = [&](const char* name, std::size_t width, auto&& value) {
        ints_.clear();
        for (const PopulationInfo& info : infos) {
            value(info);
        }
        fields_->appendRows(name, first, count, width, ints_.data());
    };
    putInts("population_kind", 1, [&](const PopulationInfo& info) { ints_.push_back(info.kind); });
    putInts("population_first_iteration", 1,
            [&](const PopulationInfo& info) { ints_.push_back(info.firstIteration); });
    putInts("population_first_cell", 3, [&](const PopulationInfo& info) {
        ints_.insert(ints_.end(), info.firstCell.begin(), info.firstCell.end());
    });
    // A failed writer is closed at once: closeFields keeps its error and ok_ becomes false, so
    // later appends do nothing.
    if (!fields_->ok()) {
        closeFields();
    }
}

// The records go through HDF5 with the fields that follow them, which saves the library's
// reading of the whole file's description that opening it through NetCDF costs at every
// write-out, however small.
void NetcdfRecorder::appendRecords(std::size_t records, const int* iterations,
                                   std::size_t populations, const double* totals,
                                   const double* means) {
    if (records == 0 || !openFields()) {
        return;
    }
    // New rows start at records_, the number of records already appended.
    const std::size_t t = records_;
    fields_->appendRows("time", t, records, 1, iterations);
    // totals holds one row of populations values per record; time takes one iteration per record.
    fields_->appendRows("total_population_size", t, records, populations, totals);
    // The means of a record are its nonspecific ones, then its specific ones: each kind's
    // columns in a block of their own.
    const std::size_t width = nonspecific_ + specific_;
    // Copies one kind's columns out of each record's row of width means into a contiguous block.
    // Example: with 2 nonspecific and 3 specific, width is 5, and the specific block takes
    // means[r*5+2] to means[r*5+4] for each record r.
    const auto put = [&](const char* name, std::size_t first, std::size_t columns) {
        meanBlock_.resize(records * columns);
        for (std::size_t r = 0; r < records; ++r) {
            std::copy_n(means + r * width + first, columns,
                        meanBlock_.begin() + static_cast<std::ptrdiff_t>(r * columns));
        }
        fields_->appendRows(name, t, records, columns, meanBlock_.data());
    };
    put("mean_nonspecific_concentration", 0, nonspecific_);
    put("mean_specific_concentration", nonspecific_, specific_);
    // records_ advances before the status check, and appendFields may cover records only up to
    // this count.
    records_ += records;
    if (!fields_->ok()) {
        closeFields();
    }
}

// What a write-out adds is written through HDF5, which may not share the file with NetCDF.
bool NetcdfRecorder::openFields() {
    // Any earlier error makes every append a no-op.
    if (!ok_) {
        return false;
    }
    if (!fields_) {
        // Closes the NetCDF handle still open after construction or reopen, since HDF5 can't share
        // the file with it.
        endWriteOut();
        if (!ok_) {
            return false;
        }
        fields_ = std::make_unique<FieldChunkWriter>(
            path_, std::vector<std::string>{"population_size", "nonspecific_concentration",
                                            "specific_concentration"});
        if (!fields_->ok()) {
            closeFields();
            return false;
        }
    }
    return true;
}

void NetcdfRecorder::appendFields(std::size_t records, const float* sizes, std::size_t populations,
                                  const float* concentrations, int threads) {
    if (records == 0 || !openFields()) {
        return;
    }
    // Fields may only cover records already appended: with records_ = 10 and fieldRecords_ = 8, a
    // call for 3 records stops here and sets the error.
    if (fieldRecords_ + records > records_) {
        ok_ = false;
        error_ = "fields of records not yet appended";
        return;
    }
    // Grows the field variables to records_ records and to the given population and substrate
    // counts before writing into them.
    fields_->extend(records_, {populations, nonspecific_, specific_});
    const std::size_t width = nonspecific_ + specific_;
    // Writes from fieldRecords_ on; the concentration buffer feeds both substrate variables, each
    // row of width values split at column nonspecific_, the same layout as the means in
    // appendRecords.
    fields_->write(fieldRecords_, records,
                   {{sizes, populations, 0, populations},
                    {concentrations, width, 0, nonspecific_},
                    {concentrations, width, nonspecific_, specific_}},
                   threads);
    fieldRecords_ += records;
    if (!fields_->ok()) {
        closeFields();
    }
}

// Keeps the writer's close error only if none was recorded before, and drops the writer whatever
// the outcome.
void NetcdfRecorder::closeFields() {
    if (!fields_) {
        return;
    }
    if (!fields_->close() && ok_) {
        ok_ = false;
        error_ = fields_->error();
    }
    fields_.reset();
}

// Each allele row is split into six column arrays, all appended at alleles_ and tagged with the
// same iteration; alleles_ then counts the new rows.
void NetcdfRecorder::appendSpectra(int iteration, const std::vector<AlleleRow>& rows) {
    if (rows.empty() || !openFields()) {
        return;
    }
    const std::size_t n = rows.size();
    std::vector<int> iterations(n, iteration), populations(n), types(n), numbers(n);
    std::vector<float> values(n), frequencies(n);
    for (std::size_t i = 0; i < n; ++i) {
        populations[i] = rows[i].population;
        types[i] = rows[i].geneType;
        numbers[i] = rows[i].geneNumber;
        values[i] = rows[i].value;
        frequencies[i] = rows[i].frequency;
    }
    fields_->appendRows("allele_iteration", alleles_, n, 1, iterations.data());
    fields_->appendRows("allele_population", alleles_, n, 1, populations.data());
    fields_->appendRows("allele_gene_type", alleles_, n, 1, types.data());
    fields_->appendRows("allele_gene_number", alleles_, n, 1, numbers.data());
    fields_->appendRows("allele_value", alleles_, n, 1, values.data());
    fields_->appendRows("allele_frequency", alleles_, n, 1, frequencies.data());
    alleles_ += n;
    if (!fields_->ok()) {
        closeFields();
    }
}

// Closes the writer and any NetCDF handle; the result is false if any step since construction
// failed, not only the close.
bool NetcdfRecorder::close() {
    endWriteOut();
    return ok_;
}

// Each handle is closed once: fields_ becomes null and file_ -1, so a second call closes nothing.
void NetcdfRecorder::endWriteOut() {
    closeFields();
    if (file_ >= 0) {
        const int status = nc_close(file_);
        file_ = -1;
        check(status, "close");
    }
}

}  // namespace microcosm
