#include <gtest/gtest.h>

#include <sstream>

#include "driver/settings.h"
#include "support/script_run.h"

namespace microcosm {
namespace {

using testing::ScriptRun;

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

TEST(Iteration, ZeroIterationsGiveTheStatisticsPeriod) {
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"3D: 10x10x10", 100}, {"3D: 1x1x1", 1000}, {"3D: 5x5x5", 100},
        {"2D: 10x5", 200},     {"1D: 20", 500},
    };
    for (const auto& [dimension, period] : cases) {
        ScriptRun run(world(dimension));
        ASSERT_TRUE(run.ran());
        EXPECT_EQ(run.processor().iterate(0), period) << dimension;
        EXPECT_EQ(run.processor().iterateStochastic(0), period) << dimension;
        EXPECT_EQ(run.processor().iteration, 1);
    }
}

TEST(Iteration, StochasticStepsWithoutProbabilitiesEqualDeterministicOnes) {
    ScriptRun deterministic(world("2D: 3x2") + "ITERATE = 30\n");
    ScriptRun stochastic(world("2D: 3x2") + "S_ITERATE = 30\n", 99);
    EXPECT_EQ(deterministic.processor().iteration, 31);
    EXPECT_EQ(stochastic.processor().iteration, 31);
    EXPECT_EQ(deterministic.file("popSize.txt"), stochastic.file("popSize.txt"));
    EXPECT_EQ(deterministic.file("statistics/2.2.1_popSize.txt"),
              stochastic.file("statistics/2.2.1_popSize.txt"));
}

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
    ScriptRun first(script, 7);
    ScriptRun second(script, 7);
    for (const char* name : {"popSize.txt", "events.txt", "popCodes.txt", "log.txt"}) {
        EXPECT_EQ(first.file(name), second.file(name)) << name;
    }
    EXPECT_NE(first.file("log.txt").find("Mutation: gene "), std::string::npos);
    EXPECT_NE(first.file("popCodes.txt").find("P3:"), std::string::npos);
}

TEST(Iteration, TwoStochasticCommandsContinueOneRandomStream) {
    ScriptRun once(world("2D: 2x2", kEvolving) + "S_ITERATE = 20\n", 5);
    ScriptRun twice(world("2D: 2x2", kEvolving) + "S_ITERATE = 10\nS_ITERATE = 10\n", 5);
    EXPECT_EQ(once.file("popSize.txt"), twice.file("popSize.txt"));
    EXPECT_EQ(once.file("popCodes.txt"), twice.file("popCodes.txt"));
}

TEST(Iteration, HistoryIsWrittenOutAtTheFirstStepOfEveryPeriod) {
    // A 20-cell line has a period of 500 iterations.
    ScriptRun run(world("1D: 20") + "ITERATE = 1001\nITERATE = 2\n");
    const std::string output = run.output();
    for (const char* line : {"Iter #1 swapping history to disk", "Iter #501 swapping",
                             "Iter #1001 swapping", "Iter #1002 swapping", "Iter #1004 swapping"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(output.find("Iter #1003 swapping"), std::string::npos);
    const std::string sizes = run.file("popSize.txt");
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), '\n'), 1004);
}

}  // namespace
}  // namespace microcosm

namespace microcosm {
namespace {

std::vector<double> rowTotals(const std::string& sizes) {
    std::vector<double> totals;
    std::istringstream rows(sizes);
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream values(row);
        double total = 0.0;
        double value = 0.0;
        while (values >> value) {
            total += value;
        }
        totals.push_back(total);
    }
    return totals;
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
        "end declare\n"
        "ITERATE = 60\n";
    runParameter = 0.1;
    testing::ScriptRun run(script);
    runParameter = 0.0;
    const std::vector<double> totals = rowTotals(run.file("popSize.txt"));
    ASSERT_EQ(totals.size(), 61u);
    ASSERT_GT(totals.front(), 1e10);
    // Drift did move individuals: the corner cell's row changed over the run.
    const std::string corner = run.file("statistics/1.1.1_popSize.txt");
    const std::string firstRow = corner.substr(0, corner.find('\n'));
    const std::string lastRow = corner.substr(corner.rfind('\n', corner.size() - 2) + 1);
    EXPECT_NE(firstRow + "\n", lastRow);
    for (double total : totals) {
        EXPECT_NEAR(total / totals.front(), 1.0, 1e-5);
    }
}

}  // namespace
}  // namespace microcosm
