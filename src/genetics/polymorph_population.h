// Populations: a genotype class of one cell with its size, genome and strategies. A population
// knows nothing of its cell: the cell step moves what it occupies, produces and releases.
#ifndef MICROCOSM_GENETICS_POLYMORPH_POPULATION_H
#define MICROCOSM_GENETICS_POLYMORPH_POPULATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "genetics/population_genome.h"
#include "genetics/population_lists.h"
#include "metabolism/strategy_faults.h"
#include "microcosm/strategy.h"

namespace microcosm {

class SettingsAwareIncreaser;

// Population kinds returned by getKind.
enum PopulationKind : int { kPolymorph = 0, kInfected = 1, kPhage = 2 };

class PolymorphPopulation : public SynthesisSubject {
  public:
    // What a step leaves in a population beyond what its constructor is given: saved into a
    // checkpoint and put back into a population made with the same constructor arguments.
    struct StepState {
        double size = 0.0;
        float sizeChange = 0.0f;
        std::uint32_t number = 0;
        std::uint32_t geneCount = 0;
        std::vector<std::uint32_t> sGeneNumbers;
        std::vector<std::uint32_t> nGeneNumbers;
        std::vector<double> nsUptake;
        std::vector<double> ssUptake;
        std::vector<double> ssSynthesis;
        std::vector<float> nsWork;
        std::vector<float> ssWork;
        bool synthesisDone = false;
        bool synthesisAgain = false;
        std::string synthesisName;  // empty: the strategy the genome names
    };

    // Substrate counts come from the caller because a declared population has no cell yet.
    // An unknown trophic strategy is reported and the population never grows.
    PolymorphPopulation(std::size_t nsCount, std::size_t ssCount, double size,
                        const PopulationGenome& genome, float deathRate, float flowRate,
                        const std::string& increaserName, float productionConstant,
                        float nsConsumptionConstant, float ssConsumptionConstant,
                        Diagnostics& diagnostics);
    // Silent: the original already reported whatever was wrong with its strategies.
    PolymorphPopulation(const PolymorphPopulation& other);
    PolymorphPopulation& operator=(const PolymorphPopulation&) = delete;
    virtual ~PolymorphPopulation();

    double getProductionConstant() const override { return productionConstant; }
    double getSize() const override { return size; }
    void setSsSynthesis(std::int32_t index, double value) override;
    std::size_t synthesisGeneCount() const override;
    SynthesisGeneView synthesisGene(std::size_t position) const override;

    // Sets the volume the population occupies per substrate (getNsWork, getSsWork), which the
    // cell adds up to share its pool.
    virtual void occupyVolume();
    // Takes up to `amount` molecules within what the population may still take in this step;
    // returns what it took.
    virtual double takeSs(std::int32_t index, double amount);
    virtual double takeNs(std::int32_t index, double amount);
    // The last failure of one of the population's strategies that nobody has taken yet: a
    // strategy that threw or gave a size that is not a finite non-negative number. The step
    // kept the population's size (or its production) as it was.
    std::optional<StrategyFault> takeStrategyFault() {
        if (!strategyFault) {
            return std::nullopt;
        }
        std::optional<StrategyFault> fault(std::move(*strategyFault));
        strategyFault.reset();
        return fault;
    }
    bool hasStrategyFault() const { return strategyFault != nullptr; }
    // Runs the synthesis strategy for the next step and, after a growth step, ages the uptake
    // record. The caller has already added ssSynthesisRef() of the last step to the pool.
    virtual void synthesize();
    // One growth step through the trophic strategy, for the cell's total of individuals.
    virtual void growByStrategy(double cellTotal, const Settings& settings);
    // Scales the uptake record down for the next step and takes back the own product the
    // population has genes for.
    virtual void ageUptakeRecord();
    virtual void appendSubpopulation(const GeneList& phageGenes, double addedSize,
                                     Diagnostics& diagnostics);
    virtual void appendSubpopulation(const PopulationGenome& genome, double addedSize,
                                     const GeneList& phageGenes, double phageAmount,
                                     float phageMean, Diagnostics& diagnostics);
    virtual std::string describe() const;
    virtual bool isSusceptible(const GeneList& phageGenes) const;
    virtual int getKind() const { return kPolymorph; }
    // A deep copy of the population in its own class, with new strategy objects.
    virtual std::unique_ptr<PolymorphPopulation> clone() const;

    PopulationGenome& getGenomeRef() { return genome; }
    const PopulationGenome& getGenomeRef() const { return genome; }
    PopulationGenome getGenome() const { return genome; }

    // Applies a mutation to the genome and returns its report text.
    std::string mutate(std::uint32_t type, std::uint32_t geneNumber, float from, float to,
                       float share, Diagnostics& diagnostics);
    // The population code listed in "popCodes.txt".
    std::string codeText() const;

