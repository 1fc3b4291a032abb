// Plug-ins are scanned by the real program at start, so these tests run it in scratch folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchFolder;

const char* const kMonodScript =
    "declare\n"
    "DIMENSION = 1D: 2\n"
    "VOLUME = 10\n"
    "NONSPECIFIC = 1\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 10\n"
    "SUBSTRATES_SS = 0\n"
    "POPULATION = 1\n"
    "SIZE = 1000000\n"
    "INCREASER = MONOD\n"
    "SYNTHESIZER = DOMINANT\n"
    "GENE_N = 1; allele_values: 0.2; allele_concentrations: 1\n"
    "GENE_P = 1; allele_values: 0.1, 0.5; allele_concentrations: 0.3, 0.7\n"
    "end pop\n"
    "end declare\n"
    "ITERATE = 10\n";

// Without the MONOD and DOMINANT plug-ins the script's INCREASER and SYNTHESIZER lines are
// warned about in log.txt; the terminal gets only their count.
const char* const kMissingPluginWarnings = "4 warning(s) about the script, see log.txt\n";

void install(const ScratchFolder& folder, const std::string& kind, const fs::path& library,
             const std::string& name) {
    fs::create_directories(folder.path() / "plugin" / kind);
    fs::copy_file(library, folder.path() / "plugin" / kind / name,
                  fs::copy_options::overwrite_existing);
}

fs::path examplePlugin(const std::string& name) {
    return fs::path(MICROCOSM_PLUGIN_DIR) / (name + ".so");
}

fs::path fixturePlugin(const std::string& name) {
    return fs::path(MICROCOSM_PLUGIN_FIXTURE_DIR) / (name + ".so");
}

std::vector<double> lastRow(const std::string& sizes) {
    std::vector<double> row;
    std::size_t end = sizes.find_last_of('\n');
    std::size_t begin = sizes.find_last_of('\n', end - 1);
    std::istringstream in(sizes.substr(begin == std::string::npos ? 0 : begin + 1,
                                       end - (begin == std::string::npos ? 0 : begin + 1)));
    double value = 0;
    while (in >> value) {
        row.push_back(value);
    }
    return row;
}

TEST(Plugins, ExamplePluginsGrowAPopulationInAScriptedRun) {
    ScratchFolder folder;
    folder.write("run.txt", kMonodScript);
    install(folder, "trophic", examplePlugin("monod_increaser"), "monod.so");
    install(folder, "synthesis", examplePlugin("dominant_synthesis"), "dominant.dll");
    ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find("Processing file:\t\""), std::string::npos);
    EXPECT_EQ(folder.read("stderr.txt"), "");
    const std::string log = folder.read("log.txt");
    EXPECT_EQ(log.find("No such increaser"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't find the synthesis strategy"), std::string::npos) << log;
    std::vector<double> sizes = lastRow(folder.read("popSize.txt"));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_GT(sizes[0], 1000000.0);
}

TEST(Plugins, WithoutPluginFolderNothingIsPrinted) {
    ScratchFolder folder;
    folder.write("run.txt", kMonodScript);
    ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.find("Processing file"), std::string::npos);
    EXPECT_EQ(folder.read("stderr.txt"), kMissingPluginWarnings);
}

struct FailureCase {
    const char* title;
    std::vector<std::pair<fs::path, std::string>> trophic;  // library, installed name
    std::string expectedError;
    bool processed;  // whether "Processing file:" appears
};

TEST(Plugins, FaultyPluginsAreReportedAndTheRunGoesOn) {
    const fs::path monod = examplePlugin("monod_increaser");
    const std::vector<FailureCase> cases{
        {"not a library", {{"", "broken.dll"}}, "Can't load library: ", true},
        {"no factory",
         {{examplePlugin("dominant_synthesis"), "synth.so"}},
         ")\ndoesn't contain trophic strategy factory method (IncreaserFactory)\n",
         true},
        {"no name",
         {{fixturePlugin("fixture_no_name"), "noname.so"}},
         ")\ndoesn't contain PluginName method (PluginName)\n",
         true},
        {"built-in name",
         {{fixturePlugin("fixture_liebig"), "liebig.so"}},
         "The plugin is already added to the list of increasers:\tLIEBIG\n",
         true},
        {"duplicate",
         {{monod, "first.so"}, {monod, "second.so"}},
         "The plugin is already added to the list of increasers:\tMONOD\n",
         true},
        {"lower-case name",
         {{fixturePlugin("fixture_lower"), "lower.so"}},
         "\"flat_lower\" contains lower-case letters",
         true},
        {"upper-case extension", {{monod, "monod.DLL"}}, "", false},
        {"text file", {{"", "readme.txt"}}, "", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchFolder folder;
        folder.write("run.txt", kMonodScript);
        fs::create_directories(folder.path() / "plugin" / "trophic");
        for (const auto& [library, name] : c.trophic) {
            if (library.empty()) {
                folder.write("plugin/trophic/" + name, "this is not a library\n");
            } else {
                install(folder, "trophic", library, name);
            }
        }
        ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output.find("Processing file:") != std::string::npos, c.processed);
        const std::string errors = folder.read("stderr.txt");
        if (c.expectedError.empty()) {
            EXPECT_EQ(errors, kMissingPluginWarnings);
        } else {
            EXPECT_NE(errors.find(c.expectedError), std::string::npos) << errors;
        }
        EXPECT_TRUE(folder.exists("popCodes.txt"));
    }
}

}  // namespace
}  // namespace microcosm
