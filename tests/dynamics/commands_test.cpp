/*
 * Runs script commands through a World built from the cube declaration plus the command lines,
 * then checks the simulation it leaves behind. World parses the whole script, runCommands executes
 * the commands in order, and simulation(), steps() and log() expose the iteration, the step
 * records and the diagnostics. The iteration starts at 1, so after n steps it reads n + 1. The
 * cases cover counting steps, a substrate inflow change and its event, a failing command followed
 * by one that must still run, and a scenario with no lattice, where each command is refused on its
 * own.
 */
#include "dynamics/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/world.h"
#include "script/command_reader.h"

namespace microcosm {
namespace {

using testing::World;

// A 3 x 3 x 3 cube, whose centre alone is no boundary cell, with one nonspecific substrate flowing
// in at the boundary.
const std::string kCube =
    "declare\n"
    "DIMENSION = 3D: 3x3x3\n"
    "VOLUME = 1\n"
    "NONSPECIFIC = 1\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 1\n"
    "SUBSTRATES_SS = 0.1\n"
    "INFLOW_NS = 2\n"
    "FLOW = 0.02\n"
    "POPULATION = 1\n"
    "SIZE = 1e6\n"
    "INCREASER = SYMBIOTIC\n"
    "GENE_N = 1; allele_values: 20; allele_concentrations: 1\n"
    "end pop\n"
    "end declare\n";

// The expected iteration is 1 plus the steps run, and records counts one record per step: "Mixed"
// runs 3 + 4 + 2 = 9 steps and ends at iteration 10.
struct IterationCase {
    const char* name;
    std::string commands;
    int iteration;  // after the commands
    int records;
};

class IterationCommands : public ::testing::TestWithParam<IterationCase> {};

TEST_P(IterationCommands, AdvanceTheIterationByTheirCounts) {
    World world(kCube + GetParam().commands);
    world.runCommands();
    // The world's log is printed on failure, so a refused command shows why the count is off.
    EXPECT_EQ(world.simulation().iteration(), GetParam().iteration) << world.log();
    EXPECT_EQ(world.steps().records, GetParam().records);
}

// "NegativeRefused" runs no step for ITERATE = -2, but the S_ITERATE = 1 after it still runs one,
// giving iteration 2 and one record; "Zero" runs nothing and stays at 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, IterationCommands,
    ::testing::Values(IterationCase{"Iterate", "ITERATE = 5\n", 6, 5},
                      IterationCase{"Stochastic", "S_ITERATE = 4\n", 5, 4},
                      IterationCase{"Mixed", "ITERATE = 3\nS_ITERATE = 4\nITERATE = 2\n", 10, 9},
                      IterationCase{"Zero", "ITERATE = 0\n", 1, 0},
                      IterationCase{"NegativeRefused", "ITERATE = -2\nS_ITERATE = 1\n", 2, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// SET_NSSC = 1: 5 sets the first nonspecific substrate's inflow to 5. In the 3 x 3 x 3 cube, 26
// cells lie on the boundary and take the new inflow, while the centre keeps 0.
TEST(Commands, SetNsscReachesTheBoundaryInflowAndRecordsItsEvent) {
    World world(kCube + "SET_NSSC = 1: 5\n");
    world.runCommands();
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 3; ++y) {
            for (std::size_t z = 0; z < 3; ++z) {
                const bool interior = x == 1 && y == 1 && z == 1;
                // Each inflow is a one-element vector because the cube declares one nonspecific
                // substrate.
                EXPECT_EQ(world.cell(x, y, z).inflow, std::vector<float>{interior ? 0.0f : 5.0f})
                    << x << "," << y << "," << z;
            }
        }
    }
    // The run settings change as well as the cells.
    EXPECT_EQ(world.simulation().runSettings().inflowConcentrations, std::vector<float>{5.0f});
    // The event carries iteration 1, since no step ran before it, and the old value 2 from
    // INFLOW_NS.
    const std::string event = "Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 5 (was 2)";
    // The event is both queued as pending and written to the log, ending in a newline.
    EXPECT_EQ(world.simulation().pendingEvents(), std::vector<std::string>{event});
    EXPECT_NE(world.log().find(event + "\n"), std::string::npos) << world.log();
}

struct FailingCase {
    const char* name;
    std::string command;
    std::string message;
};

class FailingCommand : public ::testing::TestWithParam<FailingCase> {};

// Each failing command is followed by ITERATE = 2. Reaching iteration 3 shows that the later
// command still ran.
TEST_P(FailingCommand, DoesNotStopTheNextOne) {
    World world(kCube + GetParam().command + "\nITERATE = 2\n");
    world.runCommands();
    EXPECT_NE(world.log().find(GetParam().message), std::string::npos) << world.log();
    EXPECT_EQ(world.simulation().iteration(), 3);
}

// The failures come at different stages: substrate 9 is only refused when the command runs, the
// mutation line lacks cell coordinates and is refused when read, and "many" is not a number.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailingCommand,
    ::testing::Values(
        FailingCase{"RefusedWhenRun", "SET_NSSC = 9: 5",
                    "Warning! No such nonspecific substrate: 9"},
        FailingCase{"RefusedWhenRead", "MUTATION = POP: 1",
                    "You should declare the cell coordinates in the mutation instruction!\n"},
        FailingCase{"BadCount", "ITERATE = many", "ITERATE: can't read the iteration count"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without "end declare" no lattice is built; a command handed to such a run is refused alone.
TEST(Commands, WithoutALatticeEveryCommandIsRefused) {
    // The script stops before "end declare", so no lattice is built.
    std::vector<ScriptLine> lines = splitScriptLines(
        "declare\nDIMENSION = 2D: 3x3\nVOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
        "ITERATE = 5\nSET_NSSC = 1: 5\n");
    // The last two lines, ITERATE and SET_NSSC, are split off as commands; the remaining lines are
    // read as the scenario.
    const std::vector<ScriptLine> commandLines(lines.end() - 2, lines.end());
    lines.resize(lines.size() - 2);
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario scenario = readScenario(lines, log, console);
    ASSERT_FALSE(scenario.declareClosed);
    Simulation simulation(scenario, 1, log);
    ASSERT_FALSE(simulation.hasLattice());
    // The log is cleared so that only the refusals are left to compare.
    log.clear();
    testing::StepLog steps;
    for (const ScriptLine& line : commandLines) {
        // Each line must still parse as a command; it is refused only when run.
        const std::optional<ScriptCommand> command = readCommand(line, 2);
        ASSERT_TRUE(command.has_value()) << line.text;
        runCommand(simulation, *command, steps);
    }
    EXPECT_EQ(log.text(),
              "ITERATE at line 6: there is no lattice to work on (command ignored)\n"
              "SET_NSSC at line 7: there is no lattice to work on (command ignored)\n");
    // Neither the iteration, the step records nor the pending events moved.
    EXPECT_EQ(simulation.iteration(), 1);
    EXPECT_EQ(steps.records, 0);
    EXPECT_TRUE(simulation.pendingEvents().empty());
}

}  // namespace
}  // namespace microcosm
