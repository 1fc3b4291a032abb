#include "genetics/polymorph_population.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../support/population_fixtures.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice_cell.h"

namespace microcosm {
namespace {

using testing::CerrCapture;
using testing::genomeOf;
using testing::plainPopulation;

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
        if (c.alreadyTaken > 0.0) {
            population.setSize(1e9);
            population.takeNs(1, c.alreadyTaken);
            population.setSize(c.size);
        }
        EXPECT_DOUBLE_EQ(population.takeNs(1, c.request), c.granted);
        EXPECT_DOUBLE_EQ(population.getNsUptake()[1], c.alreadyTaken + c.granted);
        EXPECT_DOUBLE_EQ(population.getNsUptake()[0], 0.0);
    }
}

TEST(PolymorphPopulation, TakeSsUsesItsOwnConstantAndList) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}, {1}), 10.0);
    EXPECT_DOUBLE_EQ(population.takeSs(1, 1000.0), 30.0);
    EXPECT_DOUBLE_EQ(population.getSsUptake()[1], 30.0);
    EXPECT_DOUBLE_EQ(population.getNsUptake()[1], 0.0);
}

TEST(PolymorphPopulation, IndicesOutsideTheListsThrowInsteadOfWritingAnywhere) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}), 100.0, 2, 2);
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
    PolymorphPopulation population = plainPopulation(genomeOf({}, {}, {}, {1}), 100.0);
    EXPECT_TRUE(population.getNsUptake().empty());
    EXPECT_TRUE(population.getSsUptake().empty());
    EXPECT_TRUE(population.getNsWork().empty());
    EXPECT_EQ(population.getIncreaser(), nullptr);
    EXPECT_EQ(population.getSynthesisStrategy(), nullptr);
    population.grow();
    population.synthesize();
    population.step11(100.0);
    EXPECT_DOUBLE_EQ(population.getSize(), 100.0);
}

