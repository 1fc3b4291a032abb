// Runs of the real program whose result files cannot all be written: exit status 3, the file
// and the reason on the terminal, and files that agree on whole rows.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"
#include "support/small_scenario.h"

namespace microcosm {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchFolder;

std::string script(const std::string& dimension, int iterations) {
    return testing::smallScenario("Write faults", iterations, dimension);
}

// A file that cannot be opened yields an empty string, so wholeRows counts it as 0 rows.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of a text file; -1 when it ends in half a row.
long wholeRows(const std::filesystem::path& path) {
    const std::string text = contents(path);
    if (!text.empty() && text.back() != '\n') {
        return -1;
    }
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

TEST(WriteFaults, UnwritableResultFilesExitThreeNamingTheFileAndTheReason) {
    struct Case {
        const char* name;
        std::function<void(const ScratchFolder&)> prepare;
        const char* arguments;
        const char* message;
        long popSizeRows;  // of "popSize.txt" in the run folder; -2: not written
    };
    // A plain file named "statistics" blocks the per-cell folder, yet popSize.txt still gets all
    // 21 rows. A folder named log.txt blocks the log the same way. In the third case -o points
    // under a file, so the run fails before writing anything; that is the -2 case.
    const std::vector<Case> cases{
        {"a file named statistics",
         [](const ScratchFolder& folder) { folder.write("statistics", "not a folder\n"); },
         "-q --seed 1 run.txt", "can't write \"statistics/1.1.1_dump.substr.txt\": Not a directory",
         21},
        {"log.txt is a folder",
         [](const ScratchFolder& folder) {
             std::filesystem::create_directory(folder.path() / "log.txt");
         },
         "-q --seed 1 run.txt", "can't write \"log.txt\": Is a directory", 21},
        {"output folder under a file",
         [](const ScratchFolder& folder) { folder.write("file", "a file\n"); },
         "-q --seed 1 -o file/sub run.txt",
         "can't create the output folder \"file/sub\": Not a directory", -2},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write("run.txt", script("2D: 3x2", 20));
        // Applied after the script is written and before the run, so each case starts from a fresh
        // folder.
        c.prepare(folder);
        const ProgramResult result = runProgram(folder.path().string(), c.arguments);
        const std::string errors = folder.read("stderr.txt");
        EXPECT_EQ(result.exitStatus, 3) << c.name << "\n" << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << "\n" << errors;
        if (c.popSizeRows == -2) {
            EXPECT_FALSE(folder.exists("popSize.txt")) << c.name;
        } else {
            // The run went on and wrote what it could.
            EXPECT_EQ(wholeRows(folder.path() / "popSize.txt"), c.popSizeRows) << c.name;
            EXPECT_TRUE(folder.exists("popCodes.txt")) << c.name;
        }
    }
}

// With log.txt blocked by a folder, the lines meant for the log reach the error stream, the seed
// line among them.
TEST(WriteFaults, TheTerminalTakesTheMessagesOfAnUnwritableLog) {
    ScratchFolder folder;
    folder.write("run.txt", script("2D: 3x2", 5));
    std::filesystem::create_directory(folder.path() / "log.txt");
    const ProgramResult result = runProgram(folder.path().string(), "-q --seed 17 run.txt");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(folder.read("stderr.txt").find("Random seed: 17"), std::string::npos)
        << folder.read("stderr.txt");
}

// A small file system of its own: root cannot write past its size nor into it read-only.
class MountedFolder {
  public:
    MountedFolder(const std::filesystem::path& path, unsigned long flags, const char* options)
        : path_(path) {
        std::filesystem::create_directory(path_);
        // Without root no mount is tried. problem_ then carries the reason, and the tests skip.
        if (geteuid() != 0) {
            problem_ = "mounting a file system needs root";
        } else if (mount("tmpfs", path_.c_str(), "tmpfs", flags, options) != 0) {
            problem_ = std::string("can't mount a tmpfs: ") + std::strerror(errno);
        }
    }
    // Unmounts only what was mounted. An empty problem_ means mount succeeded.
    ~MountedFolder() {
        if (problem_.empty()) {
            umount(path_.c_str());
        }
    }
    // Copying is deleted so two objects can never unmount the same path.
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;
    // Empty when mounted.
    const std::string& problem() const { return problem_; }

  private:
    std::filesystem::path path_;
    std::string problem_;
};

TEST(WriteFaults, ReadOnlyOutputFolderExitsThreeNamingTheLog) {
    ScratchFolder folder;
    // Mounted read-only and small. The expected error names disk/log.txt, the log of the -o
    // folder.
    MountedFolder disk(folder.path() / "disk", MS_RDONLY, "size=64k");
    if (!disk.problem().empty()) {
        GTEST_SKIP() << disk.problem();
    }
    folder.write("run.txt", script("2D: 3x2", 5));
    const ProgramResult result = runProgram(folder.path().string(), "-q --seed 1 -o disk run.txt");
    const std::string errors = folder.read("stderr.txt");
    EXPECT_EQ(result.exitStatus, 3) << errors;
    EXPECT_NE(errors.find("can't write \"disk/log.txt\": Read-only file system"), std::string::npos)
        << errors;
}

TEST(WriteFaults, FullDiskStopsTheRunWithWholeRowsInEveryFile) {
    ScratchFolder folder;
    MountedFolder disk(folder.path() / "disk", 0, "size=300k");
    if (!disk.problem().empty()) {
        GTEST_SKIP() << disk.problem();
    }
    // A 4x4 lattice over 3000 iterations, long enough to fill the 300k file system.
    folder.write("run.txt", script("2D: 4x4", 3000));
    const ProgramResult result =
        runProgram(folder.path().string(), "-q --seed 1 -o disk/out run.txt");
    const std::string errors = folder.read("stderr.txt");
    EXPECT_EQ(result.exitStatus, 3) << errors;
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the run stopped at iteration"), std::string::npos) << errors;
    // Reported once for the write-out, not once per file.
    EXPECT_EQ(errors.find("the run stopped", errors.find("the run stopped") + 1), std::string::npos)
        << errors;
    const std::filesystem::path out = folder.path() / "disk/out";
    const long rows = wholeRows(out / "popSize.txt");
    EXPECT_GE(rows, 0);
    // The substrate dump must hold as many whole rows as popSize.txt, so every file was cut at the
    // same write-out.
    EXPECT_EQ(wholeRows(out / "dump.substr.txt"), rows);
    std::size_t cellFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out / "statistics")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("_popSize.txt") || name.ends_with("_dump.substr.txt")) {
            ++cellFiles;
            EXPECT_EQ(wholeRows(entry.path()), rows) << name;
        }
    }
    // 16 cells of the 4x4 lattice, two files each.
    EXPECT_EQ(cellFiles, 32u);
}

}  // namespace
}  // namespace microcosm
