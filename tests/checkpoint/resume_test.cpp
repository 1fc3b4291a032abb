// Runs stopped at a checkpoint and resumed give the result files of the run that never stopped;
// checkpoints that cannot be trusted are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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

// A stopped run is started with "--stop-after 00137", the run that never stops with
// "--stop-after 99999" (past its end), everything else alike: their command lines have the same
// length. That line is a global attribute of "results.nc", where HDF5 keeps it in a block of
// the file with a checksum of its own.
std::string stopOption(std::size_t stopAfter) {
    std::string number = std::to_string(stopAfter);
    return "--stop-after " + std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number;
}

std::string neverStops() {
    return "--stop-after 99999";
}

// The first difference of the two "results.nc" byte for byte, empty when there is none. With
// `stopAfter`, the command line of `expected` holds neverStops() where that of `actual` holds
// stopOption(stopAfter): the number is put back, and then the one checksum of the heap block
// ("FHDB") that holds the attribute may differ, nothing else.
std::string resultsFileDifference(const fs::path& expected, const fs::path& actual,
                                  std::size_t stopAfter) {
    std::string first = readAll(expected);
    const std::string second = readAll(actual);
    if (first.size() != second.size()) {
        return "results.nc holds " + std::to_string(second.size()) + " bytes, not " +
               std::to_string(first.size());
    }
    std::size_t text = std::string::npos;
    if (stopAfter != 0) {
        text = first.find(neverStops());
        if (text == std::string::npos || first.find(neverStops(), text + 1) != std::string::npos) {
            return "results.nc does not hold the command line once";
        }
        first.replace(text, neverStops().size(), stopOption(stopAfter));
    }
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != second[i]) {
            differing.push_back(i);
        }
    }
    if (differing.empty()) {
        return "";
    }
    const std::size_t block = text == std::string::npos ? text : first.rfind("FHDB", text);
    const bool checksumOnly = block != std::string::npos && differing.size() <= 4 &&
                              differing.front() > block && differing.back() < text &&
                              differing.back() - differing.front() < 4;
    if (checksumOnly) {
        return "";
    }
    return "results.nc differs in " + std::to_string(differing.size()) +
           " bytes, the first at offset " + std::to_string(differing.front());
}

// Every result file of the two folders byte for byte, "run.json" but its timing fields, the
// command line and the thread count; "results.nc" also variable by variable, which names what
// differs when the bytes do.
void expectSameResults(const fs::path& expected, const fs::path& actual, const std::string& what,
                       std::size_t stopAfter = 0) {
    std::map<std::string, fs::path> files;
    for (const fs::path& root : {expected, actual}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string name = fs::relative(entry.path(), root).string();
            // Checkpoints and their copies of "results.nc" are where each run stopped.
            if (entry.is_regular_file() && name.rfind("checkpoint-", 0) != 0) {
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
            for (const char* field :
                 {"start_time", "end_time", "wall_seconds", "cpu_seconds", "setup_wall_seconds",
                  "setup_cpu_seconds", "command_line", "threads"}) {
                first.erase(field);
                second.erase(field);
            }
            EXPECT_EQ(first, second) << what << ": run.json";
        } else if (name == "results.nc") {
            EXPECT_EQ(netcdfDifference((expected / name).string(), (actual / name).string(),
                                       {"command_line"}),
                      "")
                << what;
            EXPECT_EQ(resultsFileDifference(expected / name, actual / name, stopAfter), "") << what;
        } else {
            EXPECT_TRUE(readAll(expected / name) == readAll(actual / name))
                << what << ": " << name << " differs";
        }
    }
}

