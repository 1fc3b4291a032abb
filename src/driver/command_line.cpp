#include "driver/command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <tuple>

#include "script/text.h"

namespace microcosm {

namespace {

// The texts as given; they are checked after the parse so that every message names its value.
struct RawArguments {
    std::string script;
    std::string positionalRunParameter;
    std::string ignoredInteger;
    std::string runParameter;
    std::string seed;
    std::vector<std::string> defines;
    std::string recordEvery;
    std::string checkpointEvery;
    std::string stopAfter;
};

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
    "  microcosm run.txt 0.5\n"
    "      the older form: a run parameter after the script\n"
    "  microcosm -o out --checkpoint-every 1000 run.txt; microcosm --resume out\n"
    "      keep checkpoints of a long run, and go on from the latest after a stop\n"
    "\n"
    "Exit status: 0 success, 1 the script could not be run or --check found problems,\n"
    "2 bad command line, 3 a result file or log.txt could not be written (named on the\n"
    "terminal with the reason; the files keep whole rows), 4 a strategy failed during the run\n"
    "(see log.txt), 5 stopped by --stop-after, "
    "130/143 interrupted (the results recorded so far are kept).\n"
    "Plug-ins are also looked for in the folders of MICROCOSM_PLUGIN_PATH (separated by ':').";

void describe(CLI::App& app, CommandLine& line, RawArguments& raw) {
    app.description(kDescription);
    app.footer(kExamples);
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_flag("--version", line.showVersion, "show the version and exit");
    app.add_option("-s,--seed", raw.seed,
                   "seed the random source with N (default: the calendar time)")
        ->type_name("N");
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
    app.add_flag("--no-plugins", line.noPlugins,
                 "load no strategy plug-in (neither from plugin/ nor from --plugins)");
    app.add_option("--plugins", line.pluginFolders,
                   "also load the plug-ins of DIR (laid out like plugin/: trophic/ and "
                   "synthesis/ inside); repeatable")
        ->type_name("DIR")
        ->allow_extra_args(false);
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
    app.add_option("script", raw.script, "scenario script")->type_name("");
    app.add_option("run_parameter", raw.positionalRunParameter, "older form of --run-parameter")
        ->type_name("");
    app.add_option("integer", raw.ignoredInteger, "accepted and ignored")->type_name("");
}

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

std::string check(CommandLine& line, const RawArguments& raw) {
    line.scriptPath = raw.script;
    if (!raw.seed.empty()) {
        std::optional<long long> value = strictInteger(raw.seed);
        if (!value || *value < 0) {
            return "--seed needs a non-negative whole number, got \"" + raw.seed + "\"";
        }
        line.seed = static_cast<std::uint64_t>(*value);
    }
    for (const std::string& define : raw.defines) {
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
    if (line.scriptPath.empty() && !line.showHelp && !line.showVersion) {
        return "no script given";
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    RawArguments raw;
    CLI::App app("", "microcosm");
    describe(app, line, raw);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.showHelp = true;
        return line;
    } catch (const CLI::ParseError& error) {
        line.error = error.what();
        return line;
    }
    line.error = check(line, raw);
    return line;
}

std::string usageText() {
    CommandLine line;
    RawArguments raw;
    CLI::App app("", "microcosm");
    describe(app, line, raw);
    return app.help();
}

}  // namespace microcosm
