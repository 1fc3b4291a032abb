/*
 * Carries out the sweep command. It reads the sweep file, plans its runs, narrows them to the
 * --run selection, then dispatches on the action. status prints a per-run table with a summary.
 * collect gathers the totals of all planned runs, whatever the selection. Every other action first
 * writes the plan; plan then stops, and the rest either run the pending runs locally with GNU
 * parallel or submit them as a Slurm job array. For Slurm, run states also draw on the array tasks
 * that squeue still reports for the job ids recorded in slurm/jobs.txt. Each submission appends
 * its job id to that file.
 */
#include "sweep/sweep_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>

#include "sweep/sweep_collect.h"
#include "sweep/sweep_file.h"
#include "sweep/sweep_plan.h"

extern char** environ;

namespace microcosm {

namespace fs = std::filesystem;

namespace {

// The exit codes of the command: 0 when all is done, 1 for runs not done or input and tool
// problems, 3 when a file cannot be written.
constexpr int kSweepDone = 0;
constexpr int kSweepProblems = 1;
constexpr int kSweepWriteFailure = 3;

// An empty list selects every run, in plan order, and repeated numbers do not repeat runs. Any
// number outside 1 to runs.size() sets `error`, with the last bad number winning, but the matching
// runs are still returned.
std::vector<const PlannedRun*> selected(const std::vector<PlannedRun>& runs,
                                        const std::vector<std::size_t>& numbers,
                                        std::string& error) {
    std::vector<const PlannedRun*> chosen;
    for (const PlannedRun& run : runs) {
        if (numbers.empty() ||
            std::find(numbers.begin(), numbers.end(), run.number) != numbers.end()) {
            chosen.push_back(&run);
        }
    }
    for (std::size_t number : numbers) {
        if (number < 1 || number > runs.size()) {
            error = "--run " + std::to_string(number) + ": the sweep has runs 1 to " +
                    std::to_string(runs.size());
        }
    }
    return chosen;
}

// The standard output of a shell command, empty when it cannot run.
std::string commandOutput(const std::string& command, int& status) {
    std::string output;
    status = -1;
    // The command goes through the shell, so callers must quote any path they put in it.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    const int ended = pclose(pipe);
    // `status` is -1 when popen fails or the command ends without a normal exit; otherwise it is
    // the command's exit code.
    status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return output;
}

fs::path jobsFile(const SweepDefinition& sweep) {
    return sweep.folder / "slurm" / "jobs.txt";
}

// The tasks of the sweep's Slurm jobs that are still queued or running: array index -> state.
std::map<std::size_t, std::string> slurmTasks(const SweepDefinition& sweep) {
    // A missing jobs file, or one with no all-digit token, gives an empty map without calling
    // squeue.
    std::map<std::size_t, std::string> tasks;
    std::ifstream in(jobsFile(sweep));
    std::string ids;
    std::string id;
    while (in >> id) {
        if (id.find_first_not_of("0123456789") == std::string::npos) {
            ids += (ids.empty() ? "" : ",") + id;
        }
    }
    if (ids.empty()) {
        return tasks;
    }
    int status = 0;
    std::istringstream lines(
        commandOutput("squeue -h -r -j " + ids + " -o '%i %T' 2> /dev/null", status));
    std::string task;
    std::string state;
    // A task id such as 1234_7 maps index 7 to its state. Array indexes equal run numbers because
    // the batch script runs run N as task N. A line for the same index overwrites an earlier one,
    // and a suffix that stoul cannot read is skipped.
    while (lines >> task >> state) {
        const std::size_t underscore = task.find('_');
        if (underscore != std::string::npos) {
            try {
                tasks[std::stoul(task.substr(underscore + 1))] = state;
            } catch (const std::exception&) {
            }
        }
    }
    return tasks;
}

// "exit status 3, run.json: write failures"
std::string failureText(const RunStatus& status) {
    std::string text;
    // A negative exit status means none is known, and it is left out of the text.
    if (status.exitStatus >= 0) {
        text += "exit status " + std::to_string(status.exitStatus);
    }
    if (!status.manifest.empty()) {
        text += (text.empty() ? "" : ", ") + std::string("run.json: ") + status.manifest;
    }
    return text.empty() ? "no exit status" : text;
}

std::string statusText(const RunStatus& status) {
    std::string text = stateName(status.state);
    if (status.state == RunState::failed) {
        text += " (" + failureText(status) + ")";
    }
    return text;
}

// Lists the runs that did not complete with how to run one of them again; true when every run
// of the selection is done.
bool reportRuns(const SweepDefinition& sweep, const std::vector<const PlannedRun*>& runs,
                const std::map<std::size_t, std::string>& tasks, std::ostream& out) {
    // Every state is counted, and failed runs are kept with their status for the details printed
    // below. The summary lists the states in a fixed order and omits those with a zero count.
    std::map<RunState, std::size_t> counts;
    std::vector<std::pair<const PlannedRun*, RunStatus>> failed;
    for (const PlannedRun* run : runs) {
        const RunStatus status = runStatus(*run, tasks);
        ++counts[status.state];
        if (status.state == RunState::failed) {
            failed.emplace_back(run, status);
        }
    }
    out << runs.size() << " run(s):";
    const char* separator = " ";
    for (RunState state : {RunState::done, RunState::failed, RunState::running, RunState::queued,
                           RunState::planned}) {
        if (counts[state] > 0) {
            out << separator << counts[state] << " " << stateName(state);
            separator = ", ";
        }
    }
    out << "\n";
    for (const auto& [run, status] : failed) {
        out << "failed: run " << run->id << " (" << describeRun(sweep, *run)
            << "): " << failureText(status) << "; see " << (run->folder / "log.txt").string()
            << "\n    run it again alone: microcosm sweep run " << shellQuote(sweep.file.string())
            << " --local --run " << run->number << "\n";
    }
    // An empty selection also gives true, since 0 done equals 0 runs.
    return counts[RunState::done] == runs.size();
}

int runLocal(const SweepDefinition& sweep, const std::vector<const PlannedRun*>& runs,
             std::size_t jobs, std::ostream& out, std::ostream& err) {
    std::string lines;
    std::size_t pending = 0;
    // Only runs that are not done yet become jobs, one "sh command" line each, which parallel
    // reads through "::::".
    for (const PlannedRun* run : runs) {
        if (runStatus(*run, {}).state != RunState::done) {
            lines += "sh " + shellQuote(run->command.string()) + "\n";
            ++pending;
        }
    }
    const std::size_t skipped = runs.size() - pending;
    if (pending == 0) {
        out << "every one of the " << runs.size() << " run(s) is complete; nothing to run\n";
        return kSweepDone;
    }
    const fs::path list = sweep.folder / "local-jobs.txt";
    {
        std::ofstream file(list, std::ios::trunc);
        file << lines;
        if (!file.flush()) {
            err << "microcosm: " << list.string() << ": cannot be written\n";
            return kSweepWriteFailure;
        }
    }
    if (jobs == 0) {
        // hardware_concurrency may return 0, so it is raised to at least 1. The default job count
        // is cores divided by threads per run, at least 1: 16 cores and 4 threads give 4, while 2
        // cores and 4 threads give 1.
        const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
        jobs = std::max<std::size_t>(1, cores / std::max<std::size_t>(1, sweep.threads));
    }
    const fs::path log = sweep.folder / "parallel.log";
    out << "running " << pending << " run(s)";
    if (skipped > 0) {
        out << " (" << skipped << " complete, skipped)";
    }
    out << ", " << jobs << " at once, with GNU parallel; job log: " << log.string() << std::endl;
    std::vector<std::string> arguments{"parallel", "--jobs", std::to_string(jobs), "--joblog",
                                       "+" + log.string()};
    // The progress bar is asked for only when standard error is a terminal.
    if (isatty(STDERR_FILENO) != 0) {
        arguments.emplace_back("--bar");
    }
    arguments.emplace_back("::::");
    arguments.push_back(list.string());
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which must stay alive until the spawn is done.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "parallel", nullptr, nullptr, argv.data(), environ) != 0) {
        err << "microcosm: GNU parallel cannot be started: is it installed? (Debian: apt-get "
               "install parallel)\n";
        return kSweepProblems;
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status of 127 is taken to mean that parallel never started, and is reported as in
    // the spawn failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        err << "microcosm: GNU parallel cannot be started: is it installed? (Debian: apt-get "
               "install parallel)\n";
        return kSweepProblems;
    }
    // Parallel's own exit status is otherwise not used; the outcome comes from rereading each
    // selected run's state.
    return reportRuns(sweep, runs, {}, out) ? kSweepDone : kSweepProblems;
}

