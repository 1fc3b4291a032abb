/*
 * Tests of the simple synthesis strategy and of the registry that finds strategies by name or id.
 * FakePopulation implements SynthesisSubject: it serves its genes, size and production constant,
 * and it records each setSsSynthesis write in its production vector, where the tests read the
 * result. The first test checks production per substrate against a table. The second checks that a
 * gene numbered past the production list throws std::out_of_range. The third checks that "SIMPLE"
 * is registered, that an unknown name or id falls back to a strategy with the same output, and the
 * exact warning each fallback leaves in the captured diagnostics.
 */
#include "metabolism/synthesis_strategy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/diagnostics.h"
#include "genetics/genetic_spectrum.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {
namespace {

using GeneList = std::vector<GeneticSpectrumVector>;

// A population reduced to what a synthesis strategy may touch.
class FakePopulation final : public SynthesisSubject {
  public:
    // The amounts become the production list as given; the tests fill it with -1.0 markers so any
    // slot the strategy does not write keeps a visible value.
    FakePopulation(GeneList pGenes, double individuals, double cprod, std::vector<double> amounts)
        : genes(std::move(pGenes)),
          size(individuals),
          constant(cprod),
          production(std::move(amounts)) {}

    std::size_t synthesisGeneCount() const override { return genes.size(); }
    SynthesisGeneView synthesisGene(std::size_t position) const override {
        const GeneticSpectrumVector& gene = genes.at(position);
        // genes.at throws on a position past the list, so an out-of-range position is an error and
        // never undefined behaviour.
        return {gene.getGeneNumber(), gene.getAlleles(), gene.getFrequencies()};
    }
    double getSize() const override { return size; }
    double getProductionConstant() const override { return constant; }
    void setSsSynthesis(std::int32_t index, double value) override {
        // at() makes a write past the production list throw std::out_of_range, which the second
        // test relies on. A negative index converts to a huge size_t and throws as well.
        production.at(static_cast<std::size_t>(index)) = value;
    }

    GeneList genes;
    double size;
    double constant;
    std::vector<double> production;
};

// Builds a gene of kind kGeneP named "p". Its number selects the production slot, as the table
// shows: gene 1 fills slot 1.
GeneticSpectrumVector pGene(std::uint32_t number, std::vector<float> alleles,
                            std::vector<float> frequencies) {
    return GeneticSpectrumVector(number, std::move(alleles), std::move(frequencies), kGeneP, "p");
}

TEST(SynthesisStrategySimpleTest, ProducesSizeTimesMeanAlleleTimesConstant) {
    const struct {
        GeneList genes;
        double size;
        double constant;
        std::vector<double> expected;
    } cases[] = {
        {{}, 100.0, 1e7, {-1.0, -1.0}},
        {{pGene(1, {0.5f}, {1.0f})}, 100.0, 1e7, {-1.0, 5e8}},
        {{pGene(0, {1.0f, 3.0f}, {1.0f, 3.0f})}, 10.0, 2.0, {50.0, -1.0}},
        {{pGene(0, {1.0f}, {1.0f}), pGene(0, {2.0f}, {1.0f})}, 1.0, 1.0, {2.0, -1.0}},
    };
    // Tracing the table: allele 0.5 with size 100 and constant 1e7 gives 100 × 0.5 × 1e7 = 5e8 in
    // slot 1. Alleles 1 and 3 weighted 1:3 have a mean of 10/4 = 2.5, so 10 × 2.5 × 2 = 50. Two
    // genes numbered 0 leave 2, because the second write (1 × 2 × 1) replaces the first; the two
    // are not added. With no genes, both markers stay.
    const SynthesisStrategySimple strategy;
    for (const auto& c : cases) {
        FakePopulation population(c.genes, c.size, c.constant, {-1.0, -1.0});
        strategy.synthesize(population);
        ASSERT_EQ(population.production.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(population.production[i], c.expected[i]) << "substrate " << i;
        }
    }
}

TEST(SynthesisStrategySimpleTest, AGeneBeyondTheProductionListIsACheckedError) {
    FakePopulation population({pGene(2, {1.0f}, {1.0f})}, 10.0, 1.0, {0.0, 0.0});
    // Gene number 2 against a two-slot list reaches the at() in setSsSynthesis.
    EXPECT_THROW(SynthesisStrategySimple().synthesize(population), std::out_of_range);
}

TEST(SynthesisRegistryTest, SimpleIsRegisteredAndIsTheFallback) {
    const auto& registry = synthesisRegistry();
    ASSERT_TRUE(registry.contains("SIMPLE"));
    CapturedDiagnostics diagnostics;
    const auto simpleIndex = synthesisStrategyIndex("SIMPLE", diagnostics);
    // An index from synthesisStrategyIndex must map back to the same name.
    EXPECT_EQ(synthesisStrategyNameAt(static_cast<std::uint32_t>(simpleIndex)), "SIMPLE");
    // Index 0 for SIMPLE is only certain when SIMPLE is the sole registered strategy.
    if (registry.size() == 1) {
        EXPECT_EQ(simpleIndex, 0);
    }
    // An index equal to the registry size is one past the end and gives an empty name, not an
    // error.
    EXPECT_EQ(synthesisStrategyNameAt(static_cast<std::uint32_t>(registry.size())), "");

    // The first id past the registry; together with -1 it checks both edges of the id range.
    const auto badId = static_cast<std::int32_t>(registry.size());
    const struct {
        std::function<std::unique_ptr<SynthesisStrategy>(Diagnostics&)> create;
        std::string message;
    } cases[] = {
        {[](Diagnostics& d) { return createSynthesisStrategy("SIMPLE", d); }, ""},
        {[simpleIndex](Diagnostics& d) { return createSynthesisStrategyById(simpleIndex, d); }, ""},
        {[](Diagnostics& d) { return createSynthesisStrategy("NOPE", d); },
         "Warning! (SynthesisStrategies:103)\tCan't find the synthesis strategy:\tNOPE\n\t(use "
         "default)\n"},
        {[](Diagnostics& d) { return createSynthesisStrategyById(-1, d); },
         "Warning! (SynthesisStrategies:103)\tCan't find the synthesis strategy by ssID:\t-1\n\t"
         "(use default)\n"},
        {[badId](Diagnostics& d) { return createSynthesisStrategyById(badId, d); },
         "Warning! (SynthesisStrategies:103)\tCan't find the synthesis strategy by ssID:\t" +
             std::to_string(badId) + "\n\t(use default)\n"},
    };
    for (const auto& c : cases) {
        // Each case's message is compared on its own, so the text left by the previous case is
        // dropped first.
        diagnostics.clear();
        const std::unique_ptr<SynthesisStrategy> strategy = c.create(diagnostics);
        ASSERT_NE(strategy, nullptr);
        FakePopulation population({pGene(0, {0.5f}, {1.0f})}, 100.0, 1e7, {0.0});
        strategy->synthesize(population);
        // Found or fallen back, every strategy must give the simple result: 100 × 0.5 × 1e7 = 5e8.
        EXPECT_DOUBLE_EQ(population.production[0], 5e8);
        EXPECT_EQ(diagnostics.text(), c.message);
    }

    diagnostics.clear();
    // Unlike the create functions, the index lookup does not fall back. It answers -1 and writes
    // its own shorter message.
    EXPECT_EQ(synthesisStrategyIndex("NOPE", diagnostics), -1);
    EXPECT_EQ(diagnostics.text(), "Bad synthesis strategy index!\n");
}

}  // namespace
}  // namespace microcosm
