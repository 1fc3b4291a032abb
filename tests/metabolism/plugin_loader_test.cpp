// Plug-ins are scanned by the real program at start, so these tests run it in scratch folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchFolder;

// Declares one population of size 1,000,000 whose INCREASER and SYNTHESIZER lines name MONOD and
// DOMINANT. Neither is built in, so they resolve only from plug-ins, and the later tests swap
// these words out by find and replace.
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

// Copies a built library into plugin/<kind> of the scratch folder under the given file name, so
// the installed name and extension can differ from those of the built file; a file already there
// is overwritten.
void install(const ScratchFolder& folder, const std::string& kind, const fs::path& library,
             const std::string& name) {
    fs::create_directories(folder.path() / "plugin" / kind);
    fs::copy_file(library, folder.path() / "plugin" / kind / name,
                  fs::copy_options::overwrite_existing);
}

// Example plug-ins come from MICROCOSM_PLUGIN_DIR and the fixtures built for these tests from
// MICROCOSM_PLUGIN_FIXTURE_DIR; both are looked up with .so, whatever name they get once
// installed.
fs::path examplePlugin(const std::string& name) {
    return fs::path(MICROCOSM_PLUGIN_DIR) / (name + ".so");
}

fs::path fixturePlugin(const std::string& name) {
    return fs::path(MICROCOSM_PLUGIN_FIXTURE_DIR) / (name + ".so");
}

// Returns the numbers on the last line of a text ending in a newline. end is that final newline
// and begin the one before it, or the start when there is only one line. For "1 2\n3 4\n", end is
// 7 and begin is 3, so the row is {3, 4}.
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

// MONOD goes under trophic as monod.so and DOMINANT under synthesis as dominant.dll, so the test
// passes only if both extensions are loaded.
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
    // popSize.txt gets one column per population, so the last row here holds exactly one value,
    // which must exceed the starting 1,000,000.
    std::vector<double> sizes = lastRow(folder.read("popSize.txt"));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_GT(sizes[0], 1000000.0);
}

// With no plugin folder, no "Processing file" line appears, and stderr holds only the count of
// warnings about the two unresolved names.
TEST(Plugins, WithoutPluginFolderNothingIsPrinted) {
    ScratchFolder folder;
    folder.write("run.txt", kMonodScript);
    ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.find("Processing file"), std::string::npos);
    EXPECT_EQ(folder.read("stderr.txt"), kMissingPluginWarnings);
}

// Damages done to an installed plug-in file or to its folder.
void keep(const fs::path&) {}
// Half a file keeps the start of the library but loses the rest, which the loader reports as a
// library it can't load.
void truncateToHalf(const fs::path& file) {
    fs::resize_file(file, fs::file_size(file) / 2);
}
// Keeping 100 bytes cuts into the program header table, which gets its own message naming the
// file's size.
void truncateToHeader(const fs::path& file) {
    fs::resize_file(file, 100);
}
// Adds the group and other write bits to a file or folder without removing any; the loader refuses
// either one.
void letOthersWrite(const fs::path& path) {
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
}
// Hands the path to user and group 4242, which the loader names in its refusal; a failed ASSERT
// here returns only from this helper.
void giveToAnotherUser(const fs::path& path) {
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
}

// A case lists the trophic files to install and the text stderr must contain, where empty means
// only the missing-plug-in warning count. It also gives the damage done after installing; keep
// leaves a path as it is.
struct FailureCase {
    const char* title;
    std::vector<std::pair<fs::path, std::string>> trophic;  // library, installed name
    std::string expectedError;
    bool processed;  // whether "Processing file:" appears
    void (*damageFile)(const fs::path&) = keep;
    void (*damageFolder)(const fs::path&) = keep;
};

