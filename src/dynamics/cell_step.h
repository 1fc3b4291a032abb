// One step of one cell: occupied volumes, consumption, synthesis, growth and infection.
#ifndef MICROCOSM_DYNAMICS_CELL_STEP_H
#define MICROCOSM_DYNAMICS_CELL_STEP_H

#include <cstddef>
#include <vector>

namespace microcosm {

struct LatticeCell;
class PolymorphPopulation;

// Returns the populations that infection created in the cell (entries may be null).
// Populations grow only when (iteration - 1) is a multiple of antiviscosity.
std::vector<PolymorphPopulation*> cellStep(LatticeCell& cell, long long iteration,
                                           std::size_t antiviscosity);

}  // namespace microcosm

#endif
