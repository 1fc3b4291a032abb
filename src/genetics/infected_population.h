// A bacterial population that carries phages.
#ifndef MICROCOSM_GENETICS_INFECTED_POPULATION_H
#define MICROCOSM_GENETICS_INFECTED_POPULATION_H

#include "genetics/polymorph_population.h"

namespace microcosm {

// Phages a lysis sets free; no genes and size 0 when it sets none free.
struct PhageRelease {
    GeneList genes;
    double size = 0.0;
};

class InfectedPolymorphPopulation : public PolymorphPopulation {
  public:
    InfectedPolymorphPopulation(const GeneList& phageGenes, std::size_t nsCount,
                                std::size_t ssCount, double size, const PopulationGenome& genome,
                                float deathRate, float flowRate, const std::string& increaserName,
                                float productionConstant, float nsConsumptionConstant,
                                float ssConsumptionConstant, float sizeChange, double phageAmount,
                                float phageMean, Diagnostics& diagnostics);
    InfectedPolymorphPopulation(const InfectedPolymorphPopulation& other) = default;

    // After growth, the share phageMean of the population lyses when that is at least 10
    // individuals, and its phages are released if the carried virulence makes a burst of 10.
    PhageRelease lyse();
    // Closes the step: a renewed infection lyses a share again at the next step.
    void renewInfection(bool renewed);

    void appendSubpopulation(const GeneList& phageGenes, double addedSize,
                             Diagnostics& diagnostics) override;
    void appendSubpopulation(const PopulationGenome& genome, double addedSize,
                             const GeneList& phageGenes, double phageAmount, float phageMean,
                             Diagnostics& diagnostics) override;
    std::string describe() const override;
    bool isSusceptible(const GeneList&) const override { return false; }
    int getKind() const override { return kInfected; }
    std::unique_ptr<PolymorphPopulation> clone() const override;

    const GeneList& getPhageGenes() const { return phageGenes; }
    double getPhageAmount() const { return phageAmount; }
    float getPhageMean() const { return phageMean; }

  private:
    PhageRelease releasedPhages(double lysed) const;

    GeneList phageGenes;
    double phageAmount;
    float phageMean;
};

}  // namespace microcosm

#endif
