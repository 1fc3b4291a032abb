/*
 * Tests parseCommandLine, defaultThreadCount and usageText. Options may come in short, long or
 * "--name=value" form anywhere among the arguments. The tests also cover the older positional form
 * of script, run parameter and ignored integer, and the report and sweep subcommands with their
 * own usage text. Refusals must carry an error message that quotes the offending value. Each parse
 * returns a CommandLine whose error string is empty on success.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace microcosm {
namespace {

using Defines = std::vector<std::pair<std::string, std::string>>;

// The fields an accepted argument list should produce; `check`, `strict` and `quiet` are the three
// boolean switches.
struct Accepted {
    std::vector<std::string> arguments;
    std::string script;
    double runParameter;
    std::optional<std::uint64_t> seed;
    Defines defines;
    bool check;
    bool strict;
    bool quiet;
};

TEST(CommandLine, ReadsOptionsAndTheOlderPositionalForm) {
    // "0.5x" yields its leading 0.5 and "abc" yields 0.0 without an error; "--run-parameter=2"
    // wins over a positional "0.5"; defines keep their order and everything after the first '=',
    // spaces and colons included.
    const std::vector<Accepted> cases{
        {{"a.txt"}, "a.txt", 0.0, std::nullopt, {}, false, false, false},
        {{"a.txt", "0.25"}, "a.txt", 0.25, std::nullopt, {}, false, false, false},
        // The older form reads a leading number and accepts a third, ignored integer.
        {{"a.txt", "0.5x", "7"}, "a.txt", 0.5, std::nullopt, {}, false, false, false},
        {{"a.txt", "abc"}, "a.txt", 0.0, std::nullopt, {}, false, false, false},
        {{"--seed", "42", "a.txt"}, "a.txt", 0.0, 42u, {}, false, false, false},
        {{"a.txt", "--seed=7"}, "a.txt", 0.0, 7u, {}, false, false, false},
        {{"-s", "9", "-r", "0.125", "a.txt"}, "a.txt", 0.125, 9u, {}, false, false, false},
        {{"--run-parameter=2", "a.txt", "0.5"},
         "a.txt",
         2.0,
         std::nullopt,
         {},
         false,
         false,
         false},
        {{"-d", "FLOW=0.02", "--define", "DIMENSION=2D: 3x2", "a.txt"},
         "a.txt",
         0.0,
         std::nullopt,
         {{"FLOW", "0.02"}, {"DIMENSION", "2D: 3x2"}},
         false,
         false,
         false},
        {{"-c", "--strict", "-q", "a.txt"}, "a.txt", 0.0, std::nullopt, {}, true, true, true},
        {{"a.txt", "--check"}, "a.txt", 0.0, std::nullopt, {}, true, false, false},
    };
    for (const Accepted& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // ASSERT stops a case that was refused before its fields are compared, and the trace shows
        // which argument list failed.
        ASSERT_EQ(line.error, "");
        EXPECT_EQ(line.scriptPath, c.script);
        EXPECT_DOUBLE_EQ(line.runParameter, c.runParameter);
        EXPECT_EQ(line.seed, c.seed);
        EXPECT_EQ(line.defines, c.defines);
        EXPECT_EQ(line.check, c.check);
        EXPECT_EQ(line.strict, c.strict);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_FALSE(line.showHelp);
    }
}

TEST(CommandLine, HelpAndVersionNeedNoScript) {
    EXPECT_TRUE(parseCommandLine({"--help"}).showHelp);
    EXPECT_TRUE(parseCommandLine({"-h"}).showHelp);
    EXPECT_EQ(parseCommandLine({"--help"}).error, "");
    EXPECT_TRUE(parseCommandLine({"--version"}).showVersion);
    EXPECT_EQ(parseCommandLine({"--version"}).error, "");
}

// The refused argument lists and a part of the error each must produce.
struct Refused {
    std::vector<std::string> arguments;
    std::string message;  // a part of the error text
};

TEST(CommandLine, RefusesUnusableArgumentsWithAMessageNamingTheValue) {
    // A value-taking option at the end, a negative or non-numeric seed, a define with no '=', an
    // empty name or value or a name starting with a digit, and a fourth positional argument are
    // all refused.
    const std::vector<Refused> cases{
        {{}, "no script given"},
        {{"--seed", "1"}, "no script given"},
        {{"a.txt", "--seed"}, "seed"},
        {{"a.txt", "--seed", "x1"}, "\"x1\""},
        {{"a.txt", "--seed=-3"}, "\"-3\""},
        {{"a.txt", "--frobnicate"}, "frobnicate"},
        {{"a.txt", "-r", "fast"}, "\"fast\""},
        {{"a.txt", "-d", "FLOW"}, "\"FLOW\""},
        {{"a.txt", "-d", "=1"}, "\"=1\""},
        {{"a.txt", "-d", "FLOW="}, "\"FLOW=\""},
        {{"a.txt", "-d", "2X=1"}, "\"2X=1\""},
        {{"a.txt", "0.5", "7", "extra"}, "extra"},
    };
    for (const Refused& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_NE(line.error.find(c.message), std::string::npos) << line.error;
    }
}

TEST(CommandLine, PluginFoldersAndTheirRefusal) {
    const CommandLine defaults = parseCommandLine({"a.txt"});
    EXPECT_FALSE(defaults.noPlugins);
    EXPECT_TRUE(defaults.pluginFolders.empty());
    // "--plugins" may repeat in either form, before or after the script, and its folders are kept
    // in order; "--no-plugins" is recorded alongside them.
    const CommandLine line =
        parseCommandLine({"--plugins", "one", "a.txt", "--plugins=two", "--no-plugins"});
    ASSERT_EQ(line.error, "");
    EXPECT_TRUE(line.noPlugins);
    EXPECT_EQ(line.pluginFolders, (std::vector<std::string>{"one", "two"}));
}

TEST(CommandLine, OutputOptions) {
    const CommandLine line = parseCommandLine(
        {"-o", "runs/a", "--overwrite", "--no-cell-files", "--record-every", "10", "a.txt"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.outputFolder, "runs/a");
    EXPECT_TRUE(line.overwrite);
    EXPECT_TRUE(line.noCellFiles);
    EXPECT_EQ(line.recordEvery, 10u);
    // "--record-every" needs a positive integer, and the error quotes the bad value.
    for (const char* bad : {"0", "-2", "x"}) {
        EXPECT_NE(parseCommandLine({"a.txt", "--record-every", bad}).error.find(bad),
                  std::string::npos)
            << bad;
    }
}

TEST(CommandLine, ReportOfARunFolderAndReportAfterARun) {
    // The `report` subcommand takes a run folder in place of a script, and without one it is
    // refused.
    const CommandLine report = parseCommandLine({"report", "runs/a"});
    ASSERT_EQ(report.error, "");
    EXPECT_TRUE(report.reportCommand);
    EXPECT_EQ(report.reportFolder, "runs/a");
    EXPECT_TRUE(report.scriptPath.empty());
    EXPECT_NE(parseCommandLine({"report"}).error, "");
    // Help for, and mistakes after, `report` show the report's own usage, not the run's.
    const CommandLine help = parseCommandLine({"report", "--help"});
    EXPECT_TRUE(help.showHelp);
    // Help, a missing folder and an extra argument all carry the report usage, which names RUN_DIR
    // and not the run's "--checkpoint-every".
    for (const CommandLine& line :
         {help, parseCommandLine({"report"}), parseCommandLine({"report", "runs/a", "b.txt"})}) {
        EXPECT_NE(line.subcommandHelp.find("RUN_DIR"), std::string::npos) << line.subcommandHelp;
        EXPECT_EQ(line.subcommandHelp.find("--checkpoint-every"), std::string::npos);
    }
    // The "--report" option on a run is a different thing from the subcommand: the script still
    // runs and reportCommand stays false.
    const CommandLine run = parseCommandLine({"--report", "a.txt"});
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.report);
    EXPECT_FALSE(run.reportCommand);
    EXPECT_EQ(run.scriptPath, "a.txt");
}

TEST(CommandLine, ThreadsAndTheirRefusal) {
    EXPECT_EQ(parseCommandLine({"a.txt"}).threads, std::nullopt);
    EXPECT_EQ(parseCommandLine({"-t", "3", "a.txt"}).threads, 3);
    EXPECT_EQ(parseCommandLine({"a.txt", "--threads=4096"}).threads, 4096);
    // The accepted range is 1 to 4096; "1.5" is refused rather than cut to 1.
    for (const char* bad : {"0", "-2", "x", "4097", "1.5"}) {
        const CommandLine line = parseCommandLine({"a.txt", "--threads", bad});
        EXPECT_NE(line.error.find(std::string("\"") + bad + "\""), std::string::npos) << line.error;
    }
}

// The two environment values as defaultThreadCount gets them (null when unset), the hardware
// count, and the expected result.
struct ThreadDefault {
    const char* omp;
    const char* slurm;
    unsigned hardware;
    int threads;
};

TEST(CommandLine, TheDefaultThreadCountComesFromTheEnvironmentOrTheHardware) {
    // The first source wins over the second and both over the hardware; a value that is empty,
    // zero or not a count falls through to the next source, a hardware count of 0 gives 1, and any
    // count is capped at 4096.
    const std::vector<ThreadDefault> cases{
        {nullptr, nullptr, 8, 8},
        {nullptr, nullptr, 0, 1},  // the hardware could not be asked
        {"3", "5", 8, 3},
        {nullptr, "5", 8, 5},
        {"4,2", nullptr, 8, 4},  // one count per nesting level: the outermost
        {"", "5", 8, 5},         // set but not a count: the next source
        {"zero", nullptr, 8, 8},
        {"0", nullptr, 8, 8},
        {"100000", nullptr, 8, 4096},
    };
    for (const ThreadDefault& c : cases) {
        EXPECT_EQ(defaultThreadCount(c.omp, c.slurm, c.hardware), c.threads)
            << (c.omp ? c.omp : "unset") << " / " << (c.slurm ? c.slurm : "unset");
    }
}

TEST(CommandLine, UsageNamesEveryOptionAndNoDefaultScript) {
    const std::string usage = usageText();
    for (const char* option : {"--seed", "--define", "--check", "--strict", "--run-parameter",
                               "--quiet", "--no-plugins", "--plugins", "--threads", "--version",
                               "--help", "--report", "report", "Examples:", "Exit status"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // The usage text must not suggest any default script.
    EXPECT_EQ(usage.find("test3D.txt"), std::string::npos);
}

}  // namespace
}  // namespace microcosm

namespace microcosm {
namespace {

// `microcosm sweep ...` is read as a sweep command only when a sweep word follows; a script
// named "sweep" still runs as before.
TEST(CommandLine, SweepSubcommands) {
    // `jobs` stays 0 and `runs` empty when the arguments do not give them.
    struct Case {
        std::vector<std::string> arguments;
        std::string action;  // empty: not a sweep command
        bool local;
        bool slurm;
        bool dryRun;
        std::size_t jobs;
        std::vector<std::size_t> runs;
    };
    // "--run" may repeat and its numbers are kept in order; "sweep" alone or followed by "0.5"
    // parses as a script named "sweep".
    const std::vector<Case> cases{
        {{"sweep", "plan", "s.json"}, "plan", false, false, false, 0, {}},
        {{"sweep", "run", "s.json", "--local", "-j", "3"}, "run", true, false, false, 3, {}},
        {{"sweep", "run", "s.json", "--local", "--run", "5", "--run", "7"},
         "run",
         true,
         false,
         false,
         0,
         {5, 7}},
        {{"sweep", "run", "--slurm", "--dry-run", "s.json"}, "run", false, true, true, 0, {}},
        {{"sweep", "status", "s.json"}, "status", false, false, false, 0, {}},
        {{"sweep", "collect", "s.json"}, "collect", false, false, false, 0, {}},
        {{"sweep"}, "", false, false, false, 0, {}},
        {{"sweep", "0.5"}, "", false, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.error, "") << c.arguments.size();
        if (c.action.empty()) {
            EXPECT_FALSE(line.sweep.has_value());
            EXPECT_EQ(line.scriptPath, "sweep");
            continue;
        }
        ASSERT_TRUE(line.sweep.has_value()) << c.action;
        EXPECT_EQ(line.sweep->action, c.action);
        EXPECT_EQ(line.sweep->file, "s.json");
        EXPECT_EQ(line.sweep->local, c.local);
        EXPECT_EQ(line.sweep->slurm, c.slurm);
        EXPECT_EQ(line.sweep->dryRun, c.dryRun);
        EXPECT_EQ(line.sweep->jobs, c.jobs);
        EXPECT_EQ(line.sweep->runs, c.runs);
    }
    // `sweep run` needs exactly one of --local and --slurm, --dry-run needs --slurm, -j needs
    // --local, the sweep file is required, and run numbers start at 1.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"sweep", "run", "s.json"}, "sweep run needs --local or --slurm"},
        {{"sweep", "run", "s.json", "--local", "--dry-run"}, "--dry-run goes with --slurm"},
        {{"sweep", "run", "s.json", "--slurm", "-j", "2"}, "--jobs goes with --local"},
        {{"sweep", "run", "s.json", "--local", "--slurm"}, "--local excludes --slurm"},
        {{"sweep", "plan"}, "SWEEP is required"},
        {{"sweep", "run", "s.json", "--local", "--run", "0"}, "--run"},
    };
    for (const auto& [arguments, message] : refused) {
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_NE(line.error.find(message), std::string::npos) << line.error;
        // Every refused sweep carries the sweep usage in subcommandHelp.
        EXPECT_NE(line.subcommandHelp.find("microcosm sweep"), std::string::npos);
    }
    const CommandLine help = parseCommandLine({"sweep", "--help"});
    EXPECT_TRUE(help.showHelp);
    EXPECT_NE(help.subcommandHelp.find("collect"), std::string::npos);
}

}  // namespace
}  // namespace microcosm
