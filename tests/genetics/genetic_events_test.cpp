/*
 * Tests the scripted genetic events (mutation, HGT, gene loss, adding a phage), the stochastic
 * ones (SHGT, SGL) and the beta draws, each against a small processor. EventWorld first declares
 * populations into the declared community, then build() copies that community into each of two
 * cells and sets up a history. events() reads the lines that history queues. Parametrised suites
 * pair a refused command with the text it must write to cerr, and an HGT allele item with the
 * allele it must copy. The beta tests reseed the processor's random source, so draws can be
 * checked for range and mean or replayed exactly.
 */
#include "genetics/genetic_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/population_fixtures.h"
#include "../support/scratch_folder.h"
#include "driver/ec_processor.h"
#include "dynamics/lattice.h"
#include "dynamics/lattice_cell.h"
#include "history/ec_history.h"

namespace microcosm {
namespace {

using testing::CerrCapture;
using testing::genomeOf;

using Handler = std::function<void(ECProcessor3D&, const std::string&)>;

// A processor with a 2 x 1 x 1 lattice whose cells copy the declared community.
class EventWorld : public ::testing::Test {
  protected:
    // Appends a population with a fixed set of other parameters to the declared community. Cells
    // get a copy only if this runs before build(); a later call reaches the declared community
    // alone, which the refusal test relies on.
    void declare(const PopulationGenome& genome, double size) {
        processor.declaredCommunity.addNewPopulation(2, 2, genome, size, 0.1f, 0.01f, 0.5f, 2.0f,
                                                     3.0f, "SYMBIOTIC");
    }

    // Each cell gets its own CellCommunity copied from declaredCommunity at this moment, with two
    // zeroed substrates of each kind.
    void build() {
        processor.dimension = 3;
        processor.nsCount = 2;
        processor.ssCount = 2;
        processor.lattice = std::make_unique<Lattice3D>(2, 1, 1, 3);
        for (std::size_t x = 0; x < 2; ++x) {
            processor.lattice->setCell(
                x, 0, 0,
                std::make_unique<LatticeCell>(
                    std::make_unique<CellCommunity>(processor.declaredCommunity),
                    SubstratesSet(2, {0.0f, 0.0f}, 2, {0.0f, 0.0f}, 1.0f),
                    std::array<float, 3>{0.0f, 0.0f, 0.0f}, std::vector<float>{}, 1.0f));
        }
        processor.cellRangeEnd = {2, 1, 1};
        processor.history = std::make_unique<ECHistory3D>(2, 1, 1);
        // Every expected event line starts with "Iter 1:", which comes from this value.
        processor.iteration = 1;
    }

    // x is zero-based while script LOCATION is one-based, so community(0) is cell (1,1,1) and
    // community(1) is cell (2,1,1).
    CellCommunity& community(std::size_t x) { return *processor.lattice->cell(x, 0, 0)->community; }
    // Each event that succeeds adds one line here; the refusals below add none.
    const std::vector<std::string>& events() { return processor.history->pendingEvents(); }
    std::vector<double> sizes(std::size_t x) { return community(x).sizeList(); }

