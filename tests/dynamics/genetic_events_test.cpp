/*
 * Tests the genetic-event code: the scripted MUTATION, HGT, GENE_LOSS and ADD_PHAGE commands on a
 * two-cell lattice, stochastic transfer and gene loss called directly on one cell, and the beta
 * draws. The EventWorld fixture builds a world from script text: declare() adds numbered
 * population blocks, build() wraps them in a declare section with commands after it, and run()
 * carries out those commands. Tests then check pendingEvents(), the log and the population sizes
 * in each cell. declare() must come before build(), and build() before run() or any stochastic
 * call, because build() reads the population text once.
 */
#include "dynamics/genetic_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/float_lists.h"
#include "../support/population_fixtures.h"
#include "../support/world.h"
#include "core/random_source.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice_cell.h"

namespace microcosm {
namespace {

// Single-allele genes of value 1, numbered from 1 as in a script.
std::string genes(const char* type, const std::vector<int>& numbers) {
    // Builds one script line per number, for example genes("N", {1, 2}) gives a "GENE_N = 1; ..."
    // line and a "GENE_N = 2; ..." line. An empty list gives an empty string, which declares no
    // genes of that type.
    std::string text;
    for (int number : numbers) {
        text += std::string("GENE_") + type + " = " + std::to_string(number) +
                "; allele_values: 1; allele_concentrations: 1\n";
    }
    return text;
}

// Gene 2 of type N with the alleles 1, 2 and 3 at the given concentrations.
std::string threeAlleleGene(const std::string& concentrations) {
    // The concentrations are pasted in as written and pair up in order with the values 1, 2, 3.
    // With "1, 3, 2", allele 2 has the highest concentration.
    return "GENE_N = 2; allele_values: 1, 2, 3; allele_concentrations: " + concentrations + "\n";
}

// A 2 x 1 x 1 lattice; each cell starts with every population at the size given to declare().
class EventWorld : public ::testing::Test {
  protected:
    // Populations are numbered 1, 2, ... in call order through the pre-increment of declared. The
    // text only builds up here and takes effect at the next build().
    void declare(const std::string& geneLines, double size) {
        std::ostringstream block;
        // A declared size is the lattice's total, which the two cells share.
        block << "POPULATION = " << ++declared << "\nSIZE = " << 2.0 * size
              << "\nINCREASER = SYMBIOTIC\n"
              << geneLines << "end pop\n";
        populations += block.str();
    }

    // `settings` are declaration lines; `commands` follow "end declare".
    void build(const std::string& commands = "", const std::string& settings = "") {
        // Settings go inside the declare section, before the populations, so stochastic
        // probabilities such as HGT_NS_PROB are set at declaration time. Each call makes a new
        // world, replacing any earlier one.
        world = std::make_unique<testing::World>(
            "declare\nDIMENSION = 3D: 2x1x1\nVOLUME = 1\nNONSPECIFIC = 3\nSPECIFIC = 2\n"
            "SUBSTRATES_NS = 0, 0, 0\nSUBSTRATES_SS = 0, 0\n" +
            settings + populations + "end declare\n" + commands);
        // Clearing the log after building means that later log checks see only what run() or a
        // stochastic call wrote.
        world->clearLog();
    }
    void run() { world->runCommands(); }

    Simulation& simulation() { return world->simulation(); }
    // x is 0-based while script LOCATION coordinates are 1-based, so LOCATION (2,1,1) is
    // community(1).
    CellCommunity& community(std::size_t x) { return *world->cell(x, 0, 0).community; }
    CellCommunity& declaredCommunity() { return simulation().declaredCommunity(); }
    const std::vector<std::string>& events() { return simulation().pendingEvents(); }
    // Entry i is the size of the cell's i-th population, which for declared ones is script
    // population i + 1.
    std::vector<double> sizes(std::size_t x) { return community(x).sizeList(); }

