/*
 * A phage population. Its genome holds only an identity built from its virulence genes, it takes
 * no substrate and does not synthesise, and its growth step only clears populations of 10 or
 * fewer. Merging added phages weights their genes by the sizes before the addition.
 */
#include "genetics/phage_population.h"

#include <algorithm>

namespace microcosm {

namespace {

// Below this a phage population is gone.
constexpr double kExtinctionSize = 10.0;

// A phage is identified by the virulence genes it carries; it has no bacterial genes.
PopulationGenome phageGenome(const GeneList& phageGenes) {
    PopulationGenome genome;
    genome.setIdExtra(geneMaskOf(phageGenes));
    return genome;
}

}  // namespace

PhagePolymorphPopulation::PhagePolymorphPopulation(const GeneList& carriedGenes,
                                                   std::size_t nsCount, std::size_t ssCount,
                                                   double initialSize)
    : PolymorphPopulation(nsCount, ssCount, initialSize, phageGenome(carriedGenes)),
      phageGenes(carriedGenes) {}

void PhagePolymorphPopulation::setSubstrateCounts(std::size_t nsCount, std::size_t ssCount) {
    nsSubstrateCount = static_cast<std::uint32_t>(nsCount);
    ssSubstrateCount = static_cast<std::uint32_t>(ssCount);
}

void PhagePolymorphPopulation::growByStrategy(double, const Settings&) {
    // Size 10 is cleared to 0 and size 10.5 is kept; the cell total and the settings play no part.
    if (size <= kExtinctionSize) {
        size = 0.0;
    }
}

void PhagePolymorphPopulation::appendSubpopulation(const GeneList& addedGenes, double addedSize,
                                                   Diagnostics&) {
    if (addedSize > 0.0) {
        // The weight uses the size before the addition: 300 already present and 100 added give 3.
        // Nothing is merged when nothing is added.
        auto weight = static_cast<float>(size / addedSize);
        std::size_t common = std::min(phageGenes.size(), addedGenes.size());
        for (std::size_t i = 0; i < common; ++i) {
            phageGenes[i].merge(addedGenes[i], weight);
        }
    }
    size += addedSize;
}

std::string PhagePolymorphPopulation::describe() const {
    std::string text = PolymorphPopulation::describe();
    return "Phage:" + text.substr(std::string("Polymorph:").size());
}

std::unique_ptr<PolymorphPopulation> PhagePolymorphPopulation::clone() const {
    return std::make_unique<PhagePolymorphPopulation>(*this);
}

}  // namespace microcosm
