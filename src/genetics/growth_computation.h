// The growth of one population in one step: every genotype over its N and S alleles is grown
// through the population's trophic strategy, and the allele frequencies follow the results.
#ifndef MICROCOSM_GENETICS_GROWTH_COMPUTATION_H
#define MICROCOSM_GENETICS_GROWTH_COMPUTATION_H

#include "core/settings.h"

namespace microcosm {

class PolymorphPopulation;

class GrowthComputation {
  public:
    // Sets the population's new size and allele frequencies for the cell total `cellTotal`;
    // strategies that depend on the settings grow by `settings`.
    static void run(PolymorphPopulation& population, double cellTotal, const Settings& settings);
};

}  // namespace microcosm

#endif
