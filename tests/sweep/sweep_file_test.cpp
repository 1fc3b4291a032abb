/*
 * Checks the sweep file reader, the run planner and the Slurm dry run against small JSON texts
 * written into a scratch folder. The reading tests cover how lists, value objects, ranges and
 * seeds expand, and check that each refusal names the file. The planning test traces one run from
 * its index to its id, values, seed, command file, script copy and table row, then shows a started
 * run blocking a changed plan.
 */
#include "sweep/sweep_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "sweep/sweep_command.h"
#include "sweep/sweep_plan.h"

namespace microcosm {
namespace {

using testing::ScratchFolder;

// Every call overwrites the same s.json, so each case is read from one path whose stem, s, names
// the sweep's output folder.
SweepFileResult readText(const ScratchFolder& folder, const std::string& text) {
    folder.write("s.json", text);
    return readSweepFile(folder.path() / "s.json", "/bin/microcosm");
}

TEST(SweepFile, ExpandsListsRangesAndSeeds) {
    ScratchFolder folder;
    struct Case {
        const char* parameter;  // the JSON of one parameter named P
        std::vector<std::string> values;
        bool numeric;
    };
    // Ranges include both ends: 0.1 to 0.5 by 0.1 gives five values, count 3 from 1 to 0 steps by
    // (0-1)/2 = -0.5, and a log scale with count 5 multiplies by (100/0.01)^(1/4) = 10 each time.
    // The string "3e-3" keeps its spelling yet counts as numeric, while "(0.1, 0.05)" does not.
    const std::vector<Case> cases{
        {"[0.5, 2, \"3e-3\"]", {"0.5", "2", "3e-3"}, true},
        {"{\"values\": [\"(0.1, 0.05)\"]}", {"(0.1, 0.05)"}, false},
        {"{\"from\": 0.1, \"to\": 0.5, \"step\": 0.1}", {"0.1", "0.2", "0.3", "0.4", "0.5"}, true},
        {"{\"from\": 1, \"to\": 0, \"count\": 3}", {"1", "0.5", "0"}, true},
        {"{\"from\": 0.01, \"to\": 100, \"count\": 5, \"scale\": \"log\"}",
         {"0.01", "0.1", "1", "10", "100"},
         true},
        {"7", {"7"}, true},
    };
    for (const Case& c : cases) {
        // The script line carries a // comment, so the reader must accept comments in its JSON.
        const SweepFileResult read = readText(
            folder,
            std::string("{\"script\": \"a.txt\", // the scenario\n\"parameters\": {\"P\": ") +
                c.parameter + "}}");
        ASSERT_EQ(read.error, "") << c.parameter;
        ASSERT_EQ(read.sweep.parameters.size(), 1U);
        EXPECT_EQ(read.sweep.parameters[0].values, c.values) << c.parameter;
        EXPECT_EQ(read.sweep.parameters[0].numeric, c.numeric) << c.parameter;
        // Without seeds or replicates a sweep has the single seed 1; the script path resolves
        // beside the sweep file, and the output folder takes the file's stem.
        EXPECT_EQ(read.sweep.seeds, std::vector<std::uint64_t>{1});
        EXPECT_EQ(read.sweep.script, folder.path() / "a.txt");
        EXPECT_EQ(read.sweep.folder, folder.path() / "s");
    }
    // Replicates count up from first_seed, so 3 from 10 gives 10, 11, 12; listed seeds keep their
    // given order.
    const SweepFileResult seeds = readText(
        folder, "{\"script\": \"a.txt\", \"replicates\": 3, \"first_seed\": 10, \"threads\": 2}");
    EXPECT_EQ(seeds.sweep.seeds, (std::vector<std::uint64_t>{10, 11, 12}));
    EXPECT_EQ(seeds.sweep.threads, 2U);
    EXPECT_EQ(readText(folder, "{\"script\": \"a.txt\", \"seeds\": [5, 3]}").sweep.seeds,
              (std::vector<std::uint64_t>{5, 3}));
}

TEST(SweepFile, RefusesWithAMessageNamingFileAndValue) {
    ScratchFolder folder;
    // Each pair holds an input and a part of the expected message: a trailing comma, misspelt keys
    // (also inside slurm), a name starting with a digit, the reserved name seed, empty or boolean
    // values, a range without step or count, a negative step from 1 to 2, zero replicates, a
    // repeated seed, and seeds given together with replicates.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{\"script\": \"a.txt\",}", "not valid JSON: parse error at line 1, column 20"},
        {"{}", "\"script\" is missing"},
        {"{\"script\": \"a.txt\", \"replicate\": 3}", "unknown key \"replicate\""},
        {"{\"script\": \"a.txt\", \"parameters\": {\"2X\": [1]}}", "parameter name \"2X\""},
        {"{\"script\": \"a.txt\", \"parameters\": {\"seed\": [1]}}", "\"seed\" cannot name"},
        {"{\"script\": \"a.txt\", \"parameters\": {\"P\": []}}", "parameter P has no value"},
        {"{\"script\": \"a.txt\", \"parameters\": {\"P\": [true]}}", "got true"},
        {"{\"script\": \"a.txt\", \"parameters\": {\"P\": {\"from\": 1, \"to\": 2}}}",
         "either \"step\" or \"count\""},
        {"{\"script\": \"a.txt\", \"parameters\": {\"P\": {\"from\": 1, \"to\": 2, \"step\": -1}}}",
         "\"step\" must lead"},
        {"{\"script\": \"a.txt\", \"replicates\": 0}",
         "\"replicates\" must be a whole number "
         "from 1, got 0"},
        {"{\"script\": \"a.txt\", \"seeds\": [1, 1]}", "the seed 1 is listed twice"},
        {"{\"script\": \"a.txt\", \"seeds\": [1], \"replicates\": 2}", "not both"},
        {"{\"script\": \"a.txt\", \"slurm\": {\"tme\": \"1:00\"}}", "unknown key \"tme\""},
    };
    for (const auto& [text, message] : cases) {
        const SweepFileResult read = readText(folder, text);
        // rfind at position 0 checks that the message starts with the sweep file path and a colon.
        EXPECT_EQ(read.error.rfind((folder.path() / "s.json").string() + ": ", 0), 0U)
            << read.error;
        EXPECT_NE(read.error.find(message), std::string::npos) << read.error;
    }
    // A missing file gives this exact message rather than a JSON parse error.
    EXPECT_EQ(readSweepFile(folder.path() / "none.json", "/bin/microcosm").error,
              (folder.path() / "none.json").string() + ": cannot read the sweep file");
}

TEST(SweepPlan, FirstParameterSlowestSeedFastestWithOneCommandPerRun) {
    ScratchFolder folder;
    folder.write("a.txt", "declare\nend declare\nADD_PHAGE = VIRULENCE: ${V}\n");
    const SweepFileResult read =
        readText(folder,
                 "{\"script\": \"a.txt\", \"parameters\": {\"FLOW\": [1, 2], \"V\": {\"values\": "
                 "[3, 4], \"in\": \"script\"}}, \"replicates\": 2, \"checkpoint_every\": 50, "
                 "\"threads\": 4}");
    ASSERT_EQ(read.error, "");
    // Two FLOW values, two V values and two seeds make 2 × 2 × 2 = 8 runs.
    const std::vector<PlannedRun> runs = planRuns(read.sweep);
    ASSERT_EQ(runs.size(), 8U);
    // Seed varies fastest, then V, then FLOW. Index 5 is FLOW index 5/4 = 1 (value 2), V index (5
    // mod 4)/2 = 0 (value 3) and seed index 1 (seed 2). Ids count from 1 with four digits, hence
    // 0006.
    EXPECT_EQ(runs[5].id, "0006");
    EXPECT_EQ(runs[5].values, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(runs[5].seed, 2U);
    EXPECT_EQ(describeRun(read.sweep, runs[5]), "FLOW=2 V=3 seed 2");
    ASSERT_EQ(writePlan(read.sweep, runs), "");
    // FLOW has no "in" and so reaches the program as a -d option, while V, marked "in": "script",
    // is substituted into the run's own script copy; the command also resumes from the run folder.
    const std::string command = folder.read("s/runs/0006/command.sh");
    EXPECT_NE(command.find("set -- -q -o \"$dir\" --seed 2 -d 'FLOW=2' --threads 4 "
                           "--checkpoint-every 50 --checkpoint-at-exit\n"),
              std::string::npos)
        << command;
    EXPECT_NE(command.find("--resume \"$dir\""), std::string::npos);
    EXPECT_NE(command.find("'" + (folder.path() / "s/runs/0006/script.txt").string() + "'"),
              std::string::npos);
    EXPECT_EQ(folder.read("s/runs/0006/script.txt"),
              "declare\nend declare\nADD_PHAGE = VIRULENCE: 3\n");
    // The first 41 characters are the header (23 characters) and the first run's row (18
    // characters).
    EXPECT_EQ(folder.read("s/runs.csv").substr(0, 41),
              "run,FLOW,V,seed,folder\n1,1,3,1,runs/0001\n");
    // A run that started under another plan is not silently given a new meaning.
    folder.write("s/runs/0006/started.txt", "");
    // With FLOW now [1, 5], run 0006 would mean FLOW=5, so writePlan must report a clash with the
    // started run instead of rewriting its folder.
    const SweepFileResult changed =
        readText(folder,
                 "{\"script\": \"a.txt\", \"parameters\": {\"FLOW\": [1, 5], \"V\": {\"values\": "
                 "[3, 4], \"in\": \"script\"}}, \"replicates\": 2, \"checkpoint_every\": 50, "
                 "\"threads\": 4}");
    EXPECT_NE(writePlan(changed.sweep, planRuns(changed.sweep))
                  .find("runs/0006 holds a run planned "
                        "otherwise"),
              std::string::npos);
}

}  // namespace
}  // namespace microcosm

