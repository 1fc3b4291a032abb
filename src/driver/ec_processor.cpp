#include "driver/ec_processor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <type_traits>
#include <variant>

#include "driver/growth_report.h"
#include "driver/interrupt.h"
#include "driver/run_manifest.h"
#include "driver/run_progress.h"
#include "dynamics/commands.h"
#include "dynamics/growth_check.h"
#include "genetics/polymorph_population.h"
#include "metabolism/plugin_loader.h"
#include "script/scenario_reader.h"

namespace microcosm {

namespace {

// The recorder, the progress line, and the interrupt flag of the process between two
// iterations.
class RunObserver final : public StepObserver {
  public:
    RunObserver(ECHistory3D& history, RunProgress& progress)
        : history_(history), progress_(progress) {}
    void writeOut(Simulation& simulation) override {
        progress_.clearLine();
        history_.writeOut(simulation);
    }
    void record(const Simulation& simulation) override {
        history_.record(simulation);
        progress_.step(simulation.iteration(), history_.lastPopulationCells());
    }
    bool stopRequested() const override {
        return pendingInterrupt() != 0 || history_.stopRequested();
    }

  private:
    ECHistory3D& history_;
    RunProgress& progress_;
};

// Passes every message on and counts those that are not event lines: the warnings of a run.
class CountingDiagnostics final : public Diagnostics {
  public:
    explicit CountingDiagnostics(Diagnostics& next) : next_(next) {}
    void write(std::string_view text) override {
        if (text.rfind("Iter ", 0) != 0) {
            ++count_;
        }
        next_.write(text);
    }
    std::size_t count() const { return count_; }

