// Builders of genes, genomes and populations for the community, cell and lattice tests: the
// population tests' builders, and owned populations ready for a community to adopt.
#ifndef MICROCOSM_TESTS_SUPPORT_POPULATION_FIXTURES_H
#define MICROCOSM_TESTS_SUPPORT_POPULATION_FIXTURES_H

#include <cstddef>
#include <memory>
#include <string>

#include "core/diagnostics.h"
#include "genetics/infected_population.h"
#include "genetics/polymorph_population.h"
#include "genetics/population_builders.h"

namespace microcosm::testing {

struct PopulationRates {
    float death = 0.1f;
    float flow = 0.01f;
    float production = 0.5f;
    float nsConsumption = 2.0f;
    float ssConsumption = 3.0f;
};

// The builders are exercised by the population tests; their messages are not the point here.
inline std::unique_ptr<PolymorphPopulation> newPopulation(
    const PopulationGenome& genome, double size, std::size_t nsCount = 2, std::size_t ssCount = 2,
    const std::string& increaser = "SYMBIOTIC", const PopulationRates& rates = {}) {
    SilentDiagnostics ignored;
    return std::make_unique<PolymorphPopulation>(nsCount, ssCount, size, genome, rates.death,
                                                 rates.flow, increaser, rates.production,
                                                 rates.nsConsumption, rates.ssConsumption, ignored);
}

// A carrier of phages of genes `phageGenes`, with the default rates.
inline std::unique_ptr<InfectedPolymorphPopulation> newCarrier(const GeneList& phageGenes,
                                                               const PopulationGenome& genome,
                                                               double size) {
    SilentDiagnostics ignored;
    const PopulationRates rates;
    return std::make_unique<InfectedPolymorphPopulation>(
        phageGenes, 2, 2, size, genome, rates.death, rates.flow, "SYMBIOTIC", rates.production,
        rates.nsConsumption, rates.ssConsumption, 0.5f, 100.0, 0.2f, ignored);
}

}  // namespace microcosm::testing

#endif
