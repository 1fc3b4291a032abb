/*
 * Checks PhagePolymorphPopulation, a free phage population that neither consumes, grows nor
 * synthesises. Its step only clears a size of 10 or less, and appending merges the V genes allele
 * by allele and adds the sizes.
 */
#include "genetics/phage_population.h"

#include <gtest/gtest.h>

#include "core/diagnostics.h"
#include "genetics/population_builders.h"

namespace microcosm {
namespace {

TEST(PhagePopulation, StepOnlyClearsAVanishingPopulation) {
    // A size of exactly 10 is cleared; 10.5 is kept.
    const std::pair<double, double> cases[] = {{5.0, 0.0}, {10.0, 0.0}, {10.5, 10.5}, {1e6, 1e6}};
    for (const auto& [before, after] : cases) {
        PhagePolymorphPopulation phage(testing::genesOf(kGeneV, {0}), 0, 0, before);
        phage.growByStrategy(1e9, Settings{});
        EXPECT_DOUBLE_EQ(phage.getSize(), after) << before;
    }
}

TEST(PhagePopulation, NeitherConsumesNorGrowsNorSynthesises) {
    PhagePolymorphPopulation phage(testing::genesOf(kGeneV, {0, 2}), 0, 0, 1e5);
    EXPECT_DOUBLE_EQ(phage.takeNs(0, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(phage.takeSs(0, 10.0), 0.0);
    phage.occupyVolume();
    phage.synthesize();
    phage.ageUptakeRecord();
    EXPECT_TRUE(phage.getNsWork().empty());
    EXPECT_TRUE(phage.ssSynthesisRef().empty());
    EXPECT_EQ(phage.getIncreaser(), nullptr);
    EXPECT_DOUBLE_EQ(phage.getSize(), 1e5);
    EXPECT_EQ(phage.getKind(), kPhage);
    EXPECT_FALSE(phage.isSusceptible(testing::genesOf(kGeneV, {0})));
    EXPECT_EQ(phage.getGenomeRef().idRef().idExtra, 5u);
    EXPECT_EQ(phage.describe(), "Phage:");
}

TEST(PhagePopulation, AppendMergesGenesPositionByPositionAndAddsTheSize) {
    CapturedDiagnostics diagnostics;
    PhagePolymorphPopulation phage(testing::genesOf(kGeneV, {0}, 1.0f), 0, 0, 100.0);
    // Alleles 1 and 2, each brought in by 100, end at a frequency of 0.5 each.
    phage.appendSubpopulation(testing::genesOf(kGeneV, {0}, 2.0f), 100.0, diagnostics);
    EXPECT_DOUBLE_EQ(phage.getSize(), 200.0);
    const GeneticSpectrumVector& gene = phage.getPhageGenes().front();
    ASSERT_EQ(gene.getAllelesNumber(), 2u);
    EXPECT_FLOAT_EQ(gene.getFrequencies()[0], 0.5f);
    EXPECT_FLOAT_EQ(gene.getFrequencies()[1], 0.5f);

    // An empty append of size 0 changes nothing and reports nothing.
    phage.appendSubpopulation({}, 0.0, diagnostics);
    EXPECT_DOUBLE_EQ(phage.getSize(), 200.0);
    EXPECT_EQ(diagnostics.text(), "");
}

}  // namespace
}  // namespace microcosm
