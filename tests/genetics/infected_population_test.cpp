/*
 * Checks InfectedPolymorphPopulation, a host population that carries phage genes, a carried phage
 * amount and a lysis share. lyse removes part of the host and returns a PhageRelease whose size
 * and V gene spectrum follow the carried virulence. renewInfection sets the next lysis share and
 * resets the carried amount to the host size. Further tests cover merging subpopulations, the
 * deprecated append form and clone.
 */
#include "genetics/infected_population.h"

#include <gtest/gtest.h>

#include "../support/float_lists.h"
#include "core/diagnostics.h"
#include "genetics/population_builders.h"

namespace microcosm {
namespace {

using testing::genomeOf;

// Virulence gene 1 with alleles 0.5 and 1.5 of equal frequency: mean virulence 1.
GeneList virulenceGenes() {
    // A second gene, number 3 with the single allele 2, shows that a release keeps every carried
    // gene.
    return {GeneticSpectrumVector(1, {0.5f, 1.5f}, {1.0f, 1.0f}, kGeneV, "Virus 2"),
            GeneticSpectrumVector(3, 2.0f, kGeneV, "Virus 4")};
}

// A carrier that never grows by itself (no trophic strategy), so a step only lyses.
InfectedPolymorphPopulation carrier(const GeneList& phageGenes, double size, float hostChange,
                                    double phageAmount, float lysisShare) {
    // The sign of hostChange decides whether lysis happens at the first step, as the cases below
    // show.
    SilentDiagnostics ignored;
    return InfectedPolymorphPopulation(phageGenes, 1, 1, size, genomeOf({0}), 0.1f, 0.01f,
                                       testing::kNoIncreaser, 0.5f, 2.0f, 3.0f, hostChange,
                                       phageAmount, lysisShare, ignored);
}

TEST(InfectedPopulation, LysisReleasesTheBurstWeightedByVirulence) {
    // The host was growing, so the whole population lyses at its first step.
    InfectedPolymorphPopulation infected = carrier(virulenceGenes(), 500.0, 0.2f, 500.0, 1.0f);
    infected.growByStrategy(1e6, Settings{});
    const PhageRelease release = infected.lyse();

    EXPECT_DOUBLE_EQ(infected.getSize(), 0.0);
    EXPECT_FLOAT_EQ(infected.getPhageMean(), 0.0f);
    // Mean virulence 1 times the 500 lysed cells times 1000.
    EXPECT_DOUBLE_EQ(release.size, 1.0 * 500.0 * 1000.0);
    ASSERT_EQ(release.genes.size(), 2u);
    // The released spectrum is weighted by virulence: 0.5 * 0.5 against 1.5 * 0.5.
    const GeneticSpectrumVector& first = release.genes.front();
    EXPECT_EQ(first.getGeneType(), kGeneV);
    EXPECT_EQ(first.getGeneNumber(), 1u);
    EXPECT_FLOAT_EQ(first.getFrequencies()[0], 0.25f);
    EXPECT_FLOAT_EQ(first.getFrequencies()[1], 0.75f);
    EXPECT_EQ(release.genes[1].getGeneNumber(), 3u);
    // The carried phages stay as they were.
    EXPECT_EQ(testing::listOf(infected.getPhageGenes()[0].getFrequencies()),
              (std::vector<float>{0.5f, 0.5f}));
}

TEST(InfectedPopulation, LysisNeedsTenLysedAndABurstOfTen) {
    const struct {
        const char* what;
        GeneList genes;
        double size;
        float hostChange;
        float lysisShare;
        double sizeAfter;
        double released;
    } cases[] = {
        {"a shrinking host does not lyse at once", virulenceGenes(), 500.0, -0.1f, 1.0f, 500.0,
         0.0},
        {"fewer than ten lysed", virulenceGenes(), 500.0, 0.2f, 0.019f, 500.0, 0.0},
        {"a tenth lysed", virulenceGenes(), 500.0, 0.2f, 0.1f, 450.0, 50000.0},
        {"no virulence gene: lysis without release", {}, 500.0, 0.2f, 1.0f, 0.0, 0.0},
        {"a burst below ten",
         {GeneticSpectrumVector(0, 0.0001f, kGeneV, "weak")},
         50.0,
         0.2f,
         1.0f,
         0.0,
         0.0},
    };
    // Worked cases: a share of 0.019 of 500 lyses 9.5, which is under 10, so nothing happens. A
    // share of 0.1 lyses 50, leaving 450 and releasing 1 * 50 * 1000. The weak gene gives 0.0001 *
    // 50 * 1000 = 5, also under 10, so the host is lysed but nothing is released.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InfectedPolymorphPopulation infected =
            carrier(c.genes, c.size, c.hostChange, c.size, c.lysisShare);
        const PhageRelease release = infected.lyse();
        EXPECT_FLOAT_EQ(static_cast<float>(infected.getSize()), static_cast<float>(c.sizeAfter));
        EXPECT_FLOAT_EQ(static_cast<float>(release.size), static_cast<float>(c.released));
        // Released genes are present exactly when something was released.
        EXPECT_EQ(release.genes.empty(), c.released == 0.0);
    }
}

TEST(InfectedPopulation, RenewalSetsTheNextLysisAndTheCarriedAmountFollowsTheSize) {
    for (bool renewed : {false, true}) {
        // A carried amount of 100 against a size of 500 shows the amount being reset to the size.
        InfectedPolymorphPopulation infected = carrier(virulenceGenes(), 500.0, 0.2f, 100.0, 0.1f);
        infected.lyse();
        infected.renewInfection(renewed);
        // Renewal takes the share given to the constructor, 0.1; without renewal the next lysis
        // share is 0.
        EXPECT_FLOAT_EQ(infected.getPhageMean(), renewed ? 0.1f : 0.0f);
        EXPECT_DOUBLE_EQ(infected.getPhageAmount(), infected.getSize());
        // A tenth of the 500 was lysed.
        EXPECT_LT(infected.getSize(), 500.0);
    }
}

TEST(InfectedPopulation, SecondAppendFormMergesSizesAndLysisShares) {
    CapturedDiagnostics diagnostics;
    InfectedPolymorphPopulation infected(virulenceGenes(), 1, 1, 300.0, genomeOf({0}), 0.1f, 0.01f,
                                         testing::kNoIncreaser, 0.5f, 2.0f, 3.0f, 0.5f, 100.0, 0.2f,
                                         diagnostics);
    // Sizes add (300 + 200) and carried amounts add (100 + 300); the mean is weighted by amount,
    // (0.2 * 100 + 1 * 300) / 400 = 0.8. The merged phage genes still number two.
    infected.appendSubpopulation(genomeOf({0}), 200.0, virulenceGenes(), 300.0, 1.0f, diagnostics);
    EXPECT_DOUBLE_EQ(infected.getSize(), 500.0);
    EXPECT_DOUBLE_EQ(infected.getPhageAmount(), 400.0);
    EXPECT_FLOAT_EQ(infected.getPhageMean(), (0.2f * 100.0f + 1.0f * 300.0f) / 400.0f);
    EXPECT_EQ(infected.getPhageGenes().size(), 2u);

    // The three-argument form is deprecated: it only reports and changes nothing. The increaser
    // message comes from construction and appears once.
    infected.appendSubpopulation(virulenceGenes(), 50.0, diagnostics);
    EXPECT_EQ(diagnostics.text(),
              "No such increaser: " + testing::kNoIncreaser +
                  "\nInfectedPolymorphPopulation::appendSubpopulation (line 119): deprecated "
                  "method\n");
    EXPECT_DOUBLE_EQ(infected.getSize(), 500.0);
}

TEST(InfectedPopulation, CopyKeepsTheCarriedPhagesAndKind) {
    InfectedPolymorphPopulation infected = carrier(virulenceGenes(), 300.0, 0.5f, 100.0, 0.2f);
    std::unique_ptr<PolymorphPopulation> copy = infected.clone();
    ASSERT_EQ(copy->getKind(), kInfected);
    const auto& same = static_cast<const InfectedPolymorphPopulation&>(*copy);
    EXPECT_EQ(same.getPhageGenes().size(), 2u);
    EXPECT_DOUBLE_EQ(same.getPhageAmount(), 100.0);
    EXPECT_FLOAT_EQ(same.getPhageMean(), 0.2f);
    // Although its genome has no immunity gene, the infected population is not susceptible to
    // these phages.
    EXPECT_FALSE(same.isSusceptible(virulenceGenes()));
    EXPECT_EQ(same.describe(), "Infected:\t# g1\t(1, 1)");
}

}  // namespace
}  // namespace microcosm