// "1-3,5,8-9" for Slurm's --array.
std::string arrayRanges(const std::vector<std::size_t>& numbers) {
    // Expects ascending numbers and joins each block of consecutive ones into a range:
    // {1,2,3,5,8,9} gives "1-3,5,8-9", {4} gives "4", and an empty list gives "".
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ",") + std::to_string(numbers[i]);
        if (j > i) {
            text += "-" + std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return text;
}

std::string batchScript(const SweepDefinition& sweep, const std::vector<std::size_t>& numbers,
                        const PlannedRun& first) {
    const SlurmSettings& s = sweep.slurm;
    const fs::path logs = sweep.folder / "slurm" / "logs";
    std::string text = "#!/bin/bash\n";
    text += "#SBATCH --job-name=" + sweep.file.stem().string() + "\n";
    text += "#SBATCH --array=" + arrayRanges(numbers) +
            (s.maxRunning > 0 ? "%" + std::to_string(s.maxRunning) : "") + "\n";
    text += "#SBATCH --ntasks=1\n";
    text +=
        "#SBATCH --cpus-per-task=" + std::to_string(std::max<std::size_t>(1, sweep.threads)) + "\n";
    text += "#SBATCH --time=" + s.time + "\n";
    // Each task logs to a file named by job id and task index. Append mode together with --requeue
    // makes a requeued task continue the same log.
    text += "#SBATCH --output=" + (logs / "%A_%a.txt").string() + "\n";
    text += "#SBATCH --open-mode=append\n";
    text += "#SBATCH --requeue\n";
    if (sweep.checkpointEvery > 0) {
        // The batch shell is warned before the time limit; it hands the signal on to the run,
        // which writes a checkpoint.
        text += "#SBATCH --signal=B:TERM@" + std::to_string(s.signalSeconds) + "\n";
    }
    if (!s.partition.empty())
        text += "#SBATCH --partition=" + s.partition + "\n";
    if (!s.account.empty())
        text += "#SBATCH --account=" + s.account + "\n";
    if (!s.memory.empty())
        text += "#SBATCH --mem=" + s.memory + "\n";
    for (const std::string& option : s.extra) {
        text += "#SBATCH " + option + "\n";
    }
    text += "# The runs of the sweep " + sweep.file.string() +
            ": array task N runs the run of runs/N (runs.csv lists them).\n";
    text += "set -u\n";
    // The task id is zero-padded to the width of the first run's id so that it names the run's
    // folder; for example, with an id of "007", task 7 gives 007.
    text += "run=$(printf '%0" + std::to_string(first.id.size()) + "d' \"$SLURM_ARRAY_TASK_ID\")\n";
    text += "export OMP_NUM_THREADS=\"${SLURM_CPUS_PER_TASK:-1}\"\n";
    text += "stopping=0\n";
    // The run is started in the background so that the shell can act on TERM while waiting: wait
    // returns when a trapped signal arrives, whereas a foreground child would delay the trap.
    text += "sh " + shellQuote((sweep.folder / "runs").string()) + "/\"$run\"/command.sh &\n";
    text += "pid=$!\n";
    // On TERM, the trap marks the stop and passes TERM on to the run.
    text += "trap 'stopping=1; kill -TERM $pid 2> /dev/null' TERM\n";
    text += "wait $pid\n";
    text += "status=$?\n";
    // An interrupted wait returns before the run ends, so the loop waits again until the process
    // is gone and `status` is the run's own exit status.
    text += "while kill -0 $pid 2> /dev/null; do\n";
    text += "    wait $pid\n";
    text += "    status=$?\n";
    text += "done\n";
    if (sweep.checkpointEvery > 0) {
        // The task is requeued only when it was signalled and the run then exited with a non-zero
        // status; a run that finished cleanly despite the signal stays finished.
        text += "if [ \"$stopping\" = 1 ] && [ \"$status\" != 0 ]; then\n";
        text +=
            "    # Stopped before its end (time limit): back into the queue, to go on from "
            "its checkpoint.\n";
        text += "    scontrol requeue \"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}\"\n";
        text += "fi\n";
    }
    text += "exit $status\n";
    return text;
}

