// One step of one cell: occupied volumes, consumption, synthesis, growth and infection.
#ifndef MICROCOSM_DYNAMICS_CELL_STEP_H
#define MICROCOSM_DYNAMICS_CELL_STEP_H

#include <cstddef>
#include <vector>

#include "core/random_source.h"
#include "core/settings.h"
#include "dynamics/cell_journal.h"

namespace microcosm {

struct LatticeCell;
class PolymorphPopulation;

// What a cell step reads and draws, and where it leaves what concerns the whole run. It touches
// nothing but its cell, so cells may step on several threads at once.
struct StepContext {
    const Settings& settings;
    // The cell's lysis draws at this iteration.
    CellStream& lysis;
    // The cell's messages and failed strategies, taken by the run in cell order.
    CellJournal& journal;
};

// Returns the populations that infection created in the cell (entries may be null).
// Populations grow only when (iteration - 1) is a multiple of the antiviscosity.
std::vector<PolymorphPopulation*> cellStep(LatticeCell& cell, long long iteration,
                                           const StepContext& context);

}  // namespace microcosm

#endif
