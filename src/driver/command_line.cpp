/*
 * Turns the program's argument list into a CommandLine value and prints nothing. A first word of
 * `sweep` followed by a known sweep word goes to a separate CLI11 parser that fills a
 * SweepCommand. Every other list goes to the main parser, which stores its numeric and define
 * options as raw text in RawArguments; check then validates that text, so each message can quote
 * what was typed. Parse errors and help requests come back in the error and showHelp fields, with
 * the help of `report` or `sweep` attached when that subcommand was in play. defaultThreadCount
 * and usageText stand apart from the parse.
 */
#include "driver/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

#include "script/text.h"

namespace microcosm {

namespace {

// The texts as given; they are checked after the parse so that every message names its value.
struct RawArguments {
    std::string script;
    // The second and third positional words. The third is accepted so that the older form parses,
    // and check never reads it.
    std::string positionalRunParameter;
    std::string ignoredInteger;
    std::string runParameter;
    std::string seed;
    std::vector<std::string> defines;
    std::string recordEvery;
    std::string threads;
    std::string checkpointEvery;
    std::string stopAfter;
};

// Far more threads than any machine has would only make the pool fail to start.
constexpr long long kMostThreads = 4096;

const char* const kDescription =
    "Simulates the evolution of microbial communities in space, driven by a scenario script;\n"
    "result files are written to the current folder.";

const char* const kExamples =
    "Examples:\n"
    "  microcosm examples/phage_outbreak.txt --seed 7\n"
    "      run a script with a fixed random seed\n"
    "  microcosm --check --strict examples/chemostat_cross_feeding.txt\n"
    "      report every problem of a script and run nothing (no file is written)\n"
    "  microcosm -d FLOW=0.02 -d DIFR=0.01 run.txt\n"
    "      run with values given on the command line\n"
    "  microcosm report results/run1\n"
    "      write results/run1/report.html, plots of the run in that folder\n"
    "  microcosm run.txt 0.5\n"
    "      the older form: a run parameter after the script\n"
    "  microcosm sweep --help\n"
    "      sweeps and replicates: plan, run (GNU parallel or Slurm), status, collect\n"
    "  microcosm -o out --checkpoint-every 1000 run.txt; microcosm --resume out\n"
    "      keep checkpoints of a long run, and go on from the latest after a stop\n"
    "\n"
    "Exit status: 0 success, 1 the script could not be run, --check found problems or\n"
    "report found no results.nc (or could not write report.html),\n"
    "2 bad command line, 3 a result file or log.txt could not be written (named on the\n"
    "terminal with the reason; the files keep whole rows), 4 a strategy failed during the run\n"
    "(see log.txt), 5 stopped by --stop-after, "
    "130/143 interrupted (the results recorded so far are kept).\n"
    "Plug-ins are also looked for in the folders of MICROCOSM_PLUGIN_PATH (separated by ':').";

// Declares every option of the run on `app`. Flags and plain text options bind straight into
// `line`, while options that need a range or syntax check bind to strings in `raw`, which check
// reads after the parse. parseCommandLine and usageText both use it, the latter with throwaway
// targets, so the help lists what the parser accepts.
void describe(CLI::App& app, CommandLine& line, RawArguments& raw) {
    app.description(kDescription);
    app.footer(kExamples);
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_flag("--version", line.showVersion, "show the version and exit");
    app.add_option("-s,--seed", raw.seed,
                   "seed the random source with N (default: the calendar time)")
        ->type_name("N");
    // With extra args turned off, each -d takes exactly one word, so in `-d A=1 run.txt` the
    // script name is left for the positional.
    app.add_option("-d,--define", raw.defines,
                   "give the script value NAME the value VALUE (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_flag("-c,--check", line.check,
                 "read the script, build the lattice and parse every command; run nothing, "
                 "write no file; report every problem");
    app.add_flag("--strict", line.strict, "count warnings about the script as errors");
    app.add_option("-r,--run-parameter", raw.runParameter,
                   "drift coefficient of populations towards better cells (default 0)")
        ->type_name("X");
    app.add_flag("-q,--quiet", line.quiet, "no progress lines on the terminal");
    app.add_option("-o,--output", line.outputFolder,
                   "write every result file into DIR (created when missing; a folder holding "
                   "another run's results is refused unless --overwrite)")
        ->type_name("DIR");
    app.add_flag("--overwrite", line.overwrite,
                 "reuse an output folder of another run, removing only the files a run writes");
    app.add_flag("--no-cell-files", line.noCellFiles,
                 "write no per-cell text files (results.nc holds the same data)");
    app.add_option("--record-every", raw.recordEvery,
                   "keep every K-th recorded iteration in results.nc (default 1)")
        ->type_name("K");
    app.add_option("-t,--threads", raw.threads,
                   "step the cells on N threads; the results are the same for every N "
                   "(default: OMP_NUM_THREADS or SLURM_CPUS_PER_TASK when set, else every "
                   "hardware thread)")
        ->type_name("N");
    app.add_flag("--no-plugins", line.noPlugins,
                 "load no strategy plug-in (neither from plugin/ nor from --plugins)");
    app.add_option("--plugins", line.pluginFolders,
                   "also load the plug-ins of DIR (laid out like plugin/: trophic/ and "
                   "synthesis/ inside); repeatable")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_flag("--report", line.report,
                 "write report.html (plots of the run, opens in a browser) at the end of the run");
    CLI::App* report =
        app.add_subcommand("report",
                           "write report.html into the folder of a finished run (with results.nc) "
                           "and run nothing");
    report->add_option("RUN_DIR", line.reportFolder, "the folder of the run")->required();
    // A subcommand takes its parent's footer; the run's examples and exit statuses are not
    // the report's.
    report->footer(
        "Example:\n"
        "  microcosm report results/run1\n"
        "      write results/run1/report.html, plots of the run in that folder\n"
        "\n"
        "Exit status: 0 written, 1 no results.nc in RUN_DIR or report.html could not be\n"
        "written, 2 bad command line.");
    // Runs only when `report` was parsed; check learns from this flag that no script is expected.
    report->callback([&line] { line.reportCommand = true; });
    app.add_option("--checkpoint-every", raw.checkpointEvery,
                   "write a checkpoint into the output folder every K iterations (the last two "
                   "are kept); SIGTERM and SIGINT then write one before the exit")
        ->type_name("K");
    app.add_flag("--checkpoint-at-exit", line.checkpointAtExit,
                 "write a checkpoint when the run ends, stops or is interrupted");
    app.add_option("--resume", line.resume,
                   "go on with the run of a checkpoint file, or of the latest checkpoint of a "
                   "run's output folder, appending to its result files")
        ->type_name("PATH");
    app.add_option("--stop-after", raw.stopAfter,
                   "stop once iteration N is done, as SIGTERM would (exit status 5)")
        ->type_name("N");
    // The positionals fill in this order: `run.txt 0.5 3` gives the script, the older run
    // parameter and the ignored integer.
    app.add_option("script", raw.script, "scenario script")->type_name("");
    app.add_option("run_parameter", raw.positionalRunParameter, "older form of --run-parameter")
        ->type_name("");
    app.add_option("integer", raw.ignoredInteger, "accepted and ignored")->type_name("");
}

// A define name must be non-empty, must not start with a digit, and may hold only letters, digits
// and '_'. "_x1" passes; "1x" and "a-b" do not.
bool isName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// Copies the raw texts into `line` after validating them, and returns the first problem as a
// message, or an empty string when the line can be used. The checks run in a fixed order, so when
// two options are bad only the first one's message is shown.
std::string check(CommandLine& line, const RawArguments& raw) {
    line.scriptPath = raw.script;
    if (!raw.seed.empty()) {
        // Only values that strictInteger reads as a long long are accepted, so a seed ranges from
        // 0 up to that type's maximum.
        std::optional<long long> value = strictInteger(raw.seed);
        if (!value || *value < 0) {
            return "--seed needs a non-negative whole number, got \"" + raw.seed + "\"";
        }
        line.seed = static_cast<std::uint64_t>(*value);
    }
    for (const std::string& define : raw.defines) {
        // Splits at the first '=': "A=b=c" gives the name A and the value "b=c". "=1", "A=" and
        // "A" are all refused.
        const std::size_t equals = define.find('=');
        const std::string name = define.substr(0, equals);
        if (equals == std::string::npos || !isName(name) || equals + 1 == define.size()) {
            return "--define needs NAME=VALUE with a name of letters, digits and '_', got \"" +
                   define + "\"";
        }
        line.defines.emplace_back(name, define.substr(equals + 1));
    }
    if (!raw.recordEvery.empty()) {
        std::optional<long long> value = strictInteger(raw.recordEvery);
        if (!value || *value < 1) {
            return "--record-every needs a whole number from 1, got \"" + raw.recordEvery + "\"";
        }
        line.recordEvery = static_cast<std::size_t>(*value);
    }
    if (!raw.threads.empty()) {
        std::optional<long long> value = strictInteger(raw.threads);
        // Bounded by kMostThreads: "8" gives 8, while "0" and "5000" are refused.
        if (!value || *value < 1 || *value > kMostThreads) {
            return "--threads needs a whole number from 1 to " + std::to_string(kMostThreads) +
                   ", got \"" + raw.threads + "\"";
        }
        line.threads = static_cast<int>(*value);
    }
    // One check serves both counts. Each tuple pairs the option name used in the message with the
    // raw text and the CommandLine field it fills; a value that is given must be at least 1.
    for (const auto& [option, text, value] :
         {std::tuple{"--checkpoint-every", &raw.checkpointEvery, &line.checkpointEvery},
          std::tuple{"--stop-after", &raw.stopAfter, &line.stopAfter}}) {
        if (!text->empty()) {
            std::optional<long long> number = strictInteger(*text);
            if (!number || *number < 1) {
                return std::string(option) + " needs a whole number from 1, got \"" + *text + "\"";
            }
            *value = static_cast<std::size_t>(*number);
        }
    }
    // A resume takes everything else from the checkpoint. Once a script and --check are ruled out,
    // it returns before the run parameter and script checks.
    if (!line.resume.empty()) {
        if (!line.scriptPath.empty()) {
            return "--resume goes on with the script stored in the checkpoint; give no script "
                   "(got \"" +
                   line.scriptPath + "\")";
        }
        if (line.check) {
            return "--check and --resume cannot be used together";
        }
        return {};
    }
    // Read before --run-parameter, so when both are given the option's value replaces the
    // positional one.
    if (!raw.positionalRunParameter.empty()) {
        // The older form reads a leading number and ignores the rest, as it always did.
        readDouble(raw.positionalRunParameter, line.runParameter);
        if (!std::isfinite(line.runParameter)) {
            return "the run parameter must be a finite number, got \"" +
                   raw.positionalRunParameter + "\"";
        }
    }
    if (!raw.runParameter.empty()) {
        std::optional<double> value = strictDouble(raw.runParameter);
        if (!value) {
            return "--run-parameter needs a number, got \"" + raw.runParameter + "\"";
        }
        if (!std::isfinite(*value)) {
            return "--run-parameter must be a finite number, got \"" + raw.runParameter + "\"";
        }
        line.runParameter = *value;
    }
    // `report` needs only its folder: a script beside it is refused, and no script is otherwise
    // required.
    if (line.reportCommand) {
        if (!line.scriptPath.empty()) {
            return "report takes a run folder, not a script";
        }
        return {};
    }
    // --version needs no script; any other run without a script is a usage error.
    if (line.scriptPath.empty() && !line.showHelp && !line.showVersion) {
        return "no script given";
    }
    return {};
}

const char* const kSweepDescription =
    "Runs one scenario script for every combination of parameter values, with replicate\n"
    "seeds, as the JSON sweep file SWEEP says (docs/sweeps.md); every run gets a folder with\n"
    "its command.sh and its result files.";

const char* const kSweepFooter =
    "Examples:\n"
    "  microcosm sweep plan virulence.json\n"
    "  microcosm sweep run virulence.json --local\n"
    "  microcosm sweep run virulence.json --slurm --dry-run\n"
    "  microcosm sweep status virulence.json\n"
    "  microcosm sweep collect virulence.json\n"
    "\n"
    "Exit status: 0 done, 1 a bad sweep file or a run that is not complete, 2 bad command\n"
    "line, 3 a file of the sweep could not be written.";

// Declares the four sweep subcommands. Exactly one must be given, and each takes the sweep file as
// its required positional. The callbacks record which one ran in command.action, and --run values
// gather in `runs`, which run and status share.
void describeSweep(CLI::App& app, SweepCommand& command, std::vector<std::size_t>& runs) {
    app.description(kSweepDescription);
    app.footer(kSweepFooter);
    app.set_help_flag("-h,--help", "show this text and exit");
    app.require_subcommand(1);
    CLI::App* plan = app.add_subcommand(
        "plan", "write the folder of every run with its command.sh, and the table runs.csv");
    CLI::App* run =
        app.add_subcommand("run", "run the runs not complete yet (the plan is written first)");
    CLI::App* status =
        app.add_subcommand("status", "tell which runs are done, queued, running or failed");
    CLI::App* collect = app.add_subcommand(
        "collect", "gather the totals of every complete run into collected.nc and collected.csv");
    for (CLI::App* sub : {plan, run, status, collect}) {
        sub->add_option("SWEEP", command.file, "the sweep file (JSON)")->required();
        sub->set_help_flag("-h,--help", "show this text and exit");
        sub->callback([&command, sub] { command.action = sub->get_name(); });
    }
    CLI::Option* local = run->add_flag(
        "--local", command.local, "run on this machine through GNU parallel (Debian: parallel)");
    CLI::Option* slurm = run->add_flag("--slurm", command.slurm,
                                       "submit one Slurm job array (sbatch), one task per run");
    // CLI11 rejects --local together with --slurm during the parse; parseSweep checks the case
    // where neither is given.
    local->excludes(slurm);
    run->add_flag("--dry-run", command.dryRun,
                  "with --slurm: write the batch script and submit nothing");
    run->add_option("-j,--jobs", command.jobs,
                    "with --local: at most N runs at once (default: cores / threads per run)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    for (CLI::App* sub : {run, status}) {
        sub->add_option("--run", runs, "only run number N (repeatable; see runs.csv)")
            ->type_name("N")
            ->allow_extra_args(false)
            ->check(CLI::PositiveNumber);
    }
}

// Only a second word that the sweep parser knows selects it. `microcosm sweep` alone, or
// `microcosm sweep x.json`, goes to the main parser, which then takes `sweep` as the script.
bool isSweep(const std::vector<std::string>& arguments) {
    static const std::vector<std::string> kWords{"plan",    "run", "status",
                                                 "collect", "-h",  "--help"};
    return arguments.size() >= 2 && arguments[0] == "sweep" &&
           std::find(kWords.begin(), kWords.end(), arguments[1]) != kWords.end();
}

// Builds a fresh sweep parser only to render its help: a named subcommand's own help when one
// matches, otherwise the top-level sweep help.
std::string sweepHelp(const std::string& subcommand) {
    SweepCommand command;
    std::vector<std::size_t> runs;
    CLI::App app("", "microcosm sweep");
    describeSweep(app, command, runs);
    if (!subcommand.empty()) {
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (sub->get_name() == subcommand) {
                return sub->help();
            }
        }
    }
    return app.help();
}

CommandLine parseSweep(const std::vector<std::string>& arguments) {
    CommandLine line;
    SweepCommand command;
    std::vector<std::size_t> runs;
    CLI::App app("", "microcosm sweep");
    describeSweep(app, command, runs);
    // Reversed for CLI11, and without the leading `sweep`, which is not a word of this parser.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    // The subcommand whose help goes with an error. isSweep guarantees arguments[1] is non-empty,
    // and `-h` or `--help` in that place selects the top-level help.
    const std::string subcommand =
        arguments.size() >= 2 && arguments[1][0] != '-' ? arguments[1] : "";
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.showHelp = true;
        line.subcommandHelp = sweepHelp(subcommand);
        return line;
    } catch (const CLI::ParseError& error) {
        line.error = error.what();
        line.subcommandHelp = sweepHelp(subcommand);
        return line;
    }
    command.runs = runs;
    // Combinations that CLI11 does not check: `sweep run x.json` with neither --local nor --slurm,
    // --dry-run without --slurm, and --jobs without --local.
    if (command.action == "run" && !command.local && !command.slurm) {
        line.error = "sweep run needs --local or --slurm";
    } else if (command.dryRun && !command.slurm) {
        line.error = "--dry-run goes with --slurm";
    } else if (command.jobs > 0 && !command.local) {
        line.error = "--jobs goes with --local";
    }
    if (!line.error.empty()) {
        line.subcommandHelp = sweepHelp(subcommand);
    }
    // Set even when an error was found, so the caller can tell a sweep line from a run line.
    line.sweep = command;
    return line;
}

}  // namespace

