// Golden-output regression tests: every example scenario and every script of
// tests/golden/scripts runs with a fixed seed, and its result files are compared with the
// expected files stored in tests/golden/expected/<script name>/. After a deliberate model
// change, scripts/regenerate-golden.sh rewrites them and the change shows in review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden_compare.h"
#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;

constexpr double kRelativeTolerance = 1e-6;

std::string readFile(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> goldenScripts() {
    std::vector<fs::path> scripts;
    for (const char* folder : {"examples", "tests/golden/scripts"}) {
        const fs::path dir = fs::path(MICROCOSM_SOURCE_DIR) / folder;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".txt") {
                scripts.push_back(entry.path());
            }
        }
    }
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// Program options of a script, from a comment line "// options: ..." (default "--seed 1").
std::string optionsOf(const fs::path& script) {
    std::istringstream lines(readFile(script));
    std::string line;
    while (std::getline(lines, line)) {
        const std::string marker = "// options:";
        if (line.rfind(marker, 0) == 0) {
            return line.substr(marker.size());
        }
    }
    return "--seed 1";
}

class GoldenOutput : public ::testing::TestWithParam<fs::path> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenOutput);

TEST_P(GoldenOutput, ResultFilesMatchTheExpectedOnes) {
    const fs::path script = GetParam();
    const fs::path expected =
        fs::path(MICROCOSM_SOURCE_DIR) / "tests/golden/expected" / script.stem();
    ASSERT_TRUE(fs::is_directory(expected))
        << "no expected files for " << script.filename() << "; run scripts/regenerate-golden.sh";
    testing::ScratchFolder folder;
    // Run under its own name in the run's folder, so that the located messages in log.txt do
    // not depend on where the checkout lies.
    fs::copy_file(script, folder.path() / script.filename());
    const testing::ProgramResult result = testing::runProgram(
        folder.path().string(), "'" + script.filename().string() + "' " + optionsOf(script));
    ASSERT_EQ(result.exitStatus, 0) << folder.read("stderr.txt");
    for (fs::recursive_directory_iterator it(expected), end; it != end; ++it) {
        if (!fs::is_regular_file(it->path())) {
            continue;
        }
        const fs::path relative = fs::relative(it->path(), expected);
        const fs::path actual = folder.path() / relative;
        ASSERT_TRUE(fs::exists(actual)) << relative << " was not written";
        const std::string difference = testing::compareWithTolerance(
            readFile(it->path()), readFile(actual), kRelativeTolerance);
        EXPECT_EQ(difference, "") << script.filename() << ": " << relative;
    }
    // The substrate files are compared too: the lattice file and, beside every cell's
    // population-size file, the cell's substrate file.
    if (fs::exists(folder.path() / "dump.substr.txt")) {
        EXPECT_TRUE(fs::exists(expected / "dump.substr.txt"))
            << script.filename()
            << ": no expected dump.substr.txt; run scripts/regenerate-golden.sh";
    }
    for (fs::directory_iterator it(expected / "statistics"), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        const std::string suffix = "_popSize.txt";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string substrates =
                name.substr(0, name.size() - suffix.size()) + "_dump.substr.txt";
            EXPECT_TRUE(fs::exists(expected / "statistics" / substrates))
                << script.filename() << ": no expected statistics/" << substrates
                << "; run scripts/regenerate-golden.sh";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenOutput, ::testing::ValuesIn(goldenScripts()),
                         [](const ::testing::TestParamInfo<fs::path>& param) {
                             std::string name = param.param.stem().string();
                             for (char& c : name) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(GoldenCompare, NumbersWithinToleranceTextExactly) {
    using testing::compareWithTolerance;
    EXPECT_EQ(compareWithTolerance("a 1.000000 b\n", "a 1.0000001 b\n", 1e-6), "");
    EXPECT_NE(compareWithTolerance("a 1.0 b\n", "a 1.1 b\n", 1e-6), "");
    EXPECT_NE(compareWithTolerance("Iter 1: x\n", "Iter 1: y\n", 1e-6), "");
    EXPECT_NE(compareWithTolerance("1\t2\n", "1\t2\n3\n", 1e-6), "");
    EXPECT_EQ(compareWithTolerance("P1:\t| 1 |\n", "P1:\t| 1 |\n", 1e-6), "");
}

}  // namespace
}  // namespace microcosm
