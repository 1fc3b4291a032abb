// A simulation built from a few lines of script text through the real reader, with its log
// captured and its steps recorded in memory: no processor, no files.
#ifndef MICROCOSM_TESTS_SUPPORT_WORLD_H
#define MICROCOSM_TESTS_SUPPORT_WORLD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "dynamics/commands.h"
#include "dynamics/simulation.h"
#include "script/scenario_reader.h"

namespace microcosm::testing {

// Counts the write-outs and keeps the lattice totals of every recorded step.
class StepLog final : public StepObserver {
  public:
    void writeOut(Simulation&) override { ++writeOuts; }
    void record(const Simulation& simulation) override {
        ++records;
        lastIteration = simulation.iteration();
    }

    int writeOuts = 0;
    int records = 0;
    int lastIteration = 0;
};

class World {
  public:
    explicit World(const std::string& text, std::uint64_t seed = 1, double runParameter = 0.0)
        : scenario_(readScenario(splitScriptLines(text), log_, console_)) {
        scenario_.settings.drift = runParameter;
        simulation_ = std::make_unique<Simulation>(scenario_, seed, log_);
    }

    // Carries out the script's commands in order.
    void runCommands() {
        for (const ScriptCommand& command : scenario_.commands) {
            runCommand(*simulation_, command, steps_);
        }
    }
    void iterate(std::size_t count, IterationMode mode = IterationMode::kDeterministic) {
        simulation_->iterate(count, mode, steps_);
    }

    Simulation& simulation() { return *simulation_; }
    const Scenario& scenario() const { return scenario_; }
    LatticeCell& cell(std::size_t x, std::size_t y, std::size_t z) {
        return *simulation_->lattice().cell(x, y, z);
    }
    const StepLog& steps() const { return steps_; }
    std::string log() const { return log_.text(); }
    std::string console() const { return console_.text(); }
    void clearLog() { log_.clear(); }

  private:
    CapturedDiagnostics log_;
    CapturedDiagnostics console_;
    Scenario scenario_;
    std::unique_ptr<Simulation> simulation_;
    StepLog steps_;
};

}  // namespace microcosm::testing

#endif
