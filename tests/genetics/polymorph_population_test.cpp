/*
 * Checks PolymorphPopulation, the plain population: capped uptake per substrate list, bounds
 * checks, code and description text, copies with their own strategy objects, susceptibility by
 * immunity, mutation, occupied volume and synthesis. Most populations come from plainPopulation,
 * whose constants give capacities of 2 times the size for N substrates and 3 times the size for S
 * substrates.
 */
#include "genetics/polymorph_population.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "core/diagnostics.h"
#include "genetics/population_builders.h"

namespace microcosm {
namespace {

using testing::genomeOf;
using testing::plainPopulation;

// Copies a span into a vector so that EXPECT_EQ can compare and print it.
template <typename T>
std::vector<T> listOf(std::span<const T> list) {
    return {list.begin(), list.end()};
}

// alreadyTaken is the uptake from earlier in the same step, request is the new take, and granted
// is what takeNs must return.
struct TakeCase {
    const char* what;
    double size;
    double alreadyTaken;
    double request;
    double granted;
};

// CCONS_NSP is 2, so the capacity is 2 * size less what was taken earlier in the step.
TEST(PolymorphPopulation, TakeNsIsCappedAtTheRemainingCapacity) {
    const TakeCase cases[] = {
        {"within capacity", 100.0, 0.0, 50.0, 50.0},
        {"over capacity", 100.0, 0.0, 300.0, 200.0},
        {"second take over the rest", 100.0, 150.0, 100.0, 50.0},
        {"capacity used up", 100.0, 200.0, 5.0, 0.0},
        {"size shrank below what was taken", 50.0, 150.0, 5.0, 0.0},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PolymorphPopulation population = plainPopulation(genomeOf({0}), c.size);
        // Raising the size first lets the earlier take be granted in full; the size is then set
        // back so the case's capacity applies.
        if (c.alreadyTaken > 0.0) {
            population.setSize(1e9);
            population.takeNs(1, c.alreadyTaken);
            population.setSize(c.size);
        }
        // With size 50 the capacity is 100 but 150 is already taken, so the grant is 0 and never
        // negative.
        EXPECT_DOUBLE_EQ(population.takeNs(1, c.request), c.granted);
        EXPECT_DOUBLE_EQ(population.nsUptakeRef()[1], c.alreadyTaken + c.granted);
        // Only list 1 is touched.
        EXPECT_DOUBLE_EQ(population.nsUptakeRef()[0], 0.0);
    }
}

TEST(PolymorphPopulation, TakeSsUsesItsOwnConstantAndList) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}, {1}), 10.0);
    // The S capacity is 3 times the size: 3 * 10 = 30 of the 1000 requested.
    EXPECT_DOUBLE_EQ(population.takeSs(1, 1000.0), 30.0);
    EXPECT_DOUBLE_EQ(population.ssUptakeRef()[1], 30.0);
    EXPECT_DOUBLE_EQ(population.nsUptakeRef()[1], 0.0);
}

TEST(PolymorphPopulation, IndicesOutsideTheListsThrowInsteadOfWritingAnywhere) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}), 100.0, 2, 2);
    // Both lists have two entries, so index 2 and index -1 are out of range.
    EXPECT_THROW(population.takeNs(2, 1.0), std::out_of_range);
    EXPECT_THROW(population.takeNs(-1, 1.0), std::out_of_range);
    EXPECT_THROW(population.takeSs(2, 1.0), std::out_of_range);
    EXPECT_THROW(population.setSsSynthesis(5, 1.0), std::out_of_range);
    EXPECT_THROW(population.setSsSynthesis(-1, 1.0), std::out_of_range);
    EXPECT_NO_THROW(population.setSsSynthesis(1, 1.0));
}

TEST(PolymorphPopulation, CodeTextListsMaskBitsPerSubstrate) {
    struct CodeCase {
        PopulationGenome genome;
        std::size_t nsCount;
        std::size_t ssCount;
        std::string text;
    };
    // Each group is one substrate list, with a 1 at the number of each gene of that type; N gene 2
    // lies beyond a list of 2 and shows nowhere. In the second case N gene 1, S gene 0 and P gene
    // 2 mark the three groups, and immunity genes 0 and 3 give 1 + 8 = 9.
    const CodeCase cases[] = {
        {genomeOf({0, 2}), 2, 0, "| 1 0 | | | immune: 0 | phages: 0 |"},
        {genomeOf({1}, {0}, {2}, {0, 3}), 3, 3,
         "| 0 1 0 | 1 0 0 | 0 0 1 | immune: 9 | phages: 0 |"},
    };
    for (const CodeCase& c : cases) {
        PolymorphPopulation population = plainPopulation(c.genome, 100.0, c.nsCount, c.ssCount);
        EXPECT_EQ(population.codeText(), c.text);
    }
}