// Sends sweep lines to parseSweep; parses the rest with CLI11 and then validates them with check.
// Help requests and parse errors return before check runs, so their CommandLine holds only what
// CLI11 had filled in.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    if (isSweep(arguments)) {
        return parseSweep(arguments);
    }
    CommandLine line;
    RawArguments raw;
    CLI::App app("", "microcosm");
    describe(app, line, raw);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // `microcosm report --help`, or a mistake after `report`, is answered with the report's own
    // help: the run's long usage would not show what `report` takes.
    const bool reportFirst = !arguments.empty() && arguments[0] == "report";
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.showHelp = true;
        if (reportFirst) {
            line.subcommandHelp = app.get_subcommand("report")->help("microcosm");
        }
        return line;
    } catch (const CLI::ParseError& error) {
        line.error = error.what();
        if (reportFirst) {
            line.subcommandHelp = app.get_subcommand("report")->help("microcosm");
        }
        return line;
    }
    line.error = check(line, raw);
    // A check error after `report` also gets the report's help, even when `report` was not the
    // first word; a parse error gets it only when `report` came first.
    if (!line.error.empty() && line.reportCommand) {
        line.subcommandHelp = app.get_subcommand("report")->help("microcosm");
    }
    return line;
}

// Example: OMP_NUM_THREADS="8,4" gives 8. "0" or "abc" fall through to SLURM_CPUS_PER_TASK, and
// 9000 is capped at kMostThreads.
int defaultThreadCount(const char* ompNumThreads, const char* slurmCpusPerTask, unsigned hardware) {
    for (const char* variable : {ompNumThreads, slurmCpusPerTask}) {
        if (variable == nullptr) {
            continue;
        }
        // OpenMP allows a list of counts, one per nesting level: the outermost is ours.
        std::string text = variable;
        text = text.substr(0, text.find(','));
        std::optional<long long> value = strictInteger(text);
        if (value && *value >= 1) {
            return static_cast<int>(std::min(*value, kMostThreads));
        }
    }
    // A hardware count of 0 gives 1, and a count above kMostThreads gives kMostThreads.
    return static_cast<int>(std::clamp<long long>(hardware, 1, kMostThreads));
}

// The run's help text, rendered by a parser whose targets are then discarded.
std::string usageText() {
    CommandLine line;
    RawArguments raw;
    CLI::App app("", "microcosm");
    describe(app, line, raw);
    return app.help();
}

}  // namespace microcosm
