// Whole runs of the real program in a scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"
#include "support/small_scenario.h"

namespace microcosm {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchFolder;

// Built once and shared. Later tests edit copies of it by searching for "end declare", so that
// text must stay in the scenario.
const std::string kSmallScript =
    testing::smallScenario("A scenario of one population on one nonspecific substrate");

// Both cases run in one folder. The exact comparison of stderr.txt only holds if each run leaves
// just its own errors there.
TEST(Program, ScriptWithoutDeclareFailsAndCreatesNoFiles) {
    ScratchFolder folder;
    folder.write("nodeclare.txt", "ITERATE = 10\nsomething else\n");
    const std::vector<std::pair<const char*, const char*>> cases{
        {"nodeclare.txt", "nodeclare.txt: error: Script error: no DECLARE line in the script\n"},
        {"missing.txt",
         "missing.txt: error: cannot read the script file (No such file or "
         "directory)\n"},
    };
    // missing.txt is never written, so its message ends with the system's reason for a file that
    // does not exist.
    for (const auto& [script, message] : cases) {
        ProgramResult result = runProgram(folder.path().string(), script);
        EXPECT_EQ(result.exitStatus, 1) << script;
        EXPECT_EQ(folder.read("stderr.txt"), message);
        EXPECT_FALSE(folder.exists("log.txt"));
        EXPECT_FALSE(folder.exists("popCodes.txt"));
    }
}

// Scripts the reader refuses stop before the first iteration: exit 1, the located error on the
// terminal and in log.txt (an empty world used to run to the end with exit 0).
TEST(Program, ScriptErrorsStopTheRunBeforeAnyIteration) {
    // SPECIFIC = 0 goes with an empty SUBSTRATES_SS value. The cases place this block before or
    // after the population block to get different errors.
    const std::string substrates =
        "VOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 0\nSUBSTRATES_NS = 1\nSUBSTRATES_SS =\n";
    const std::string population = "POPULATION = 1\nSIZE = 10\nINCREASER = LIEBIG\n";
    struct Case {
        const char* name;
        std::string script;
        const char* options;
        const char* message;
    };
    const std::vector<Case> cases{
        {"empty world",
         "declare\nDIMENSION = 1D: 2\n" + population + "end pop\n" + substrates +
             "end declare\nITERATE = 5\n",
         "run.txt",
         "run.txt:3: error: Can't initialize population while Substrates Set is undefined.\n"},
        {"unclosed block",
         "declare\nDIMENSION = 1D: 2\n" + substrates + population + "end declare\nITERATE = 5\n",
         "run.txt",
         "run.txt:8: error: POPULATION block is not closed: \"end declare\" at line 11 comes "
         "before its \"end pop\" line (population not added)\n"},
        {"unknown --define", "declare\nDIMENSION = 1D: 2\n" + substrates + "end declare\n",
         "run.txt -d NO_SUCH=1", "<command-line>: error: NO_SUCH: unknown keyword for --define\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.write("run.txt", c.script);
        const ProgramResult result = runProgram(folder.path().string(), c.options);
        EXPECT_EQ(result.exitStatus, 1);
        // find, not equality: the terminal and log.txt may carry other lines around the located
        // message.
        EXPECT_NE(folder.read("stderr.txt").find(c.message), std::string::npos)
            << folder.read("stderr.txt");
        EXPECT_NE(folder.read("log.txt").find(c.message), std::string::npos)
            << folder.read("log.txt");
        // No popSize.txt means not even the initial state was recorded.
        EXPECT_FALSE(folder.exists("popSize.txt"));
    }
}

TEST(Program, HelpAndVersionExitZero) {
    ScratchFolder folder;
    ProgramResult help = runProgram(folder.path().string(), "--help");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("Usage: microcosm"), std::string::npos);
    ProgramResult version = runProgram(folder.path().string(), "--version");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_NE(version.output.find("microcosm "), std::string::npos);
}

// Each argument set is unusable in its own way: nothing at all, an option without a script, a seed
// that is not a number, -d without "=value", and an unknown option. Exit 2 keeps these apart from
// script errors (exit 1).
TEST(Program, UnusableCommandLineExitsTwoWithTheUsage) {
    ScratchFolder folder;
    for (const char* arguments :
         {"", "--seed 5", "run.txt --seed nope", "run.txt -d FLOW", "run.txt --frobnicate"}) {
        ProgramResult result = runProgram(folder.path().string(), arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments;
        const std::string errors = folder.read("stderr.txt");
        // rfind with position 0 is a prefix test: the error stream must begin with "microcosm: ".
        EXPECT_EQ(errors.rfind("microcosm: ", 0), 0u) << errors;
        EXPECT_NE(errors.find("Usage: microcosm"), std::string::npos) << arguments;
        EXPECT_FALSE(folder.exists("log.txt"));
    }
}

// --check reads, builds and parses, runs nothing and writes no file.
TEST(Program, CheckWritesNoFileAndExitsByWhatItFinds) {
    struct Case {
        const char* name;
        std::string script;
        int status;
        const char* message;  // on the error stream
    };
    std::string unclosed = kSmallScript;
    // Cuts the script at "end declare", removing that line and everything after it. erase throws
    // if the text is not found.
    unclosed.erase(unclosed.find("end declare"));
    const std::vector<Case> cases{
        {"clean.txt", kSmallScript, 0, ""},
        {"nodeclare.txt", "ITERATE = 10\n", 1, "nodeclare.txt: error: no DECLARE line"},
        {"unclosed.txt", unclosed, 1, "unclosed.txt: error: no \"end declare\" line"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write(c.name, c.script);
        ProgramResult result = runProgram(folder.path().string(), std::string("--check ") + c.name);
        EXPECT_EQ(result.exitStatus, c.status) << c.name;
        EXPECT_NE(folder.read("stderr.txt").find(c.message), std::string::npos) << c.name;
        // A real run announces "2D version is loading..." on standard output. Its absence shows
        // --check built nothing to run.
        EXPECT_EQ(result.output.find("loading"), std::string::npos) << result.output;
        if (c.status == 0) {
            EXPECT_NE(result.output.find("clean.txt: no problems found"), std::string::npos);
        }
        // Counts every entry except stderr.txt, which holds the run's own error stream. Exactly
        // one entry means only the script is left, so --check wrote nothing.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            files += entry.path().filename() != "stderr.txt" ? 1 : 0;
        }
        EXPECT_EQ(files, 1u) << c.name << ": only the script itself";
    }
    // A fresh folder, so the missing script is really absent.
    ScratchFolder folder;
    EXPECT_EQ(runProgram(folder.path().string(), "--check missing.txt").exitStatus, 1);
    EXPECT_NE(folder.read("stderr.txt").find("missing.txt: error: cannot read"), std::string::npos);
}

// Only .txt files directly in the examples folder, not in its subfolders. directory_iterator gives
// them in no set order.
std::vector<std::filesystem::path> examples() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(MICROCOSM_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() == ".txt") {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(Program, EveryExamplePassesTheCheck) {
    // Guards against an empty list, since the loops here and in the strict test would then pass
    // without checking anything.
    ASSERT_FALSE(examples().empty());
    for (const auto& example : examples()) {
        ScratchFolder folder;
        ProgramResult result =
            runProgram(folder.path().string(), "--check '" + example.string() + "'");
        EXPECT_EQ(result.exitStatus, 0) << example << "\n" << folder.read("stderr.txt");
    }
}

// Every example (each recipe of docs/cookbook.md among them) is clean, and every population in
// it can grow where it starts.
TEST(Program, EveryExamplePassesTheStrictCheck) {
    for (const auto& example : examples()) {
        ScratchFolder folder;
        ProgramResult result =
            runProgram(folder.path().string(), "--check --strict '" + example.string() + "'");
        EXPECT_EQ(result.exitStatus, 0) << example << "\n" << folder.read("stderr.txt");
        // The examples must raise no growth warning, yet the output must name the growth check,
        // which shows --strict really ran it.
        EXPECT_EQ(folder.read("stderr.txt").find("warning: growth"), std::string::npos)
            << example << "\n"
            << folder.read("stderr.txt");
        EXPECT_NE(result.output.find("growth check"), std::string::npos) << example;
    }
}

// The small scenario loses 15 % of its population to the flow each step and cannot make it up:
// --check and the run both say so, and neither fails because of it.
TEST(Program, APopulationThatCannotGrowIsWarnedOfButNeverAnError) {
    ScratchFolder folder;
    folder.write("run.txt", kSmallScript);
    // The growth warning leaves --check --strict at exit 0. Compare the unknown keyword in the
    // next test, which --strict turns into exit 1.
    ProgramResult check = runProgram(folder.path().string(), "--check --strict run.txt");
    EXPECT_EQ(check.exitStatus, 0);
    const std::string warning = folder.read("stderr.txt");
    EXPECT_NE(warning.find("run.txt: warning: growth: P1: shrinks "), std::string::npos) << warning;
    EXPECT_NE(warning.find("in all 6 starting cells, even alone; limited by flow (FLOW 0.1"),
              std::string::npos)
        << warning;
    EXPECT_NE(check.output.find("  P1: -"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("run.txt: 1 growth warning (never errors)"), std::string::npos)
        << check.output;

    // The real run with --strict also runs the growth check. It writes the warning to log.txt and
    // counts it in run.json under "warnings".
    ASSERT_EQ(runProgram(folder.path().string(), "run.txt --strict --seed 1").exitStatus, 0);
    const std::string log = folder.read("log.txt");
    EXPECT_NE(log.find("Growth check"), std::string::npos) << log;
    EXPECT_NE(log.find("Warning! growth: P1: shrinks "), std::string::npos) << log;
    EXPECT_EQ(nlohmann::json::parse(folder.read("run.json"))["warnings"], 1);
}

TEST(Program, WarningsAboutTheScriptAreCountedOnTheTerminal) {
    ScratchFolder folder;
    std::string script = kSmallScript;
    // A keyword nobody knows is a warning; --strict makes it an error.
    script.insert(script.find("end declare"), "NO_SUCH_KEYWORD = 1\n");
    folder.write("run.txt", script);
    ASSERT_EQ(runProgram(folder.path().string(), "run.txt --seed 1").exitStatus, 0);
    EXPECT_NE(folder.read("stderr.txt").find("1 warning(s) about the script, see log.txt\n"),
              std::string::npos);
    // Without --strict, --check reports the warning located at "run.txt:" and still exits 0.
    EXPECT_EQ(runProgram(folder.path().string(), "--check run.txt").exitStatus, 0);
    EXPECT_NE(folder.read("stderr.txt").find("run.txt:"), std::string::npos);
    EXPECT_EQ(runProgram(folder.path().string(), "--check --strict run.txt").exitStatus, 1);
}

TEST(Program, DefineOverridesAScriptValue) {
    ScratchFolder folder;
    folder.write("run.txt", kSmallScript);
    ProgramResult result =
        runProgram(folder.path().string(), "run.txt --seed 3 -d 'DIMENSION=2D: 2x2'");
    ASSERT_EQ(result.exitStatus, 0) << folder.read("stderr.txt");
    const std::string log = folder.read("log.txt");
    EXPECT_NE(log.find("Random seed: 3\nDefine: DIMENSION=2D: 2x2\n"), std::string::npos) << log;
    // The cell file 3.2.1 exists in the unchanged run (next test) but not here, which shows the
    // lattice really became 2x2.
    EXPECT_TRUE(folder.exists("statistics/2.2.1_popSize.txt"));
    EXPECT_FALSE(folder.exists("statistics/3.2.1_popSize.txt"));
}

TEST(Program, SmallScriptWritesTheResultFiles) {
    ScratchFolder folder;
    folder.write("run.txt", kSmallScript);
    ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 3");
    ASSERT_EQ(result.exitStatus, 0) << folder.read("stderr.txt");
    EXPECT_NE(result.output.find("2D version is loading..."), std::string::npos);
    EXPECT_NE(result.output.find("Time elapsed: "), std::string::npos);
    EXPECT_NE(result.output.find(" swapping history to disk"), std::string::npos);
    EXPECT_EQ(folder.read("stderr.txt").find("warning(s) about the script"), std::string::npos);
    EXPECT_NE(folder.read("log.txt").find("Random seed: 3"), std::string::npos);
    // popCodes.txt must begin with its header followed by the line of P1.
    EXPECT_EQ(folder.read("popCodes.txt").rfind("Polymorph populations codes\nP1:\t", 0), 0u);
    for (const char* name : {"popSize.txt", "events.txt", "statistics/1.1.1_popSize.txt",
                             "statistics/3.2.1_popSize.txt", "statistics/biography/N1.txt",
                             "statistics/biography/P1.txt"}) {
        EXPECT_TRUE(folder.exists(name)) << name;
    }
    // One row per recorded step: the initial state plus twenty iterations.
    const std::string sizes = folder.read("popSize.txt");
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), '\n'), 21);
}

// A large lattice's per-cell files take seconds to create: the terminal says how to leave them
// out, unless they are left out already.
TEST(Program, ALargeLatticeSaysHowToLeaveOutItsPerCellFiles) {
    struct Case {
        const char* dimension;
        const char* options;
        bool told;
    };
    // 100x100 is 10000 cells and 30000 files, three per cell. The hint appears only for that size
    // and only without --no-cell-files; a 3x2 lattice never gets it.
    const std::vector<Case> cases{
        {"2D: 100x100", "", true},
        {"2D: 100x100", "--no-cell-files", false},
        {"2D: 3x2", "", false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        // One iteration is enough, since the hint comes before the run proper.
        folder.write("run.txt", testing::smallScenario("", 1, c.dimension));
        const ProgramResult result =
            runProgram(folder.path().string(), std::string("run.txt --seed 1 ") + c.options);
        ASSERT_EQ(result.exitStatus, 0) << c.dimension << " " << c.options;
        const bool told =
            result.output.find(
                "Writing per-cell files for 10000 cells (30000 files in "
                "\"statistics\"); --no-cell-files leaves them out") != std::string::npos;
        EXPECT_EQ(told, c.told) << c.dimension << " " << c.options << "\n" << result.output;
    }
}

TEST(Program, CrLfScriptRunsLikeLf) {
    ScratchFolder folder;
    std::string crlf;
    // Puts a carriage return before every newline, so each line of the CRLF script ends in "\r\n".
    for (char c : std::string(kSmallScript)) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    folder.write("lf.txt", kSmallScript);
    folder.write("crlf.txt", crlf);
    ASSERT_EQ(runProgram(folder.path().string(), "lf.txt --seed 1").exitStatus, 0);
    // Both runs share the folder and overwrite popSize.txt, so the LF result must be read before
    // the second run. With the same seed the two must match byte for byte.
    const std::string lf = folder.read("popSize.txt");
    ASSERT_EQ(runProgram(folder.path().string(), "crlf.txt --seed 1").exitStatus, 0);
    EXPECT_EQ(folder.read("popSize.txt"), lf);
}

TEST(Program, InterruptedRunKeepsItsResults) {
    ScratchFolder folder;
    std::string script = kSmallScript;
    // Added after the scenario so the run lasts far longer than the test waits.
    script += "ITERATE = 100000000\n";
    folder.write("long.txt", script);
    const std::string dir = folder.path().string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, gtest assertions are of no use, so each failed step exits with its own status:
    // 99 for chdir, 97 for freopen, 98 for execl. _exit skips the parent's atexit handlers and
    // buffered output.
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(99);
        }
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(97);
        }
        execl(MICROCOSM_BINARY, MICROCOSM_BINARY, "long.txt", "--seed", "1",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    // Interrupt the run once it has written a whole statistics period (a second write-out), so
    // that what it must keep does not depend on how busy the machine is.
    const auto rowsWritten = [&folder] {
        const std::string sizes =
            folder.exists("popSize.txt") ? folder.read("popSize.txt") : std::string();
        return std::count(sizes.begin(), sizes.end(), '\n');
    };
    // Polls at most 1200 times, 100 ms apart: about two minutes for the second row to appear.
    for (int i = 0; i < 1200 && rowsWritten() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // WIFEXITED being true means the program handled SIGTERM and exited itself. 143 is 128 + 15,
    // the number of SIGTERM.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_NE(folder.read("popCodes.txt").find("P1:"), std::string::npos);
    EXPECT_NE(folder.read("log.txt").find("interrupted"), std::string::npos);
    const std::string sizes = folder.read("popSize.txt");
    // More than the 21 rows that the 20-iteration run above records, so the rows written before
    // the interrupt are kept.
    EXPECT_GT(std::count(sizes.begin(), sizes.end(), '\n'), 21);
}

}  // namespace
}  // namespace microcosm
