// A phage population: it carries only virulence genes and never grows or consumes.
#ifndef MICROCOSM_GENETICS_PHAGE_POPULATION_H
#define MICROCOSM_GENETICS_PHAGE_POPULATION_H

#include "genetics/polymorph_population.h"

namespace microcosm {

class PhagePolymorphPopulation : public PolymorphPopulation {
  public:
    // The substrate counts are those declared for the run: the population code lists one bit
    // per declared substrate even though a phage has no bacterial genes.
    PhagePolymorphPopulation(const GeneList& carriedGenes, std::size_t nsCount, std::size_t ssCount,
                             double size);
    // Substrate counts not known yet (a declaration being read): set them before the code is
    // written.
    PhagePolymorphPopulation(const GeneList& carriedGenes, double initialSize)
        : PhagePolymorphPopulation(carriedGenes, 0, 0, initialSize) {}
    void setSubstrateCounts(std::size_t nsCount, std::size_t ssCount);
    PhagePolymorphPopulation(const PhagePolymorphPopulation& other) = default;

    void occupyVolume() override {}
    double takeSs(std::int32_t, double) override { return 0.0; }
    double takeNs(std::int32_t, double) override { return 0.0; }
    void synthesize() override {}
    // Only clears a population that has fallen to 10 or below.
    void growByStrategy(double cellTotal, const Settings& settings) override;
    void ageUptakeRecord() override {}
    void appendSubpopulation(const GeneList& phageGenes, double addedSize,
                             Diagnostics& diagnostics) override;
    using PolymorphPopulation::appendSubpopulation;
    std::string describe() const override;
    bool isSusceptible(const GeneList&) const override { return false; }
    int getKind() const override { return kPhage; }
    std::unique_ptr<PolymorphPopulation> clone() const override;

    const GeneList& getPhageGenes() const { return phageGenes; }

  private:
    GeneList phageGenes;
};

}  // namespace microcosm

#endif
