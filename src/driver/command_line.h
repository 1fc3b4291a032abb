// The command line: microcosm [options] script [run parameter [integer]].
#ifndef MICROCOSM_DRIVER_COMMAND_LINE_H
#define MICROCOSM_DRIVER_COMMAND_LINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sweep/sweep_command.h"

namespace microcosm {

// Exit statuses of the program besides 128 + signal for an interrupted run.
constexpr int kExitSuccess = 0;
constexpr int kExitScriptProblems = 1;   // the script could not be run, or --check found errors
constexpr int kExitUsage = 2;            // the command line cannot be used
constexpr int kExitWriteFailure = 3;     // a result file or the log could not be written
constexpr int kExitStrategyFailure = 4;  // a trophic or synthesis strategy failed during the run
constexpr int kExitStopped = 5;          // --stop-after ended the run before its end

struct CommandLine {
    std::string scriptPath;  // empty when no script was named
    double runParameter = 0.0;
    std::optional<std::uint64_t> seed;
    std::vector<std::pair<std::string, std::string>> defines;  // in the order given
    bool check = false;
    bool strict = false;
    bool quiet = false;
    bool noPlugins = false;
    std::string outputFolder;  // -o: empty for the current folder
    bool overwrite = false;
    bool noCellFiles = false;
    std::size_t recordEvery = 1;
    std::optional<int> threads;              // -t: unset for the default of defaultThreadCount
    std::vector<std::string> pluginFolders;  // --plugins DIR, in the order given
    bool report = false;                     // --report: write "report.html" at the end of the run
    std::string reportFolder;         // `report RUN_DIR`: the folder to report, nothing is run
    bool reportCommand = false;       // the `report` subcommand was given
    std::size_t checkpointEvery = 0;  // 0: no periodic checkpoint
    bool checkpointAtExit = false;
    std::string resume;         // a checkpoint file, or a run's folder (its latest checkpoint)
    std::size_t stopAfter = 0;  // 0: the run goes to its end
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // non-empty when the command line cannot be used (exit status 2)
    std::optional<SweepCommand> sweep;  // `microcosm sweep ...`: the other fields are unused
    // The help of a subcommand (`microcosm sweep ...`, `microcosm report ...`), printed with an
    // error or for -h in place of the run's usage.
    std::string subcommandHelp;
};

// A pure function of the arguments (the program name excluded): nothing is printed.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

// The threads of a run given no -t: OMP_NUM_THREADS when it is set to a whole number from 1
// (its first entry when it lists several), else SLURM_CPUS_PER_TASK likewise, else every
// hardware thread (`hardware`, at least 1). Null pointers stand for unset variables.
int defaultThreadCount(const char* ompNumThreads, const char* slurmCpusPerTask, unsigned hardware);

}  // namespace microcosm

#endif