    // Members are destroyed in reverse order, so the processor and its history go before this
    // folder does.
    testing::ScratchFolder folder;  // the history writes its folders into the working folder
    ECProcessor3D processor;
};

// One N gene with alleles 1, 2 and 3 and the given frequencies, which the constructor normalises;
// the name is "g" plus number + 1, so number 1 gives "g2".
GeneList threeAlleleGene(std::uint32_t number, std::vector<float> frequencies) {
    return {GeneticSpectrumVector(number, {1.0f, 2.0f, 3.0f}, std::move(frequencies), kGeneN,
                                  "g" + std::to_string(number + 1))};
}

// ------------------------------------------------------------------------- MUTATION

TEST_F(EventWorld, MutationOfAPopulationBelowTenChangesNothing) {
    // Size 9.5 is below ten, so the mutation is refused.
    declare(genomeOf({0}), 9.5);
    build();
    mutationEvent(processor,
                  "LOCATION: (1,1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 1; FROM: 1; "
                  "TO: 2; COUNT: 0.5");
    // Unlike the refusals further down, this warning is queued as an event line and not only
    // written to cerr.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); Warning! Mutation of zero-sized population "
              "occured! Nothing is done\n");
    EXPECT_EQ(community(0).at(0).getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
}

TEST_F(EventWorld, MutationWithGeneTypeIMutatesTheSGene) {
    // The population has no N genes and one S gene numbered 0, the gene looked up below.
    declare(genomeOf({}, {0}), 1000.0);
    build();
    mutationEvent(processor,
                  "LOCATION: (2,1,1); POP: 1; GENE_TYPE: I; SUB_NUM: 1; FROM: 1; "
                  "TO: 5; COUNT: 0.5");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (2,1,1); Mutation: gene 0 (type 1) from 1 to 5 "
              "position were transfered 50%");
    // The change lands both in the named cell and in the matching entry of the declared community.
    for (PolymorphPopulation* population :
         {&community(1).at(0), &processor.declaredCommunity.at(0)}) {
        const auto& gene = population->getGenomeRef().getGene(kGeneS, 0);
        EXPECT_EQ(gene.getAlleles(), (std::vector<float>{1.0f, 5.0f}));
        // Worked numbers: allele 5 joins with weight COUNT 0.5 against a total of 1, so its
        // frequency is 0.5 / 1.5 = 1/3 and allele 1 keeps 2/3.
        EXPECT_FLOAT_EQ(gene.getFrequencies()[1], 1.0f / 3.0f);
    }
    // The other cell is not the one named.
    EXPECT_EQ(community(0).at(0).getGenomeRef().getGene(kGeneS, 0).getAllelesNumber(), 1u);
}

// ------------------------------------------------------------------------- refusals

struct Refusal {
    // Suffix of the generated test name.
    const char* name;
    // The event function under test.
    Handler handler;
    // Script text handed to the handler.
    std::string value;
    // Substring that must appear in what is written to cerr.
    std::string message;
};

class RefusedCommand : public EventWorld, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCommand, WritesItsMessageAndChangesNothing) {
    // Population 1 has N gene 0. Population 2 has N gene 1 with three equally frequent alleles,
    // which is what the HGT cases transfer.
    declare(genomeOf({0}), 1e4);
    declare(PopulationGenome(0u, 0u, threeAlleleGene(1, {1.0f, 1.0f, 1.0f}), {}, {}, {}), 1e4);
    build();
    // So POP 3 is declared but missing from the cells, while POP 4 is beyond the three declared.
    declare(genomeOf({3}), 1e4);  // declared after the cells were built: no counterpart
    // Both cells start as copies of the same declared community, so one snapshot serves for both
    // comparisons below.
    std::vector<double> before = sizes(0);
    CerrCapture capture;
    GetParam().handler(processor, GetParam().value);
    // Only a substring has to match; the whole captured text is printed if it does not.
    EXPECT_NE(capture.text().find(GetParam().message), std::string::npos) << capture.text();
    // A refusal queues no event and leaves every population size in both cells as it was.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(sizes(0), before);
    EXPECT_EQ(sizes(1), before);
}

// Common tails: each case varies only LOCATION, POP or ACCEPTOR in front of them.
const std::string kMutation = "GENE_TYPE: N; SUB_NUM: 1; FROM: 1; TO: 2; COUNT: 0.5";
const std::string kHgt = "DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 100";

