#include "dynamics/simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/world.h"
#include "script/scenario_reader.h"

namespace microcosm {
namespace {

const std::string kEvolvingLine =
    "declare\n"
    "DIMENSION = 1D: 3\n"
    "VOLUME = 1\n"
    "NONSPECIFIC = 1\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 2\n"
    "SUBSTRATES_SS = 0.1\n"
    "INFLOW_NS = 2\n"
    "FLOW = 0.02\n"
    "MUT_PROBABILITY = 0.3\n"
    "HGT_PROBABILITY = 0.3\n"
    "GENE_LOSS_PROBABILITY = 0.2\n"
    "HGT_NS_PROB = 0.5\n"
    "GL_NS_PROB = 0.5\n"
    "POPULATION = 1\n"
    "SIZE = 1e8\n"
    "INCREASER = SYMBIOTIC\n"
    "GENE_N = 1; allele_values: 20, 40; allele_concentrations: 0.5, 0.5\n"
    "GENE_N = 2; allele_values: 10; allele_concentrations: 1\n"
    "end pop\n"
    "POPULATION = 2\n"
    "SIZE = 5e7\n"
    "INCREASER = INHIBITORY\n"
    "GENE_N = 3; allele_values: 10; allele_concentrations: 1\n"
    "end pop\n"
    "end declare\n";

std::vector<double> sizesOf(Simulation& simulation) {
    std::vector<double> sizes;
    for (std::size_t x = 0; x < simulation.lattice().getSizeX(); ++x) {
        const std::vector<double> cell = simulation.lattice().cell(x, 0, 0)->community->sizeList();
        sizes.insert(sizes.end(), cell.begin(), cell.end());
    }
    return sizes;
}

// The model runs on a scenario value alone, and its one random source makes a seed repeat.
TEST(Simulation, StepsFromAScenarioAloneAndRepeatsForASeed) {
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario scenario = readScenario(splitScriptLines(kEvolvingLine), log, console);
    Simulation simulation(scenario, 3, log);
    ASSERT_TRUE(simulation.hasLattice()) << log.text();
    const std::vector<double> before = sizesOf(simulation);
    testing::StepLog steps;
    simulation.iterate(4, IterationMode::kDeterministic, steps);
    EXPECT_EQ(simulation.iteration(), 5);
    EXPECT_EQ(steps.records, 4);
    EXPECT_NE(sizesOf(simulation), before);

    testing::World first(kEvolvingLine, 11);
    testing::World second(kEvolvingLine, 11);
    first.iterate(30, IterationMode::kStochastic);
    second.iterate(30, IterationMode::kStochastic);
    EXPECT_FALSE(first.simulation().pendingEvents().empty());
    EXPECT_EQ(sizesOf(first.simulation()), sizesOf(second.simulation()));
    EXPECT_EQ(first.simulation().pendingEvents(), second.simulation().pendingEvents());
}

}  // namespace
}  // namespace microcosm
