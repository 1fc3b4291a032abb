/*
 * Runs a scenario script, or continues a run from a checkpoint, and writes its result files. run
 * reads the script and, like runScript, ends in runFrom. resume finds and checks a checkpoint,
 * rebuilds the run's options from its record and calls runFrom with it. runFrom prepares the
 * output folder and log.txt, reads the scenario, builds or restores the Simulation and creates or
 * resumes the ECHistory3D recorder. It then steps through the commands with a RunObserver that
 * writes checkpoints and honours stops, and finally writes the codes, the last write-out, run.json
 * and a summary. The members history_, simulation_, scenario_, stopped_, outputFailed_ and
 * lastCheckpoint_ carry the latest run's state.
 */
#include "driver/ec_processor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <variant>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/model_state.h"
#include "checkpoint/results_copy.h"
#include "driver/growth_report.h"
#include "driver/interrupt.h"
#include "driver/log_tail.h"
#include "driver/run_manifest.h"
#include "driver/run_progress.h"
#include "dynamics/commands.h"
#include "dynamics/growth_check.h"
#include "genetics/polymorph_population.h"
#include "metabolism/plugin_loader.h"
#include "script/scenario_reader.h"

namespace microcosm {

namespace {

// From this many cells on the terminal says how to leave the per-cell files out: 10,000 cells
// make at least 30,000 files.
constexpr std::size_t kManyCells = 10'000;

// The recorder, the progress line, and the interrupt flag of the process between two
// iterations.
class RunObserver final : public StepObserver {
  public:
    // afterIteration is called after each iteration with the simulation and the count of
    // iterations done in the current command.
    RunObserver(ECHistory3D& history, RunProgress& progress,
                std::function<void(Simulation&, std::size_t)> afterIteration)
        : history_(history), progress_(progress), afterIteration_(std::move(afterIteration)) {}
    void iterationDone(Simulation& simulation, std::size_t done) override {
        afterIteration_(simulation, done);
    }
    // Ends the run at the next safe point, as an interrupt does.
    void requestStop() { stopRequested_ = true; }
    // Clears the progress line before the write-out, so anything printed to the terminal during it
    // starts on a clean line.
    void writeOut(Simulation& simulation) override {
        progress_.clearLine();
        history_.writeOut(simulation);
    }
    SettledCellSink* settledCells(const Simulation& simulation) override {
        return history_.settledCells(simulation);
    }
    // Each record also moves the progress line on, with the iteration and the recorder's latest
    // count of populated cells.
    void record(const Simulation& simulation) override {
        history_.record(simulation);
        progress_.step(simulation.iteration(), history_.lastPopulationCells());
    }
    // Three sources stop the run: a pending signal, requestStop from --stop-after, and a stop
    // asked for by the recorder.
    bool stopRequested() const override {
        return pendingInterrupt() != 0 || stopRequested_ || history_.stopRequested();
    }

  private:
    ECHistory3D& history_;
    RunProgress& progress_;
    std::function<void(Simulation&, std::size_t)> afterIteration_;
    bool stopRequested_ = false;
};

// Passes every message on and counts the warnings of a run: every message but the event lines
// and the notes that tell what a command or event did as it should (the genes a gene loss
// deletes, a transferred gene the acceptor has already, the echo of SET_QUORV_XOPT).
class CountingDiagnostics final : public Diagnostics {
  public:
    explicit CountingDiagnostics(Diagnostics& next) : next_(next) {}
    // Counts by prefix. "Iter 12 ..." and "Deleting gene: x" pass uncounted, while "Warning! ..."
    // is counted; every text is passed on either way.
    void write(std::string_view text) override {
        constexpr std::string_view kNotes[] = {
            "Iter ", "Deleting gene: ", "Already has such gene: ", "SET_QUORV_XOPT = "};
        if (std::none_of(std::begin(kNotes), std::end(kNotes), [&](std::string_view note) {
                return text.substr(0, note.size()) == note;
            })) {
            ++count_;
        }
        next_.write(text);
    }
    std::size_t count() const { return count_; }
    // Used on resume to start from the count stored in the checkpoint, so run.json counts the
    // warnings of the whole run.
    void restoreCount(std::size_t count) { count_ = count; }
    // Warnings written to the log past this sink, in one piece with lines that are not.
    void addWarnings(std::size_t count) { count_ += count; }

