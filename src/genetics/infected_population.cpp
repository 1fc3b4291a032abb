/*
 * A bacterial population carrying phages. After growth, lyse() removes the share phageMean of the
 * individuals and, through releasedPhages(), returns the phages they set free. renewInfection()
 * then sets the share for the next lysis and records the size as phageAmount. Merging another
 * infected part averages phageMean by carried amount.
 */
#include "genetics/infected_population.h"

#include <algorithm>
#include <span>
#include <utility>

namespace microcosm {

namespace {

// A lysis smaller than this releases nothing and leaves the population as it is.
constexpr double kBurstThreshold = 10.0;
// Phages released per unit of virulence and lysed individual.
constexpr double kBurstFactor = 1000.0;
// Share of the population that lyses at the step after a renewed infection.
constexpr float kRenewedLysis = 0.1f;

// The released phages' first gene: the carried spectrum re-weighted by allele value, so that
// more virulent alleles are released in proportion to their virulence.
GeneticSpectrumVector releasedGene(const GeneticSpectrumVector& carried) {
    // Weights are allele times frequency and are not normalised: alleles 0.1 and 0.3 at 0.5 each
    // give 0.05 and 0.15. Slots beyond the shorter of the two spans stay 0.
    const std::span<const float> alleles = carried.getAlleles();
    const std::span<const float> frequencies = carried.getFrequencies();
    std::vector<float> weights(alleles.size());
    for (std::size_t i = 0; i < alleles.size() && i < frequencies.size(); ++i) {
        weights[i] = alleles[i] * frequencies[i];
    }
    return GeneticSpectrumVector(carried.getGeneNumber(), {alleles.begin(), alleles.end()},
                                 std::move(weights), kGeneV, carried.getName());
}

// The sum of allele times frequency over the paired entries. Alleles 0.1 and 0.3 at 0.5 each give
// 0.2, and an empty gene gives 0.
float meanVirulence(const GeneticSpectrumVector& gene) {
    const std::span<const float> alleles = gene.getAlleles();
    const std::span<const float> frequencies = gene.getFrequencies();
    float sum = 0.0f;
    for (std::size_t i = 0; i < alleles.size() && i < frequencies.size(); ++i) {
        sum += alleles[i] * frequencies[i];
    }
    return sum;
}

}  // namespace

// A last size change of 0 or below starts phageMean at 0, so the first lyse() releases nothing.
// sizeChange is a base member, so it is set in the body.
InfectedPolymorphPopulation::InfectedPolymorphPopulation(
    const GeneList& carriedGenes, std::size_t nsCount, std::size_t ssCount, double initialSize,
    const PopulationGenome& initialGenome, float death, float flow, const std::string& trophicName,
    float production, float nsConsumption, float ssConsumption, float lastSizeChange,
    double carriedAmount, float lysisShare, Diagnostics& diagnostics)
    : PolymorphPopulation(nsCount, ssCount, initialSize, initialGenome, death, flow, trophicName,
                          production, nsConsumption, ssConsumption, diagnostics),
      phageGenes(carriedGenes),
      phageAmount(carriedAmount),
      phageMean(lastSizeChange <= 0.0f ? 0.0f : lysisShare) {
    sizeChange = lastSizeChange;
}

PhageRelease InfectedPolymorphPopulation::lyse() {
    PhageRelease release;
    // A phageMean of 0.1 at size 500 lyses 50 individuals: the size becomes 450 and the share 0.
    // At size 50 only 5 would lyse, so nothing changes. The size drops even when the burst proves
    // too small to release any phages.
    double lysed = static_cast<double>(phageMean) * size;
    if (lysed >= kBurstThreshold) {
        release = releasedPhages(lysed);
        size -= lysed;
        phageMean = 0.0f;
    }
    return release;
}

void InfectedPolymorphPopulation::renewInfection(bool renewed) {
    // Without renewal the share stays as lyse() left it. phageAmount always takes the current
    // size, which is the weight a later merge gives these phages.
    if (renewed) {
        phageMean = kRenewedLysis;
    }
    phageAmount = size;
}

PhageRelease InfectedPolymorphPopulation::releasedPhages(double lysed) const {
    // Without a virulence gene the lysed cells carry no phage to release.
    if (phageGenes.empty()) {
        return {};
    }
    // A mean virulence of 0.2 with 50 lysed individuals gives 0.2 × 50 × 1000 = 10000 phages. Only
    // the first gene is re-weighted; the other genes are passed on as carried.
    double burst = static_cast<double>(meanVirulence(phageGenes.front())) * lysed * kBurstFactor;
    if (burst < kBurstThreshold) {
        return {};
    }
    PhageRelease release{phageGenes, burst};
    release.genes.front() = releasedGene(phageGenes.front());
    return release;
}

void InfectedPolymorphPopulation::appendSubpopulation(const GeneList&, double,
                                                      Diagnostics& diagnostics) {
    report(diagnostics)
        << "InfectedPolymorphPopulation::appendSubpopulation (line 119): deprecated method\n";
}

void InfectedPolymorphPopulation::appendSubpopulation(const PopulationGenome& addedGenome,
                                                      double addedSize,
                                                      const GeneList& addedPhageGenes,
                                                      double addedPhageAmount, float addedPhageMean,
                                                      Diagnostics& diagnostics) {
    genome.append(addedGenome, addedSize, size, diagnostics);
    if (addedPhageAmount > 0.0) {
        // The genes are merged only when the added part carries phages. The weight is phageAmount
        // over addedPhageAmount, so 300 against 100 gives 3, and only the genes both lists have
        // are merged.
        auto weight = static_cast<float>(phageAmount / addedPhageAmount);
        std::size_t common = std::min(phageGenes.size(), addedPhageGenes.size());
        for (std::size_t i = 0; i < common; ++i) {
            phageGenes[i].merge(addedPhageGenes[i], weight);
        }
    }
    size += addedSize;
    double carried = phageAmount + addedPhageAmount;
    if (carried != 0.0) {
        // This is the amount-weighted mean: 0.1 over 300 and 0.4 over 100 give (30 + 40) / 400 =
        // 0.175. When both amounts are 0, the old share stays.
        phageMean = static_cast<float>((static_cast<double>(phageMean) * phageAmount +
                                        static_cast<double>(addedPhageMean) * addedPhageAmount) /
                                       carried);
    }
    phageAmount = carried;
}

std::string InfectedPolymorphPopulation::describe() const {
    std::string text = PolymorphPopulation::describe();
    // The qualified base call always starts with Polymorph:, so only that prefix is swapped and
    // the rest of the text is kept.
    return "Infected:" + text.substr(std::string("Polymorph:").size());
}

std::unique_ptr<PolymorphPopulation> InfectedPolymorphPopulation::clone() const {
    return std::make_unique<InfectedPolymorphPopulation>(*this);
}

}  // namespace microcosm
