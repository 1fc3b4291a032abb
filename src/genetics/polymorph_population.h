// Populations: a genotype class of one cell with its size, genome and strategies.
#ifndef MICROCOSM_GENETICS_POLYMORPH_POPULATION_H
#define MICROCOSM_GENETICS_POLYMORPH_POPULATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "genetics/population_genome.h"
#include "microcosm/strategy.h"

namespace microcosm {

struct LatticeCell;

// Population kinds returned by getKind.
enum PopulationKind : int { kPolymorph = 0, kInfected = 1, kPhage = 2 };

class _PolymorphPopulation : public SynthesisSubject {
  public:
    virtual ~_PolymorphPopulation() = default;
    virtual GeneList getSynthesisGenes() const = 0;
    virtual std::vector<double> getSsUptake() const = 0;
    virtual std::vector<double> getNsUptake() const = 0;
    double getProductionConstant() const override = 0;
    double getSize() const override = 0;
    void setSsSynthesis(std::int32_t index, double value) override = 0;
    virtual void grow() = 0;
    virtual double takeSs(std::int32_t index, double amount) = 0;
    virtual double takeNs(std::int32_t index, double amount) = 0;
    virtual void synthesize() = 0;
    virtual void step11(double cellTotal) = 0;
    virtual void step12(double cellTotal) = 0;
    virtual void appendSubpopulation(const GeneList& phageGenes, double addedSize) = 0;
    virtual void appendSubpopulation(const PopulationGenome& genome, double addedSize,
                                     const GeneList& phageGenes, double phageAmount,
                                     float phageMean) = 0;
    virtual std::string describe() const = 0;
    virtual PopulationGenome& getGenomeRef() = 0;
    virtual PopulationGenome getGenome() const = 0;
    virtual bool isSusceptible(const GeneList& phageGenes) const = 0;
    virtual void afterSynthesis() = 0;
    virtual void afterSynthesisAgain() = 0;
    virtual int getKind() const = 0;
    // A deep copy of the population in its own class, with new strategy objects.
    virtual std::unique_ptr<_PolymorphPopulation> clone() const = 0;
};

class PolymorphPopulation : public _PolymorphPopulation {
  public:
    // Substrate counts come from the caller because a declared population has no cell yet.
    PolymorphPopulation(LatticeCell* environment, std::size_t nsCount, std::size_t ssCount,
                        double size, const PopulationGenome& genome, float deathRate,
                        float flowRate, const std::string& increaserName, float productionConstant,
                        float nsConsumptionConstant, float ssConsumptionConstant);
    PolymorphPopulation(const PolymorphPopulation& other);
    PolymorphPopulation& operator=(const PolymorphPopulation&) = delete;
    ~PolymorphPopulation() override;

    GeneList getSynthesisGenes() const override;
    std::vector<double> getSsUptake() const override { return ssUptake; }
    std::vector<double> getNsUptake() const override { return nsUptake; }
    double getProductionConstant() const override { return productionConstant; }
    double getSize() const override { return size; }
    void setSsSynthesis(std::int32_t index, double value) override;
    void grow() override;
    double takeSs(std::int32_t index, double amount) override;
    double takeNs(std::int32_t index, double amount) override;
    void synthesize() override;
    void step11(double cellTotal) override;
    void step12(double cellTotal) override;
    void appendSubpopulation(const GeneList& phageGenes, double addedSize) override;
    void appendSubpopulation(const PopulationGenome& genome, double addedSize,
                             const GeneList& phageGenes, double phageAmount,
                             float phageMean) override;
    std::string describe() const override;
    PopulationGenome& getGenomeRef() override { return genome; }
    PopulationGenome getGenome() const override { return genome; }
    bool isSusceptible(const GeneList& phageGenes) const override;
    void afterSynthesis() override;
    void afterSynthesisAgain() override;
    int getKind() const override { return kPolymorph; }
    std::unique_ptr<_PolymorphPopulation> clone() const override;

    std::size_t synthesisGeneCount() const override;
    SynthesisGeneView synthesisGene(std::size_t position) const override;

    // Applies a mutation to the genome and returns its report text.
    std::string mutate(std::uint32_t type, std::uint32_t geneNumber, float from, float to,
                       float share);
    // The population code listed in "popCodes.txt".
    std::string codeText() const;

    void setSize(double value) { size = value; }
    std::uint32_t getNumber() const { return number; }
    void setNumber(std::uint32_t value) { number = value; }
    float getSizeChange() const { return sizeChange; }
    float getDeathRate() const { return deathRate; }
    float getFlowRate() const { return flowRate; }
    double getNsConsumptionConstant() const { return nsConsumptionConstant; }
    double getSsConsumptionConstant() const { return ssConsumptionConstant; }
    const std::string& getIncreaserName() const { return increaserName; }
    const Increaser* getIncreaser() const { return increaser.get(); }
    const SynthesisStrategy* getSynthesisStrategy() const { return synthesisStrategy.get(); }
    // Replaces the synthesis strategy with a new object of the named one.
    void setSynthesisStrategy(const std::string& name);
    // The name a copy of this population would give to its synthesis strategy.
    std::string synthesisStrategyName() const;
    // Substrate counts the population's lists were sized for.
    std::size_t getNsCount() const { return nsSubstrateCount; }
    std::size_t getSsCount() const { return ssSubstrateCount; }
    const std::vector<std::uint32_t>& getSGeneNumbers() const { return sGeneNumbers; }
    const std::vector<std::uint32_t>& getNGeneNumbers() const { return nGeneNumbers; }
    const std::vector<float>& getNsWork() const { return nsWork; }
    const std::vector<float>& getSsWork() const { return ssWork; }
    const std::vector<double>& nsUptakeRef() const { return nsUptake; }
    const std::vector<double>& ssUptakeRef() const { return ssUptake; }
    const std::vector<double>& ssSynthesisRef() const { return ssSynthesis; }
    LatticeCell* getEnvironment() const { return environment; }
    void setEnvironment(LatticeCell* cell) { environment = cell; }
    bool isSynthesisDone() const { return synthesisDone; }
    bool isSynthesisAgain() const { return synthesisAgain; }
    const std::string& getLabel() const { return label; }
    void setLabel(std::string value) { label = std::move(value); }

  protected:
    // The growth computation of one step through the population's trophic strategy.
    void runGrowth(double cellTotal);
    // Growth followed by the bookkeeping every growing class shares.
    void growAndRecordChange(double cellTotal);

    double size;
    PopulationGenome genome;
    std::uint32_t number = 0;
    float sizeChange = 0.0f;
    std::uint32_t geneCount = 0;
    float deathRate;
    float flowRate;
    double productionConstant;
    double nsConsumptionConstant;
    double ssConsumptionConstant;
    std::vector<std::uint32_t> sGeneNumbers;
    std::vector<std::uint32_t> nGeneNumbers;
    std::vector<double> nsUptake;
    std::vector<double> ssUptake;
    std::vector<double> ssSynthesis;
    std::vector<float> nsWork;
    std::vector<float> ssWork;
    LatticeCell* environment;
    std::unique_ptr<Increaser> increaser;
    std::unique_ptr<SynthesisStrategy> synthesisStrategy;
    std::string increaserName;
    std::string label;
    bool synthesisDone = false;
    bool synthesisAgain = false;
    std::size_t nsSubstrateCount = 0;
    std::size_t ssSubstrateCount = 0;
    // Empty while the strategy is the one the genome names.
    std::string synthesisName;

    friend class GrowthComputation;
};

}  // namespace microcosm

#endif
