// "results.nc": the run's records as a NetCDF-4 file. The file is open only while a write-out
// writes to it and closed after it, so that between write-outs it is complete on disk: an
// interrupted run keeps what was recorded, and a checkpoint can keep a copy of it that a resumed
// run writes on exactly as the run that never stopped (the same library calls on the same bytes
// give the same bytes).
#ifndef MICROCOSM_HISTORY_NETCDF_RECORDER_H
#define MICROCOSM_HISTORY_NETCDF_RECORDER_H

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace microcosm {

class FieldChunkWriter;

struct PopulationInfo {
    std::string name;
    int kind = 0;
    std::string code;
    std::string identity;
    int firstIteration = 0;
    std::array<int, 3> firstCell{1, 1, 1};
};

// One allele of one gene of one population, lattice-wide.
struct AlleleRow {
    int population = 0;
    int geneType = 0;
    int geneNumber = 0;
    float value = 0.0f;
    float frequency = 0.0f;
};

class NetcdfRecorder {
  public:
    // What a reader takes as missing: the library's default fill value of the variables.
    static constexpr double kMissing = 9.9692099683868690e+36;
    // Creates the file, then closes it; `ok()` tells whether it could be. `populations`, the
    // declared ones, shapes the chunks of the sizes.
    NetcdfRecorder(const std::string& path, std::array<std::size_t, 3> shape,
                   const std::vector<std::string>& nonspecific,
                   const std::vector<std::string>& specific,
                   const std::map<std::string, std::string>& attributes,
                   std::size_t populations = 8);
    ~NetcdfRecorder();
    NetcdfRecorder(const NetcdfRecorder&) = delete;
    NetcdfRecorder& operator=(const NetcdfRecorder&) = delete;

    // Checkpoints: how far the file has been written, and a recorder that goes on with the file
    // at `path` as it was at a checkpoint; it must hold exactly `extent`. Null, with `error`,
    // when it cannot be opened or holds another extent.
    struct Extent {
        std::size_t records = 0;
        std::size_t alleles = 0;
        std::size_t populations = 0;
    };
    Extent extent() const { return {records_, alleles_, populations_}; }
    static std::unique_ptr<NetcdfRecorder> reopen(const std::string& path,
                                                  std::array<std::size_t, 3> shape,
                                                  std::size_t nonspecific, std::size_t specific,
                                                  const Extent& extent, std::string& error);

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // Populations `first` (from 0) onwards, one after the other; new ones extend the
    // population axis.
    void setPopulations(std::size_t first, const std::vector<PopulationInfo>& infos);
    // The iterations of `records` records, their lattice totals [record][population] of
    // `populations` columns and mean concentrations [record][substrate] (nonspecific, then
    // specific).
    void appendRecords(std::size_t records, const int* iterations, std::size_t populations,
                       const double* totals, const double* means);
    // The per-cell values of the next `records` of the records appended in this write-out:
    // sizes [record][cell][population] of `populations` columns, concentrations
    // [record][cell][substrate] (nonspecific, then specific). Compressed on `threads` threads;
    // the file is the same for any number of them.
    void appendFields(std::size_t records, const float* sizes, std::size_t populations,
                      const float* concentrations, int threads);
    void appendSpectra(int iteration, const std::vector<AlleleRow>& rows);
    // Ends a write-out: the file is closed, complete on disk, and the next write opens it again.
    void endWriteOut();
    // Closes the file for good (the destructor does it otherwise); false, with `error()`, when
    // what it still held could not be written.
    bool close();

  private:
    NetcdfRecorder(const std::string& path, std::array<std::size_t, 3> shape,
                   std::size_t nonspecific, std::size_t specific);
    bool check(int status, const char* what);
    // Opens the file for what a write-out adds, through HDF5, unless it is.
    bool openFields();
    // Ends the writing of fields, if it had begun.
    void closeFields();
    bool findVariables();

    std::string path_;
    int file_ = -1;
    bool ok_ = false;
    std::string error_;
    std::array<std::size_t, 3> shape_{};
    std::size_t cells_ = 0;
    std::size_t nonspecific_ = 0;
    std::size_t specific_ = 0;
    std::size_t records_ = 0;
    std::size_t alleles_ = 0;
    std::size_t populations_ = 0;
    // Records whose per-cell fields are written: the fields follow the records' other values.
    std::size_t fieldRecords_ = 0;
    std::unique_ptr<FieldChunkWriter> fields_;
    std::vector<double> meanBlock_;   // one kind's means of a batch of records
    std::vector<const char*> texts_;  // one string variable of a run of populations
    std::vector<int> ints_;           // one integer variable of a run of populations
    int dimTime_ = -1, dimPopulation_ = -1, dimAllele_ = -1;
    int varIteration_ = -1, varSize_ = -1, varNs_ = -1, varSs_ = -1, varTotal_ = -1;
    int varMeanNs_ = -1, varMeanSs_ = -1;
    int varPopName_ = -1, varPopKind_ = -1, varPopCode_ = -1, varPopId_ = -1;
    int varPopFirstIteration_ = -1, varPopFirstCell_ = -1;
    int varSpecIteration_ = -1, varSpecPopulation_ = -1, varSpecType_ = -1, varSpecNumber_ = -1,
        varSpecValue_ = -1, varSpecFrequency_ = -1;
};

}  // namespace microcosm

#endif