    // Last population number handed out by declare().
    int declared = 0;
    // Population blocks gathered for the next build().
    std::string populations;
    // Owns the built world; it is null until build() runs.
    std::unique_ptr<testing::World> world;
};

// ------------------------------------------------------------------------- MUTATION

TEST_F(EventWorld, MutationOfAPopulationBelowTenChangesNothing) {
    // Each cell gets 9.5, so the mutation is refused with the zero-size warning even though the
    // population is not empty.
    declare(genes("N", {1}), 9.5);
    build(
        "MUTATION = LOCATION: (1,1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 1; FROM: 1; TO: 2; "
        "COUNT: 0.5\n");
    run();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); Warning! Mutation of zero-sized population "
              "occured! Nothing is done\n");
    // Gene index 0 is script gene 1. The gene still has only its one allele, so nothing was
    // mutated.
    EXPECT_EQ(community(0).at(0).getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
}

TEST_F(EventWorld, MutationWithGeneTypeIMutatesTheSGene) {
    declare(genes("S", {1}), 1000.0);
    build(
        "MUTATION = LOCATION: (2,1,1); POP: 1; GENE_TYPE: I; SUB_NUM: 1; FROM: 1; TO: 5; "
        "COUNT: 0.5\n");
    run();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (2,1,1); Mutation: gene 0 (type 1) from 1 to 5 "
              "position were transfered 50%");
    // The named cell's population and the declared population both gain allele 5. With COUNT 0.5,
    // the new allele ends at a third of the frequency.
    for (PolymorphPopulation* population : {&community(1).at(0), &declaredCommunity().at(0)}) {
        const auto& gene = population->getGenomeRef().getGene(kGeneS, 0);
        EXPECT_EQ(testing::listOf(gene.getAlleles()), (std::vector<float>{1.0f, 5.0f}));
        EXPECT_FLOAT_EQ(gene.getFrequencies()[1], 1.0f / 3.0f);
    }
    // The other cell is not the one named.
    EXPECT_EQ(community(0).at(0).getGenomeRef().getGene(kGeneS, 0).getAllelesNumber(), 1u);
}

// ------------------------------------------------------------------------- refusals

struct Refusal {
    // Suffix of the generated test name.
    const char* name;
    // Command keyword placed before " = ".
    std::string keyword;
    // Command items written after " = "; they may be empty.
    std::string value;
    // Text that must appear somewhere in the log.
    std::string message;
};

class RefusedCommand : public EventWorld, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCommand, WritesItsMessageAndChangesNothing) {
    // Population 1 acts as acceptor, and population 2 (gene N 2 with three alleles) acts as donor
    // in the HGT cases.
    declare(genes("N", {1}), 1e4);
    declare(threeAlleleGene("1, 1, 1"), 1e4);
    build(GetParam().keyword + " = " + GetParam().value + "\n");
    // Declared after the cells were built: no cell has a counterpart.
    declaredCommunity().adopt(testing::newPopulation(testing::genomeOf({3}), 1e4));
    // Both cells start with identical sizes, so one snapshot serves as the expected value for
    // both.
    std::vector<double> before = sizes(0);
    run();
    // A substring search lets a message sit among other log text. The whole log is printed if the
    // check fails.
    EXPECT_NE(world->log().find(GetParam().message), std::string::npos) << world->log();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(sizes(0), before);
    EXPECT_EQ(sizes(1), before);
}

// Shared tails appended after LOCATION and POP or ACCEPTOR in the cases below.
const std::string kMutation = "GENE_TYPE: N; SUB_NUM: 1; FROM: 1; TO: 2; COUNT: 0.5";
const std::string kHgt = "DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 100";

