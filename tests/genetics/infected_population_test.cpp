#include "genetics/infected_population.h"

#include <gtest/gtest.h>

#include "../support/population_fixtures.h"
#include "driver/ec_processor.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice_cell.h"

namespace microcosm {
namespace {

using testing::CerrCapture;
using testing::genomeOf;

// A host whose last growth step is given, standing in for one the growth step has grown.
class GrownHost : public PolymorphPopulation {
  public:
    GrownHost(const PopulationGenome& hostGenome, double hostSize, float change)
        : PolymorphPopulation(nullptr, 1, 1, hostSize, hostGenome, 0.1f, 0.01f,
                              testing::kNoIncreaser, 0.5f, 2.0f, 3.0f) {
        sizeChange = change;
    }
};

// Virulence gene 1 with alleles 0.5 and 1.5 of equal frequency: mean virulence 1.
GeneList virulenceGenes() {
    return {GeneticSpectrumVector(1, {0.5f, 1.5f}, {1.0f, 1.0f}, kGeneV, "Virus 2"),
            GeneticSpectrumVector(3, 2.0f, kGeneV, "Virus 4")};
}

class InfectedInCell : public ::testing::Test {
  protected:
    InfectedInCell()
        : cell(std::make_unique<CellCommunity>(), SubstratesSet(1, {1.0f}, 1, {0.0f}, 1.0f),
               {0.0f, 0.0f, 0.0f}, {0.0f}, 1.0f) {}

    InfectedPolymorphPopulation* infectHost(float hostChange, double amount,
                                            const GeneList& genes) {
        GrownHost host(genomeOf({0}), 1e6, hostChange);
        return static_cast<InfectedPolymorphPopulation*>(
            cell.community->infect(host.getGenome(), amount, host, genes, 10.0));
    }