    void setSize(double value) { size = value; }
    std::uint32_t getNumber() const { return number; }
    void setNumber(std::uint32_t value) { number = value; }
    float getSizeChange() const { return sizeChange; }
    float getDeathRate() const { return deathRate; }
    // For trying a population out with one of its constants changed (the growth check).
    void setDeathRate(float value) { deathRate = value; }
    void setConsumptionConstants(double nonspecific, double specific) {
        nsConsumptionConstant = nonspecific;
        ssConsumptionConstant = specific;
    }
    float getFlowRate() const { return flowRate; }
    double getNsConsumptionConstant() const { return nsConsumptionConstant; }
    double getSsConsumptionConstant() const { return ssConsumptionConstant; }
    const std::string& getIncreaserName() const;
    const Increaser* getIncreaser() const { return increaser.get(); }
    const SynthesisStrategy* getSynthesisStrategy() const { return synthesisStrategy.get(); }
    // Replaces the synthesis strategy with a new object of the named one.
    void setSynthesisStrategy(const std::string& name, Diagnostics& diagnostics);
    // The name a copy of this population would give to its synthesis strategy.
    std::string synthesisStrategyName() const;
    // Substrate counts the population's lists were sized for.
    std::size_t getNsCount() const { return nsSubstrateCount; }
    std::size_t getSsCount() const { return ssSubstrateCount; }
    std::span<const std::uint32_t> getSGeneNumbers() const { return lists.sGeneNumbers(); }
    std::span<const std::uint32_t> getNGeneNumbers() const { return lists.nGeneNumbers(); }
    std::span<const float> getNsWork() const { return lists.nsWork(); }
    std::span<const float> getSsWork() const { return lists.ssWork(); }
    std::span<const double> nsUptakeRef() const { return lists.nsUptake(); }
    std::span<const double> ssUptakeRef() const { return lists.ssUptake(); }
    std::span<const double> ssSynthesisRef() const { return lists.ssSynthesis(); }
    bool isSynthesisDone() const { return synthesisDone; }
    // Ask the memory system, without waiting, for what a step reads of this population: first
    // the object, then the blocks it points to (once the object has arrived, or this waits for
    // it), then the genes' alleles and frequencies (once the genes have arrived).
    void prefetchObject() const;
    void prefetchParts() const;
    void prefetchGeneData() const;
    // Only the size, for a walk that reads nothing else of the population.
    void prefetchSize() const { __builtin_prefetch(&size); }
    // After prefetchObject, for a walk that sets the size and ages the uptake record: the
    // uptake and synthesis lists.
    void prefetchUptake() const;
    bool isSynthesisAgain() const { return synthesisAgain; }
    StepState stepState() const;
    void restoreStepState(const StepState& state);

  protected:
    // A population without counted genes (a phage): no lists and no strategies; the substrate
    // counts only size its population code.
    PolymorphPopulation(std::size_t nsCount, std::size_t ssCount, double size,
                        const PopulationGenome& genome);

    // Growth followed by the bookkeeping every growing class shares.
    void growAndRecordChange(double cellTotal, const Settings& settings);

    double size;

  private:
    // What the exchange reads of a population besides its kind and size, when it sets the size
    // and ages the uptake record, lies within the object's first 128 bytes with them (the
    // genome's mask of specific genes too: the genome, which begins with its identity, follows):
    // spread over the object, they cost the exchange six cache lines a population instead of
    // two or three.
    bool synthesisDone = false;
    bool synthesisAgain = false;
    float flowRate;
    double ssConsumptionConstant;
    PopulationLists lists;

  protected:
    PopulationGenome genome;
    float sizeChange = 0.0f;

  private:
    void runSynthesisStrategy();
    void adoptIncreaser(std::unique_ptr<Increaser> made, const std::string& name);

    std::uint32_t number = 0;
    std::uint32_t geneCount = 0;
    float deathRate;
    double productionConstant;
    double nsConsumptionConstant;
    std::unique_ptr<Increaser> increaser;
    // The same object as `increaser` when it reads the run's settings, found once here rather
    // than at every genotype of every step.
    const SettingsAwareIncreaser* settingsAwareIncreaser = nullptr;
    // Whether the growth computation may skip genotype classes below 10 individuals.
    bool increaserZeroBelowTen = true;
    // Rare, so kept out of the object, which every step reads whole.
    std::unique_ptr<StrategyFault> strategyFault;
    std::unique_ptr<SynthesisStrategy> synthesisStrategy;
    // The strategies' names, read when a population is made, copied, saved or reported, and by
    // drift: kept out of the object too. Null when both are empty.
    struct StrategyNames {
        std::string increaser;
        std::string synthesis;  // empty while the strategy is the one the genome names
    };
    std::unique_ptr<StrategyNames> names;
    StrategyNames& namesToWrite();
    const std::string& synthesisName() const;

  protected:
    std::uint32_t nsSubstrateCount = 0;
    std::uint32_t ssSubstrateCount = 0;

  private:
    friend class GrowthComputation;
};

}  // namespace microcosm

#endif