// Each case must write its message, add no event and leave both cells' sizes unchanged. On a 2x1x1
// lattice, (5,1,1) is out of range in x and (1,3,1) in y.
INSTANTIATE_TEST_SUITE_P(
    GeneticEvents, RefusedCommand,
    ::testing::Values(
        Refusal{"MutationWithoutLocation", "MUTATION", "POP: 1; LOCATION: (1,1,1)",
                "You should declare the cell coordinates in the mutation instruction!\n"},
        Refusal{"HgtWithoutLocation", "HGT", "ACCEPTOR: 1; LOCATION: (1,1,1)",
                "You should declare the cell coordinates in the HGT instruction!\n"},
        Refusal{"GeneLossWithoutLocation", "GENE_LOSS", "",
                "You should declare the cell coordinates in the HGT instruction!\n"},
        Refusal{"AddPhageWithoutLocation", "ADD_PHAGE", "TYPE: 1; P_SIZE: 100",
                "You should declare the cell coordinates in the ADD_PHAGE instruction!\n"},
        Refusal{"PopulationZero", "MUTATION", "LOCATION: (1,1,1); POP: 0; " + kMutation,
                "No population with such number: 0\n"},
        Refusal{"PopulationBeyondDeclared", "GENE_LOSS",
                "LOCATION: (1,1,1); POP: 4; SUB_NUM: 1; COUNT: 0.5",
                "No population with such number: 4\n"},
        Refusal{"NoCounterpartInCell", "MUTATION", "LOCATION: (1,1,1); POP: 3; " + kMutation,
                "MUTATION: cell (1,1,1) has no population number 3"},
        Refusal{"MutationOfAGeneThePopulationLacks", "MUTATION",
                "LOCATION: (1,1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 4; FROM: 1; TO: 2; COUNT: 0.5",
                "No such gene: type = 0, num = 4\n"},
        Refusal{"MutationWithoutPop", "MUTATION", "LOCATION: (1,1,1); " + kMutation,
                "MUTATION: missing item POP"},
        Refusal{"MutationOutsideLattice", "MUTATION", "LOCATION: (5,1,1); POP: 1; " + kMutation,
                "MUTATION: cell (5,1,1) is outside the lattice (nothing is done):  LOCATION"},
        Refusal{"GeneLossOutsideLattice", "GENE_LOSS",
                "LOCATION: (1,3,1); POP: 1; SUB_NUM: 1; COUNT: 0.5",
                "GENE_LOSS: cell (1,3,1) is outside the lattice"},
        Refusal{"GeneLossWithoutSubNum", "GENE_LOSS", "LOCATION: (1,1,1); POP: 1; COUNT: 0.5",
                "GENE_LOSS: missing item SUB_NUM"},
        Refusal{"HgtBadCast", "HGT", "LOCATION: (1,1,1); ACCEPTOR: one; " + kHgt,
                "HGT: bad cast of ACCEPTOR value: one"},
        Refusal{"HgtWithoutDonor", "HGT", "LOCATION: (1,1,1); ACCEPTOR: 1; SUB_NUM: 2; P_SIZE: 100",
                "HGT: missing item DONOR"},
        Refusal{"HgtWithoutAcceptor", "HGT", "LOCATION: (1,1,1); " + kHgt,
                "HGT: missing item ACCEPTOR"},
        Refusal{"HgtGeneZero", "HGT",
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; SUB_NUM: 0; P_SIZE: 100",
                "HGT: bad gene number in SUB_NUM: 0"},
        Refusal{"HgtGeneTheDonorLacks", "HGT",
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 5; P_SIZE: 100",
                "HGT: donor has no gene: type = 0, num = 5"},
        Refusal{"HgtBelowTen", "HGT",
                "LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 5",
                "HGT: new population size 5 is below 10"},
        Refusal{"PhageWithoutType", "ADD_PHAGE", "LOCATION: (1,1,1); P_SIZE: 100",
                "ADD_PHAGE: missing item TYPE"},
        Refusal{"PhageBelowTen", "ADD_PHAGE", "LOCATION: (1,1,1); P_SIZE: 5; TYPE: 1",
                "ADD_PHAGE: size 5 is below 10; Virus 1 not added"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ------------------------------------------------------------------------- HGT

struct AllelePick {
    // Suffix of the generated test name.
    const char* name;
    // Text appended to the HGT command, starting with "; " when present.
    std::string item;
    // The single allele the new population must carry.
    float allele;
};

class HgtAllele : public EventWorld, public ::testing::WithParamInterface<AllelePick> {};

TEST_P(HgtAllele, CopiesThePickedAlleleIntoANewPopulationInstalledEverywhere) {
    declare(genes("N", {1}), 1e4);
    declare(threeAlleleGene("1, 1, 1"), 1e4);
    // The donor's alleles 1, 2, 3 have equal concentrations here, so the pick depends only on the
    // ALLELE item.
    build("HGT = LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 100" +
          GetParam().item + "\n");
    run();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); HGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    // The new population is appended after the two declared ones, at index 2.
    ASSERT_EQ(community(0).count(), 3u);
    const PopulationGenome& genome = community(0).at(2).getGenomeRef();
    // The mask has bit 0 for gene 1 and bit 1 for gene 2: the acceptor's gene 1 plus the
    // transferred gene 2 gives 3.
    EXPECT_EQ(genome.getId().geneMaskN, 3u);
    EXPECT_EQ(testing::listOf(genome.getGene(kGeneN, 1).getAlleles()),
              std::vector<float>{GetParam().allele});
    // P_SIZE 100 is taken from the acceptor (1e4 - 100 = 9900), and the donor keeps 1e4.
    EXPECT_EQ(sizes(0), (std::vector<double>{9900.0, 1e4, 100.0}));
    // The other cell holds a counterpart of size 0, so the declared population is found there.
    EXPECT_EQ(sizes(1), (std::vector<double>{1e4, 1e4, 0.0}));
    EXPECT_EQ(declaredCommunity().count(), 3u);
    // In the second cell, the lookup for population 2 finds it at position 2.
    EXPECT_EQ(simulation().findCellPopulation(CellIndex{1, 0, 0}, 2), 2);
}

// GREATEST:k picks the k-th greatest allele. A plain number indexes the alleles 1, 2, 3 from 0, so
// 7 is clamped to the last allele and -2 gives the first. No item gives allele 1.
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

// Two genes were asked for: the donor's dominant allele moves even though only one of them is
// there, not the allele the ALLELE item would pick for a single gene.
TEST_F(EventWorld, HgtOfTwoRequestedGenesOfWhichTheDonorHasOneCopiesTheDominantAllele) {
    declare(genes("N", {1}), 1e4);
    declare(threeAlleleGene("1, 3, 2"), 1e4);
    build(
        "HGT = LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2, 3; "
        "P_SIZE: 100; ALLELE: GREATEST:1\n");
    run();
    // The missing gene 3 is only logged; the transfer of gene 2 still goes ahead.
    EXPECT_NE(world->log().find("HGT: donor has no gene: type = 0, num = 3"), std::string::npos);
    ASSERT_EQ(community(0).count(), 3u);
    EXPECT_EQ(testing::listOf(community(0).at(2).getGenomeRef().getGene(kGeneN, 1).getAlleles()),
              std::vector<float>{2.0f});
}

TEST_F(EventWorld, HgtOfSeveralGenesCopiesDominantAllelesAndThenMerges) {
    declare(genes("N", {1}), 1e4);
    // The donor also carries S gene 1 with the single value 4, so one S gene can move alongside
    // the N gene.
    declare(threeAlleleGene("1, 3, 2") + "GENE_S = 1; allele_values: 4; allele_concentrations: 1\n",
            1e4);
    const std::string command =
        "HGT = LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; GENE_TYPE: S; "
        "SUB_NUM: 1; P_SIZE: 100\n";
    // The same command twice: the second transfer makes the same genome again, so it merges into
    // the population made by the first.
    build(command + command);
    run();
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); HGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 1 genes, SS synthesis - 0 "
              "genes) was added.");
    EXPECT_EQ(
        events()[1],
        "Iter 1:\tCell: (1,1,1); HGT: Population was not added (appended as a subpopulation)");
    const PopulationGenome& genome = community(0).at(2).getGenomeRef();
    EXPECT_EQ(testing::listOf(genome.getGene(kGeneN, 1).getAlleles()), std::vector<float>{2.0f});
    EXPECT_EQ(testing::listOf(genome.getGene(kGeneS, 0).getAlleles()), std::vector<float>{4.0f});
    // Two transfers of 100 each: 1e4 - 200 = 9800 stay with the acceptor.
    EXPECT_EQ(sizes(0), (std::vector<double>{9800.0, 1e4, 200.0}));
}

