#include "driver/ec_processor.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "driver/interrupt.h"
#include "dynamics/commands.h"
#include "metabolism/plugin_loader.h"
#include "script/scenario_reader.h"

namespace microcosm {

namespace {

// The recorder, and the interrupt flag of the process between two iterations.
class RunObserver final : public StepObserver {
  public:
    explicit RunObserver(ECHistory3D& history) : history_(history) {}
    void writeOut(Simulation& simulation) override { history_.writeOut(simulation); }
    void record(const Simulation& simulation) override { history_.record(simulation); }
    bool stopRequested() const override { return pendingInterrupt() != 0; }

  private:
    ECHistory3D& history_;
};

}  // namespace

ECProcessor3D::ECProcessor3D(const PluginScan& scan) {
    StreamDiagnostics progress(std::cout);
    StreamDiagnostics problems(std::cerr);
    loadStrategyPlugins(progress, problems, scan);
}

ECProcessor3D::~ECProcessor3D() = default;

bool ECProcessor3D::run(const std::string& scriptPath, const RunOptions& options) {
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        const int reason = errno;
        std::cerr << scriptPath << ": error: cannot read the script file (" << std::strerror(reason)
                  << ")" << std::endl;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunOptions named = options;
    named.script.fileName = scriptPath;
    return runScript(text, named);
}

bool ECProcessor3D::runScript(const std::string& text, const RunOptions& options) {
    const std::vector<ScriptLine> lines = splitScriptLines(text);
    if (!hasDeclareLine(lines)) {
        std::cerr << options.script.fileName
                  << ": error: Script error: no DECLARE line in the script" << std::endl;
        return false;
    }
    std::ofstream logFile("log.txt", std::ios::trunc);
    StreamDiagnostics logStream(logFile);
    RepeatFilter log(logStream);
    StreamDiagnostics standardOutput(std::cout);
    SilentDiagnostics silent;
    Diagnostics& console = options.quiet ? static_cast<Diagnostics&>(silent) : standardOutput;
    report(log) << "Random seed: " << options.seed << std::endl;
    for (const auto& [name, value] : options.script.defines) {
        report(log) << "Define: " << name << "=" << value << std::endl;
    }

    history_.reset();
    simulation_.reset();
    scenario_ = std::make_unique<Scenario>(readScenario(lines, log, console, options.script));
    Scenario& scenario = *scenario_;
    if (scenario.hasErrors() || (options.strict && scenario.warningCount() > 0)) {
        // Nothing is run: the problems are shown where they cannot be missed.
        for (const ScriptProblem& problem : scenario.problems) {
            std::cerr << problem.text;
        }
        return false;
    }
    scenario.settings.drift = options.runParameter;
    simulation_ = std::make_unique<Simulation>(scenario, options.seed, log,
                                               [] { return pendingInterrupt() != 0; });
    Simulation& simulation = *simulation_;
    if (scenario.declareClosed && !simulation.hasLattice() && pendingInterrupt() == 0) {
        // Every command would find nothing to work on: the run would only pretend to succeed.
        report(log) << options.script.fileName
                    << ": error: the lattice could not be built; nothing is run" << std::endl;
        std::cerr << options.script.fileName
                  << ": error: the lattice could not be built; nothing is run (see log.txt)"
                  << std::endl;
        return false;
    }
    if (scenario.declareClosed && simulation.hasLattice()) {
        history_ = std::make_unique<ECHistory3D>(simulation, log);
        RunObserver observer(*history_);
        for (const ScriptCommand& command : scenario.commands) {
            if (pendingInterrupt() != 0) {
                break;
            }
            runCommand(simulation, command, observer);
        }
    }
    if (pendingInterrupt() != 0) {
        report(log) << "Run interrupted by signal " << pendingInterrupt() << " at iteration "
                    << simulation.iteration() << "; writing the results recorded so far."
                    << std::endl;
    }
    writePopulationCodes(log);
    log.finish();
    logFile.close();
    if (history_ && simulation.hasLattice()) {
        // The log is closed: what the last write-out has to say goes to the terminal.
        StreamDiagnostics terminal(std::cerr);
        history_->setLog(terminal);
        history_->writeOut(simulation);
    }
    return true;
}

void ECProcessor3D::writePopulationCodes(Diagnostics& log) const {
    std::ofstream codes("popCodes.txt", std::ios::trunc);
    simulation_->declaredCommunity().printCodes(codes);
    if (!codes) {
        report(log) << "Can't write \"popCodes.txt\"" << std::endl;
    }
}

}  // namespace microcosm
