// The cells of an iteration step on several threads; nothing of the run may depend on how many.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dynamics/cell_community.h"
#include "support/world.h"

namespace microcosm {
namespace {

using testing::World;

std::string declaration(const std::string& dimension, const std::string& extra) {
    return "declare\n"
           "DIMENSION = " +
           dimension +
           "\n"
           "VOLUME = 1e-5\n"
           "NONSPECIFIC = 1\n"
           "SPECIFIC = 1\n"
           "SUBSTRATES_NS = 2\n"
           "SUBSTRATES_SS = 0.1\n"
           "INFLOW_NS = 2\n"
           "FLOW = 0.02\n"
           "DIFR = 0.01\n" +
           extra +
           "POPULATION = 1\n"
           "SIZE = 1e8\n"
           "INCREASER = SYMBIOTIC\n"
           "GENE_N = 1; allele_values: 20, 40; allele_concentrations: 0.5, 0.5\n"
           "GENE_N = 2; allele_values: 10; allele_concentrations: 1\n"
           "GENE_S = 1; allele_values: 30; allele_concentrations: 1\n"
           "GENE_P = 1; allele_values: 0.5; allele_concentrations: 1\n"
           "end pop\n"
           "POPULATION = 2\n"
           "SIZE = 5e7\n"
           "INCREASER = INHIBITORY\n"
           "GENE_N = 3; allele_values: 10; allele_concentrations: 1\n"
           "GENE_S = 1; allele_values: 5, 50; allele_concentrations: 0.3, 0.7\n"
           "end pop\n"
           "end declare\n";
}

// Everything a run leaves: every size of every cell, the declared genotypes, the events and
// the log.
std::string everything(World& world) {
    std::ostringstream out;
    out.precision(17);
    const Lattice3D& lattice = world.simulation().lattice();
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                for (double size : world.cell(x, y, z).community->sizeList()) {
                    out << size << ' ';
                }
                out << '\n';
            }
        }
    }
    world.simulation().declaredCommunity().printCodes(out);
    for (const std::string& event : world.simulation().pendingEvents()) {
        out << event << '\n';
    }
    out << world.log();
    return out.str();
}

struct ParallelCase {
    const char* name;
    std::string script;
    bool newGenotypes;  // whether the run must create genotypes, so that the case tests them
};

class ParallelCells : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelCells, EveryThreadCountGivesTheSameRun) {
    const std::string& script = GetParam().script;
    World reference(script, 3);
    reference.runCommands();
    const std::string expected = everything(reference);
    EXPECT_EQ(reference.simulation().declaredCommunity().count() > 2, GetParam().newGenotypes);
    for (int threads : {2, 3, 4}) {
        World run(script, 3);
        run.simulation().setThreadCount(threads);
        EXPECT_EQ(run.simulation().threadCount(), threads);
        run.runCommands();
        EXPECT_EQ(everything(run), expected) << threads << " threads";
    }
    // Reading ahead, which a lattice this small would not do, reads the next cells of each
    // thread's share while populations arise and vanish; it must change nothing.
    for (int threads : {1, 2, 3, 4}) {
        World run(script, 3);
        run.simulation().setThreadCount(threads);
        run.simulation().lattice().setPrefetchThreshold(0);
        run.runCommands();
        EXPECT_EQ(everything(run), expected) << threads << " threads, reading ahead";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulation, ParallelCells,
    ::testing::Values(
        ParallelCase{"Deterministic3D", declaration("3D: 3x2x3", "") + "ITERATE = 15\n", false},
        // Mutation, transfer and gene loss in many cells of the same iteration: new genotypes
        // registered, merged and reported in cell order.
        ParallelCase{"StochasticEvents",
                     declaration("2D: 4x3",
                                 "MUT_PROBABILITY = 0.3\n"
                                 "HGT_PROBABILITY = 0.5\n"
                                 "GENE_LOSS_PROBABILITY = 0.4\n"
                                 "HGT_NS_PROB = 0.5\n"
                                 "HGT_SS_PROB = 0.5\n"
                                 "GL_NS_PROB = 0.5\n"
                                 "GL_SP_PROB = 0.5\n") +
                         "S_ITERATE = 12\nITERATE = 3\nS_ITERATE = 5\n",
                     true},
        // Infections in several cells at once, the lysis draws and the infected genotypes.
        ParallelCase{"PhageOutbreak",
                     declaration("2D: 3x3", "") +
                         "ITERATE = 2\n"
                         "ADD_PHAGE = LOCATION: (1,1); TYPE: 1; VIRULENCE: 1; P_SIZE: 1e12\n"
                         "ADD_PHAGE = LOCATION: (2,2); TYPE: 1; VIRULENCE: 1; P_SIZE: 1e12\n"
                         "ADD_PHAGE = LOCATION: (3,1); TYPE: 2; VIRULENCE: 1; P_SIZE: 1e12\n"
                         "S_ITERATE = 20\n",
                     true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ParallelCells, TheThreadCountIsAtLeastOne) {
    World run(declaration("1D: 2", ""));
    EXPECT_EQ(run.simulation().threadCount(), 1);
    run.simulation().setThreadCount(0);
    EXPECT_EQ(run.simulation().threadCount(), 1);
}

}  // namespace
}  // namespace microcosm