  private:
    Diagnostics& next_;
    std::size_t count_ = 0;
};

// Any kind other than kInfected and kPhage is named "polymorph" in run.json.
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

// Joins the defines into one line for the results attribute: {A,1},{B,2} gives "A=1 B=2".
std::string definesText(const std::vector<std::pair<std::string, std::string>>& defines) {
    std::string text;
    for (const auto& [name, value] : defines) {
        text += (text.empty() ? "" : " ") + name + "=" + value;
    }
    return text;
}

}  // namespace

// Loads the strategy plug-ins once per processor, with progress sent to standard output and
// problems to standard error.
ECProcessor3D::ECProcessor3D(const PluginScan& scan) {
    StreamDiagnostics progress(std::cout);
    StreamDiagnostics problems(std::cerr);
    loadStrategyPlugins(progress, problems, scan);
}

ECProcessor3D::~ECProcessor3D() = default;

bool ECProcessor3D::run(const std::string& scriptPath, const RunOptions& options) {
    // Opened in binary mode so the text is kept byte for byte; it is this text that checkpoints
    // store and run.json checksums.
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        // errno is saved before the stream output below can change it.
        const int reason = errno;
        std::cerr << scriptPath << ": error: cannot read the script file (" << std::strerror(reason)
                  << ")" << std::endl;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RunOptions named = options;
    // Messages from the scenario reader then name the script's path.
    named.script.fileName = scriptPath;
    return runScript(text, named, scriptPath);
}

bool ECProcessor3D::runScript(const std::string& text, const RunOptions& options,
                              const std::string& scriptPath) {
    return runFrom(text, options, scriptPath, nullptr);
}

// Continues a stopped run. It takes a checkpoint file, or, for a folder, the last checkpoint that
// checkpointsIn lists. It refuses when the checkpoint cannot be read, its script has changed on
// disk, or its copy of results.nc does not match. It returns false on a refusal and otherwise what
// runFrom returns.
bool ECProcessor3D::resume(const std::string& checkpointOrFolder, const RunOptions& given) {
    namespace fs = std::filesystem;
    fs::path path = checkpointOrFolder;
    std::vector<fs::path> available;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        available = checkpointsIn(path);
        if (available.empty()) {
            std::cerr << "microcosm: the folder \"" << checkpointOrFolder
                      << "\" holds no checkpoint (checkpoint-N.mcp) to resume" << std::endl;
            return false;
        }
        path = available.back();
    }
    std::string problem;
    std::optional<Checkpoint> checkpoint = readCheckpoint(path, problem);
    if (!checkpoint) {
        std::cerr << "microcosm: " << problem << "; the run is not resumed";
        // When there are several checkpoints, the one before is named so the user can resume from
        // it instead.
        if (available.size() > 1) {
            std::cerr << " (the checkpoint before it is \""
                      << available[available.size() - 2].string() << "\")";
        }
        std::cerr << std::endl;
        return false;
    }
    const RunRecord& run = checkpoint->run;
    // An unreadable script file is not a refusal, since the text stored in the checkpoint is used;
    // only a readable file that differs stops the resume.
    if (!run.scriptPath.empty()) {
        std::ifstream in(run.scriptPath, std::ios::binary);
        if (in) {
            const std::string now((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            if (now != run.scriptText) {
                std::cerr << "microcosm: the script \"" << run.scriptPath
                          << "\" has changed since the checkpoint \"" << path.string()
                          << "\" was written (CRC-32 " << crc32Text(run.scriptText) << " then, "
                          << crc32Text(now)
                          << " now); the run is not resumed, so that it does not mix two scripts. "
                             "Put the script back as it was, or start a new run."
                          << std::endl;
                return false;
            }
        } else if (!given.quiet) {
            std::cerr << "microcosm: the script \"" << run.scriptPath
                      << "\" cannot be read; the run goes on with the text stored in the checkpoint"
                      << std::endl;
        }
    }
    // Checked before anything in the folder changes, so that a refused resume leaves it as it was.
    const fs::path resultsCopy = resultsCopyPath(path);
    if (checkpoint->results.kept && !checkResultsCopy(resultsCopy, checkpoint->results, problem)) {
        std::cerr << "microcosm: " << problem << "; the run is not resumed" << std::endl;
        return false;
    }
    // Everything that shapes the results comes from the checkpoint's record, so a resumed run
    // cannot change the seed, defines, run parameter or recording. Only quiet, threads,
    // --stop-after and the checkpoint settings come from this command line.
    RunOptions options;
    options.seed = run.seed;
    options.runParameter = run.runParameter;
    options.script.fileName = run.scriptName;
    options.script.defines = run.defines;
    options.strict = run.strict;
    options.noCellFiles = run.noCellFiles;
    options.recordEvery = static_cast<std::size_t>(run.recordEvery);
    options.commandLine = run.commandLine;
    options.quiet = given.quiet;
    // The machine that goes on may have other cores than the one that stopped; the results are
    // the same for any number.
    options.threads = given.threads;
    // A checkpoint of the current folder names it as the folder of the first run did.
    const fs::path parent = path.parent_path();
    // The checkpoint's parent folder becomes the output folder, so the file must sit in the run's
    // output folder; "." becomes the empty name that stands for the current folder.
    options.outputFolder = parent == "." ? std::string() : parent.string();
    // A new --checkpoint-every replaces the stored interval, and 0 keeps the stored one;
    // --checkpoint-at-exit can only be switched on.
    options.checkpointEvery = given.checkpointEvery != 0
                                  ? given.checkpointEvery
                                  : static_cast<std::size_t>(run.checkpointEvery);
    options.checkpointAtExit = given.checkpointAtExit || run.checkpointAtExit;
    options.stopAfter = given.stopAfter;
    if (!options.quiet) {
        std::cout << "Resuming from " << path.string() << " at iteration "
                  << checkpoint->simulation.iteration << std::endl;
    }
    // The path of the results copy is passed only when the checkpoint kept one.
    return runFrom(run.scriptText, options, run.scriptPath, &*checkpoint,
                   checkpoint->results.kept ? resultsCopy.string() : std::string());
}

// Carries out one run: fresh when `from` is null, otherwise continuing from that checkpoint. It
// returns false only when the run is refused before its commands start. Interrupted, stopped or
// failing runs return true and leave their state in the members and in run.json.
bool ECProcessor3D::runFrom(const std::string& text, const RunOptions& options,
                            const std::string& scriptPath, const Checkpoint* from,
                            const std::string& resultsCopy) {
    RunManifest manifest;
    // Taken first, so run.json's start time includes reading the script and setting up.
    manifest.startTime = utcTimeText();
    stopped_ = false;
    lastCheckpoint_.clear();
    RunProgress progress(std::cout, isatty(fileno(stdout)) != 0, options.quiet);
    const std::vector<ScriptLine> lines = splitScriptLines(text);
    // Checked before the output folder is touched, so a script with no DECLARE leaves the folder
    // as it was.
    if (!hasDeclareLine(lines)) {
        std::cerr << options.script.fileName
                  << ": error: Script error: no DECLARE line in the script" << std::endl;
        return false;
    }
    outputFailed_ = false;
    OutputFolder folder(options.outputFolder);
    // Declared before the log's stream, so that what the stream still holds is written before a
    // refused resume puts the log back.
    LogTail logTail;
    const bool checkpointing = options.checkpointEvery > 0 || options.checkpointAtExit;
    if (from == nullptr) {
        std::string refusal;
        if (!folder.prepare(options.overwrite, refusal)) {
            std::cerr << "microcosm: " << refusal << std::endl;
            // outputFailed_ is set only when the folder cannot be created, not when an existing
            // folder is refused.
            outputFailed_ = !folder.creatable();
            return false;
        }
        // Another run's checkpoints would be taken for this run's by --resume.
        removeCheckpoints(folder.root());
    } else {
        // The notes of written files come back from the record, so run.json lists the files and
        // failures of the whole run.
        folder.restoreNotes(from->run.written, from->run.failures);
        std::error_code sizeError;
        const std::uintmax_t logSize =
            std::filesystem::file_size(folder.path("log.txt"), sizeError);
        // The log must be at least as long as it was at the checkpoint. Whatever was written after
        // that point is cut away, so the lines of iterations about to be redone are not doubled.
        if (sizeError || logSize < from->run.logSize) {
            std::cerr << "microcosm: \"" << folder.path("log.txt")
                      << "\" is missing or shorter than at the checkpoint: the folder does not "
                         "hold the results of the checkpoint's run; the run is not resumed"
                      << std::endl;
            return false;
        }
        if (!logTail.cut(folder.path("log.txt"), from->run.logSize)) {
            std::cerr << "microcosm: can't cut \"" << folder.path("log.txt")
                      << "\" back to the checkpoint; the run is not resumed" << std::endl;
            return false;
        }
    }
    // Cleared so that the reason shown on failure comes from this open.
    errno = 0;
    // Appends on resume, after the cut; a fresh run starts with an empty log.
    std::ofstream logFile(folder.path("log.txt"),
                          from != nullptr ? std::ios::app : std::ios::trunc);
    if (!logFile) {
        // The run goes on: its messages go to the terminal instead, and it cannot end in success.
        const std::string reason = std::strerror(errno);
        folder.noteWritten("log.txt", false, reason);
        std::cerr << "microcosm: can't write \"" << folder.path("log.txt") << "\": " << reason
                  << "; the messages of the run go to the terminal" << std::endl;
    } else {
        folder.noteWritten("log.txt", true);
    }
    // Messages flow from log through counted to logStream: RepeatFilter drops repeats,
    // CountingDiagnostics counts what is left, and the text reaches log.txt, or standard error
    // when the log could not be opened. Text written to logStream directly, such as the seed lines
    // below, is never counted.
    StreamDiagnostics logStream(logFile ? static_cast<std::ostream&>(logFile) : std::cerr);
    CountingDiagnostics counted(logStream);
    RepeatFilter log(counted);
    StreamDiagnostics standardOutput(std::cout);
    SilentDiagnostics silent;
    Diagnostics& console = options.quiet ? static_cast<Diagnostics&>(silent) : standardOutput;
    if (from == nullptr) {
        report(logStream) << "Random seed: " << options.seed << std::endl;
        for (const auto& [name, value] : options.script.defines) {
            report(logStream) << "Define: " << name << "=" << value << std::endl;
        }
    }

    history_.reset();
    // The previous run's recorder and simulation are dropped before the new scenario is read.
    simulation_.reset();
    // Going on from a checkpoint, the script's messages are already in the log.
    Diagnostics& scriptLog = from != nullptr ? static_cast<Diagnostics&>(silent) : log;
    Diagnostics& scriptConsole = from != nullptr ? static_cast<Diagnostics&>(silent) : console;
    scenario_ =
        std::make_unique<Scenario>(readScenario(lines, scriptLog, scriptConsole, options.script));
    Scenario& scenario = *scenario_;
    // --strict turns any warning into a refusal: a script with one warning and no errors runs
    // without --strict and is refused with it.
    if (scenario.hasErrors() || (options.strict && scenario.warningCount() > 0)) {
        // Nothing is run: the problems are shown where they cannot be missed.
        for (const ScriptProblem& problem : scenario.problems) {
            std::cerr << problem.text;
        }
        return false;
    }
    scenario.settings.drift = options.runParameter;
    if (from != nullptr) {
        // The warning count and the repeat filter's seen texts come back first, so a warning that
        // had been repeated before the stop stays filtered after it.
        counted.restoreCount(static_cast<std::size_t>(from->run.warningCount));
        log.restoreSeen(from->run.repeatedWarnings);
        // The simulation is built from a copy with declareClosed cleared, and restoreSimulation
        // then fills its state from the checkpoint. The scenario itself keeps declareClosed, which
        // the lattice check and the command loop below read.
        Scenario unbuilt = scenario;
        unbuilt.declareClosed = false;
        simulation_ = std::make_unique<Simulation>(unbuilt, options.seed, log);
        std::string problem;
        if (!restoreSimulation(*simulation_, from->simulation, problem)) {
            std::cerr << "microcosm: " << problem << "; the run is not resumed" << std::endl;
            return false;
        }
    } else {
        // Only a fresh run passes the interrupt test to the constructor.
        simulation_ = std::make_unique<Simulation>(scenario, options.seed, log,
                                                   [] { return pendingInterrupt() != 0; });
    }
    Simulation& simulation = *simulation_;
    simulation.setThreadCount(options.threads);
    // Skipped when a signal is pending, so an interrupt during set-up ends as an interrupted run
    // rather than as a build error.
    if (scenario.declareClosed && !simulation.hasLattice() && pendingInterrupt() == 0) {
        // Every command would find nothing to work on: the run would only pretend to succeed.
        report(log) << options.script.fileName
                    << ": error: the lattice could not be built; nothing is run" << std::endl;
        std::cerr << options.script.fileName
                  << ": error: the lattice could not be built; nothing is run (see log.txt)"
                  << std::endl;
        return false;
    }

    if (simulation.hasLattice() && from == nullptr) {
        // What the modeller sees before the first iteration: which populations can grow. A
        // resumed run's log has it already, from the lattice as built.
        const std::string growth = growthReport(checkGrowth(simulation));
        if (!growth.empty()) {
            logStream.write(growth);
            // The report is written whole, so its warnings are counted here: a run whose
            // population cannot grow must not tell the terminal and run.json it had none.
            std::size_t warnings = 0;
            // Counts every occurrence: a report with two "Warning! growth:" lines adds 2 to the
            // count.
            for (std::size_t at = growth.find("Warning! growth:"); at != std::string::npos;
                 at = growth.find("Warning! growth:", at + 1)) {
                ++warnings;
            }
            counted.addWarnings(warnings);
        }
    }

    HistoryOptions historyOptions;
    historyOptions.cellFiles = !options.noCellFiles;
    historyOptions.recordEvery = options.recordEvery;
    // Handed to the recorder and copied into each checkpoint's record; a recordEvery of 0 is
    // written as "1".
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
    // The total of all iterate counts; together with the number of commands, it forms the progress
    // line's schedule.
    std::size_t scheduled = 0;
    for (const ScriptCommand& command : scenario.commands) {
        if (const auto* iterate = std::get_if<IterateRequest>(&command.request)) {
            scheduled += iterate->count;
        }
    }
    progress.schedule(scenario.commands.size(), scheduled);
    // The iterations of the earlier run, added to this run's own count in checkpoints and
    // run.json.
    const std::size_t iterationsBefore = from != nullptr ? from->run.iterationsDone : 0;
    bool checkpointFailed = false;
    // Writes a checkpoint of the run as it stands before command `index`, `done` iterations of
    // it carried out.
    auto writeCheckpointAt = [&](std::size_t index, std::size_t done) {
        // A finished iterate command is saved as the start of the next one. An iterate of 100 at
        // index 3 with done 100 is stored as index 4, done 0, so a resume does not enter a command
        // with nothing left to do.
        if (index < scenario.commands.size()) {
            const auto* iterate = std::get_if<IterateRequest>(&scenario.commands[index].request);
            if (iterate != nullptr && done >= iterate->count) {
                ++index;
                done = 0;
            }
        }
        Checkpoint checkpoint;
        RunRecord& run = checkpoint.run;
        run.programVersion = MICROCOSM_VERSION;
        run.scriptText = text;
        run.scriptPath = scriptPath;
        run.scriptName = options.script.fileName;
        run.seed = options.seed;
        run.runParameter = options.runParameter;
        run.defines = options.script.defines;
        run.strict = options.strict;
        run.noCellFiles = options.noCellFiles;
        run.recordEvery = options.recordEvery;
        run.commandLine = options.commandLine;
        run.attributes = historyOptions.attributes;
        run.checkpointEvery = options.checkpointEvery;
        run.checkpointAtExit = options.checkpointAtExit;
        run.commandIndex = index;
        run.doneInCommand = done;
        run.iterationsDone = iterationsBefore + progress.iterationsDone();
        // Flushed first so the recorded log size covers every line written so far; a resume cuts
        // the log back to that size.
        logFile.flush();
        std::error_code sizeError;
        run.logSize = std::filesystem::file_size(folder.path("log.txt"), sizeError);
        run.repeatedWarnings = log.seen();
        run.warningCount = counted.count();
        run.written = folder.written().toMap();
        run.failures = folder.failures();
        checkpoint.recorder = history_->checkpointState();
        checkpoint.simulation = captureSimulation(simulation);
        std::filesystem::path written;
        std::string problem;
        progress.clearLine();
        // results.nc is passed only while the recorder has it open.
        const std::string results =
            checkpoint.recorder.netcdfOpen ? folder.path("results.nc") : std::string();
        // The checkpoint is named after the completed iterations, iteration() - 1. A failure is
        // reported and the run goes on; checkpointFailed then keeps the resume hint out of the
        // final message.
        if (writeCheckpoint(checkpoint, folder.root(),
                            static_cast<std::uint64_t>(simulation.iteration() - 1), written,
                            problem, results)) {
            lastCheckpoint_ = written.string();
        } else {
            checkpointFailed = true;
            report(log) << "Warning! " << problem << std::endl;
            std::cerr << "microcosm: " << problem << std::endl;
        }
    };
    if (scenario.declareClosed && simulation.hasLattice()) {
        if (from != nullptr) {
            std::string problem;
            const auto refuse = [&] {
                std::cerr << "microcosm: the result files in \""
                          << (folder.isCurrentFolder() ? std::string(".") : folder.root().string())
                          << "\" do not match the checkpoint: " << problem
                          << "; the run is not resumed" << std::endl;
                return false;
            };
            // Every file is checked before any is changed.
            history_ = ECHistory3D::resume(simulation, log, folder, historyOptions, from->recorder,
                                           problem);
            if (!history_) {
                return refuse();
            }
            // The run goes on with "results.nc" as it was at the checkpoint, byte for byte.
            if (!resultsCopy.empty() && !restoreResultsCopy(resultsCopy, from->results,
                                                            folder.path("results.nc"), problem)) {
                std::cerr << "microcosm: " << problem << "; the run is not resumed" << std::endl;
                return false;
            }
            // The order matters: the recorder checks every file, results.nc is put back from the
            // copy, and only then are the files cut back to the checkpoint. logTail.keep() makes
            // the log's cut final once all three steps have succeeded.
            if (!history_->cutBackToCheckpoint(simulation, from->recorder, problem)) {
                return refuse();
            }
            logTail.keep();
        } else {
            const Lattice3D& lattice = simulation.lattice();
            // Example: a 100 x 100 x 1 lattice with 3 declared populations makes 10,000 x (2 + 3)
            // = 50,000 files, so the note is shown.
            const std::size_t cells = lattice.getSizeX() * lattice.getSizeY() * lattice.getSizeZ();
            // A large lattice's per-cell files take seconds to create before the first
            // iteration, and their appends a good part of every write-out; a modeller who reads
            // results.nc does not need them.
            if (historyOptions.cellFiles && !options.quiet && cells >= kManyCells) {
                const std::size_t files = cells * (2 + simulation.declaredCommunity().count());
                std::cout << "Writing per-cell files for " << cells << " cells (" << files
                          << " files in \"statistics\"); --no-cell-files leaves them out, and "
                             "\"results.nc\" holds the same values"
                          << std::endl;
            }
            history_ = std::make_unique<ECHistory3D>(simulation, log, folder, historyOptions);
            // Files the folder found from an earlier run. report.html gets no warning under
            // --report, since this run writes it at the end.
            for (const std::string& stale : folder.staleFiles()) {
                if (options.report && stale == "report.html") {
                    continue;
                }
                // Files of an earlier run that this one leaves as they are (a larger lattice's
                // cells, say): they would mix with this run's results unnoticed.
                const std::string message =
                    "Warning! \"" + stale + "\" is left from an earlier run and is not rewritten";
                report(log) << message << std::endl;
                if (!options.quiet) {
                    std::cerr << message << std::endl;
                }
            }
        }
        // The recorder uses the same thread count as the simulation.
        history_->setThreadCount(simulation.threadCount());
        progress.setupDone();
        // A resumed run starts at the stored command, and only that first command is continued
        // partway, from resumedDone iterations.
        std::size_t index = from != nullptr ? static_cast<std::size_t>(from->run.commandIndex) : 0;
        const std::size_t resumedDone =
            from != nullptr ? static_cast<std::size_t>(from->run.doneInCommand) : 0;
        const std::size_t first = index;
        bool stopCheckpointWritten = false;
        // Called after every iteration. Example with --stop-after 500 and --checkpoint-every 200:
        // checkpoints are written at 200 and 400, and at 500 as the stop checkpoint, because the
        // run is leaving. A due checkpoint does not set stopCheckpointWritten, so later ones still
        // follow; after a leaving checkpoint, no other is written.
        RunObserver observer(*history_, progress, [&](Simulation& current, std::size_t done) {
            const auto completed = static_cast<std::size_t>(current.iteration() - 1);
            const bool stopping = options.stopAfter != 0 && completed >= options.stopAfter;
            if (stopping) {
                // Calls requestStop on this same observer, so its stopRequested() turns true;
                // stopped_ carries the stop past the loop.
                observer.requestStop();
                stopped_ = true;
            }
            const bool due =
                options.checkpointEvery != 0 && completed % options.checkpointEvery == 0;
            const bool leaving = checkpointing && (stopping || pendingInterrupt() != 0);
            if ((due || leaving) && !stopCheckpointWritten) {
                writeCheckpointAt(index, done);
                stopCheckpointWritten = leaving;
            }
        });
        for (; index < scenario.commands.size(); ++index) {
            // A stop found between commands gets its checkpoint here if none was written yet. The
            // first command of a resume keeps its resumedDone; any later command has not started,
            // so it gets 0.
            if (observer.stopRequested()) {
                if (checkpointing && !stopCheckpointWritten) {
                    writeCheckpointAt(index, index == first ? resumedDone : 0);
                    stopCheckpointWritten = true;
                }
                break;
            }
            progress.command(index + 1);
            // Only the first command of a resume that stopped partway is continued; every other
            // command runs from its start.
            if (index == first && resumedDone > 0) {
                resumeCommand(simulation, scenario.commands[index], observer, resumedDone);
            } else {
                runCommand(simulation, scenario.commands[index], observer);
            }
        }
        // A run that ends normally leaves index at the command count, so its exit checkpoint marks
        // a finished run. No exit checkpoint is written after a failed write-out.
        if (options.checkpointAtExit && !stopCheckpointWritten && !history_->writeFailed()) {
            writeCheckpointAt(index, 0);
        }
        progress.clearLine();
    }
    // Read once here; run.json's status below uses this value.
    const bool interrupted = pendingInterrupt() != 0;
    if (interrupted || stopped_) {
        if (interrupted) {
            report(log) << "Run interrupted by signal " << pendingInterrupt() << " at iteration "
                        << simulation.iteration() << "; writing the results recorded so far."
                        << std::endl;
        } else {
            // iteration() - 1 is the last iteration done, as in the checkpoint names.
            report(log) << "Run stopped after iteration " << simulation.iteration() - 1
                        << " (--stop-after); writing the results recorded so far." << std::endl;
        }
        // The hint names the folder rather than the file, because --resume takes the latest
        // checkpoint of a folder; "." stands for the current folder.
        if (!lastCheckpoint_.empty() && !checkpointFailed) {
            const std::string message =
                "Checkpoint written: " + lastCheckpoint_ + "; go on with: microcosm --resume " +
                (folder.isCurrentFolder() ? std::string(".") : folder.root().string());
            report(log) << message << std::endl;
            std::cerr << "microcosm: " << message << std::endl;
        } else if (!checkpointing) {
            std::cerr << "microcosm: no checkpoint was written (checkpoints are off: "
                         "--checkpoint-every K or --checkpoint-at-exit); the run cannot go on"
                      << std::endl;
        }
    }
    if (history_ && history_->writeFailed()) {
        std::cerr << "microcosm: " << history_->writeFailure() << "; the run stopped at iteration "
                  << simulation.iteration()
                  << ", the result files keep the rows of the write-outs before" << std::endl;
    }
    // Written while the log is still open, so a failure to write popCodes.txt is logged.
    writePopulationCodes(log, folder);
    log.finish();
    if (logFile.is_open()) {
        errno = 0;
        logFile.close();
        // A close that fails marks log.txt as not written, with errno's reason when the close set
        // one.
        if (!logFile) {
            folder.noteWritten("log.txt", false,
                               errno != 0 ? std::strerror(errno) : "a write failed");
        }
    }
    // The final write-out comes after the log is closed, so its messages go to standard error. It
    // runs whether the run completed, stopped or was interrupted.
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
    // Populations are listed in declaration order with 1-based columns. When the recorder has
    // their first appearances, these get 1-based cell coordinates: cell {0,4,2} becomes {1,5,3}.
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
    // Nonspecific substrates are listed first, then specific ones.
    for (const std::string& name : simulation.declaredSubstrates().getNsNames()) {
        manifest.substrates.push_back({name, "nonspecific"});
    }
    for (const std::string& name : simulation.declaredSubstrates().getSsNames()) {
        manifest.substrates.push_back({name, "specific"});
    }
    manifest.endTime = utcTimeText();
    manifest.wallSeconds = progress.wallSeconds();
    manifest.cpuSeconds = progress.cpuSeconds();
    manifest.setupWallSeconds = progress.setupWallSeconds();
    manifest.setupCpuSeconds = progress.setupCpuSeconds();
    manifest.iterations = iterationsBefore + progress.iterationsDone();
    manifest.warnings = counted.count();
    // The status is the first of these that holds: a write failure outranks an interrupt, which
    // outranks --stop-after, which outranks strategy failures.
    manifest.exitStatus = !folder.failures().empty()             ? "write failures"
                          : interrupted                          ? "interrupted"
                          : stopped_                             ? "stopped"
                          : !simulation.strategyFaults().empty() ? "strategy failures"
                                                                 : "completed";
    errno = 0;
    // A failure of run.json itself is noted only after the attempt to write it, so it reaches just
    // the terminal, through reportFailures.
    if (!writeRunManifest(manifest, folder)) {
        folder.noteWritten("run.json", false, errno != 0 ? std::strerror(errno) : "not written");
    }
    reportFailures(folder);
    if (!options.quiet) {
        printSummary(progress, manifest, folder);
    }
    return true;
}

// The closing lines on the terminal: status, times and speed, the declared populations alive at
// the end, the warning count and the results folder.
void ECProcessor3D::printSummary(const RunProgress& progress, const RunManifest& manifest,
                                 const OutputFolder& folder) const {
    std::ostream& out = std::cout;
    const double wall = progress.wallSeconds();
    const double setup = progress.setupWallSeconds();
    // The speed of the iterations: building a large lattice and creating its files can take
    // longer than a short run's steps.
    const double stepping = wall - setup;
    // Steps per second of stepping only. 2,000,000 population-cell-steps in 10 s of wall time, 2 s
    // of it set-up, give 250,000, printed as 2.5e+05; no stepping time gives 0.
    const double rate =
        stepping > 0.0 ? static_cast<double>(progress.populationCellSteps()) / stepping : 0.0;
    char line[256];
    std::snprintf(line, sizeof line,
                  "Run %s: %zu iterations in %.2f s wall (%.2f s to set up), %.2f s CPU; %.3g "
                  "population-cell-steps/s",
                  manifest.exitStatus.c_str(), progress.iterationsDone(), wall, setup,
                  progress.cpuSeconds(), rate);
    out << line << "\n";
    if (simulation_ && simulation_->hasLattice()) {
        const Simulation& simulation = *simulation_;
        // Sums each declared population over every cell by mapping a cell's j-th population back
        // to its declared index; a negative or out-of-range index is left out of the totals.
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
            // Only populations alive at the end are listed, under their run.json names.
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

// Replaces popCodes.txt with the declared community's codes. It needs simulation_ to be built,
// which it always is by the time runFrom reaches this call.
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
    // Sets outputFailed_ from the folder's failures, so any failed file, run.json included, marks
    // the run's output as failed.
    outputFailed_ = !failures.empty();
    constexpr std::size_t kShown = 5;
    std::size_t shown = 0;
    // At most five failures are named, in the map's name order; with 8 failures, the last line
    // says 3 more.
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
