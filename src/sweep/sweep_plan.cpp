/*
 * Turns a sweep definition into numbered runs and writes each run's folder. planRuns crosses every
 * combination of parameter values with every seed. writePlan creates the folders and writes each
 * command.sh built by commandScript, a substituted script.txt when script parameters exist, then
 * runs.csv. Each run's folder is shared state: command.sh leaves started.txt and exit-status.txt
 * there, writePlan reads them to refuse re-planning a started run differently, and runStatus
 * combines them with run.json and Slurm task states to classify the run.
 */
#include "sweep/sweep_plan.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace microcosm {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is checked after close, so a failure when flushing the last bytes is also reported.
bool writeFile(const fs::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

bool hasScriptParameters(const SweepDefinition& sweep) {
    for (const SweepParameter& p : sweep.parameters) {
        if (p.target == ParameterTarget::script) {
            return true;
        }
    }
    return false;
}

// The script of one run: ${NAME} replaced by the run's value of every script parameter.
std::string runScript(const SweepDefinition& sweep, const PlannedRun& run,
                      const std::string& script) {
    std::string text = script;
    for (std::size_t p = 0; p < sweep.parameters.size(); ++p) {
        if (sweep.parameters[p].target != ParameterTarget::script) {
            continue;
        }
        // The search resumes after the inserted value, so a value that itself contains the mark
        // (${x} as the value of x) is not replaced again and the loop ends.
        const std::string mark = "${" + sweep.parameters[p].name + "}";
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + run.values[p].size())) {
            text.replace(at, mark.size(), run.values[p]);
        }
    }
    return text;
}

// The options are gathered with set -- into "$@"; "$dir" is left in double quotes so the shell
// expands it when the script runs.
std::string commandScript(const SweepDefinition& sweep, const PlannedRun& run) {
    std::string arguments = "-q -o \"$dir\" --seed " + std::to_string(run.seed);
    for (std::size_t p = 0; p < sweep.parameters.size(); ++p) {
        if (sweep.parameters[p].target == ParameterTarget::define) {
            // Each NAME=VALUE is quoted as one word, so spaces and quotes in a value survive the
            // shell.
            arguments += " -d " + shellQuote(sweep.parameters[p].name + "=" + run.values[p]);
        }
    }
    // A resumed run takes its script, seed and values from its checkpoint; only how it runs
    // is given again.
    std::string resumeArguments = "-q --resume \"$dir\"";
    // Threads and checkpoint options go to both the fresh and the resumed command line; the
    // sweep's extra options and define values go only to a fresh run.
    std::string runOptions;
    if (sweep.threads > 0) {
        runOptions += " --threads " + std::to_string(sweep.threads);
    }
    if (sweep.checkpointEvery > 0) {
        runOptions += " --checkpoint-every " + std::to_string(sweep.checkpointEvery) +
                      " --checkpoint-at-exit";
    }
    arguments += runOptions;
    resumeArguments += runOptions;
    for (const std::string& option : sweep.options) {
        arguments += " " + shellQuote(option);
    }
    // With script parameters, each run reads its own substituted script.txt instead of the shared
    // script.
    const fs::path script = hasScriptParameters(sweep) ? run.folder / "script.txt" : sweep.script;
    // Appends --overwrite and the script path after the options already gathered in "$@".
    const std::string fresh = "set -- \"$@\" --overwrite " + shellQuote(script.string()) + "\n";
    std::string text = "#!/bin/sh\n";
    text += "# Run " + run.id + " of the sweep " + sweep.file.string() + ": " +
            describeRun(sweep, run) + ".\n";
    text += "# Run it again alone: sh " + shellQuote(run.command.string()) + "\n";
    text += "dir=" + shellQuote(run.folder.string()) + "\n";
    text += "set -- " + arguments + "\n";
    if (sweep.checkpointEvery > 0) {
        // A run stopped by a signal left a checkpoint in its folder: it goes on from there.
        text += "if ls \"$dir\" 2> /dev/null | grep -q '^checkpoint-[0-9]*\\.mcp$'; then\n";
        text += "    echo \"run " + run.id + " resumes from its checkpoint in $dir\" >&2\n";
        text += "    set -- " + resumeArguments + "\n";
        text += "else\n";
        text += "    " + fresh;
        text += "fi\n";
    } else {
        text += fresh;
    }
    // A stale exit status from an earlier attempt is removed before started.txt is written, so
    // runStatus sees the new attempt as running rather than ended.
    text += "rm -f \"$dir/exit-status.txt\"\n";
    text += "date -u +%Y-%m-%dT%H:%M:%SZ > \"$dir/started.txt\"\n";
    // The run is a child, not exec'd, so that its exit status is written down; a signal to this
    // shell is handed on to it (Slurm's warning before the time limit, an interrupt).
    text += shellQuote(sweep.program.string()) + " \"$@\" < /dev/null > \"$dir/stdout.txt\" &\n";
    // A trapped signal makes wait return early with a status above 128. The loop waits again until
    // the child is gone, so the status written is the run's own.
    text += "pid=$!\n";
    text += "trap 'kill -TERM $pid 2> /dev/null' TERM\n";
    text += "trap 'kill -INT $pid 2> /dev/null' INT\n";
    text += "wait $pid\n";
    text += "status=$?\n";
    text += "while kill -0 $pid 2> /dev/null; do\n";
    text += "    wait $pid\n";
    text += "    status=$?\n";
    text += "done\n";
    text += "echo $status > \"$dir/exit-status.txt\"\n";
    text += "exit $status\n";
    return text;
}

