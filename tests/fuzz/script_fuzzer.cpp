// libFuzzer harness: any text is read as a scenario script and, when it declares a small lattice,
// run for a few iterations of both modes, with its other commands. Nothing the text says may crash
// the reader or the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/diagnostics.h"
#include "dynamics/commands.h"
#include "dynamics/simulation.h"
#include "script/scenario_reader.h"

namespace {

// Keeps one input fast: a few cells, a few populations, a few iterations.
constexpr long long kMaxCells = 8;
constexpr std::size_t kMaxPopulations = 4;
constexpr std::size_t kIterations = 3;

class QuietObserver final : public microcosm::StepObserver {
  public:
    void writeOut(microcosm::Simulation&) override {}
    void record(const microcosm::Simulation&) override {}
};

bool smallEnough(const microcosm::Scenario& scenario) {
    long long cells = 1;
    for (int extent : scenario.lattice.size) {
        if (extent < 0 || extent > kMaxCells) {
            return false;
        }
        cells *= extent;
    }
    return cells <= kMaxCells && scenario.populations.size() <= kMaxPopulations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    microcosm::SilentDiagnostics log;
    microcosm::SilentDiagnostics console;
    const auto lines = microcosm::splitScriptLines(text);
    microcosm::Scenario scenario = microcosm::readScenario(lines, log, console);
    if (!scenario.declareClosed || !smallEnough(scenario)) {
        return 0;
    }
    microcosm::Simulation simulation(scenario, 1, log);
    QuietObserver observer;
    simulation.iterate(kIterations, microcosm::IterationMode::kDeterministic, observer);
    simulation.iterate(kIterations, microcosm::IterationMode::kStochastic, observer);
    // The other commands act on cells and populations; an iteration command could run long.
    for (const microcosm::ScriptCommand& command : scenario.commands) {
        if (!std::holds_alternative<microcosm::IterateRequest>(command.request)) {
            microcosm::runCommand(simulation, command, observer);
        }
    }
    simulation.iterate(1, microcosm::IterationMode::kDeterministic, observer);
    return 0;
}
