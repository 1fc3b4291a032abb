// One step of one cell: occupied volumes, consumption, synthesis, growth and infection.
#ifndef MICROCOSM_DYNAMICS_CELL_STEP_H
#define MICROCOSM_DYNAMICS_CELL_STEP_H

#include <cstddef>
#include <vector>

#include "core/diagnostics.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "metabolism/strategy_faults.h"

namespace microcosm {

struct LatticeCell;
class PolymorphPopulation;

// What a cell step reads and draws from the run.
struct StepContext {
    const Settings& settings;
    RandomSource& random;
    Diagnostics& log;
    // The run's record of failed strategies; each strategy's first failure is also logged.
    StrategyFaults& faults;
};

// Returns the populations that infection created in the cell (entries may be null).
// Populations grow only when (iteration - 1) is a multiple of the antiviscosity.
std::vector<PolymorphPopulation*> cellStep(LatticeCell& cell, long long iteration,
                                           const StepContext& context);

}  // namespace microcosm

#endif