TEST_F(EventWorld, HgtAskingMoreThanTheAcceptorHasUsesItAll) {
    declare(genes("N", {1}), 1e4);
    declare(genes("N", {2}), 1e4);
    // P_SIZE 1e6 is above the acceptor's 1e4, so the size is cut to the whole acceptor.
    build(
        "HGT = LOCATION: (1,1,1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; "
        "P_SIZE: 1e6\n");
    run();
    EXPECT_NE(world->log().find("Warning! HGT: new population size is greater than acceptor "
                                "size! Acceptor size was used\n"),
              std::string::npos);
    // The acceptor is left at 0, and the new population takes all 1e4.
    EXPECT_EQ(sizes(0), (std::vector<double>{0.0, 1e4, 1e4}));
}

// ------------------------------------------------------------------------- GENE_LOSS, ADD_PHAGE

TEST_F(EventWorld, GeneLossMovesTheCountedShareIntoAPopulationWithoutTheGenes) {
    declare(genes("N", {1, 2}), 1000.0);
    // COUNT 0.25 of the 1000 in cell (1,1,1) moves 250 into a population lacking gene 2.
    build("GENE_LOSS = LOCATION: (1,1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 2; COUNT: 0.25\n");
    run();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); Population with deleted genes (NS utilization "
              "- 1 genes, SS utilization - 0 genes, SS synthesis - 0 genes) was "
              "added.");
    // Mask 1 means only gene 1 remains.
    EXPECT_EQ(community(0).at(1).getGenomeRef().getId().geneMaskN, 1u);
    EXPECT_EQ(sizes(0), (std::vector<double>{750.0, 250.0}));
    // The other cell gets a counterpart of size 0 and keeps its own 1000.
    EXPECT_EQ(sizes(1), (std::vector<double>{1000.0, 0.0}));
}