// Every case must still exit 0 and leave popCodes.txt, so no faulty plug-in ends the run early.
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
        {"null name",
         {{fixturePlugin("fixture_null_name"), "null.so"}},
         ")\nPluginName returns no name (PluginName)\n",
         true},
        {"truncated library", {{monod, "cut.so"}}, "Can't load library: ", true, truncateToHalf},
        {"library cut inside its header table",
         {{monod, "cut.so"}},
         "program header table ends beyond the file's 100 bytes",
         true,
         truncateToHeader},
        {"file others may write to",
         {{monod, "loose.so"}},
         "Refused plug-in file: ",
         true,
         letOthersWrite},
        {"file of another user",
         {{monod, "foreign.so"}},
         "belongs to user 4242",
         true,
         giveToAnotherUser},
        {"folder others may write to",
         {{monod, "monod.so"}},
         "Refused plug-in folder: ",
         false,
         keep,
         letOthersWrite},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchFolder folder;
        folder.write("run.txt", kMonodScript);
        fs::create_directories(folder.path() / "plugin" / "trophic");
        for (const auto& [library, name] : c.trophic) {
            // An empty library path means a plain text file is written in place of a copy.
            if (library.empty()) {
                folder.write("plugin/trophic/" + name, "this is not a library\n");
            } else {
                install(folder, "trophic", library, name);
            }
            // Damage comes after each install, so the file exists when its size, permissions or
            // owner change.
            c.damageFile(folder.path() / "plugin" / "trophic" / name);
        }
        // The folder is damaged after all files are in; a refused folder means none of its files
        // is processed.
        c.damageFolder(folder.path() / "plugin" / "trophic");
        ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
        EXPECT_EQ(result.exitStatus, 0);
        // The upper-case .DLL, the text file and the refused folder are the cases that leave no
        // "Processing file:" line.
        EXPECT_EQ(result.output.find("Processing file:") != std::string::npos, c.processed);
        const std::string errors = folder.read("stderr.txt");
        if (c.expectedError.empty()) {
            EXPECT_EQ(errors, kMissingPluginWarnings);
        } else {
            EXPECT_NE(errors.find(c.expectedError), std::string::npos) << errors;
        }
        EXPECT_TRUE(folder.exists("popCodes.txt"));
        // Only the null-name case goes on past here.
        if (std::string(c.title) != "null name") {
            continue;
        }
        // The refused plug-in takes no index: the built-in strategies keep theirs.
        EXPECT_EQ(errors.find("doesn't contain PluginName"), std::string::npos);
    }
}

// Counts non-overlapping matches by resuming the search past each one, so "aaaa" holds "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// kind selects both the plug-in folder and which script word the fixture's name replaces.
struct StrategyFaultCase {
    const char* fixture;
    const char* kind;  // "trophic" or "synthesis"
    const char* name;
    std::string problem;
};

// A failing strategy is reported once with its name; the run still goes to its end.
TEST(Plugins, AFailingStrategyIsReportedOnceAndTheRunGoesOn) {
    const std::vector<StrategyFaultCase> cases{
        {"fixture_throws_std", "trophic", "THROWS_STD", "failed: fixture growth failure"},
        {"fixture_throws_other", "trophic", "THROWS_OTHER",
         "failed: an exception that is not a std::exception"},
        {"fixture_nan", "trophic", "GIVES_NAN", "failed: it gave the size nan"},
        {"fixture_negative", "trophic", "GIVES_NEGATIVE", "failed: it gave the size -"},
        {"fixture_synthesis_out_of_range", "synthesis", "OUT_OF_RANGE",
         "failed: setSsSynthesis: index 1000 outside a list of 1"},
    };
    for (const StrategyFaultCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        const bool trophic = std::string(c.kind) == "trophic";
        std::string script = kMonodScript;
        // 5 and 8 are the lengths of MONOD and DOMINANT. The strategy not under test becomes the
        // built-in LIEBIG or SIMPLE, so only the fixture can fail.
        script.replace(script.find("MONOD"), 5, trophic ? c.name : "LIEBIG");
        script.replace(script.find("DOMINANT"), 8, trophic ? "SIMPLE" : c.name);
        ScratchFolder folder;
        folder.write("run.txt", script);
        install(folder, c.kind, fixturePlugin(c.fixture), std::string(c.fixture) + ".so");
        ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
        // The run goes to its end but does not claim success, and says which strategy failed.
        EXPECT_EQ(result.exitStatus, 4);
        const std::string terminal = folder.read("stderr.txt");
        EXPECT_NE(terminal.find(std::string("failed during the run (") + c.name + ")"),
                  std::string::npos)
            << terminal;
        const std::string log = folder.read("log.txt");
        const std::string message = std::string("the ") + c.kind + " strategy " + c.name + " ";
        // Exactly one log line may name the strategy, even though the run calls it on every
        // iteration.
        EXPECT_EQ(occurrences(log, message), 1u) << log;
        EXPECT_NE(log.find(message + c.problem), std::string::npos) << log;
        EXPECT_TRUE(folder.exists("popCodes.txt"));
    }
}

