/*
 * Tests how a simulation advances through deterministic and stochastic iteration commands, using
 * the World test helper to build a lattice from a declaration script and run its commands. A
 * shared script builder declares two populations with flow and diffusion, and callers append the
 * iteration commands after its closing line. Most tests compare runs through allSizes, so two runs
 * count as equal only when every cell holds exactly the same sizes in the same order. The checks
 * cover empty commands, stochastic against deterministic steps, seeded repeatability, a random
 * stream that carries across commands, write-out timing and conservation under drift.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamics/cell_community.h"
#include "support/world.h"

namespace microcosm {
namespace {

using testing::World;

// Every population size of every cell, cell by cell.
std::vector<double> allSizes(World& world) {
    // Walks x outermost, then y, then z, and appends each cell's sizeList. Vector equality between
    // two runs therefore depends on this fixed order and on each community listing its populations
    // in the same order.
    const Lattice3D& lattice = world.simulation().lattice();
    std::vector<double> sizes;
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                const std::vector<double> cell = world.cell(x, y, z).community->sizeList();
                sizes.insert(sizes.end(), cell.begin(), cell.end());
            }
        }
    }
    return sizes;
}

// Sums every population of every cell, so the drift test can compare the lattice total before and
// after each step.
double totalSize(World& world) {
    double total = 0.0;
    for (double size : allSizes(world)) {
        total += size;
    }
    return total;
}

// The `extra` text goes after DIFR and before the populations, so callers use it for run-wide
// settings such as the mutation probabilities in kEvolving. The script holds no ITERATE line, and
// callers append one after "end declare".
std::string world(const std::string& dimension, const std::string& extra = "") {
    return "declare\n"
           "DIMENSION = " +
           dimension +
           "\n"
           "VOLUME = 1\n"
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
           "GENE_S = 1; allele_values: 30; allele_concentrations: 1\n"
           "GENE_P = 1; allele_values: 0.5; allele_concentrations: 1\n"
           "end pop\n"
           "POPULATION = 2\n"
           "SIZE = 5e7\n"
           "INCREASER = INHIBITORY\n"
           "GENE_N = 1; allele_values: 10; allele_concentrations: 1\n"
           "end pop\n"
           "end declare\n";
}

TEST(Iteration, ZeroIterationsDoNothingWhateverTheStatisticsPeriod) {
    // Each dimension is paired with the statistics period the simulation must derive for that
    // lattice. For example, a 20-cell line expects 500 and a single cell expects 1000.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"3D: 10x10x10", 100}, {"3D: 1x1x1", 1000}, {"3D: 5x5x5", 100},
        {"2D: 10x5", 200},     {"1D: 20", 500},
    };
    for (const auto& [dimension, period] : cases) {
        World run(world(dimension));
        ASSERT_TRUE(run.simulation().hasLattice()) << run.log();
        EXPECT_EQ(run.simulation().statisticsPeriod(), period) << dimension;
        // A zero count, in either mode, must leave the counter at its starting value of 1 and must
        // neither record nor write out.
        run.iterate(0);
        run.iterate(0, IterationMode::kStochastic);
        EXPECT_EQ(run.simulation().iteration(), 1);
        EXPECT_EQ(run.steps().records, 0);
        EXPECT_EQ(run.steps().writeOuts, 0);
    }
}

TEST(Iteration, StochasticStepsWithoutProbabilitiesEqualDeterministicOnes) {
    World deterministic(world("2D: 3x2") + "ITERATE = 30\n");
    // The second argument is the seed, the same one the seed tests below vary; here it must make
    // no difference.
    World stochastic(world("2D: 3x2") + "S_ITERATE = 30\n", 99);
    deterministic.runCommands();
    stochastic.runCommands();
    EXPECT_EQ(deterministic.simulation().iteration(), 31);
    EXPECT_EQ(stochastic.simulation().iteration(), 31);
    // Exact equality is required, not closeness. With no mutation, transfer or gene-loss
    // probabilities the stochastic path must reach exactly the deterministic sizes and leave no
    // events pending.
    EXPECT_EQ(allSizes(deterministic), allSizes(stochastic));
    EXPECT_TRUE(stochastic.simulation().pendingEvents().empty());
}

// These probabilities make stochastic runs mutate, transfer and lose genes, so the seed tests
// compare runs in which random events really happen.
const char* const kEvolving =
    "MUT_PROBABILITY = 0.3\n"
    "HGT_PROBABILITY = 0.3\n"
    "GENE_LOSS_PROBABILITY = 0.2\n"
    "HGT_NS_PROB = 0.5\n"
    "HGT_SS_PROB = 0.5\n"
    "GL_NS_PROB = 0.5\n"
    "GL_SP_PROB = 0.5\n";

TEST(Iteration, AGivenSeedRepeatsAStochasticRunExactly) {
    const std::string script = world("2D: 2x2", kEvolving) + "S_ITERATE = 25\n";
    World first(script, 7);
    World second(script, 7);
    first.runCommands();
    second.runCommands();
    EXPECT_EQ(allSizes(first), allSizes(second));
    EXPECT_EQ(first.simulation().pendingEvents(), second.simulation().pendingEvents());
    EXPECT_EQ(first.log(), second.log());
    // These two checks keep the comparison meaningful: at least one mutation is logged, and the
    // declared community has grown past its two declared populations.
    EXPECT_NE(first.log().find("Mutation: gene "), std::string::npos);
    EXPECT_GE(first.simulation().declaredCommunity().count(), 3u);
}

TEST(Iteration, TwoStochasticCommandsContinueOneRandomStream) {
    World once(world("2D: 2x2", kEvolving) + "S_ITERATE = 20\n", 5);
    // Splitting 20 steps into two commands of 10 must match one command of 20. This holds only if
    // the second command continues the first command's random stream rather than starting it
    // again.
    World twice(world("2D: 2x2", kEvolving) + "S_ITERATE = 10\nS_ITERATE = 10\n", 5);
    once.runCommands();
    twice.runCommands();
    EXPECT_EQ(allSizes(once), allSizes(twice));
    EXPECT_EQ(once.simulation().declaredCommunity().count(),
              twice.simulation().declaredCommunity().count());
    EXPECT_EQ(once.simulation().pendingEvents(), twice.simulation().pendingEvents());
}

TEST(Iteration, WriteOutsComeAtTheFirstStepOfEveryPeriodOfACommand) {
    // A 20-cell line has a period of 500 iterations: write-outs at 1, 501 and 1001, and at
    // 1002 where the second command starts its own periods.
    World run(world("1D: 20") + "ITERATE = 1001\nITERATE = 2\n");
    run.runCommands();
    // Records count every step, 1001 + 2 = 1003, and the last one is at iteration 1003, which
    // leaves the counter at 1004.
    EXPECT_EQ(run.steps().writeOuts, 4);
    EXPECT_EQ(run.steps().records, 1003);
    EXPECT_EQ(run.steps().lastIteration, 1003);
    EXPECT_EQ(run.simulation().iteration(), 1004);
}

// Without flow, diffusion (whose boundary faces are open), growth, death or thresholds, drift
// only moves individuals between cells, so the lattice's total stays what it was.
TEST(Iteration, DriftConservesPopulationsOverAWholeRun) {
    const std::string script =
        "declare\n"
        "DIMENSION = 3D: 3x2x2\n"
        "VOLUME = 1\n"
        "SUBSTRATES = 1\n"
        "NSUB\n"
        "CONCENTRATION = 2\n"
        "DISTRIBUTION = GRAD: (0.5, -0.2, 0.3)\n"
        "END NSUB\n"
        "SSUB\n"
        "CONCENTRATION = 0\n"
        "END SSUB\n"
        "end substrates\n"
        "POPULATION = 1\n"
        "SIZE = 1e9\n"
        "INCREASER = SYMBIOTIC\n"
        "DISTRIBUTION = GRAD: (0.5, -0.2, 0.3)\n"
        "GENE_N = 1; allele_values: 10; allele_concentrations: 1\n"
        "end pop\n"
        "POPULATION = 2\n"
        "SIZE = 3e8\n"
        "INCREASER = RUBEL\n"
        "K_FLOW = 0.5\n"
        "GENE_N = 1; allele_values: 5; allele_concentrations: 1\n"
        "end pop\n"
        "end declare\n";
    // This uses seed 1 and a third argument of 0.1; the script itself sets no FLOW or DIFR.
    World run(script, 1, 0.1);
    const double before = totalSize(run);
    // The run is pointless unless the lattice was populated before it starts.
    ASSERT_GT(before, 1e10);
    const std::vector<double> corner = run.cell(0, 0, 0).community->sizeList();
    for (int iteration = 0; iteration < 60; ++iteration) {
        run.iterate(1);
        // The ratio is checked after every single step, so a step that lost individuals and a
        // later step that regained them would still fail.
        EXPECT_NEAR(totalSize(run) / before, 1.0, 1e-5) << iteration;
    }
    // Drift did move individuals: the corner cell changed over the run.
    EXPECT_NE(run.cell(0, 0, 0).community->sizeList(), corner);
}

}  // namespace
}  // namespace microcosm
