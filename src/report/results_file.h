// Read access to a run's "results.nc" by the names of its variables, dimensions and attributes,
// as any reader of the file would: nothing here depends on how the recorder writes it.
#ifndef MICROCOSM_REPORT_RESULTS_FILE_H
#define MICROCOSM_REPORT_RESULTS_FILE_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace microcosm {

class ResultsFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ResultsFile {
  public:
    // Throws ResultsFileError naming the file when it cannot be opened as NetCDF.
    explicit ResultsFile(const std::string& path);
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    bool hasVariable(const std::string& name) const;
    // The length of a dimension; 0 when the file has none of that name.
    std::size_t dimension(const std::string& name) const;
    // The lengths of a variable's dimensions, outermost first.
    std::vector<std::size_t> shape(const std::string& variable) const;
    // A hyperslab as doubles (the file's type converted); an empty `count` reads it whole.
    // Values the file holds as missing (its fill value) come back as NaN.
    std::vector<double> read(const std::string& variable, std::vector<std::size_t> start = {},
                             std::vector<std::size_t> count = {}) const;
    std::vector<std::string> readStrings(const std::string& variable) const;
    // A global text attribute; empty when missing.
    std::string attribute(const std::string& name) const;

  private:
    int variable(const std::string& name) const;
    std::string path_;
    int file_ = -1;
};

}  // namespace microcosm

#endif
