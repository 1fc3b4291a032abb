// The growth of one population in one step: every genotype over its N and S alleles is grown
// through the population's trophic strategy, and the allele frequencies follow the results.
#ifndef MICROCOSM_GENETICS_GROWTH_COMPUTATION_H
#define MICROCOSM_GENETICS_GROWTH_COMPUTATION_H

#include <optional>

#include "core/settings.h"
#include "metabolism/strategy_faults.h"

namespace microcosm {

class PolymorphPopulation;

class GrowthComputation {
  public:
    // A population smaller than this does not grow in a step: it keeps its size.
    static constexpr double kMinGrowingSize = 10.0;

    // Sets the population's new size and allele frequencies for the cell total `cellTotal`;
    // strategies that depend on the settings grow by `settings`. A strategy that throws or
    // gives a size that is not a finite non-negative number leaves the population as it was,
    // and the failure is returned. Genotype classes below 10 individuals are skipped only for
    // strategies known to give them 0; the others see every class.
    static std::optional<StrategyFault> run(PolymorphPopulation& population, double cellTotal,
                                            const Settings& settings);
};

}  // namespace microcosm

#endif