// The options a run is given, the line of its command.sh that a changed plan would change.
std::string runArguments(const std::string& command) {
    // Only the top-level fresh line starts a line with "set -- -q "; the resume line is indented.
    // A command without that line gives "".
    const std::size_t at = command.find("\nset -- -q ");
    return at == std::string::npos ? std::string()
                                   : command.substr(at, command.find('\n', at + 1) - at);
}

}  // namespace

// Wraps the text in single quotes and turns each quote into '\'' : it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Text without a comma, quote or line break is left as is; otherwise it is quoted with inner
// quotes doubled: a"b becomes "a""b".
std::string csvText(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Combination c is read as a mixed-radix number with the last parameter varying fastest, and seeds
// innermost. For a=[1,2], b=[x,y,z] and 2 seeds there are 12 runs; c = 4 gives b = y (4 % 3) and a
// = 2 (4 / 3). With no parameters, there is one combination and so one run per seed.
std::vector<PlannedRun> planRuns(const SweepDefinition& sweep) {
    std::size_t combinations = 1;
    for (const SweepParameter& p : sweep.parameters) {
        combinations *= p.values.size();
    }
    const std::size_t total = combinations * sweep.seeds.size();
    // Ids are zero-padded to at least four digits, and to the digit count of the total when wider:
    // 12 runs give "0001" to "0012", 12345 runs give five digits.
    const std::size_t width = std::max<std::size_t>(4, std::to_string(total).size());
    std::vector<PlannedRun> runs;
    runs.reserve(total);
    for (std::size_t c = 0; c < combinations; ++c) {
        std::vector<std::string> values(sweep.parameters.size());
        std::size_t rest = c;
        // Counts p down through 0 without unsigned underflow.
        for (std::size_t p = sweep.parameters.size(); p-- > 0;) {
            const std::vector<std::string>& options = sweep.parameters[p].values;
            values[p] = options[rest % options.size()];
            rest /= options.size();
        }
        for (std::uint64_t seed : sweep.seeds) {
            PlannedRun run;
            run.number = runs.size() + 1;
            run.id = std::to_string(run.number);
            run.id.insert(0, width - run.id.size(), '0');
            run.values = values;
            run.seed = seed;
            run.folder = sweep.folder / "runs" / run.id;
            run.command = run.folder / "command.sh";
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

// For example "a=2 b=y seed 7"; with no parameters, just "seed 7".
std::string describeRun(const SweepDefinition& sweep, const PlannedRun& run) {
    std::string text;
    for (std::size_t p = 0; p < sweep.parameters.size(); ++p) {
        text += sweep.parameters[p].name + "=" + run.values[p] + " ";
    }
    return text + "seed " + std::to_string(run.seed);
}

// Returns "" on success, else the first problem; folders written before that problem stay on disk.
std::string writePlan(const SweepDefinition& sweep, const std::vector<PlannedRun>& runs) {
    std::error_code error;
    std::string script;
    if (!fs::is_regular_file(sweep.script, error)) {
        return sweep.script.string() + ": cannot read the script";
    }
    if (hasScriptParameters(sweep)) {
        script = readFile(sweep.script);
        for (const SweepParameter& p : sweep.parameters) {
            // Every script parameter must appear as ${NAME} in the script, or its values would
            // never reach a run.
            if (p.target == ParameterTarget::script &&
                script.find("${" + p.name + "}") == std::string::npos) {
                return sweep.script.string() + ": the parameter " + p.name +
                       " goes into the script, but the script has no ${" + p.name + "}";
            }
        }
    }
    std::string message;
    for (const PlannedRun& run : runs) {
        fs::create_directories(run.folder, error);
        if (error) {
            return run.folder.string() + ": cannot be created (" + error.message() + ")";
        }
        const std::string command = commandScript(sweep, run);
        // Only a run with run.json or started.txt is protected. Its command.sh is compared by the
        // fresh-arguments line alone, and runs never started are rewritten freely.
        const bool ran = fs::exists(run.folder / "run.json", error) ||
                         fs::exists(run.folder / "started.txt", error);
        if (ran && fs::exists(run.command, error) &&
            runArguments(readFile(run.command)) != runArguments(command)) {
            return run.folder.string() +
                   " holds a run planned otherwise (see its command.sh): "
                   "the sweep file changed after the runs started; give "
                   "the changed sweep another \"folder\"";
        }
        if (!writeFile(run.command, command, message)) {
            return message;
        }
        // Adds execute bits for owner and group, so command.sh can also be launched directly.
        fs::permissions(run.command, fs::perms::owner_exec | fs::perms::group_exec,
                        fs::perm_options::add, error);
        if (hasScriptParameters(sweep) &&
            !writeFile(run.folder / "script.txt", runScript(sweep, run, script), message)) {
            return message;
        }
    }
    // Header: run, each parameter name, seed, and the folder relative to the sweep folder (such as
    // runs/0001).
    std::string table = "run";
    for (const SweepParameter& p : sweep.parameters) {
        table += "," + csvText(p.name);
    }
    table += ",seed,folder\n";
    for (const PlannedRun& run : runs) {
        table += std::to_string(run.number);
        for (const std::string& value : run.values) {
            table += "," + csvText(value);
        }
        table += "," + std::to_string(run.seed) + "," +
                 csvText(fs::relative(run.folder, sweep.folder).string()) + "\n";
    }
    // message stays empty unless this write fails, since every earlier failure has already
    // returned.
    writeFile(sweep.folder / "runs.csv", table, message);
    return message;
}

const char* stateName(RunState state) {
    switch (state) {
        case RunState::planned:
            return "planned";
        case RunState::queued:
            return "queued";
        case RunState::running:
            return "running";
        case RunState::done:
            return "done";
        case RunState::failed:
            return "failed";
    }
    // Returned only for a value outside the enumerators above.
    return "";
}

// A task Slurm lists decides the state first; otherwise the run's files do. The manifest's
// exit_status is read whenever run.json exists, and becomes "unreadable" if it does not parse.
RunStatus runStatus(const PlannedRun& run, const std::map<std::size_t, std::string>& slurmTasks) {
    RunStatus status;
    std::error_code error;
    if (fs::exists(run.folder / "run.json", error)) {
        try {
            const nlohmann::json manifest =
                nlohmann::json::parse(readFile(run.folder / "run.json"));
            status.manifest = manifest.value("exit_status", std::string());
        } catch (const std::exception&) {
            status.manifest = "unreadable";
        }
    }
    const bool started = fs::exists(run.folder / "started.txt", error);
    const bool ended = fs::exists(run.folder / "exit-status.txt", error);
    if (ended) {
        std::ifstream in(run.folder / "exit-status.txt");
        // An exit-status.txt without a number counts as exit status -1.
        if (!(in >> status.exitStatus)) {
            status.exitStatus = -1;
        }
    }
    // RUNNING or COMPLETING means running; every other listed Slurm state counts as queued.
    if (const auto task = slurmTasks.find(run.number); task != slurmTasks.end()) {
        status.state = task->second == "RUNNING" || task->second == "COMPLETING" ? RunState::running
                                                                                 : RunState::queued;
        return status;
    }
    // A run that ended or never started is done when the manifest says "completed" and any written
    // exit status is 0. It is failed when it ended or has a manifest with any other text, and
    // planned when it has neither. Started but not ended means running.
    if (ended || !started) {
        const bool completed = status.manifest == "completed" && (!ended || status.exitStatus == 0);
        status.state = completed                           ? RunState::done
                       : ended || !status.manifest.empty() ? RunState::failed
                                                           : RunState::planned;
    } else {
        status.state = RunState::running;
    }
    return status;
}

}  // namespace microcosm