// A synthesis strategy that fails after it has written some of the production leaves the
// production as it was before it ran: the run goes on as with one that fails before writing.
TEST(Plugins, ASynthesisFailingHalfwayLeavesTheProductionAsItWas) {
    // Both fixtures run with the built-in LIEBIG increaser, so the dumps can differ only through
    // where the synthesis failed.
    std::string script = kMonodScript;
    script.replace(script.find("MONOD"), 5, "LIEBIG");
    std::map<std::string, std::string> substrates;
    for (const auto& [name, fixture] : {std::pair{"OUT_OF_RANGE", "fixture_synthesis_out_of_range"},
                                        std::pair{"HALFWAY", "fixture_synthesis_halfway"}}) {
        SCOPED_TRACE(name);
        std::string own = script;
        own.replace(own.find("DOMINANT"), 8, name);
        ScratchFolder folder;
        folder.write("run.txt", own);
        install(folder, "synthesis", fixturePlugin(fixture), std::string(fixture) + ".so");
        ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
        EXPECT_EQ(result.exitStatus, 4);
        substrates[name] = folder.read("dump.substr.txt");
    }
    // Requiring a non-empty dump keeps two missing or blank files from comparing equal.
    EXPECT_FALSE(substrates["HALFWAY"].empty());
    EXPECT_EQ(substrates["HALFWAY"], substrates["OUT_OF_RANGE"]);
}

// A factory that throws at a population's declaration costs that population its growth and
// nothing else: the next block is still read and declared.
TEST(Plugins, AThrowingFactoryIsContainedToItsPopulation) {
    std::string script = kMonodScript;
    // The block runs from the POPULATION line up to end declare, carrying its end pop line. It is
    // taken before the script's own names change, so the second block can get different ones.
    const std::string firstBlock = script.substr(
        script.find("POPULATION = 1"), script.find("end declare") - script.find("POPULATION = 1"));
    std::string secondBlock = firstBlock;
    // 14 is the length of "POPULATION = 1".
    secondBlock.replace(secondBlock.find("POPULATION = 1"), 14, "POPULATION = 2");
    secondBlock.replace(secondBlock.find("MONOD"), 5, "LIEBIG");
    script.replace(script.find("MONOD"), 5, "FACTORY_THROWS");
    script.replace(script.find("DOMINANT"), 8, "SIMPLE");
    secondBlock.replace(secondBlock.find("DOMINANT"), 8, "SIMPLE");
    // The second block is inserted last, so the finds above on script could only hit the first
    // block.
    script.insert(script.find("end declare"), secondBlock);
    ScratchFolder folder;
    folder.write("run.txt", script);
    install(folder, "trophic", fixturePlugin("fixture_factory_throws"), "throws.so");
    ProgramResult result = runProgram(folder.path().string(), "run.txt --seed 1");
    EXPECT_EQ(result.exitStatus, 0) << folder.read("stderr.txt");
    const std::string log = folder.read("log.txt");
    EXPECT_NE(log.find("The trophic strategy FACTORY_THROWS failed to create its object: "
                       "fixture factory failure"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Wrong number of a population"), std::string::npos) << log;
    const std::vector<double> sizes = lastRow(folder.read("popSize.txt"));
    ASSERT_EQ(sizes.size(), 2u);
    // The first population, whose factory threw, stays at or below its start, while the LIEBIG one
    // grows past it.
    EXPECT_LE(sizes[0], 1000000.0);
    EXPECT_GT(sizes[1], 1000000.0);
}

}  // namespace
}  // namespace microcosm
