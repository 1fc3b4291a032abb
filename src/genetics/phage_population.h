// A phage population: it carries only virulence genes and never grows or consumes.
#ifndef MICROCOSM_GENETICS_PHAGE_POPULATION_H
#define MICROCOSM_GENETICS_PHAGE_POPULATION_H

#include "genetics/polymorph_population.h"

namespace microcosm {

class PhagePolymorphPopulation : public PolymorphPopulation {
  public:
    PhagePolymorphPopulation(const GeneList& phageGenes, double size, LatticeCell* environment);
    PhagePolymorphPopulation(const PhagePolymorphPopulation& other) = default;

    void grow() override {}
    double takeSs(std::int32_t, double) override { return 0.0; }
    double takeNs(std::int32_t, double) override { return 0.0; }
    void synthesize() override {}
    void step11(double cellTotal) override;
    void step12(double) override {}
    void appendSubpopulation(const GeneList& phageGenes, double addedSize) override;
    std::string describe() const override;
    bool isSusceptible(const GeneList&) const override { return false; }
    void afterSynthesis() override {}
    void afterSynthesisAgain() override {}
    int getKind() const override { return kPhage; }
    std::unique_ptr<_PolymorphPopulation> clone() const override;

    const GeneList& getPhageGenes() const { return phageGenes; }

  private:
    GeneList phageGenes;
    double phageAmount = 0.0;
    float phageMean = 0.0f;
};

}  // namespace microcosm

#endif