    CerrCapture capture;  // the stand-in host names no trophic strategy
    LatticeCell cell;
};

TEST_F(InfectedInCell, InfectionOfAGrowingHostLysesCompletelyAtTheFirstGrowthStep) {
    InfectedPolymorphPopulation* infected = infectHost(0.2f, 500.0, virulenceGenes());
    ASSERT_NE(infected, nullptr);
    EXPECT_FLOAT_EQ(infected->getPhageMean(), 1.0f);
    EXPECT_EQ(infected->getGenomeRef().idRef().idExtra, 2u + 8u);

    infected->step11(1e6);

    EXPECT_DOUBLE_EQ(infected->getSize(), 0.0);
    EXPECT_DOUBLE_EQ(infected->getPhageAmount(), 0.0);
    ASSERT_EQ(cell.community->phageList().size(), 1u);
    const PhagePolymorphPopulation& released = *cell.community->phageList().front();
    EXPECT_DOUBLE_EQ(released.getSize(), 1.0 * 500.0 * 1000.0);
    // The released spectrum is weighted by virulence: 0.5 * 0.5 against 1.5 * 0.5.
    const GeneticSpectrumVector& first = released.getPhageGenes().front();
    EXPECT_EQ(first.getGeneType(), kGeneV);
    EXPECT_EQ(first.getGeneNumber(), 1u);
    EXPECT_FLOAT_EQ(first.getFrequencies()[0], 0.25f);
    EXPECT_FLOAT_EQ(first.getFrequencies()[1], 0.75f);
    EXPECT_EQ(released.getPhageGenes()[1].getGeneNumber(), 3u);
    EXPECT_DOUBLE_EQ(cell.community->total(), 0.0);
}

TEST_F(InfectedInCell, InfectionOfAShrinkingHostDoesNotLyseAtOnce) {
    InfectedPolymorphPopulation* infected = infectHost(-0.1f, 500.0, virulenceGenes());
    ASSERT_NE(infected, nullptr);
    EXPECT_FLOAT_EQ(infected->getPhageMean(), 0.0f);
    infected->step11(1e6);
    EXPECT_DOUBLE_EQ(infected->getSize(), 500.0);
    EXPECT_TRUE(cell.community->phageList().empty());
}

TEST_F(InfectedInCell, CarrierWithoutVirulenceGenesLysesButReleasesNothing) {
    InfectedPolymorphPopulation carrier({}, &cell, 1, 1, 500.0, genomeOf({0}), 0.1f, 0.01f,
                                        testing::kNoIncreaser, 0.5f, 2.0f, 3.0f, 0.2f, 0.0, 1.0f);
    carrier.step11(500.0);
    EXPECT_DOUBLE_EQ(carrier.getSize(), 0.0);
    EXPECT_EQ(cell.community->count(), 0u);
    EXPECT_EQ(infectHost(0.2f, 500.0, {}), nullptr);
    EXPECT_EQ(cell.community->count(), 0u);
}

TEST_F(InfectedInCell, RenewedLysisIsDrawnFromTheRunsRandomSource) {
    RandomSource& random = processorInstance()->random();
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        random.reseed(seed);
        RandomSource expected(seed);
        bool renewed = expected.next() % 10 == 0;
        InfectedPolymorphPopulation carrier(virulenceGenes(), &cell, 1, 1, 500.0, genomeOf({0}),
                                            0.1f, 0.01f, testing::kNoIncreaser, 0.5f, 2.0f, 3.0f,
                                            0.0f, 0.0, 1.0f);
        carrier.step11(500.0);
        EXPECT_FLOAT_EQ(carrier.getPhageMean(), renewed ? 0.1f : 0.0f) << "seed " << seed;
        // Exactly one draw, and the stream goes on rather than restarting.
        EXPECT_EQ(random.next(), expected.next());
        EXPECT_EQ(random.seed(), seed);
    }
}

TEST(InfectedPopulation, SecondAppendFormMergesSizesAndLysisShares) {
    CerrCapture capture;
    InfectedPolymorphPopulation carrier(virulenceGenes(), nullptr, 1, 1, 300.0, genomeOf({0}), 0.1f,
                                        0.01f, testing::kNoIncreaser, 0.5f, 2.0f, 3.0f, 0.5f, 100.0,
                                        0.2f);
    carrier.appendSubpopulation(genomeOf({0}), 200.0, virulenceGenes(), 300.0, 1.0f);
    EXPECT_DOUBLE_EQ(carrier.getSize(), 500.0);
    EXPECT_DOUBLE_EQ(carrier.getPhageAmount(), 400.0);
    EXPECT_FLOAT_EQ(carrier.getPhageMean(), (0.2f * 100.0f + 1.0f * 300.0f) / 400.0f);
    EXPECT_EQ(carrier.getPhageGenes().size(), 2u);

    carrier.appendSubpopulation(virulenceGenes(), 50.0);
    EXPECT_EQ(capture.text(),
              "No such increaser: " + testing::kNoIncreaser +
                  "\nInfectedPolymorphPopulation::appendSubpopulation (line 119): deprecated "
                  "method\n");
    EXPECT_DOUBLE_EQ(carrier.getSize(), 500.0);
}

TEST(InfectedPopulation, CopyKeepsTheCarriedPhagesAndKind) {
    CerrCapture capture;
    InfectedPolymorphPopulation carrier(virulenceGenes(), nullptr, 1, 1, 300.0, genomeOf({0}), 0.1f,
                                        0.01f, testing::kNoIncreaser, 0.5f, 2.0f, 3.0f, 0.5f, 100.0,
                                        0.2f);
    std::unique_ptr<_PolymorphPopulation> copy = carrier.clone();
    ASSERT_EQ(copy->getKind(), kInfected);
    const auto& same = static_cast<const InfectedPolymorphPopulation&>(*copy);
    EXPECT_EQ(same.getPhageGenes().size(), 2u);
    EXPECT_DOUBLE_EQ(same.getPhageAmount(), 100.0);
    EXPECT_FLOAT_EQ(same.getPhageMean(), 0.2f);
    EXPECT_FALSE(same.isSusceptible(virulenceGenes()));
    EXPECT_EQ(same.describe(), "Infected:\t# g1\t(1, 1)");
}

}  // namespace
}  // namespace microcosm