namespace microcosm {
namespace {

// The batch script asks for what the sweep file says: the array of runs not complete, CPUs for
// the threads, and the warning before the time limit only with checkpoints, which alone make a
// stopped task worth requeueing.
TEST(SweepSlurm, DryRunWritesTheBatchScriptOfTheRunsNotComplete) {
    testing::ScratchFolder folder;
    folder.write("a.txt", "declare\nend declare\n");
    struct Case {
        const char* extra;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // With replicates 4 and run 0003 marked complete, the array lists 1-2,4, and max_running adds
    // %2. The second case shows cpus-per-task 1 and time 01:00:00 when threads and time are not
    // given, and it has no signal or requeue lines because it has no checkpoint_every.
    const std::vector<Case> cases{
        {"\"threads\": 4, \"checkpoint_every\": 10, \"slurm\": {\"time\": \"00:30:00\", "
         "\"max_running\": 2, \"extra\": [\"--qos=low\"]}",
         {"#SBATCH --array=1-2,4%2\n", "#SBATCH --cpus-per-task=4\n", "#SBATCH --time=00:30:00\n",
          "#SBATCH --signal=B:TERM@120\n", "#SBATCH --requeue\n", "#SBATCH --qos=low\n",
          "scontrol requeue"},
         {}},
        {"\"slurm\": {\"partition\": \"short\"}",
         {"#SBATCH --array=1-2,4\n", "#SBATCH --cpus-per-task=1\n", "#SBATCH --time=01:00:00\n",
          "#SBATCH --partition=short\n"},
         {"--signal", "scontrol requeue"}},
    };
    for (const Case& c : cases) {
        // The sweep folder is removed first, so one case's batch script and markers never carry
        // into the next.
        std::filesystem::remove_all(folder.path() / "s");
        folder.write("s.json",
                     std::string("{\"script\": \"a.txt\", \"replicates\": 4, ") + c.extra + "}");
        // Both completion markers are written for run 0003, which leaves that run out of the array
        // and the count of 3.
        std::filesystem::create_directories(folder.path() / "s/runs/0003");
        folder.write("s/runs/0003/run.json", "{\"exit_status\": \"completed\"}");
        folder.write("s/runs/0003/exit-status.txt", "0\n");
        SweepCommand command;
        command.action = "run";
        command.file = (folder.path() / "s.json").string();
        command.slurm = true;
        command.dryRun = true;
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(runSweepCommand(command, "/bin/microcosm", out, err), 0) << err.str();
        EXPECT_EQ(out.str(), "batch script for 3 run(s): " +
                                 (folder.path() / "s/slurm/sweep.sbatch").string() +
                                 " (not submitted)\n");
        const std::string script = folder.read("s/slurm/sweep.sbatch");
        for (const std::string& text : c.present) {
            EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(script.find(text), std::string::npos) << text << "\n" << script;
        }
    }
}

}  // namespace
}  // namespace microcosm
