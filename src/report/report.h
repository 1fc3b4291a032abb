// The report of a run: one self-contained "report.html" drawn from a run folder's result files
// ("results.nc", "run.json", "events.txt", "log.txt"), with the charting libraries inlined so
// that it opens from the file system with no network.
#ifndef MICROCOSM_REPORT_REPORT_H
#define MICROCOSM_REPORT_REPORT_H

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace microcosm {

// A run folder that cannot be reported, with a message that says what is missing or wrong.
class ReportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ReportLimits {
    // A time series with more records is thinned to every k-th record (the last one kept).
    std::size_t seriesPoints = 5000;
    // The maps of space hold at most this many values over all their records and fields.
    std::size_t spaceValues = 300000;
    // Events marked on the population chart.
    std::size_t events = 2000;
};

// The data of the page as JSON text. Throws ReportError.
std::string reportData(const std::filesystem::path& runFolder, const ReportLimits& limits = {});
// The whole page around the data.
std::string reportPage(std::string_view dataJson, std::string_view title);
// Writes "report.html" into the run folder and returns its path. Throws ReportError.
std::filesystem::path writeReport(const std::filesystem::path& runFolder,
                                  const ReportLimits& limits = {});

}  // namespace microcosm

#endif
