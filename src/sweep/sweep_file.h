// The sweep file: one scenario script run for every combination of parameter values, each
// with a number of replicate seeds.
#ifndef MICROCOSM_SWEEP_SWEEP_FILE_H
#define MICROCOSM_SWEEP_SWEEP_FILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace microcosm {

// How a parameter reaches a run.
enum class ParameterTarget {
    define,  // --define NAME=VALUE: a declare-block keyword
    script,  // the text ${NAME} in the script is replaced, for values outside the declare block
};

struct SweepParameter {
    std::string name;
    ParameterTarget target = ParameterTarget::define;
    std::vector<std::string> values;  // as they go on the command line or into the script
    bool numeric = true;              // every value is a number (a numeric coordinate)
};

struct SlurmSettings {
    std::string time = "01:00:00";  // --time of every task
    std::string partition;
    std::string account;
    std::string memory;               // --mem
    std::size_t maxRunning = 0;       // the %N of --array; 0: no limit
    std::size_t signalSeconds = 120;  // SIGTERM this long before the time limit
    std::vector<std::string> extra;   // more #SBATCH options, as written
};

struct SweepDefinition {
    std::filesystem::path file;    // the sweep file
    std::filesystem::path script;  // absolute
    std::filesystem::path folder;  // absolute: where the runs go
    std::vector<SweepParameter> parameters;
    std::vector<std::uint64_t> seeds;  // one replicate per seed
    std::size_t threads = 0;           // 0: the run gets no --threads option
    std::size_t checkpointEvery = 0;   // 0: no checkpoints
    std::vector<std::string> options;  // more options of every run
    std::filesystem::path program;     // the microcosm binary the runs use
    SlurmSettings slurm;
};

struct SweepFileResult {
    SweepDefinition sweep;
    std::string error;  // "FILE: message" when the file cannot be used
};

// Reads a JSON sweep file; relative paths in it are taken from the file's folder. `program` is
// the binary the runs use unless the file names one.
SweepFileResult readSweepFile(const std::filesystem::path& file,
                              const std::filesystem::path& program);

// The text of a number as it goes on a command line: the shortest that reads back the same.
std::string numberText(double value);

}  // namespace microcosm

#endif
