// The runs of a sweep: every combination of parameter values times every seed, each in its own
// folder with the command that runs it, and what each run's folder tells about it.
#ifndef MICROCOSM_SWEEP_SWEEP_PLAN_H
#define MICROCOSM_SWEEP_SWEEP_PLAN_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sweep/sweep_file.h"

namespace microcosm {

struct PlannedRun {
    std::size_t number = 0;           // 1-based: the Slurm array index
    std::string id;                   // the number padded with zeros: the folder name
    std::vector<std::string> values;  // one per parameter of the sweep
    std::uint64_t seed = 0;
    std::filesystem::path folder;   // absolute
    std::filesystem::path command;  // folder / "command.sh"
};

// The first parameter varies slowest and the seed fastest.
std::vector<PlannedRun> planRuns(const SweepDefinition& sweep);

// "FLOW=0.02 DIFR=0.01 seed 3"
std::string describeRun(const SweepDefinition& sweep, const PlannedRun& run);

// Writes every run folder with its "command.sh" (and its own script when a parameter goes into
// the script) and the table "runs.csv". A folder that holds results of a run planned otherwise
// is an error: the message names it. Empty when all went well.
std::string writePlan(const SweepDefinition& sweep, const std::vector<PlannedRun>& runs);

enum class RunState { planned, queued, running, done, failed };

struct RunStatus {
    RunState state = RunState::planned;
    int exitStatus = -1;   // of the last attempt; -1 when not known
    std::string manifest;  // the exit_status of its run.json, empty without one
};

// What the folder tells, with the Slurm tasks still queued or running (array index -> state
// name as squeue gives it).
RunStatus runStatus(const PlannedRun& run, const std::map<std::size_t, std::string>& slurmTasks);

const char* stateName(RunState state);

// Single quotes for the shell.
std::string shellQuote(const std::string& text);

// A CSV field, quoted when it needs it.
std::string csvText(const std::string& text);

}  // namespace microcosm

#endif