TEST(PolymorphPopulation, GenomeWithoutCountedGenesHasNoListsAndNoStrategies) {
    // With only an immunity gene there are no lists and no strategies, and a step leaves the size
    // at 100.
    PolymorphPopulation population = plainPopulation(genomeOf({}, {}, {}, {1}), 100.0);
    EXPECT_TRUE(population.nsUptakeRef().empty());
    EXPECT_TRUE(population.ssUptakeRef().empty());
    EXPECT_TRUE(population.getNsWork().empty());
    EXPECT_TRUE(population.ssSynthesisRef().empty());
    EXPECT_EQ(population.getIncreaser(), nullptr);
    EXPECT_EQ(population.getSynthesisStrategy(), nullptr);
    population.occupyVolume();
    population.synthesize();
    population.growByStrategy(100.0, Settings{});
    EXPECT_DOUBLE_EQ(population.getSize(), 100.0);
}

TEST(PolymorphPopulation, UnknownIncreaserIsReportedOnceAndNeverGrows) {
    CapturedDiagnostics diagnostics;
    PolymorphPopulation population(2, 2, 100.0, genomeOf({0}), 0.1f, 0.01f, testing::kNoIncreaser,
                                   0.5f, 2.0f, 3.0f, diagnostics);
    // Built once with the unknown name and then copied, the population reports the missing
    // increaser only once, at construction.
    PolymorphPopulation copy(population);
    copy.growByStrategy(100.0, Settings{});
    EXPECT_EQ(diagnostics.text(), "No such increaser: " + testing::kNoIncreaser + "\n");
    EXPECT_EQ(copy.getIncreaser(), nullptr);
    EXPECT_DOUBLE_EQ(copy.getSize(), 100.0);
    EXPECT_TRUE(copy.isSynthesisAgain());
    EXPECT_FLOAT_EQ(copy.getSizeChange(), 0.0f);
}

TEST(PolymorphPopulation, CopyIsIndependentWithItsOwnStrategies) {
    PolymorphPopulation original = plainPopulation(genomeOf({0}, {1}, {0}), 100.0);
    ASSERT_NE(original.getIncreaser(), nullptr);
    ASSERT_NE(original.getSynthesisStrategy(), nullptr);
    original.takeNs(0, 10.0);
    original.setNumber(4);
    PolymorphPopulation copy(original);
    // The copy owns new strategy objects instead of sharing the original's.
    EXPECT_NE(copy.getIncreaser(), original.getIncreaser());
    EXPECT_NE(copy.getSynthesisStrategy(), original.getSynthesisStrategy());
    EXPECT_EQ(copy.getNumber(), 4u);
    EXPECT_DOUBLE_EQ(copy.nsUptakeRef()[0], 10.0);

    copy.setSize(5.0);
    copy.takeNs(0, 1.0);
    SilentDiagnostics ignored;
    // Mutating the copy's gene adds an allele there, while the original keeps one.
    copy.getGenomeRef().mutateGene(kGeneN, 0, 1.0f, 2.0f, 0.5f, ignored);
    EXPECT_DOUBLE_EQ(original.getSize(), 100.0);
    EXPECT_DOUBLE_EQ(original.nsUptakeRef()[0], 10.0);
    EXPECT_EQ(original.getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);

    // The strategies' names go with a copy, and each copy has its own.
    EXPECT_EQ(copy.getIncreaserName(), "SYMBIOTIC");
    EXPECT_EQ(copy.synthesisStrategyName(), "SIMPLE");
    original.setSynthesisStrategy("FIRST_NAME", ignored);
    PolymorphPopulation named(original);
    // Renaming the copy's synthesis strategy leaves the original's name, and the increaser name,
    // as they were.
    named.setSynthesisStrategy("SECOND_NAME", ignored);
    EXPECT_EQ(original.synthesisStrategyName(), "FIRST_NAME");
    EXPECT_EQ(PolymorphPopulation(original).synthesisStrategyName(), "FIRST_NAME");
    EXPECT_EQ(named.synthesisStrategyName(), "SECOND_NAME");
    EXPECT_EQ(named.getIncreaserName(), "SYMBIOTIC");
}

TEST(PolymorphPopulation, AppendSubpopulationOnAPlainPopulationOnlyComplains) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}), 100.0);
    CapturedDiagnostics diagnostics;
    population.appendSubpopulation(testing::genesOf(kGeneV, {0}), 50.0, diagnostics);
    // Both append forms report the same message and change neither the size nor the genome.
    population.appendSubpopulation(genomeOf({0}), 50.0, {}, 1.0, 1.0f, diagnostics);
    const std::string message =
        "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
    EXPECT_EQ(diagnostics.text(), message + message);
    EXPECT_DOUBLE_EQ(population.getSize(), 100.0);
    EXPECT_EQ(population.getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
}