int threadsOf(const fs::path& runJson) {
    return nlohmann::json::parse(readAll(runJson)).value("threads", -1);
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
        int threadsBefore;  // of the run that stops, and of the run that never does
        int threadsAfter;   // of the run that goes on
        const char* why;
    };
    const std::vector<Case> cases{
        {"stochastic_evolution.txt", 1, 1, 3, "after the first iteration"},
        {"stochastic_evolution.txt", 24, 1, 2, "right after a stochastic gene loss"},
        {"stochastic_evolution.txt", 137, 1, 3, "between two flushes of the full buffers"},
        {"stochastic_evolution.txt", 399, 1, 1, "one iteration before the end"},
        {"phage_outbreak.txt", 50, 2, 1, "at the end of a command, before ADD_PHAGE"},
        {"phage_outbreak.txt", 51, 2, 3, "right after ADD_PHAGE"},
        {"box_3d_flow_diffusion.txt", 150, 3, 2, "inside the first write-out period"},
        {"box_3d_flow_diffusion.txt", 277, 3, 1, "right after a write-out"},
        {"box_3d_flow_diffusion.txt", 290, 3, 1, "inside the second write-out period"},
        {"chemostat_cross_feeding.txt", 333, 1, 3, "deterministic, one-dimensional"},
        {"gradient_drift_2d.txt", 77, 2, 1, "deterministic, with drift"},
        {"field", 105, 3, 2, "inside a write-out period of a field where genotypes keep arising"},
    };
    ScratchFolder folder;
    folder.write("field.txt", stochasticField());
    const fs::path full = folder.path() / "full";
    const fs::path part = folder.path() / "part";
    fs::create_directories(full);
    std::string ranFully;
    for (const Case& c : cases) {
        const std::string script =
            c.script == "field" ? (folder.path() / "field.txt").string() : example(c.script);
        const std::string what = c.script + " stopped after " + std::to_string(c.stopAfter) + " (" +
                                 c.why + "), threads " + std::to_string(c.threadsBefore) +
                                 " then " + std::to_string(c.threadsAfter);
        const std::string options =
            "-q --seed 3 -t " + std::to_string(c.threadsBefore) + " -o run --checkpoint-at-exit ";
        if (ranFully != options + script) {
            fs::remove_all(full / "run");
            ASSERT_EQ(runProgram(full, options + neverStops() + " " + script).exitStatus, 0);
            ranFully = options + script;
        }
        fs::remove_all(part);
        fs::create_directories(part);
        const auto stopped = runProgram(part, options + stopOption(c.stopAfter) + " " + script);
        ASSERT_EQ(stopped.exitStatus, 5) << what;
        EXPECT_NE(readAll(part / "stderr.txt").find("go on with: microcosm --resume run"),
                  std::string::npos)
            << what << readAll(part / "stderr.txt");
        ASSERT_EQ(runProgram(part, "-q -t " + std::to_string(c.threadsAfter) + " --resume run")
                      .exitStatus,
                  0)
            << what << ": " << readAll(part / "stderr.txt");
        EXPECT_EQ(threadsOf(part / "run" / "run.json"), c.threadsAfter) << what;
        expectSameResults(full / "run", part / "run", what, c.stopAfter);
    }
}

// Periodic checkpoints, the last two kept with their copies of "results.nc", a run resumed
// twice, the second time from a checkpoint file named directly and on the threads that
// OMP_NUM_THREADS gives.
TEST(Resume, RunResumedTwiceFromPeriodicCheckpoints) {
    ScratchFolder folder;
    const fs::path full = folder.path() / "full";
    const fs::path part = folder.path() / "part";
    fs::create_directories(full);
    fs::create_directories(part);
    const std::string options = "-q --seed 9 -o run --checkpoint-every 40 ";
    const std::string script = example("stochastic_evolution.txt");
    ASSERT_EQ(runProgram(full, options + neverStops() + " " + script).exitStatus, 0);
    ASSERT_EQ(runProgram(part, options + stopOption(100) + " " + script).exitStatus, 5);
    const std::vector<fs::path> kept = checkpointsIn(part / "run");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename(), "checkpoint-0000000080.mcp");
    EXPECT_EQ(kept[1].filename(), "checkpoint-0000000100.mcp");
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(part / "run")) {
        if (entry.path().filename().string().find(".results.nc") != std::string::npos) {
            copies.push_back(entry.path().filename().string());
        }
    }
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"checkpoint-0000000080.results.nc",
                                                "checkpoint-0000000100.results.nc"}));
    ASSERT_EQ(runProgram(part, "-q --resume run --stop-after 230").exitStatus, 5);
    setenv("OMP_NUM_THREADS", "3", 1);
    const int resumed = runProgram(part, "-q --resume run/checkpoint-0000000230.mcp").exitStatus;
    unsetenv("OMP_NUM_THREADS");
    ASSERT_EQ(resumed, 0) << readAll(part / "stderr.txt");
    EXPECT_EQ(threadsOf(part / "run" / "run.json"), 3);
    expectSameResults(full / "run", part / "run", "resumed twice", 100);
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
    // Whole and sound as a file, but a cell's buffered records do not match the run's: a record
    // more than the iterations buffered, and sizes fewer than the counts say.
    std::string readError;
    std::optional<Checkpoint> saved = readCheckpoint(checkpoint_, readError);
    ASSERT_TRUE(saved) << readError;
    Checkpoint extraRecord = *saved;
    RecorderState::Cell& first = extraRecord.recorder.cells.front();
    first.counts.push_back(0);
    first.substrates.resize(first.substrates.size() + 8, 0.0f);
    Checkpoint shortSizes = *saved;
    shortSizes.recorder.cells.front().counts.push_back(1);
    shortSizes.recorder.iterations.push_back(31);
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
    const std::vector<Case> inconsistent{
        {"a record too many in a cell", checkpointBytes(extraRecord),
         "holds 31 records of a cell where it buffered 30"},
        {"a record's sizes missing", checkpointBytes(shortSizes),
         "the checkpoint's records of a cell are cut short"},
    };
    for (const Case& c : inconsistent) {
        writeAll(checkpoint_, c.bytes);
        EXPECT_EQ(runProgram(folder_.path(), "-q --resume part").exitStatus, 1) << c.damage;
        const std::string message = folder_.read("stderr.txt");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.damage << ": " << message;
    }
    fs::remove(checkpoint_);
    EXPECT_EQ(runProgram(folder_.path(), "-q --resume part").exitStatus, 1);
    EXPECT_NE(folder_.read("stderr.txt").find("holds no checkpoint"), std::string::npos);
}

