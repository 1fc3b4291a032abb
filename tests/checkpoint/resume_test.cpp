// Runs stopped at a checkpoint and resumed give the result files of the run that never stopped;
// checkpoints that cannot be trusted are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "support/netcdf_compare.h"
#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;
using testing::netcdfDifference;
using testing::runProgram;
using testing::ScratchFolder;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string example(const std::string& name) {
    return std::string(MICROCOSM_SOURCE_DIR) + "/examples/" + name;
}

// Every result file of the two folders: text files byte for byte, "run.json" but its timing
// fields and the command line (the stopped run was started with other options), "results.nc"
// variable by variable and attribute by attribute.
void expectSameResults(const fs::path& expected, const fs::path& actual, const std::string& what) {
    std::map<std::string, fs::path> files;
    for (const fs::path& root : {expected, actual}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string name = fs::relative(entry.path(), root).string();
            if (entry.is_regular_file() && entry.path().extension() != ".mcp") {
                files[name] = entry.path();
            }
        }
    }
    ASSERT_GT(files.size(), 5u) << what;
    for (const auto& [name, path] : files) {
        ASSERT_TRUE(fs::exists(expected / name) && fs::exists(actual / name))
            << what << ": " << name << " is not in both folders";
        if (name == "run.json") {
            auto first = nlohmann::json::parse(readAll(expected / name));
            auto second = nlohmann::json::parse(readAll(actual / name));
            for (const char* field : {"start_time", "end_time", "wall_seconds", "cpu_seconds",
                                      "command_line", "threads"}) {
                first.erase(field);
                second.erase(field);
            }
            EXPECT_EQ(first, second) << what << ": run.json";
        } else if (name == "results.nc") {
            EXPECT_EQ(netcdfDifference((expected / name).string(), (actual / name).string(),
                                       {"command_line"}),
                      "")
                << what;
        } else {
            EXPECT_TRUE(readAll(expected / name) == readAll(actual / name))
                << what << ": " << name << " differs";
        }
    }
}

// A 10 x 10 field: write-outs every 100 iterations, and genotypes arising all the time.
std::string stochasticField() {
    const std::string bench =
        readAll(std::string(MICROCOSM_SOURCE_DIR) + "/bench/scenarios/stochastic_10x10.txt");
    std::string script = bench.substr(0, bench.find("S_ITERATE"));
    for (const char* key :
         {"MUT_PROBABILITY = 0.001", "HGT_PROBABILITY = 0.001", "GENE_LOSS_PROBABILITY = 0.001"}) {
        const std::size_t at = script.find(key);
        script.replace(at, std::string(key).size(),
                       std::string(key).substr(0, std::string(key).size() - 5) + "0.01");
    }
    return script + "S_ITERATE = 115\n";
}

TEST(Resume, StoppedAndResumedRunsMatchTheUninterruptedRun) {
    struct Case {
        std::string script;  // an example, or "field" for stochasticField()
        std::size_t stopAfter;
        const char* why;
    };
    const std::vector<Case> cases{
        {"stochastic_evolution.txt", 1, "after the first iteration"},
        {"stochastic_evolution.txt", 24, "right after a stochastic gene loss"},
        {"stochastic_evolution.txt", 137, "between two flushes of the full buffers"},
        {"stochastic_evolution.txt", 399, "one iteration before the end"},
        {"phage_outbreak.txt", 50, "at the end of a command, before ADD_PHAGE"},
        {"phage_outbreak.txt", 51, "right after ADD_PHAGE"},
        {"box_3d_flow_diffusion.txt", 150, "inside the first write-out period"},
        {"box_3d_flow_diffusion.txt", 290, "inside the second write-out period"},
        {"chemostat_cross_feeding.txt", 333, "deterministic, one-dimensional"},
        {"gradient_drift_2d.txt", 77, "deterministic, with drift"},
        {"field", 105, "inside a write-out period of a field where genotypes keep arising"},
    };
    ScratchFolder folder;
    folder.write("field.txt", stochasticField());
    std::string ranFully;
    for (const Case& c : cases) {
        const std::string script = c.script == "field" ? "field.txt" : example(c.script);
        const std::string what =
            c.script + " stopped after " + std::to_string(c.stopAfter) + " (" + c.why + ")";
        if (ranFully != c.script) {
            fs::remove_all(folder.path() / "full");
            ASSERT_EQ(runProgram(folder.path(), "-q --seed 3 -o full " + script).exitStatus, 0);
            ranFully = c.script;
        }
        fs::remove_all(folder.path() / "part");
        const auto stopped = runProgram(folder.path(),
                                        "-q --seed 3 -o part --checkpoint-at-exit "
                                        "--stop-after " +
                                            std::to_string(c.stopAfter) + " " + script);
        ASSERT_EQ(stopped.exitStatus, 5) << what;
        EXPECT_NE(folder.read("stderr.txt").find("go on with: microcosm --resume part"),
                  std::string::npos)
            << what << folder.read("stderr.txt");
        ASSERT_EQ(runProgram(folder.path(), "-q --resume part").exitStatus, 0)
            << what << ": " << folder.read("stderr.txt");
        expectSameResults(folder.path() / "full", folder.path() / "part", what);
    }
}