TEST(PolymorphPopulation, SusceptibilityDependsOnImmunityToTheFirstVirulenceGene) {
    struct SusceptibleCase {
        std::vector<std::uint32_t> immunity;
        std::vector<std::uint32_t> virulence;
        bool susceptible;
    };
    // A population is susceptible unless an immunity gene matches the number of the first
    // virulence gene: immunity {2, 0} covers virulence {0, 2}, but {2} does not.
    const SusceptibleCase cases[] = {
        {{}, {0}, true},     {{1}, {0}, true}, {{0}, {0}, false}, {{2, 0}, {0, 2}, false},
        {{2}, {0, 2}, true}, {{}, {}, false},  // a phage without virulence genes infects nothing
    };
    for (const SusceptibleCase& c : cases) {
        PolymorphPopulation population = plainPopulation(genomeOf({0}, {}, {}, c.immunity), 100.0);
        EXPECT_EQ(population.isSusceptible(testing::genesOf(kGeneV, c.virulence)), c.susceptible);
    }
}

TEST(PolymorphPopulation, MutateReportsTheChange) {
    PolymorphPopulation population = plainPopulation(genomeOf({0, 1}), 100.0);
    CapturedDiagnostics diagnostics;
    // Mutating N gene 1 from allele 1 to 1.5 moves 25% to the new allele, so the gene ends with
    // two alleles.
    std::string text = population.mutate(kGeneN, 1, 1.0f, 1.5f, 0.25f, diagnostics);
    EXPECT_EQ(text, "Mutation: gene 1 (type 0) from 1 to 1.5 position were transfered 25%");
    EXPECT_EQ(population.getGenomeRef().getGene(kGeneN, 1).getAllelesNumber(), 2u);
    // The population has no S gene, so this call only reports.
    population.mutate(kGeneS, 0, 1.0f, 1.5f, 0.25f, diagnostics);
    EXPECT_EQ(diagnostics.text(), "No such gene: type = 1, num = 1\n");
}

TEST(PolymorphPopulation, DescribeListsEveryGeneWithItsAlleles) {
    PopulationGenome genome(0u, 0u,
                            {GeneticSpectrumVector(0, {1.0f, 2.0f}, {1.0f, 3.0f}, kGeneN, "a")}, {},
                            {}, {GeneticSpectrumVector(1, 0.5f, kGeneI, "b")});
    PolymorphPopulation population = plainPopulation(genome, 100.0);
    // Frequencies 1 and 3 are printed as shares, 0.25 and 0.75.
    EXPECT_EQ(population.describe(), "Polymorph:\t# a\t(1, 0.25)\t(2, 0.75)\t# b\t(0.5, 1)");
}

TEST(PolymorphPopulation, OccupiedVolumeCoversEveryGeneSubstrate) {
    PolymorphPopulation population = plainPopulation(genomeOf({1}, {0}), 1e6);
    population.occupyVolume();
    // Each list gets the size times 5.4e-12 at the number of its gene and 0 everywhere else.
    EXPECT_EQ(listOf(population.getNsWork()), (std::vector<float>{0.0f, 1e6f * 5.4e-12f}));
    EXPECT_EQ(listOf(population.getSsWork()), (std::vector<float>{1e6f * 5.4e-12f, 0.0f}));
    population.setSize(2e6);
    // The volume is recomputed from the current size.
    population.occupyVolume();
    EXPECT_FLOAT_EQ(population.getNsWork()[1], 2e6f * 5.4e-12f);
}

TEST(PolymorphPopulation, SynthesisSetsTheNextProductionAndAfterGrowthTakesOwnProductFirst) {
    // S gene 0 lets the population take its own product 0; product 1 it has no gene for.
    PolymorphPopulation population = plainPopulation(genomeOf({0}, {0}, {0, 1}), 100.0);
    population.synthesize();
    // SIMPLE: CPROD 0.5 times size 100 times allele 1.
    EXPECT_EQ(listOf(population.ssSynthesisRef()), (std::vector<double>{50.0, 50.0}));
    EXPECT_TRUE(population.isSynthesisDone());

    population.takeSs(0, 1000.0);  // 300 of the 3 * 100 capacity
    population.growByStrategy(100.0, Settings{});
    population.setSize(100.0);
    population.synthesize();
    // The uptake decays to 0.3 and the population then takes its own 50 of product 0.
    EXPECT_DOUBLE_EQ(population.ssUptakeRef()[0], 0.3 + 50.0);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[0], 0.0);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[1], 50.0);
    EXPECT_FALSE(population.isSynthesisDone());

    // Shrunk below what it has taken, it has no room left and gives nothing back.
    population.setSsSynthesis(0, 100.0);
    population.setSize(0.01);
    population.ageUptakeRecord();
    // Ageing multiplies the uptake by 0.001, the same factor that took 300 down to 0.3.
    EXPECT_DOUBLE_EQ(population.ssUptakeRef()[0], (0.3 + 50.0) * 0.001);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[0], 100.0);
}

}  // namespace
}  // namespace microcosm
