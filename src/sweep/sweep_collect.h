// The totals of every finished run of a sweep in one table: "collected.nc" (a run dimension,
// the parameters and the seed as coordinates) and the tidy "collected.csv".
#ifndef MICROCOSM_SWEEP_SWEEP_COLLECT_H
#define MICROCOSM_SWEEP_SWEEP_COLLECT_H

#include <optional>
#include <string>
#include <vector>

#include "sweep/sweep_plan.h"

namespace microcosm {

// The last row of a run's totals: the iteration and one value per column name.
struct RunTotals {
    long long iteration = 0;
    std::vector<std::string> names;
    std::vector<double> values;
};

// From the run's "totals.csv", or from its "results.nc" when the table is missing. Empty with
// `error` set when neither can be read.
std::optional<RunTotals> readRunTotals(const std::filesystem::path& folder, std::string& error);

struct CollectResult {
    std::size_t collected = 0;
    std::vector<std::string> problems;  // runs left out and why
    std::string error;                  // the tables could not be written
};

CollectResult collectSweep(const SweepDefinition& sweep, const std::vector<PlannedRun>& runs);

}  // namespace microcosm

#endif