// The copy of "results.nc" beside the checkpoint is checked before anything in the folder
// changes: missing, cut short or damaged, it is refused and named, the folder left as it was.
TEST_F(DamagedCheckpoint, DamagedCopyOfTheResultsFileIsRefused) {
    const fs::path copy = folder_.path() / "part" / "checkpoint-0000000030.results.nc";
    ASSERT_TRUE(fs::exists(copy));
    const std::string good = readAll(copy);
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x01);
    const struct {
        const char* damage;
        std::string bytes;  // empty: the copy is removed
        std::string message;
    } cases[] = {
        {"removed", "", "can't read the copy of \"results.nc\""},
        {"cut short", good.substr(0, good.size() - 1),
         "holds " + std::to_string(good.size() - 1) + " bytes where the checkpoint wrote " +
             std::to_string(good.size())},
        {"a flipped bit", flipped, "is damaged (its CRC-32 does not match)"},
    };
    const fs::path results = folder_.path() / "part" / "results.nc";
    const std::string log = readAll(folder_.path() / "part" / "log.txt");
    const std::string resultsBefore = readAll(results);
    const std::string totals = readAll(folder_.path() / "part" / "totals.csv");
    for (const auto& c : cases) {
        if (c.bytes.empty()) {
            fs::remove(copy);
        } else {
            writeAll(copy, c.bytes);
        }
        EXPECT_EQ(runProgram(folder_.path(), "-q --resume part").exitStatus, 1) << c.damage;
        const std::string message = folder_.read("stderr.txt");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.damage << ": " << message;
        EXPECT_NE(message.find(copy.filename().string()), std::string::npos) << message;
        EXPECT_NE(message.find("the run is not resumed"), std::string::npos) << message;
        EXPECT_EQ(readAll(folder_.path() / "part" / "log.txt"), log) << c.damage;
        EXPECT_TRUE(readAll(results) == resultsBefore) << c.damage;
        EXPECT_EQ(readAll(folder_.path() / "part" / "totals.csv"), totals) << c.damage;
    }
    writeAll(copy, good);
    EXPECT_EQ(runProgram(folder_.path(), "-q --resume part").exitStatus, 0)
        << folder_.read("stderr.txt");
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
// the folder's latest checkpoint is still the one before, and the run goes on from it, whatever
// the crash left of "results.nc".
TEST(Resume, CheckpointCutShortWhileWrittenLeavesThePreviousUsable) {
    ScratchFolder folder;
    const std::string script = example("gradient_drift_2d.txt");
    const std::string options = "-q --seed 1 -o run --checkpoint-every 25 ";
    for (const char* side : {"full", "part", "again"}) {
        fs::create_directories(folder.path() / side);
    }
    const fs::path full = folder.path() / "full";
    const fs::path part = folder.path() / "part";
    const fs::path again = folder.path() / "again";
    ASSERT_EQ(runProgram(full, options + neverStops() + " " + script + " 0.5").exitStatus, 0);
    ASSERT_EQ(runProgram(part, options + stopOption(60) + " " + script + " 0.5").exitStatus, 5);
    const fs::path last = part / "run" / checkpointFileName(60);
    const std::string bytes = readAll(last);
    writeAll(last.string().substr(0, last.string().size() - 6) + "75.mcp.partial",
             bytes.substr(0, bytes.size() / 2));
    // A crash inside a write-out after the checkpoint leaves "results.nc" broken: the copy
    // takes its place.
    const fs::path results = part / "run" / "results.nc";
    fs::resize_file(results, fs::file_size(results) / 2);
    ASSERT_EQ(runProgram(part, "-q --resume run").exitStatus, 0) << readAll(part / "stderr.txt");
    expectSameResults(full / "run", part / "run", "after a cut-short write", 60);

    // A damaged latest checkpoint is refused, and the message names the one before.
    ASSERT_EQ(runProgram(again, options + stopOption(60) + " " + script + " 0.5").exitStatus, 5);
    const fs::path latest = again / "run" / checkpointFileName(60);
    writeAll(latest, readAll(latest).substr(0, 100));
    EXPECT_EQ(runProgram(again, "-q --resume run").exitStatus, 1);
    EXPECT_NE(readAll(again / "stderr.txt").find(checkpointFileName(50)), std::string::npos)
        << readAll(again / "stderr.txt");
    ASSERT_EQ(runProgram(again, "-q --resume run/" + checkpointFileName(50)).exitStatus, 0);
    expectSameResults(full / "run", again / "run", "from the one before", 60);
}

