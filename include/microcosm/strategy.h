// Plug-in kit of microcosm: the two strategy interfaces exactly as the simulator calls them.
//
// A trophic plug-in exports
//     extern "C" microcosm::Increaser* IncreaserFactory();
//     extern "C" const char* PluginName();
// and a synthesis plug-in exports
//     extern "C" microcosm::SynthesisStrategy* SynthesisStrategyFactory();
//     extern "C" const char* PluginName();
//
// Either kind may also export
//     extern "C" int PluginGrowthIsZeroBelowTen();
// returning non-zero to declare that its growth function gives 0 for every genotype class of
// fewer than 10 individuals (as the built-in strategies do). The simulator may then skip such
// classes instead of calling the function for them; without the export it calls it for every
// genotype, which is exact for any strategy but slower for populations with many alleles.
//
// A strategy that throws, or whose growth function gives a size that is not a finite
// non-negative number, is reported once by name; the population keeps its size (or its
// production) for that step, the run goes on and ends with a failure status.
//
// Ownership: every call of a factory returns a new object allocated with `new`; the simulator
// owns it from then on and destroys it with `delete` through the virtual destructor below.
// The text returned by PluginName must stay valid while the library is loaded (a string
// literal is the simplest choice); the simulator copies it and never frees it. Libraries are
// never unloaded.
#ifndef MICROCOSM_STRATEGY_H
#define MICROCOSM_STRATEGY_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace microcosm {

// A trophic strategy: the size of one genotype class after one growth step.
// All lists are read-only views valid only during the call.
class Increaser {
  public:
    virtual ~Increaser() = default;

    // size: individuals of the genotype class being grown.
    // nGenesN, nGenesS, nGenesP: gene counts of the genotype (P genes only for penalties).
    // alleles: one allele value per gene, the N genes first, then the S genes.
    // substrateIndices: per gene, the substrate it uses (index into nsAmounts for an N gene,
    //     into ssAmounts for an S gene).
    // nsAmounts, ssAmounts: per substrate, the amount taken up in this step divided by the
    //     population's consumption constant.
    // deathRate, flowRate: the population's K_DEATH (as stored) and K_FLOW.
    // populationSize: the cell's total of non-phage individuals.
    // Returns the new size, or 0 when the class dies out (results below 10 count as 0).
    virtual double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS,
                            std::int32_t nGenesP, std::span<const float> alleles,
                            std::span<const std::int32_t> substrateIndices,
                            std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                            float deathRate, float flowRate, double populationSize) const = 0;
};

// One synthesis gene as a synthesis strategy sees it.
struct SynthesisGeneView {
    std::uint32_t geneNumber;  // 0-based index of the specific substrate it produces
    std::span<const float> alleles;
    std::span<const float> frequencies;  // parallel to alleles, summing to 1
};

// What a synthesis strategy may read from and write to a population.
class SynthesisSubject {
  public:
    virtual std::size_t synthesisGeneCount() const = 0;
    virtual SynthesisGeneView synthesisGene(std::size_t position) const = 0;
    virtual double getSize() const = 0;
    virtual double getProductionConstant() const = 0;
    // Sets the molecules of specific substrate `index` produced in this step. An index outside
    // the population's production list throws std::out_of_range.
    virtual void setSsSynthesis(std::int32_t index, double value) = 0;

  protected:
    ~SynthesisSubject() = default;
};

// A synthesis strategy: sets the production amounts of a population for the next step.
class SynthesisStrategy {
  public:
    virtual ~SynthesisStrategy() = default;
    virtual void synthesize(SynthesisSubject& population) const = 0;
};

using IncreaserFactoryFunction = Increaser* (*)();
using SynthesisStrategyFactoryFunction = SynthesisStrategy* (*)();
using PluginNameFunction = const char* (*)();
using PluginFlagFunction = int (*)();

}  // namespace microcosm

#endif