// Periodic checkpoints, the last two kept, a run resumed twice, the second time from a
// checkpoint file named directly.
TEST(Resume, RunResumedTwiceFromPeriodicCheckpoints) {
    ScratchFolder folder;
    const std::string script = example("stochastic_evolution.txt");
    ASSERT_EQ(runProgram(folder.path(), "-q --seed 9 -o full " + script).exitStatus, 0);
    ASSERT_EQ(runProgram(folder.path(),
                         "-q --seed 9 -o part --checkpoint-every 40 --stop-after "
                         "100 " +
                             script)
                  .exitStatus,
              5);
    const std::vector<fs::path> kept = checkpointsIn(folder.path() / "part");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename(), "checkpoint-0000000080.mcp");
    EXPECT_EQ(kept[1].filename(), "checkpoint-0000000100.mcp");
    ASSERT_EQ(runProgram(folder.path(), "-q --resume part --stop-after 230").exitStatus, 5);
    ASSERT_EQ(runProgram(folder.path(), "-q --resume part/checkpoint-0000000230.mcp").exitStatus, 0)
        << folder.read("stderr.txt");
    expectSameResults(folder.path() / "full", folder.path() / "part", "resumed twice");
}

class DamagedCheckpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(runProgram(folder_.path(),
                             "-q --seed 2 -o part --checkpoint-at-exit "
                             "--stop-after 30 " +
                                 example("phage_outbreak.txt"))
                      .exitStatus,
                  5);
        checkpoint_ = folder_.path() / "part" / checkpointFileName(30);
        ASSERT_TRUE(fs::exists(checkpoint_));
    }
    ScratchFolder folder_;
    fs::path checkpoint_;
};

TEST_F(DamagedCheckpoint, IsRefusedWithItsReason) {
    const std::string good = readAll(checkpoint_);
    struct Case {
        const char* damage;
        std::string bytes;
        std::string message;
    };
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    std::string otherVersion = good;
    otherVersion[8] = static_cast<char>(otherVersion[8] + 1);
    const std::vector<Case> cases{
        {"truncated", good.substr(0, good.size() / 3), "is cut short"},
        {"cut inside its header", good.substr(0, 12), "is cut short"},
        {"a flipped bit", flipped, "is damaged (its CRC-32 does not match)"},
        {"another format version", otherVersion,
         "has format version " + std::to_string(kCheckpointFormat + 1) +
             "; this microcosm (" MICROCOSM_VERSION ") reads version " +
             std::to_string(kCheckpointFormat)},
        {"not a checkpoint", "declare\n", "is not a microcosm checkpoint"},
    };
    const std::string log = readAll(folder_.path() / "part" / "log.txt");
    for (const Case& c : cases) {
        writeAll(checkpoint_, c.bytes);
        const auto result = runProgram(folder_.path(), "-q --resume part");
        EXPECT_EQ(result.exitStatus, 1) << c.damage;
        const std::string message = folder_.read("stderr.txt");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.damage << ": " << message;
        EXPECT_NE(message.find(checkpoint_.filename().string()), std::string::npos) << message;
        EXPECT_EQ(readAll(folder_.path() / "part" / "log.txt"), log) << c.damage;
    }
    fs::remove(checkpoint_);
    EXPECT_EQ(runProgram(folder_.path(), "-q --resume part").exitStatus, 1);
    EXPECT_NE(folder_.read("stderr.txt").find("holds no checkpoint"), std::string::npos);
}

