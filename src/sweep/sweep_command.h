// `microcosm sweep plan|run|status|collect SWEEP`.
#ifndef MICROCOSM_SWEEP_SWEEP_COMMAND_H
#define MICROCOSM_SWEEP_SWEEP_COMMAND_H

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace microcosm {

struct SweepCommand {
    std::string action;             // "plan", "run", "status" or "collect"
    std::string file;               // the sweep file
    bool local = false;             // run: through GNU parallel on this machine
    bool slurm = false;             // run: as one Slurm job array
    bool dryRun = false;            // run --slurm: write the batch script, submit nothing
    std::size_t jobs = 0;           // run --local: runs at once; 0: cores / threads per run
    std::vector<std::size_t> runs;  // only these run numbers; empty: every run
};

// Carries out the command; `program` is the microcosm binary the runs use. Returns the exit
// status: 0 done, 1 a bad sweep file or a run that did not complete, 3 a file not written.
int runSweepCommand(const SweepCommand& command, const std::filesystem::path& program,
                    std::ostream& out, std::ostream& err);

}  // namespace microcosm

#endif
