// Small builders of genes, genomes and populations for the tests of the model's populations.
#ifndef MICROCOSM_TESTS_GENETICS_POPULATION_BUILDERS_H
#define MICROCOSM_TESTS_GENETICS_POPULATION_BUILDERS_H

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "genetics/polymorph_population.h"
#include "genetics/population_genome.h"

namespace microcosm::testing {

inline GeneticSpectrumVector singleAllele(std::uint32_t number, std::uint32_t type, float allele) {
    return GeneticSpectrumVector(number, allele, type, "g" + std::to_string(number + 1));
}

inline GeneList genesOf(std::uint32_t type, const std::vector<std::uint32_t>& numbers,
                        float allele = 1.0f) {
    GeneList genes;
    for (std::uint32_t number : numbers) {
        genes.push_back(singleAllele(number, type, allele));
    }
    return genes;
}

// A genome with single-allele genes of the given numbers and strategy indices 0.
inline PopulationGenome genomeOf(const std::vector<std::uint32_t>& n,
                                 const std::vector<std::uint32_t>& s = {},
                                 const std::vector<std::uint32_t>& p = {},
                                 const std::vector<std::uint32_t>& i = {}) {
    return PopulationGenome(0u, 0u, genesOf(kGeneN, n), genesOf(kGeneS, s), genesOf(kGeneP, p),
                            genesOf(kGeneI, i));
}

// The name of a trophic strategy that is not registered: such a population never grows, which
// makes its size after a growth step exactly predictable.
inline const std::string kNoIncreaser = "NO_SUCH_STRATEGY";

// A plain population with rates CCONS_NSP = 2, CCONS_SP = 3, CPROD = 0.5.
inline PolymorphPopulation plainPopulation(const PopulationGenome& genome, double size,
                                           std::size_t nsCount = 2, std::size_t ssCount = 2,
                                           const std::string& increaser = "SYMBIOTIC") {
    SilentDiagnostics ignored;
    return PolymorphPopulation(nsCount, ssCount, size, genome, 0.1f, 0.01f, increaser, 0.5f, 2.0f,
                               3.0f, ignored);
}

}  // namespace microcosm::testing

#endif