TEST_F(EventWorld, AddPhagePutsAVirusIntoTheNamedCell) {
    declare(genes("N", {1}), 1000.0);
    // VIRULENCE 0.5 becomes the single allele of the phage's gene 1, as checked below.
    build("ADD_PHAGE = LOCATION: (2,1,1); P_SIZE: 1000; TYPE: 2; VIRULENCE: 0.5\n");
    run();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (2,1,1); Virus 2 of size 1000 added\n");
    ASSERT_EQ(community(1).phageList().size(), 1u);
    const PhagePolymorphPopulation& phage = *community(1).phageList()[0];
    EXPECT_EQ(phage.getSize(), 1000.0);
    EXPECT_EQ(phage.getPhageGenes()[0].getGeneNumber(), 1u);
    EXPECT_EQ(testing::listOf(phage.getPhageGenes()[0].getAlleles()), std::vector<float>{0.5f});
    EXPECT_TRUE(community(0).phageList().empty());
    // The declared community also records the new phage, although only cell (2,1,1) holds it.
    EXPECT_EQ(declaredCommunity().phageList().size(), 1u);
}

// ------------------------------------------------------------------------- SHGT, SGL

const CellIndex kFirst{0, 0, 0};

// Sum of a size list; an empty list gives 0.
double total(const std::vector<double>& sizes) {
    double sum = 0.0;
    for (double size : sizes) {
        sum += size;
    }
    return sum;
}

TEST_F(EventWorld, ShgtWithOnePopulationTransfersToItselfAndMerges) {
    declare(genes("N", {1, 2}), 1e5);
    // No commands are run; stochasticTransfer is called directly. With one population, acceptor
    // and donor are the same, so the result merges back and the cell total stays 1e5.
    build("", "HGT_NS_PROB = 1\n");
    stochasticTransfer(simulation(), kFirst);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SHGT: Population was not added (appended as a "
              "subpopulation)");
    EXPECT_EQ(sizes(0), std::vector<double>{1e5});
}