// A resume refused because a result file does not match the checkpoint changes nothing in the
// folder: the rows, records and messages written after the checkpoint all stay. "totals.csv" is
// checked last, after the files that a resume cuts back.
TEST(Resume, RefusedResumeLeavesTheFolderAsItWas) {
    ScratchFolder folder;
    ASSERT_EQ(runProgram(folder.path(), "-q --seed 2 -o run --checkpoint-every 100 " +
                                            example("phage_outbreak.txt"))
                  .exitStatus,
              0);
    const fs::path run = folder.path() / "run";
    const std::vector<fs::path> kept = checkpointsIn(run);
    ASSERT_FALSE(kept.empty());
    writeAll(run / "totals.csv", readAll(run / "totals.csv").substr(0, 40));
    // Messages of the iterations after the checkpoint, which a resume cuts off the log.
    writeAll(run / "log.txt", readAll(run / "log.txt") + "a message after the checkpoint\n");
    const auto contents = [&run] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(run)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), run).string()] = readAll(entry.path());
            }
        }
        return files;
    };
    const auto before = contents();
    ASSERT_GT(before.size(), 10u);
    EXPECT_EQ(
        runProgram(folder.path(), "-q --resume run/" + kept.front().filename().string()).exitStatus,
        1);
    EXPECT_NE(folder.read("stderr.txt").find("do not match the checkpoint"), std::string::npos)
        << folder.read("stderr.txt");
    const auto after = contents();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, content] : before) {
        EXPECT_TRUE(after.at(name) == content) << name << " changed";
    }
}

// What a batch system does: SIGTERM at an arbitrary point of a running job. The run writes a
// checkpoint at the next safe point, names it and the command to go on, and exits 143.
TEST(Resume, SigtermWritesACheckpointToGoOnFrom) {
    ScratchFolder folder;
    std::string script = readAll(example("chemostat_cross_feeding.txt"));
    script.replace(script.find("ITERATE = 600"), 13, "ITERATE = 2000");
    folder.write("long.txt", script);
    const fs::path full = folder.path() / "full";
    const fs::path part = folder.path() / "part";
    fs::create_directories(full);
    fs::create_directories(part);
    // The same command line on both sides: "results.nc" must be the same byte for byte.
    const std::string arguments = "-q --seed 1 -o run --checkpoint-every 100 ../long.txt";
    const std::string command = "cd '" + part.string() + "' && ('" MICROCOSM_BINARY "' " +
                                arguments +
                                " > /dev/null 2> stderr.txt & "
                                "pid=$!; until ls run/*.mcp > /dev/null 2>&1; do sleep 0.05; "
                                "done; kill -TERM $pid; wait $pid; echo $? > status.txt)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readAll(part / "status.txt"), "143\n") << readAll(part / "stderr.txt");
    EXPECT_NE(readAll(part / "stderr.txt").find("go on with: microcosm --resume run"),
              std::string::npos)
        << readAll(part / "stderr.txt");
    ASSERT_EQ(runProgram(part, "-q --resume run").exitStatus, 0) << readAll(part / "stderr.txt");
    ASSERT_EQ(runProgram(full, arguments).exitStatus, 0);
    expectSameResults(full / "run", part / "run", "after SIGTERM");
}

}  // namespace
}  // namespace microcosm
