// Every result file of a run is byte for byte the same whatever the number of threads; of
// "run.json" only the timing and the thread count may differ.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manifest without what may differ between runs of the same script.
nlohmann::json comparableManifest(const fs::path& folder) {
    nlohmann::json manifest = nlohmann::json::parse(readFile(folder / "run.json"));
    for (const char* key : {"start_time", "end_time", "wall_seconds", "cpu_seconds",
                            "setup_wall_seconds", "setup_cpu_seconds", "threads"}) {
        manifest.erase(key);
    }
    return manifest;
}

std::vector<fs::path> resultFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (fs::is_regular_file(it->path())) {
            files.push_back(fs::relative(it->path(), folder));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the script in its own folder with the thread count given the way a batch system gives it
// (the command line, and with it every file that names it, stays the same).
fs::path runWithThreads(const testing::ScratchFolder& scratch, const fs::path& script,
                        int threads) {
    const fs::path folder = scratch.path() / ("threads" + std::to_string(threads));
    fs::create_directory(folder);
    fs::copy_file(script, folder / script.filename());
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const testing::ProgramResult result =
        testing::runProgram(folder.string(), "'" + script.filename().string() + "' --seed 5 -q");
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(result.exitStatus, 0) << readFile(folder / "stderr.txt");
    fs::remove(folder / "stderr.txt");
    return folder;
}

class ThreadCount : public ::testing::TestWithParam<const char*> {};

TEST_P(ThreadCount, ResultFilesAreTheSameForOneToFourThreads) {
    const fs::path script = fs::path(MICROCOSM_SOURCE_DIR) / GetParam();
    testing::ScratchFolder scratch;
    const fs::path single = runWithThreads(scratch, script, 1);
    const std::vector<fs::path> files = resultFiles(single);
    ASSERT_GT(files.size(), 5u);
    for (int threads : {2, 3, 4}) {
        const fs::path folder = runWithThreads(scratch, script, threads);
        ASSERT_EQ(resultFiles(folder), files) << threads << " threads";
        for (const fs::path& file : files) {
            if (file == "run.json") {
                EXPECT_EQ(comparableManifest(folder), comparableManifest(single))
                    << threads << " threads";
                EXPECT_EQ(nlohmann::json::parse(readFile(folder / file))["threads"], threads);
            } else {
                EXPECT_TRUE(readFile(folder / file) == readFile(single / file))
                    << file << " differs with " << threads << " threads";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ThreadCount,
    ::testing::Values("examples/stochastic_evolution.txt", "examples/phage_outbreak.txt",
                      "examples/box_3d_flow_diffusion.txt", "examples/gradient_drift_2d.txt",
                      "tests/golden/scripts/every_command.txt"),
    [](const auto& testInfo) { return fs::path(testInfo.param).stem().string(); });

// A thread count on the command line comes before the one of the environment.
TEST(ThreadCount, TheOptionOverridesTheEnvironment) {
    testing::ScratchFolder scratch;
    scratch.write("run.txt", readFile(fs::path(MICROCOSM_SOURCE_DIR) /
                                      "tests/golden/scripts/every_command.txt"));
    setenv("OMP_NUM_THREADS", "2", 1);
    const testing::ProgramResult result =
        testing::runProgram(scratch.path().string(), "run.txt --seed 1 -q -t 3");
    unsetenv("OMP_NUM_THREADS");
    ASSERT_EQ(result.exitStatus, 0) << scratch.read("stderr.txt");
    EXPECT_EQ(nlohmann::json::parse(scratch.read("run.json"))["threads"], 3);
}

}  // namespace
}  // namespace microcosm