TEST_F(EventWorld, ShgtWithAllProbabilitiesZeroDoesNothing) {
    declare(genes("N", {1}), 1e5);
    declare(genes("N", {2}), 1e5);
    build();
    // Without probability settings, twenty calls add no event and change no size.
    for (int i = 0; i < 20; ++i) {
        stochasticTransfer(simulation(), kFirst);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(sizes(0), (std::vector<double>{1e5, 1e5}));
}

TEST_F(EventWorld, ShgtFromAnAcceptorOf5000IsTooSmall) {
    // Populations of 5000 per cell are refused with the low-size line.
    declare(genes("N", {1}), 5000.0);
    declare(genes("N", {2}), 5000.0);
    build("", "HGT_NS_PROB = 1\n");
    stochasticTransfer(simulation(), kFirst);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (1,1,1); SHGT: Low size (nothing appended)");
    EXPECT_EQ(sizes(0), (std::vector<double>{5000.0, 5000.0}));
}

TEST_F(EventWorld, StochasticEventsSkipEmptyAndOutsideCells) {
    // No populations are declared, so the first cell is empty. The indices 7 in x and 7 in y lie
    // outside the 2x1x1 lattice; none of these calls writes an event.
    build("", "HGT_NS_PROB = 1\nGL_NS_PROB = 1\n");
    stochasticTransfer(simulation(), kFirst);
    stochasticGeneLoss(simulation(), kFirst);
    stochasticTransfer(simulation(), CellIndex{7, 0, 0});
    stochasticGeneLoss(simulation(), CellIndex{0, 7, 0});
    EXPECT_TRUE(events().empty());
}

TEST_F(EventWorld, ShgtWithAProbabilityAboveOneTransfersAndConservesTheCell) {
    declare(genes("N", {1}), 1e5);
    declare(genes("N", {2}), 1e5);
    // A probability of 2.5 still leads to a single transfer. The new population of 100 comes out
    // of the cell, so the total stays 2e5.
    build("", "HGT_NS_PROB = 2.5\n");
    stochasticTransfer(simulation(), kFirst);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SHGT: Population with transfered genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    ASSERT_EQ(community(0).count(), 3u);
    EXPECT_EQ(community(0).at(2).getGenomeRef().getId().geneMaskN, 3u);
    EXPECT_EQ(community(0).at(2).getSize(), 100.0);
    EXPECT_DOUBLE_EQ(total(sizes(0)), 2e5);
}

TEST_F(EventWorld, SglMovesAtMostAMillion) {
    // With 1e10 per cell, only 1e6 moves, and the new population keeps 2 of the 3 N genes.
    declare(genes("N", {1, 2, 3}), 1e10);
    build("", "GL_NS_PROB = 1\n");
    stochasticGeneLoss(simulation(), kFirst);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              "Iter 1:\tCell: (1,1,1); SGL: Population with deleted genes (NS "
              "utilization - 1 genes, SS utilization - 0 genes, SS synthesis - 0 "
              "genes) was added.");
    EXPECT_EQ(sizes(0), (std::vector<double>{1e10 - 1e6, 1e6}));
    EXPECT_EQ(community(0).at(1).getGenomeRef().genesCount(kGeneN), 2u);
}

TEST_F(EventWorld, SglWithNothingChosenWritesItsLine) {
    declare(genes("N", {1}), 1e5);
    build();
    // With no probability set, gene loss still writes its "not added" line, unlike SHGT above.
    // Index {1,0,0} is printed as (2,1,1).
    stochasticGeneLoss(simulation(), CellIndex{1, 0, 0});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "Iter 1:\tCell: (2,1,1); SGL: Population was not added");
    EXPECT_EQ(sizes(1), std::vector<double>{1e5});
}