int runSlurm(const SweepDefinition& sweep, const std::vector<const PlannedRun*>& runs, bool dryRun,
             std::ostream& out, std::ostream& err) {
    const std::map<std::size_t, std::string> tasks =
        dryRun ? std::map<std::size_t, std::string>() : slurmTasks(sweep);
    std::vector<std::size_t> numbers;
    for (const PlannedRun* run : runs) {
        const RunState state = runStatus(*run, tasks).state;
        if (state != RunState::done && state != RunState::queued && state != RunState::running) {
            numbers.push_back(run->number);
        }
    }
    if (numbers.empty()) {
        out << "no run to submit: every one of the " << runs.size()
            << " run(s) is complete, queued or running\n";
        return kSweepDone;
    }
    std::error_code error;
    // A failure here is not checked directly; it shows up when the script below cannot be written.
    fs::create_directories(sweep.folder / "slurm" / "logs", error);
    const fs::path script = sweep.folder / "slurm" / "sweep.sbatch";
    {
        std::ofstream file(script, std::ios::trunc);
        // runs.front() exists here because `numbers` is not empty.
        file << batchScript(sweep, numbers, *runs.front());
        if (!file.flush()) {
            err << "microcosm: " << script.string() << ": cannot be written\n";
            return kSweepWriteFailure;
        }
    }
    if (dryRun) {
        out << "batch script for " << numbers.size() << " run(s): " << script.string()
            << " (not submitted)\n";
        return kSweepDone;
    }
    int status = 0;
    std::string output =
        commandOutput("sbatch --parsable " + shellQuote(script.string()) + " < /dev/null", status);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    // Line ends are stripped above; the job id is the text before any ";" and must be all digits.
    const std::string job = output.substr(0, output.find(';'));
    if (status != 0 || job.empty() || job.find_first_not_of("0123456789") != std::string::npos) {
        err << "microcosm: sbatch did not take " << script.string() << " (exit status " << status
            << (output.empty() ? "" : ": " + output) << ")\n";
        return kSweepProblems;
    }
    // Recording the job id lets later status and submit calls find its tasks through slurmTasks;
    // the result of this append is not checked.
    std::ofstream(jobsFile(sweep), std::ios::app) << job << "\n";
    out << "submitted job " << job << ": " << numbers.size() << " task(s) (" << arrayRanges(numbers)
        << "); logs in " << (sweep.folder / "slurm" / "logs").string() << "\n";
    return kSweepDone;
}

