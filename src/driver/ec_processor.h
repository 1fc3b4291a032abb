// The run of one scenario script: reading it, building the simulation, carrying out its
// commands with the results recorded, and the files of the run's end.
#ifndef MICROCOSM_DRIVER_EC_PROCESSOR_H
#define MICROCOSM_DRIVER_EC_PROCESSOR_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dynamics/simulation.h"
#include "history/ec_history.h"
#include "history/output_folder.h"
#include "metabolism/plugin_loader.h"
#include "script/scenario_reader.h"

namespace microcosm {

struct RunOptions {
    std::uint64_t seed = 1;
    // Drift coefficient of populations towards cells that suit them better.
    double runParameter = 0.0;
    // How the script is named in messages and the --define values (handed to the reader and
    // written into "log.txt" after the seed, one "Define: NAME=VALUE" line each); `run` names
    // the script by its path.
    ReadOptions script;
    // Warnings about the script count as errors: a script with any is not run.
    bool strict = false;
    // The folder of every result file; empty: the current folder.
    std::string outputFolder;
    // An output folder holding another run's results is used after removing that run's files.
    bool overwrite = false;
    // No per-cell text files ("statistics/X.Y.Z_...").
    bool noCellFiles = false;
    // Every this many recorded iterations reach "results.nc".
    std::size_t recordEvery = 1;
    // The threads that step the cells; the results are the same for any number.
    int threads = 1;
    // No progress line and no summary (the legacy console lines stay).
    bool quiet = false;
    // "report.html" is written after the run (by the program): an earlier one is not stale.
    bool report = false;
    // For "run.json" and "results.nc": the command line as given.
    std::string commandLine;
    // Checkpoints into the output folder every this many iterations (0: none), and at the end
    // of the run however it ends. With either, SIGTERM and SIGINT write one before the exit.
    std::size_t checkpointEvery = 0;
    bool checkpointAtExit = false;
    // The run stops once this iteration is done, as an interrupt would (0: never).
    std::size_t stopAfter = 0;
};

struct Checkpoint;

class ECProcessor3D {
  public:
    // Sets up the strategy registries (built-in strategies, then the plug-ins `scan` allows).
    explicit ECProcessor3D(const PluginScan& scan = {});
    ~ECProcessor3D();
    ECProcessor3D(const ECProcessor3D&) = delete;
    ECProcessor3D& operator=(const ECProcessor3D&) = delete;

    // Reads the script and runs it, its results in the output folder. False when the script has
    // no "declare" line (a missing or unreadable file included), an error that stops it before
    // any command, or when the output folder is refused.
    bool run(const std::string& scriptPath, const RunOptions& options);
    // Runs a script's text.
    bool runScript(const std::string& text, const RunOptions& options,
                   const std::string& scriptPath = "");
    // Goes on with the run of a checkpoint file, or of the latest checkpoint in a run's output
    // folder, with the options it was started with; `options` gives only the checkpoint options,
    // --stop-after, --quiet and the thread count. False, with the reason on the terminal, when
    // the checkpoint or its copy of "results.nc" is damaged, of another version, does not match
    // the result files, or its script has changed.
    bool resume(const std::string& checkpointOrFolder, const RunOptions& options);

    // True when the last run ended at --stop-after before the end of its commands.
    bool stopped() const { return stopped_; }
    // The checkpoint the last run wrote last; empty when none.
    const std::string& lastCheckpoint() const { return lastCheckpoint_; }

    // True when the last run could not write all its result files (the log included) or could
    // not make its output folder.
    bool outputFailed() const { return outputFailed_; }
    // The simulation of the last run; null before a run.
    const Simulation* simulation() const { return simulation_.get(); }
    // The scenario of the last run, with its problems; null before a run and when the script
    // had no "declare" line.
    const Scenario* scenario() const { return scenario_.get(); }

  private:
    // `resultsCopy`: the checkpoint's copy of "results.nc", put back before the run goes on.
    bool runFrom(const std::string& text, const RunOptions& options, const std::string& scriptPath,
                 const Checkpoint* from, const std::string& resultsCopy = "");
    void writePopulationCodes(Diagnostics& log, OutputFolder& folder) const;
    void reportFailures(const OutputFolder& folder);
    void printSummary(const class RunProgress& progress, const struct RunManifest& manifest,
                      const OutputFolder& folder) const;

    std::unique_ptr<Scenario> scenario_;
    std::unique_ptr<Simulation> simulation_;
    std::unique_ptr<ECHistory3D> history_;
    bool outputFailed_ = false;
    bool stopped_ = false;
    std::string lastCheckpoint_;
};

}  // namespace microcosm

#endif