// In the first two cases LOCATION is present but not the first item, and the command is still
// refused for missing coordinates.
INSTANTIATE_TEST_SUITE_P(
    GeneticEvents, RefusedCommand,
    ::testing::Values(
        Refusal{"MutationWithoutLocation", mutationEvent, "POP: 1; LOCATION: (1,1,1)",
                "You should declare the cell coordinates in the mutation instruction!\n"},
        Refusal{"HgtWithoutLocation", hgtEvent, "ACCEPTOR: 1; LOCATION: (1,1,1)",
                "You should declare the cell coordinates in the HGT instruction!\n"},
        Refusal{"GeneLossWithoutLocation", geneLossEvent, "",
                "You should declare the cell coordinates in the HGT instruction!\n"},
        Refusal{"AddPhageWithoutLocation", addPhageEvent, "TYPE: 1; P_SIZE: 100",
                "You should declare the cell coordinates in the ADD_PHAGE instruction!\n"},
        Refusal{"PopulationZero", mutationEvent, "LOCATION: (1,1,1); POP: 0; " + kMutation,
                "No population with such number: 0\n"},
        Refusal{"PopulationBeyondDeclared", geneLossEvent,
                "LOCATION: (1,1,1); POP: 4; SUB_NUM: 1; COUNT: 0.5",
                "No population with such number: 4\n"},
        Refusal{"NoCounterpartInCell", mutationEvent, "LOCATION: (1,1,1); POP: 3; " + kMutation,
                "MUTATION: cell (1,1,1) has no population number 3"},
        Refusal{"MutationWithoutPop", mutationEvent, "LOCATION: (1,1,1); " + kMutation,
                "MUTATION: missing item POP"},
        Refusal{"MutationOutsideLattice", mutationEvent, "LOCATION: (5,1,1); POP: 1; " + kMutation,
                "MUTATION: cell (5,1,1) is outside the lattice (nothing is done): LOCATION"},
        Refusal{"GeneLossOutsideLattice", geneLossEvent,
                "LOCATION: (1,3,1); POP: 1; SUB_NUM: 1; COUNT: 0.5",
                "GENE_LOSS: cell (1,3,1) is outside the lattice"},
        Refusal{"GeneLossWithoutSubNum", geneLossEvent, "LOCATION: (1,1,1); POP: 1; COUNT: 0.5",
                "GENE_LOSS: missing item SUB_NUM"},
        Refusal{"HgtBadCast", hgtEvent, "LOCATION: (1,1,1); ACCEPTOR: one; " + kHgt,
                "HGT: bad cast of ACCEPTOR value: one"},
        Refusal{"HgtWithoutDonor", hgtEvent,
                "LOCATION: (1,1,1); ACCEPTOR: 1; SUB_NUM: 2; P_SIZE: 100",
                "HGT: missing item DONOR"},
        Refusal{"HgtWithoutAcceptor", hgtEvent, "LOCATION: (1,1,1); " + kHgt,
                "HGT: missing item ACCEPTOR"},
        Refusal{"HgtGeneZero", hgtEvent,
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; SUB_NUM: 0; P_SIZE: 100",
                "HGT: bad gene number in SUB_NUM: 0"},
        Refusal{"HgtGeneTheDonorLacks", hgtEvent,
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 5; P_SIZE: 100",
                "HGT: donor has no gene: type = 0, num = 5"},
        Refusal{"HgtBelowTen", hgtEvent,
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 5",
                "HGT: new population size 5 is below 10"},
        Refusal{"PhageWithoutType", addPhageEvent, "LOCATION: (1,1,1); P_SIZE: 100",
                "ADD_PHAGE: missing item TYPE"},
        Refusal{"PhageBelowTen", addPhageEvent, "LOCATION: (1,1,1); P_SIZE: 5; TYPE: 1",
                "ADD_PHAGE: size 5 is below 10; Virus 1 not added"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ------------------------------------------------------------------------- HGT

struct AllelePick {
    // Suffix of the generated test name.
    const char* name;
    // Text appended to the HGT command, empty for the default pick.
    std::string item;
    // The single allele the new population must carry.
    float allele;
};

class HgtAllele : public EventWorld, public ::testing::WithParamInterface<AllelePick> {};

// Population 1 accepts gene SUB_NUM 2, that is N gene 1, from donor population 2, whose alleles 1,
// 2 and 3 are all equally frequent.
TEST_P(HgtAllele, CopiesThePickedAlleleIntoANewPopulationInstalledEverywhere) {
    declare(genomeOf({0}), 1e4);
    declare(PopulationGenome(0u, 0u, threeAlleleGene(1, {1.0f, 1.0f, 1.0f}), {}, {}, {}), 1e4);
    build();
    hgtEvent(processor,
             "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; "
             "P_SIZE: 100" +
                 GetParam().item);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); HGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    ASSERT_EQ(community(0).count(), 3u);
    const PopulationGenome& genome = community(0).at(2).getGenomeRef();
    // Mask 3 sets bits 0 and 1: the acceptor's own gene 0 plus the transferred gene 1.
    EXPECT_EQ(genome.getId().geneMaskN, 3u);
    EXPECT_EQ(genome.getGene(kGeneN, 1).getAlleles(), std::vector<float>{GetParam().allele});
    // The acceptor loses P_SIZE: 1e4 - 100 = 9900. The donor keeps its size and the new population
    // holds the 100.
    EXPECT_EQ(sizes(0), (std::vector<double>{9900.0, 1e4, 100.0}));
    // The other cell holds a counterpart of size 0, so the declared population is found there.
    EXPECT_EQ(sizes(1), (std::vector<double>{1e4, 1e4, 0.0}));
    // The new genome is also declared, so the declared community grows from two populations to
    // three.
    EXPECT_EQ(processor.declaredCommunity.count(), 3u);
    // Declared population 2 maps to index 2 in the cell at x = 1.
    EXPECT_EQ(processor.findCellPopulation(1, 0, 0, 2), 2);
}

// GREATEST:n counts from the greatest allele. A plain number counts up from the smallest and is
// clamped at both ends, so 7 gives 3.0 and -2 gives 1.0. With no item the dominant allele is used,
// which for equal frequencies is the first, 1.0.
INSTANTIATE_TEST_SUITE_P(GeneticEvents, HgtAllele,
                         ::testing::Values(AllelePick{"Default", "", 1.0f},
                                           AllelePick{"Greatest", "; ALLELE: GREATEST:1", 3.0f},
                                           AllelePick{"SecondGreatest", "; ALLELE: GREATEST:2",
                                                      2.0f},
                                           AllelePick{"Smallest", "; ALLELE: 0", 1.0f},
                                           AllelePick{"Second", "; ALLELE: 1", 2.0f},
                                           AllelePick{"ClampedToLast", "; ALLELE: 7", 3.0f},
                                           AllelePick{"NegativeIsSmallest", "; ALLELE: -2", 1.0f}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(EventWorld, HgtOfSeveralGenesCopiesDominantAllelesAndThenMerges) {
    declare(genomeOf({0}), 1e4);
    GeneList s{GeneticSpectrumVector(0, 4.0f, kGeneS, "s1")};
    // The donor's gene 1 has frequencies 1, 3 and 2, which normalise to 1/6, 1/2 and 1/3, so its
    // dominant allele is 2.0. Its S gene s1 holds the single allele 4.0.
    declare(PopulationGenome(0u, 0u, threeAlleleGene(1, {1.0f, 3.0f, 2.0f}), s, {}, {}), 1e4);
    build();
    // Two GENE_TYPE / SUB_NUM pairs in one command transfer one N gene and one S gene together.
    const std::string command =
        "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; GENE_TYPE: S; "
        "SUB_NUM: 1; P_SIZE: 100";
    hgtEvent(processor, command);
    // The same command run a second time produces the same genome, so the 100 is merged into the
    // population made by the first run instead of adding a fourth one.
    hgtEvent(processor, command);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); HGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 1 genes, SS synthesis - 0 "
              "genes) was added.");
    EXPECT_EQ(
        events()[1],
        "Iter 1:\tCell: (1,1,1); HGT: Population was not added (appended as a subpopulation)");
    const PopulationGenome& genome = community(0).at(2).getGenomeRef();
    EXPECT_EQ(genome.getGene(kGeneN, 1).getAlleles(), std::vector<float>{2.0f});
    EXPECT_EQ(genome.getGene(kGeneS, 0).getAlleles(), std::vector<float>{4.0f});
    // Two transfers of 100 each: the acceptor goes from 1e4 to 9800 and the merged population
    // holds 200.
    EXPECT_EQ(sizes(0), (std::vector<double>{9800.0, 1e4, 200.0}));
}

TEST_F(EventWorld, HgtAskingMoreThanTheAcceptorHasUsesItAll) {
    declare(genomeOf({0}), 1e4);
    declare(genomeOf({1}), 1e4);
    build();
    CerrCapture capture;
    hgtEvent(processor,
             "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; "
             "P_SIZE: 1e6");
    // P_SIZE 1e6 exceeds the acceptor's 1e4, so a warning goes to cerr and the whole acceptor is
    // moved.
    EXPECT_NE(capture.text().find("Warning! HGT: new population size is greater than acceptor "
                                  "size! Acceptor size was used\n"),
              std::string::npos);
    EXPECT_EQ(sizes(0), (std::vector<double>{0.0, 1e4, 1e4}));
}

// ------------------------------------------------------------------------- GENE_LOSS, ADD_PHAGE

TEST_F(EventWorld, GeneLossMovesTheCountedShareIntoAPopulationWithoutTheGenes) {
    declare(genomeOf({0, 1}), 1000.0);
    build();
    // SUB_NUM 2 is N gene 1. COUNT 0.25 moves a quarter of 1000, which is 250, into a population
    // that has only gene 0, leaving 750 behind.
    geneLossEvent(processor, "LOCATION: (1,1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 2; COUNT: 0.25");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); Population with deleted genes (NS utilization "
              "- 1 genes, SS utilization - 0 genes, SS synthesis - 0 genes) was "
              "added.");
    // Mask 1 means only bit 0 is left: gene 0.
    EXPECT_EQ(community(0).at(1).getGenomeRef().getId().geneMaskN, 1u);
    EXPECT_EQ(sizes(0), (std::vector<double>{750.0, 250.0}));
    // The other cell gets a counterpart of size 0 for the new population.
    EXPECT_EQ(sizes(1), (std::vector<double>{1000.0, 0.0}));
}

TEST_F(EventWorld, AddPhagePutsAVirusIntoTheNamedCell) {
    declare(genomeOf({0}), 1000.0);
    build();
    // The phage goes only into cell (2,1,1), and the declared community also gets one phage.
    addPhageEvent(processor, "LOCATION: (2,1,1); P_SIZE: 1000; TYPE: 2; VIRULENCE: 0.5");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (2,1,1); Virus 2 of size 1000 added\n");
    ASSERT_EQ(community(1).phageList().size(), 1u);
    const PhagePolymorphPopulation& phage = *community(1).phageList()[0];
    EXPECT_EQ(phage.getSize(), 1000.0);
    EXPECT_EQ(phage.getPhageGenes()[0].getGeneNumber(), 1u);
    // The VIRULENCE value becomes the single allele of the phage's first gene.
    EXPECT_EQ(phage.getPhageGenes()[0].getAlleles(), std::vector<float>{0.5f});
    EXPECT_TRUE(community(0).phageList().empty());
    EXPECT_EQ(processor.declaredCommunity.phageList().size(), 1u);
}

// ------------------------------------------------------------------------- SHGT, SGL

double total(const std::vector<double>& sizes) {
    // Sums a cell's sizes, used below to check that a transfer neither creates nor loses
    // individuals.
    double sum = 0.0;
    for (double size : sizes) {
        sum += size;
    }
    return sum;
}

// With one population, donor and acceptor can only be the same population, so the transferred
// genome matches it and is merged back; the size stays 1e5.
TEST_F(EventWorld, ShgtWithOnePopulationTransfersToItselfAndMerges) {
    declare(genomeOf({0, 1}), 1e5);
    build();
    processor.hgtProbabilityNS = 1.0f;
    CerrCapture capture;
    // Stochastic events take zero-based coordinates, so (0,0,0) is cell (1,1,1).
    stochasticTransfer(processor, 0, 0, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SHGT: Population was not added (appended as a "
              "subpopulation)");
    EXPECT_EQ(sizes(0), std::vector<double>{1e5});
}

TEST_F(EventWorld, ShgtWithAllProbabilitiesZeroDoesNothing) {
    declare(genomeOf({0}), 1e5);
    declare(genomeOf({1}), 1e5);
    build();
    // Twenty tries at the default probabilities are enough to show that no transfer happens.
    for (int i = 0; i < 20; ++i) {
        stochasticTransfer(processor, 0, 0, 0);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(sizes(0), (std::vector<double>{1e5, 1e5}));
}

// Even when the transfer probability is forced to 1, acceptors of 5000 only produce a "Low size"
// line and nothing moves.
TEST_F(EventWorld, ShgtFromAnAcceptorOf5000IsTooSmall) {
    declare(genomeOf({0}), 5000.0);
    declare(genomeOf({1}), 5000.0);
    build();
    processor.hgtProbabilityNS = 1.0f;
    stochasticTransfer(processor, 0, 0, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (1,1,1); SHGT: Low size (nothing appended)");
    EXPECT_EQ(sizes(0), (std::vector<double>{5000.0, 5000.0}));
}

TEST_F(EventWorld, StochasticEventsSkipEmptyAndOutsideCells) {
    // Nothing is declared, so both cells are empty.
    build();
    processor.hgtProbabilityNS = 1.0f;
    processor.geneLossProbabilityNS = 1.0f;
    stochasticTransfer(processor, 0, 0, 0);
    stochasticGeneLoss(processor, 0, 0, 0);
    // Coordinate 7 is outside the 2 x 1 x 1 lattice; like the empty cell, it queues no line.
    stochasticTransfer(processor, 7, 0, 0);
    stochasticGeneLoss(processor, 0, 7, 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(EventWorld, ShgtWithAProbabilityAboveOneTransfersAndConservesTheCell) {
    declare(genomeOf({0}), 1e5);
    declare(genomeOf({1}), 1e5);
    build();
    // A probability above 1 still gives exactly one transfer in a call.
    processor.hgtProbabilityNS = 2.5f;
    stochasticTransfer(processor, 0, 0, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SHGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    ASSERT_EQ(community(0).count(), 3u);
    EXPECT_EQ(community(0).at(2).getGenomeRef().getId().geneMaskN, 3u);
    EXPECT_EQ(community(0).at(2).getSize(), 100.0);
    // The 100 in the new population is taken from the acceptor, so the cell total stays 1e5 + 1e5
    // = 2e5.
    EXPECT_DOUBLE_EQ(total(sizes(0)), 2e5);
}

// With 1e10 individuals, the share moved by one SGL is capped at 1e6.
TEST_F(EventWorld, SglMovesAtMostAMillion) {
    declare(genomeOf({0, 1, 2}), 1e10);
    build();
    processor.geneLossProbabilityNS = 1.0f;
    stochasticGeneLoss(processor, 0, 0, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SGL: Population with deleted genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    EXPECT_EQ(sizes(0), (std::vector<double>{1e10 - 1e6, 1e6}));
    // One of the three N genes is lost, so the new population keeps two.
    EXPECT_EQ(community(0).at(1).getGenomeRef().genesCount(kGeneN), 2u);
}

// The loss probability is left at its default. The call still queues a "not added" line for cell
// (2,1,1), and the population keeps its 1e5.
TEST_F(EventWorld, SglWithNothingChosenWritesItsLine) {
    declare(genomeOf({0}), 1e5);
    build();
    stochasticGeneLoss(processor, 1, 0, 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (2,1,1); SGL: Population was not added");
    EXPECT_EQ(sizes(1), std::vector<double>{1e5});
}

// ------------------------------------------------------------------------- beta draws

struct BetaCase {
    // Mean the scaled draws should average to.
    float mean;
    // Spread around the mean; 0 gives the mean itself, as the degenerate test shows.
    float dispersion;
    // Lowest value a draw may take.
    float lower;
    // Highest value a draw may take.
    float upper;
};

class BetaDraw : public ::testing::TestWithParam<BetaCase> {};

// Every one of 20000 draws must lie within the bounds. Their average must be within 1% of the
// range from the mean: for bounds 1 to 5 that is 0.04.
TEST_P(BetaDraw, AveragesToTheRequestedMeanWithinTheBounds) {
    const BetaCase& c = GetParam();
    ECProcessor3D processor;
    // A fixed seed makes this statistical check repeatable.
    processor.random().reseed(12345);
    constexpr int kDraws = 20000;
    double sum = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        float draw = scaledBetaDraw(processor, c.mean, c.dispersion, c.lower, c.upper);
        ASSERT_GE(draw, c.lower);
        ASSERT_LE(draw, c.upper);
        sum += draw;
    }
    EXPECT_NEAR(sum / kDraws, c.mean, 0.01 * (c.upper - c.lower));
}

// The cases cover a wide range, a mean close to a bound (1.5 in 1 to 2), a large dispersion, and
// the unit interval.
INSTANTIATE_TEST_SUITE_P(GeneticEvents, BetaDraw,
                         ::testing::Values(BetaCase{3.0f, 0.3f, 1.0f, 5.0f},
                                           BetaCase{1.5f, 0.1f, 1.0f, 2.0f},
                                           BetaCase{7.0f, 1.0f, 1.0f, 10.0f},
                                           BetaCase{0.4f, 0.2f, 0.0f, 1.0f}));

// The variate works in single precision throughout: float draws, float powers, float ratio.
TEST(GeneticEvents, BetaVariateIsComputedInSinglePrecision) {
    ECProcessor3D processor;
    processor.random().reseed(777);
    // A separate source with the same seed replays the values the processor's source will give.
    RandomSource replay(777);
    const float shapes[][2] = {{0.7f, 1.3f}, {2.5f, 0.4f}, {3.0f, 3.0f}};
    for (const auto& shape : shapes) {
        for (int i = 0; i < 2000; ++i) {
            float x = 0.0f;
            float y = 0.0f;
            do {
                // u1 is read before u2 on each attempt, so the variate must use its random values
                // in this order to match.
                const float u1 = static_cast<float>(replay.next() % 10000) / 10000.0f;
                const float u2 = static_cast<float>(replay.next() % 10000) / 10000.0f;
                x = std::pow(u1, 1.0f / shape[0]);
                y = std::pow(u2, 1.0f / shape[1]);
            } while (x + y > 1.0f || !(x + y > 0.0f));
            // The comparison is exact, so the variate must do the same float operations as this
            // replay.
            ASSERT_EQ(betaVariate(processor, shape[0], shape[1]), x / (x + y)) << i;
        }
    }
}

// The processor is not reseeded: these cases must give their result without depending on the
// random source.
TEST(GeneticEvents, DegenerateBetaDrawsNeedNoRandomness) {
    ECProcessor3D processor;
    // Equal bounds leave one possible value, 4.0. Dispersion 0 returns the mean, 3.0.
    EXPECT_EQ(scaledBetaDraw(processor, 3.0f, 0.5f, 4.0f, 4.0f), 4.0f);
    EXPECT_EQ(scaledBetaDraw(processor, 3.0f, 0.0f, 1.0f, 5.0f), 3.0f);
    // A mean on a bound leaves no spread: the draw is that bound.
    EXPECT_EQ(scaledBetaDraw(processor, 1.0f, 0.3f, 1.0f, 5.0f), 1.0f);
    EXPECT_EQ(scaledBetaDraw(processor, 5.0f, 0.3f, 1.0f, 5.0f), 5.0f);
}

}  // namespace
}  // namespace microcosm
