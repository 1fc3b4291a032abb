/*
 * Checks that a Simulation built straight from a Scenario, without the script runner, steps and
 * changes sizes. It also checks that two worlds given the same second argument (11) repeat each
 * other's sizes and events in stochastic mode. Finally, it registers an increaser that always
 * throws and checks three things: the run keeps going, it records each failure in
 * strategyFaults(), and the log names the failing strategy only once.
 */
#include "dynamics/simulation.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/world.h"
#include "metabolism/strategy_registry.h"
#include "script/scenario_reader.h"

namespace microcosm {
namespace {

// A 1D line of 3 cells with nonzero mutation, transfer and gene-loss probabilities, so stochastic
// steps are likely to produce events; its two populations differ in increaser and genes.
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

// Reads only cells (x, 0, 0), so it suits the 1D line alone; the result concatenates each cell's
// sizeList in x order, which makes two runs comparable element by element.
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
    // The scenario is read once and passed by value to the Simulation, with log receiving both
    // reader and run messages.
    const Scenario scenario = readScenario(splitScriptLines(kEvolvingLine), log, console);
    Simulation simulation(scenario, 3, log);
    ASSERT_TRUE(simulation.hasLattice()) << log.text();
    const std::vector<double> before = sizesOf(simulation);
    testing::StepLog steps;
    simulation.iterate(4, IterationMode::kDeterministic, steps);
    // Four steps leave the counter at 5, so it reads 1 before any step and names the next
    // iteration to run.
    EXPECT_EQ(simulation.iteration(), 5);
    EXPECT_EQ(steps.records, 4);
    // Inflow and growth in deterministic steps must move at least one size; equal vectors would
    // mean iterate did nothing.
    EXPECT_NE(sizesOf(simulation), before);

    testing::World first(kEvolvingLine, 11);
    testing::World second(kEvolvingLine, 11);
    first.iterate(30, IterationMode::kStochastic);
    second.iterate(30, IterationMode::kStochastic);
    // Guards the equality below: with no events, matching event lists would prove nothing about
    // repeatability.
    EXPECT_FALSE(first.simulation().pendingEvents().empty());
    EXPECT_EQ(sizesOf(first.simulation()), sizesOf(second.simulation()));
    EXPECT_EQ(first.simulation().pendingEvents(), second.simulation().pendingEvents());
}

// An increaser whose increase always throws, so every growth call of a population using it fails.
class Throwing final : public Increaser {
  public:
    double increase(double, std::int32_t, std::int32_t, std::int32_t, std::span<const float>,
                    std::span<const std::int32_t>, std::span<const double>, std::span<const double>,
                    float, float, double) const override {
        throw std::runtime_error("no growth today");
    }
};

// The run keeps a record of failed strategies for whoever reports its outcome; the log names
// each failed strategy once.
TEST(Simulation, KeepsTheFailuresOfStrategiesAndGoesOn) {
    // Named to sort after every built-in strategy, so their indices stay as they are.
    increaserRegistry().add(
        "ZZ_SIMULATION_THROWS", []() -> Increaser* { return new Throwing(); },
        StrategyTraits{true, false});
    std::string script = kEvolvingLine;
    // 22 is the length of "INCREASER = INHIBITORY", so the whole assignment is swapped for the
    // throwing strategy.
    script.replace(script.find("INCREASER = INHIBITORY"), 22, "INCREASER = ZZ_SIMULATION_THROWS");
    // 10 is the length of "GENE_N = 3"; only that text is rewritten, leaving the rest of the gene
    // line intact.
    script.replace(script.find("GENE_N = 3"), 10, "GENE_N = 1");
    testing::World world(script, 5);
    EXPECT_TRUE(world.simulation().strategyFaults().empty());
    world.iterate(4);
    EXPECT_EQ(world.simulation().iteration(), 5);
    const StrategyFaults& faults = world.simulation().strategyFaults();
    // Every iteration grows, in each of the 3 cells.
    EXPECT_EQ(faults.count(), 12u) << world.log();
    // Twelve faults but one entry: strategies() lists each failing strategy name once.
    EXPECT_EQ(faults.strategies(), std::vector<std::string>{"ZZ_SIMULATION_THROWS"});
    const std::string log = world.log();
    const std::string message =
        "Error! Iter 1: the trophic strategy ZZ_SIMULATION_THROWS failed: no growth today\n";
    EXPECT_NE(log.find(message), std::string::npos) << log;
    // Searching past the end of the first message finds no second mention, so the other 11
    // failures reach the count and not the log.
    EXPECT_EQ(log.find("ZZ_SIMULATION_THROWS failed", log.find(message) + message.size()),
              std::string::npos);
}

}  // namespace
}  // namespace microcosm