TEST_F(DamagedCheckpoint, ChangedScriptIsReported) {
    ScratchFolder other;
    other.write("run.txt", readAll(example("phage_outbreak.txt")));
    ASSERT_EQ(runProgram(other.path(),
                         "-q --seed 2 -o part --checkpoint-at-exit --stop-after 30 "
                         "run.txt")
                  .exitStatus,
              5);
    other.write("run.txt", readAll(example("phage_outbreak.txt")) + "ITERATE = 5\n");
    EXPECT_EQ(runProgram(other.path(), "-q --resume part").exitStatus, 1);
    EXPECT_NE(
        other.read("stderr.txt").find("the script \"run.txt\" has changed since the checkpoint"),
        std::string::npos)
        << other.read("stderr.txt");
}

// A crash while a checkpoint is written leaves its temporary file, never a broken checkpoint:
// the folder's latest checkpoint is still the one before, and the run goes on from it.
TEST(Resume, CheckpointCutShortWhileWrittenLeavesThePreviousUsable) {
    ScratchFolder folder;
    const std::string script = example("gradient_drift_2d.txt");
    ASSERT_EQ(runProgram(folder.path(), "-q --seed 1 -o full " + script + " 0.5").exitStatus, 0);
    ASSERT_EQ(
        runProgram(folder.path(),
                   "-q --seed 1 -o part --checkpoint-every 25 --stop-after 60 " + script + " 0.5")
            .exitStatus,
        5);
    const fs::path last = folder.path() / "part" / checkpointFileName(60);
    const std::string bytes = readAll(last);
    writeAll(last.string().substr(0, last.string().size() - 6) + "75.mcp.partial",
             bytes.substr(0, bytes.size() / 2));
    ASSERT_EQ(runProgram(folder.path(), "-q --resume part").exitStatus, 0)
        << folder.read("stderr.txt");
    expectSameResults(folder.path() / "full", folder.path() / "part", "after a cut-short write");

    // A damaged latest checkpoint is refused, and the message names the one before.
    ASSERT_EQ(
        runProgram(folder.path(),
                   "-q --seed 1 -o again --checkpoint-every 25 --stop-after 60 " + script + " 0.5")
            .exitStatus,
        5);
    const fs::path latest = folder.path() / "again" / checkpointFileName(60);
    writeAll(latest, readAll(latest).substr(0, 100));
    EXPECT_EQ(runProgram(folder.path(), "-q --resume again").exitStatus, 1);
    EXPECT_NE(folder.read("stderr.txt").find(checkpointFileName(50)), std::string::npos)
        << folder.read("stderr.txt");
    ASSERT_EQ(runProgram(folder.path(), "-q --resume again/" + checkpointFileName(50)).exitStatus,
              0);
    expectSameResults(folder.path() / "full", folder.path() / "again", "from the one before");
}

// What a batch system does: SIGTERM at an arbitrary point of a running job. The run writes a
// checkpoint at the next safe point, names it and the command to go on, and exits 143.
TEST(Resume, SigtermWritesACheckpointToGoOnFrom) {
    ScratchFolder folder;
    std::string script = readAll(example("chemostat_cross_feeding.txt"));
    script.replace(script.find("ITERATE = 600"), 13, "ITERATE = 2000");
    folder.write("long.txt", script);
    const std::string command =
        "cd '" + folder.path().string() +
        "' && ('" MICROCOSM_BINARY
        "' -q --seed 1 -o part --checkpoint-every 100 long.txt > /dev/null 2> stderr.txt & "
        "pid=$!; until ls part/*.mcp > /dev/null 2>&1; do sleep 0.05; "
        "done; kill -TERM $pid; wait $pid; echo $? > status.txt)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(folder.read("status.txt"), "143\n") << folder.read("stderr.txt");
    EXPECT_NE(folder.read("stderr.txt").find("go on with: microcosm --resume part"),
              std::string::npos)
        << folder.read("stderr.txt");
    ASSERT_EQ(runProgram(folder.path(), "-q --resume part").exitStatus, 0)
        << folder.read("stderr.txt");
    ASSERT_EQ(runProgram(folder.path(), "-q --seed 1 -o full long.txt").exitStatus, 0);
    expectSameResults(folder.path() / "full", folder.path() / "part", "after SIGTERM");
}

}  // namespace
}  // namespace microcosm
