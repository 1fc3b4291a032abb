// A bacterial population that carries phages.
#ifndef MICROCOSM_GENETICS_INFECTED_POPULATION_H
#define MICROCOSM_GENETICS_INFECTED_POPULATION_H

#include "genetics/polymorph_population.h"

namespace microcosm {

class InfectedPolymorphPopulation : public PolymorphPopulation {
  public:
    InfectedPolymorphPopulation(const GeneList& phageGenes, LatticeCell* environment,
                                std::size_t nsCount, std::size_t ssCount, double size,
                                const PopulationGenome& genome, float deathRate, float flowRate,
                                const std::string& increaserName, float productionConstant,
                                float nsConsumptionConstant, float ssConsumptionConstant,
                                float sizeChange, double phageAmount, float phageMean);
    InfectedPolymorphPopulation(const InfectedPolymorphPopulation& other) = default;

    void step11(double cellTotal) override;
    void appendSubpopulation(const GeneList& phageGenes, double addedSize) override;
    void appendSubpopulation(const PopulationGenome& genome, double addedSize,
                             const GeneList& phageGenes, double phageAmount,
                             float phageMean) override;
    std::string describe() const override;
    bool isSusceptible(const GeneList&) const override { return false; }
    int getKind() const override { return kInfected; }
    std::unique_ptr<_PolymorphPopulation> clone() const override;

    const GeneList& getPhageGenes() const { return phageGenes; }
    double getPhageAmount() const { return phageAmount; }
    float getPhageMean() const { return phageMean; }

  private:
    // The burst of `lysed` individuals adds their phages to the cell's community.
    void releasePhages(double lysed);

    GeneList phageGenes;
    double phageAmount;
    float phageMean;
};

}  // namespace microcosm

#endif