int showStatus(const SweepDefinition& sweep, const std::vector<const PlannedRun*>& runs,
               std::ostream& out) {
    // Prints a tab-separated table, one row per selected run, followed by the summary; it returns
    // done whatever the run states are.
    const std::map<std::size_t, std::string> tasks = slurmTasks(sweep);
    out << "run\t";
    for (const SweepParameter& p : sweep.parameters) {
        out << p.name << "\t";
    }
    out << "seed\tstate\n";
    for (const PlannedRun* run : runs) {
        out << run->id << "\t";
        for (const std::string& value : run->values) {
            out << value << "\t";
        }
        out << run->seed << "\t" << statusText(runStatus(*run, tasks)) << "\n";
    }
    reportRuns(sweep, runs, tasks, out);
    return kSweepDone;
}

}  // namespace

int runSweepCommand(const SweepCommand& command, const fs::path& program, std::ostream& out,
                    std::ostream& err) {
    const SweepFileResult read = readSweepFile(command.file, program);
    if (!read.error.empty()) {
        err << "microcosm: " << read.error << "\n";
        return kSweepProblems;
    }
    const SweepDefinition& sweep = read.sweep;
    // The plan always covers every run; the --run selection only narrows what status, local and
    // Slurm act on.
    const std::vector<PlannedRun> runs = planRuns(sweep);
    std::string error;
    const std::vector<const PlannedRun*> chosen = selected(runs, command.runs, error);
    if (!error.empty()) {
        err << "microcosm: " << error << "\n";
        return kSweepProblems;
    }
    if (command.action == "status") {
        return showStatus(sweep, chosen, out);
    }
    if (command.action == "collect") {
        // collect uses all planned runs, not the selection, and returns 1 when any run was left
        // out.
        const CollectResult result = collectSweep(sweep, runs);
        for (const std::string& problem : result.problems) {
            out << "left out: " << problem << "\n";
        }
        if (!result.error.empty()) {
            err << "microcosm: " << result.error << "\n";
            return kSweepWriteFailure;
        }
        out << "collected the totals of " << result.collected << " of " << runs.size()
            << " run(s) into " << (sweep.folder / "collected.nc").string() << " and "
            << (sweep.folder / "collected.csv").string() << "\n";
        return result.collected == runs.size() ? kSweepDone : kSweepProblems;
    }
    // The plan is written for plan, local and Slurm, but not for status or collect.
    error = writePlan(sweep, runs);
    if (!error.empty()) {
        err << "microcosm: " << error << "\n";
        return kSweepWriteFailure;
    }
    if (command.action == "plan") {
        out << "planned " << runs.size() << " run(s): ";
        for (const SweepParameter& p : sweep.parameters) {
            out << p.values.size() << " " << p.name << " x ";
        }
        out << sweep.seeds.size() << " seed(s), in " << sweep.folder.string()
            << "; the table of runs: " << (sweep.folder / "runs.csv").string() << "\n";
        return kSweepDone;
    }
    if (command.local) {
        return runLocal(sweep, chosen, command.jobs, out, err);
    }
    return runSlurm(sweep, chosen, command.dryRun, out, err);
}

}  // namespace microcosm