TEST(PolymorphPopulation, UnknownIncreaserIsReportedOnceAndNeverGrows) {
    CerrCapture capture;
    PolymorphPopulation population =
        plainPopulation(genomeOf({0}), 100.0, 2, 2, testing::kNoIncreaser);
    PolymorphPopulation copy(population);
    copy.step11(100.0);
    copy.step12(100.0);
    EXPECT_EQ(capture.text(), "No such increaser: " + testing::kNoIncreaser + "\n");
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
    EXPECT_NE(copy.getIncreaser(), original.getIncreaser());
    EXPECT_NE(copy.getSynthesisStrategy(), original.getSynthesisStrategy());
    EXPECT_EQ(copy.getNumber(), 4u);
    EXPECT_DOUBLE_EQ(copy.getNsUptake()[0], 10.0);

    copy.setSize(5.0);
    copy.takeNs(0, 1.0);
    copy.getGenomeRef().mutateGene(kGeneN, 0, 1.0f, 2.0f, 0.5f);
    EXPECT_DOUBLE_EQ(original.getSize(), 100.0);
    EXPECT_DOUBLE_EQ(original.getNsUptake()[0], 10.0);
    EXPECT_EQ(original.getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
}

TEST(PolymorphPopulation, AppendSubpopulationOnAPlainPopulationOnlyComplains) {
    PolymorphPopulation population = plainPopulation(genomeOf({0}), 100.0);
    CerrCapture capture;
    population.appendSubpopulation(testing::genesOf(kGeneV, {0}), 50.0);
    population.appendSubpopulation(genomeOf({0}), 50.0, {}, 1.0, 1.0f);
    const std::string message =
        "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
    EXPECT_EQ(capture.text(), message + message);
    EXPECT_DOUBLE_EQ(population.getSize(), 100.0);
    EXPECT_EQ(population.getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
}

TEST(PolymorphPopulation, SusceptibilityDependsOnImmunityToTheFirstVirulenceGene) {
    struct SusceptibleCase {
        std::vector<std::uint32_t> immunity;
        std::vector<std::uint32_t> virulence;
        bool susceptible;
    };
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
    std::string report = population.mutate(kGeneN, 1, 1.0f, 1.5f, 0.25f);
    EXPECT_EQ(report, "Mutation: gene 1 (type 0) from 1 to 1.5 position were transfered 25%");
    EXPECT_EQ(population.getGenomeRef().getGene(kGeneN, 1).getAllelesNumber(), 2u);
}

TEST(PolymorphPopulation, DescribeListsEveryGeneWithItsAlleles) {
    PopulationGenome genome(0u, 0u,
                            {GeneticSpectrumVector(0, {1.0f, 2.0f}, {1.0f, 3.0f}, kGeneN, "a")}, {},
                            {}, {GeneticSpectrumVector(1, 0.5f, kGeneI, "b")});
    PolymorphPopulation population = plainPopulation(genome, 100.0);
    EXPECT_EQ(population.describe(), "Polymorph:\t# a\t(1, 0.25)\t(2, 0.75)\t# b\t(0.5, 1)");
}

class PopulationInCell : public ::testing::Test {
  protected:
    PopulationInCell()
        : cell(std::make_unique<CellCommunity>(),
               SubstratesSet(2, {1.0f, 1.0f}, 2, {0.0f, 0.0f}, 1.0f), {0.0f, 0.0f, 0.0f},
               {0.0f, 0.0f}, 1.0f) {}

    LatticeCell cell;
};

TEST_F(PopulationInCell, GrowAddsTheOccupiedVolumeOfEveryGeneSubstrate) {
    PolymorphPopulation first = plainPopulation(genomeOf({1}, {0}), 1e6, 2, 2, "SYMBIOTIC", &cell);
    PolymorphPopulation second = plainPopulation(genomeOf({1}), 2e6, 2, 2, "SYMBIOTIC", &cell);
    first.grow();
    second.grow();
    EXPECT_FLOAT_EQ(first.getNsWork()[1], 1e6f * 5.4e-12f);
    EXPECT_FLOAT_EQ(first.getNsWork()[0], 0.0f);
    EXPECT_FLOAT_EQ(cell.nsWork[1], 3e6f * 5.4e-12f);
    EXPECT_FLOAT_EQ(cell.nsWork[0], 0.0f);
    EXPECT_FLOAT_EQ(cell.ssWork[0], 1e6f * 5.4e-12f);
    EXPECT_FLOAT_EQ(cell.ssWork[1], 0.0f);
}

TEST_F(PopulationInCell, SynthesisReachesThePoolAndOwnProductionIsConsumedFirst) {
    // S gene 0 lets the population take its own product 0; product 1 it has no gene for.
    PolymorphPopulation population =
        plainPopulation(genomeOf({0}, {0}, {0, 1}), 100.0, 2, 2, "SYMBIOTIC", &cell);
    population.setSsSynthesis(0, 1e15);
    population.setSsSynthesis(1, 1e15);
    population.synthesize();
    EXPECT_GT(cell.substrates.getSsConcentrations()[0], 0.0f);
    EXPECT_GT(cell.substrates.getSsConcentrations()[1], 0.0f);
    EXPECT_TRUE(population.isSynthesisDone());

    population.setSsSynthesis(0, 100.0);
    population.setSsSynthesis(1, 100.0);
    population.takeSs(0, 1000.0);  // 300 of the 3 * 100 capacity
    population.afterSynthesisAgain();
    // The uptake decays to 0.3 and the population then takes its own 100 of product 0.
    EXPECT_DOUBLE_EQ(population.getSsUptake()[0], 0.3 + 100.0);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[0], 0.0);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[1], 100.0);
    EXPECT_FALSE(population.isSynthesisDone());

    // Shrunk below what it has taken, it has no room left and gives nothing back.
    population.setSsSynthesis(0, 100.0);
    population.setSize(0.01);
    population.afterSynthesisAgain();
    EXPECT_DOUBLE_EQ(population.getSsUptake()[0], (0.3 + 100.0) * 0.001);
    EXPECT_DOUBLE_EQ(population.ssSynthesisRef()[0], 100.0);
}

}  // namespace
}  // namespace microcosm