  private:
    Diagnostics& next_;
    std::size_t count_ = 0;
};

const char* kindName(int kind) {
    switch (kind) {
        case kInfected:
            return "infected";
        case kPhage:
            return "phage";
        default:
            return "polymorph";
    }
}

std::string definesText(const std::vector<std::pair<std::string, std::string>>& defines) {
    std::string text;
    for (const auto& [name, value] : defines) {
        text += (text.empty() ? "" : " ") + name + "=" + value;
    }
    return text;
}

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
    return runScript(text, named, scriptPath);
}

bool ECProcessor3D::runScript(const std::string& text, const RunOptions& options,
                              const std::string& scriptPath) {
    RunManifest manifest;
    manifest.startTime = utcTimeText();
    RunProgress progress(std::cout, isatty(fileno(stdout)) != 0, options.quiet);
    const std::vector<ScriptLine> lines = splitScriptLines(text);
    if (!hasDeclareLine(lines)) {
        std::cerr << options.script.fileName
                  << ": error: Script error: no DECLARE line in the script" << std::endl;
        return false;
    }
    outputFailed_ = false;
    OutputFolder folder(options.outputFolder);
    std::string refusal;
    if (!folder.prepare(options.overwrite, refusal)) {
        std::cerr << "microcosm: " << refusal << std::endl;
        outputFailed_ = !folder.creatable();
        return false;
    }
    errno = 0;
    std::ofstream logFile(folder.path("log.txt"), std::ios::trunc);
    if (!logFile) {
        // The run goes on: its messages go to the terminal instead, and it cannot end in success.
        const std::string reason = std::strerror(errno);
        folder.noteWritten("log.txt", false, reason);
        std::cerr << "microcosm: can't write \"" << folder.path("log.txt") << "\": " << reason
                  << "; the messages of the run go to the terminal" << std::endl;
    } else {
        folder.noteWritten("log.txt", true);
    }
    StreamDiagnostics logStream(logFile ? static_cast<std::ostream&>(logFile) : std::cerr);
    CountingDiagnostics counted(logStream);
    RepeatFilter log(counted);
    StreamDiagnostics standardOutput(std::cout);
    SilentDiagnostics silent;
    Diagnostics& console = options.quiet ? static_cast<Diagnostics&>(silent) : standardOutput;
    report(logStream) << "Random seed: " << options.seed << std::endl;
    for (const auto& [name, value] : options.script.defines) {
        report(logStream) << "Define: " << name << "=" << value << std::endl;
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
    simulation.setThreadCount(options.threads);
    if (scenario.declareClosed && !simulation.hasLattice() && pendingInterrupt() == 0) {
        // Every command would find nothing to work on: the run would only pretend to succeed.
        report(log) << options.script.fileName
                    << ": error: the lattice could not be built; nothing is run" << std::endl;
        std::cerr << options.script.fileName
                  << ": error: the lattice could not be built; nothing is run (see log.txt)"
                  << std::endl;
        return false;
    }

    if (simulation.hasLattice()) {
        // What the modeller sees before the first iteration: which populations can grow.
        const std::string growth = growthReport(checkGrowth(simulation));
        if (!growth.empty()) {
            logStream.write(growth);
        }
    }

    HistoryOptions historyOptions;
    historyOptions.cellFiles = !options.noCellFiles;
    historyOptions.recordEvery = options.recordEvery;
    historyOptions.attributes = {
        {"microcosm_version", MICROCOSM_VERSION},
        {"seed", std::to_string(options.seed)},
        {"run_parameter", std::to_string(options.runParameter)},
        {"command_line", options.commandLine},
        {"defines", definesText(options.script.defines)},
        {"script_path", scriptPath},
        {"script", text},
        {"record_every", std::to_string(options.recordEvery == 0 ? 1 : options.recordEvery)},
    };
    std::size_t scheduled = 0;
    for (const ScriptCommand& command : scenario.commands) {
        if (const auto* iterate = std::get_if<IterateRequest>(&command.request)) {
            scheduled += iterate->count;
        }
    }
    progress.schedule(scenario.commands.size(), scheduled);
    if (scenario.declareClosed && simulation.hasLattice()) {
        history_ = std::make_unique<ECHistory3D>(simulation, log, folder, historyOptions);
        history_->setThreadCount(simulation.threadCount());
        for (const std::string& stale : folder.staleFiles()) {
            if (options.report && stale == "report.html") {
                continue;
            }
            // Files of an earlier run that this one leaves as they are (a larger lattice's cells,
            // say): they would mix with this run's results unnoticed.
            const std::string message =
                "Warning! \"" + stale + "\" is left from an earlier run and is not rewritten";
            report(log) << message << std::endl;
            if (!options.quiet) {
                std::cerr << message << std::endl;
            }
        }
        RunObserver observer(*history_, progress);
        std::size_t number = 0;
        for (const ScriptCommand& command : scenario.commands) {
            if (observer.stopRequested()) {
                break;
            }
            progress.command(++number);
            runCommand(simulation, command, observer);
        }
        progress.clearLine();
    }
    const bool interrupted = pendingInterrupt() != 0;
    if (interrupted) {
        report(log) << "Run interrupted by signal " << pendingInterrupt() << " at iteration "
                    << simulation.iteration() << "; writing the results recorded so far."
                    << std::endl;
    }
    if (history_ && history_->writeFailed()) {
        std::cerr << "microcosm: " << history_->writeFailure() << "; the run stopped at iteration "
                  << simulation.iteration()
                  << ", the result files keep the rows of the write-outs before" << std::endl;
    }
    writePopulationCodes(log, folder);
    log.finish();
    if (logFile.is_open()) {
        errno = 0;
        logFile.close();
        if (!logFile) {
            folder.noteWritten("log.txt", false,
                               errno != 0 ? std::strerror(errno) : "a write failed");
        }
    }
    if (history_ && simulation.hasLattice()) {
        // The log is closed: what the last write-out has to say goes to the terminal.
        StreamDiagnostics terminal(std::cerr);
        history_->setLog(terminal);
        history_->writeOut(simulation);
        history_->closeResultsFile();
    }

    manifest.version = MICROCOSM_VERSION;
    manifest.commandLine = options.commandLine;
    manifest.seed = options.seed;
    manifest.threads = simulation.threadCount();
    manifest.runParameter = options.runParameter;
    for (const auto& [name, value] : options.script.defines) {
        manifest.defines[name] = value;
    }
    manifest.scriptPath = scriptPath;
    manifest.scriptChecksum = crc32Text(text);
    if (simulation.hasLattice()) {
        manifest.lattice = {simulation.lattice().getSizeX(), simulation.lattice().getSizeY(),
                            simulation.lattice().getSizeZ()};
    }
    StreamDiagnostics terminal(std::cerr);
    const CellCommunity& declared = simulation.declaredCommunity();
    for (std::size_t d = 0; d < declared.count(); ++d) {
        ManifestPopulation population;
        population.column = d + 1;
        population.name = ECHistory3D::populationLabel(simulation, d, terminal);
        population.code = declared.at(d).codeText();
        population.kind = kindName(declared.at(d).getKind());
        if (history_ && d < history_->firstAppearances().size()) {
            const FirstAppearance& first = history_->firstAppearances()[d];
            population.firstIteration = first.iteration;
            population.firstCell = {first.cell[0] + 1, first.cell[1] + 1, first.cell[2] + 1};
        }
        manifest.populations.push_back(population);
    }
    for (const std::string& name : simulation.declaredSubstrates().getNsNames()) {
        manifest.substrates.push_back({name, "nonspecific"});
    }
    for (const std::string& name : simulation.declaredSubstrates().getSsNames()) {
        manifest.substrates.push_back({name, "specific"});
    }
    manifest.endTime = utcTimeText();
    manifest.wallSeconds = progress.wallSeconds();
    manifest.cpuSeconds = progress.cpuSeconds();
    manifest.iterations = progress.iterationsDone();
    manifest.warnings = counted.count();
    manifest.exitStatus = !folder.failures().empty()             ? "write failures"
                          : interrupted                          ? "interrupted"
                          : !simulation.strategyFaults().empty() ? "strategy failures"
                                                                 : "completed";
    errno = 0;
    if (!writeRunManifest(manifest, folder)) {
        folder.noteWritten("run.json", false, errno != 0 ? std::strerror(errno) : "not written");
    }
    reportFailures(folder);
    if (!options.quiet) {
        printSummary(progress, manifest, folder);
    }
    return true;
}

void ECProcessor3D::printSummary(const RunProgress& progress, const RunManifest& manifest,
                                 const OutputFolder& folder) const {
    std::ostream& out = std::cout;
    const double wall = progress.wallSeconds();
    const double rate =
        wall > 0.0 ? static_cast<double>(progress.populationCellSteps()) / wall : 0.0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "Run %s: %zu iterations in %.2f s wall, %.2f s CPU; %.3g population-cell-steps/s",
                  manifest.exitStatus.c_str(), progress.iterationsDone(), wall,
                  progress.cpuSeconds(), rate);
    out << line << "\n";
    if (simulation_ && simulation_->hasLattice()) {
        const Simulation& simulation = *simulation_;
        std::vector<double> totals(simulation.declaredCommunity().count(), 0.0);
        const Lattice3D& lattice = simulation.lattice();
        for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
            for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
                for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                    const CellIndex at{x, y, z};
                    const CellCommunity& community = *lattice.cell(x, y, z)->community;
                    for (std::size_t j = 0; j < community.count(); ++j) {
                        const int d = simulation.findDeclaredPopulation(at, static_cast<int>(j));
                        if (d >= 0 && static_cast<std::size_t>(d) < totals.size()) {
                            totals[static_cast<std::size_t>(d)] += community.at(j).getSize();
                        }
                    }
                }
            }
        }
        std::size_t alive = 0;
        for (double total : totals) {
            alive += total > 0.0 ? 1 : 0;
        }
        out << "Populations alive at the end: " << alive << " of " << totals.size() << "\n";
        for (std::size_t d = 0; d < totals.size(); ++d) {
            if (totals[d] > 0.0 && d < manifest.populations.size()) {
                out << "  " << manifest.populations[d].name << "\t" << totals[d] << "\n";
            }
        }
    }
    if (manifest.warnings > 0) {
        out << manifest.warnings << " warning(s): see " << folder.path("log.txt") << "\n";
    }
    out << "Results in " << (folder.isCurrentFolder() ? std::string(".") : folder.root().string())
        << "\n"
        << std::flush;
}

void ECProcessor3D::writePopulationCodes(Diagnostics& log, OutputFolder& folder) const {
    std::ostringstream codes;
    simulation_->declaredCommunity().printCodes(codes);
    std::string reason;
    if (!folder.replace("popCodes.txt", codes.str(), reason)) {
        report(log) << "Can't write \"popCodes.txt\": " << reason << std::endl;
    }
}

// Every result file that could not be written, on the terminal: the log may be one of them.
void ECProcessor3D::reportFailures(const OutputFolder& folder) {
    const std::map<std::string, std::string>& failures = folder.failures();
    outputFailed_ = !failures.empty();
    constexpr std::size_t kShown = 5;
    std::size_t shown = 0;
    for (const auto& [name, reason] : failures) {
        if (shown++ == kShown) {
            break;
        }
        std::cerr << "microcosm: can't write \"" << folder.path(name) << "\": " << reason
                  << std::endl;
    }
    if (failures.size() > kShown) {
        std::cerr << "microcosm: " << failures.size() - kShown
                  << " more result files could not be written (run.json lists them)" << std::endl;
    }
}

}  // namespace microcosm
