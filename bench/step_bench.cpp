// What a deterministic step of the model costs per population-cell-step, with nothing recorded,
// on the populations and flows of bench/scenarios/lattice_20x20x5.txt in boxes of 1,000 and
// 64,000 cells: how the cost of a step grows with the lattice. A whole run of a large lattice
// also pays for creating and writing its files, once or per write-out rather than per step;
// timed with the run, those costs fall differently on lattices run for different numbers of
// steps, and hide what a step costs.
#include <benchmark/benchmark.h>

#ifdef MICROCOSM_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/diagnostics.h"
#include "dynamics/simulation.h"
#include "script/scenario_reader.h"

namespace microcosm {
namespace {

// The benchmark scenario with the lattice `x` by `y` by `z`, its declarations only.
std::string scenarioOfShape(int x, int y, int z) {
    const std::string path = MICROCOSM_BENCH_SCENARIOS "/lattice_20x20x5.txt";
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    const std::string shape =
        "DIMENSION = 3D: " + std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z);
    std::string script = std::regex_replace(text.str(), std::regex("DIMENSION = [^\n]*"), shape);
    return script.substr(0, script.find("end declare")) + "end declare\n";
}

#ifdef MICROCOSM_WITH_MIMALLOC
// As the microcosm program does before it builds a lattice.
const bool largePages = [] {
    mi_option_enable(mi_option_large_os_pages);
    return true;
}();
#endif

class NothingRecorded final : public StepObserver {
  public:
    void writeOut(Simulation&) override {}
    void record(const Simulation&) override {}
};

void BM_ModelStep(benchmark::State& state) {
    const int x = static_cast<int>(state.range(0));
    const int y = static_cast<int>(state.range(1));
    const int z = static_cast<int>(state.range(2));
    const auto steps = static_cast<std::size_t>(state.range(3));
    std::string script;
    try {
        script = scenarioOfShape(x, y, z);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    SilentDiagnostics log;
    const Scenario scenario = readScenario(splitScriptLines(script), log, log);
    NothingRecorded observer;
    // Every lattice is timed over the same steps of its run (populations grow and die out, and
    // a later step does other work than an early one). The first step, which matches every
    // population with its neighbours' and sizes the exchange's lists, is left out. Once, in a
    // fresh process, as a run builds its lattice: with the system's allocator a lattice built
    // again where another was freed lay scattered in memory, and 64,000 cells stepped 15 %
    // slower so (with mimalloc, as the program runs, alike). bench/run-scenarios.sh runs the
    // program once for each time.
    std::unique_ptr<Simulation> simulation;  // freed untimed, after the loop
    for (auto _ : state) {
        state.PauseTiming();
        simulation = std::make_unique<Simulation>(scenario, 1, log);
        if (!simulation->hasLattice()) {
            state.SkipWithError("the lattice could not be built");
            return;
        }
        simulation->setThreadCount(1);
        simulation->iterate(1, IterationMode::kDeterministic, observer);
        state.ResumeTiming();
        simulation->iterate(steps, IterationMode::kDeterministic, observer);
    }
    const double populations = static_cast<double>(scenario.populations.size());
    state.counters["per_population_cell_step"] = benchmark::Counter(
        populations * x * y * z * static_cast<double>(steps),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: the lattice's x, y and z, and the steps timed.
BENCHMARK(BM_ModelStep)
    ->Args({10, 10, 10, 24})
    ->Args({40, 40, 40, 24})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace microcosm