// ------------------------------------------------------------------------- beta draws

struct BetaCase {
    // Requested mean of the scaled draw.
    float mean;
    // Spread parameter; the degenerate test below shows that 0 returns the mean.
    float dispersion;
    // Lower bound that every draw must respect.
    float lower;
    // Upper bound that every draw must respect.
    float upper;
};

class BetaDraw : public ::testing::TestWithParam<BetaCase> {};

TEST_P(BetaDraw, AveragesToTheRequestedMeanWithinTheBounds) {
    const BetaCase& c = GetParam();
    // A fixed seed makes the 20000 draws repeat from run to run.
    CellStream random(12345, 1, 0, DrawPurpose::kMutation);
    constexpr int kDraws = 20000;
    double sum = 0.0;
    for (int i = 0; i < kDraws; ++i) {
        float draw = scaledBetaDraw(random, c.mean, c.dispersion, c.lower, c.upper);
        ASSERT_GE(draw, c.lower);
        ASSERT_LE(draw, c.upper);
        sum += draw;
    }
    // The tolerance is 1% of the range; for example, the bounds 1 to 5 allow the average to be off
    // by 0.04.
    EXPECT_NEAR(sum / kDraws, c.mean, 0.01 * (c.upper - c.lower));
}

INSTANTIATE_TEST_SUITE_P(GeneticEvents, BetaDraw,
                         ::testing::Values(BetaCase{3.0f, 0.3f, 1.0f, 5.0f},
                                           BetaCase{1.5f, 0.1f, 1.0f, 2.0f},
                                           BetaCase{7.0f, 1.0f, 1.0f, 10.0f},
                                           BetaCase{0.4f, 0.2f, 0.0f, 1.0f}));

// The variate works in single precision throughout: float draws, float powers, float ratio.
TEST(GeneticEvents, BetaVariateIsComputedInSinglePrecision) {
    CellStream random(777, 1, 0, DrawPurpose::kMutation);
    // The copy replays the same sequence, so the loop below can recompute each expected value
    // independently.
    CellStream replay = random;
    const float shapes[][2] = {{0.7f, 1.3f}, {2.5f, 0.4f}, {3.0f, 3.0f}};
    for (const auto& shape : shapes) {
        for (int i = 0; i < 2000; ++i) {
            float x = 0.0f;
            float y = 0.0f;
            do {
                // Uniforms come from next() % 10000 / 10000, so u lies in [0, 0.9999] in steps of
                // 0.0001.
                const float u1 = static_cast<float>(replay.next() % 10000) / 10000.0f;
                const float u2 = static_cast<float>(replay.next() % 10000) / 10000.0f;
                x = std::pow(u1, 1.0f / shape[0]);
                y = std::pow(u2, 1.0f / shape[1]);
            } while (x + y > 1.0f || !(x + y > 0.0f));
            // Exact equality holds only if betaVariate consumes two draws per attempt and does the
            // same float operations in the same order.
            ASSERT_EQ(betaVariate(random, shape[0], shape[1]), x / (x + y)) << i;
        }
    }
}

TEST(GeneticEvents, DegenerateBetaDrawsNeedNoRandomness) {
    CellStream random(1, 1, 0, DrawPurpose::kMutation);
    // Equal bounds (4 to 4) return that bound.
    EXPECT_EQ(scaledBetaDraw(random, 3.0f, 0.5f, 4.0f, 4.0f), 4.0f);
    // Zero dispersion returns the mean itself.
    EXPECT_EQ(scaledBetaDraw(random, 3.0f, 0.0f, 1.0f, 5.0f), 3.0f);
    // A mean on a bound leaves no spread: the draw is that bound.
    EXPECT_EQ(scaledBetaDraw(random, 1.0f, 0.3f, 1.0f, 5.0f), 1.0f);
    EXPECT_EQ(scaledBetaDraw(random, 5.0f, 0.3f, 1.0f, 5.0f), 5.0f);
}

}  // namespace
}  // namespace microcosm
