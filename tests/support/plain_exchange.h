// The exchange and the genome merge written the plain way: one cell after the other, every
// inflow pushed into its receiver's list, a copy of every genome taken before the apply. The
// fast code must give exactly what these give.
#ifndef MICROCOSM_TESTS_SUPPORT_PLAIN_EXCHANGE_H
#define MICROCOSM_TESTS_SUPPORT_PLAIN_EXCHANGE_H

#include "core/diagnostics.h"
#include "dynamics/lattice.h"
#include "genetics/population_genome.h"

namespace microcosm::testing {

// Merges `other` into `genome` gene by gene as the exchange does, reporting a genome of
// another identity or gene layout.
void plainAppend(PopulationGenome& genome, const PopulationGenome& other, double addedSize,
                 double existingSize, Diagnostics& diagnostics);

// One whole exchange step (transfers, then their application) on `lattice`.
void plainExchangeStep(Lattice3D& lattice, const ExchangeParameters& parameters, Diagnostics& log);

}  // namespace microcosm::testing

#endif
