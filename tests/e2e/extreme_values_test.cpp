/*
 * Runs whole scripts end to end to check what the reader and the lattice build refuse. Non-finite
 * numbers and whole numbers beyond their type are refused with a message, and the run still writes
 * finite results. A gradient that overflows stops the build. The file exercises the reader's edge
 * cases: a leading byte order mark, and block openers that stand for a missing end line. It also
 * checks how RepeatFilter collapses repeated warnings, and that the lattice build obeys a stop
 * query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "dynamics/simulation.h"
#include "script/scenario_reader.h"
#include "support/script_run.h"

namespace microcosm::testing {
namespace {

// A 2x2 world whose declarations and commands a case extends: `declare` after the substrate
// set, `population` inside the population block, `commands` after ITERATE = 1.
std::string script(const std::string& declare, const std::string& population,
                   const std::string& commands) {
    // The trailing ITERATE = 1 runs one more step after the case's command, so a refused command
    // is followed by a step that uses the kept value.
    return "declare\n"
           "DIMENSION = 2D: 2x2\n"
           "VOLUME = 100\n"
           "NONSPECIFIC = 1\n"
           "SPECIFIC = 1\n"
           "SUBSTRATES_NS = 5\n"
           "SUBSTRATES_SS = 0.5\n"
           "FLOW = 0.1\n" +
           declare +
           "\nPOPULATION = 1\n"
           "SIZE = 1000\n"
           "INCREASER = LIEBIG\n"
           "GENE_N = 1; allele_values: 0.5; allele_concentrations: 1\n"
           "GENE_S = 1; allele_values: 0.5; allele_concentrations: 1\n" +
           population +
           "\nend pop\n"
           "end declare\n"
           "ITERATE = 1\n" +
           commands + "\nITERATE = 1\n";
}

// An empty field leaves that part of the base script unchanged; message is a substring looked for
// in the log, not the whole line.
struct ExtremeCase {
    const char* declare;
    const char* population;
    const char* commands;
    const char* message;  // in log.txt
};

// Each extreme value is refused at its line with its message; the run goes on with the value
// before it, and no result file holds nan or inf.
TEST(ExtremeValues, AreRefusedAtTheirLineAndNeverReachTheResults) {
    // The three strings of each case go to the declare block, the population block and the
    // commands, in that order.
    const std::vector<ExtremeCase> cases = {
        {"VOLUME = nan", "", "", "VOLUME: \"nan\" is not a finite number (line ignored)"},
        {"DIFR = -Infinity", "", "", "DIFR: \"-Infinity\" is not a finite number (line ignored)"},
        {"FLOW = (0.1, inf)", "", "", "FLOW: \"inf\" is not a finite number (line ignored)"},
        {"INFLOW_NS = nan", "", "", "INFLOW_NS: \"nan\" is not a finite number"},
        {"SUBSTRATES_SS = inf", "", "", "SUBSTRATES_SS: \"inf\" is not a finite number"},
        {"MUT_PROBABILITY = nan", "", "",
         "MUT_PROBABILITY: \"nan\" is not a finite number (previous value kept)"},
        {"GENE_LOSS_PROBABILITY = inf", "", "", "GENE_LOSS_PROBABILITY: \"inf\" is not a finite"},
        {"MUT_DENSITY = nan", "", "", "MUT_DENSITY: \"nan\" is not a finite number"},
        {"", "SIZE = nan", "", "SIZE: \"nan\" is not a finite number (line ignored)"},
        {"", "K_DEATH = inf", "", "K_DEATH: \"inf\" is not a finite number (line ignored)"},
        {"", "K_FLOW = nan", "", "K_FLOW: \"nan\" is not a finite number (line ignored)"},
        {"", "CPROD = -inf", "", "CPROD: \"-inf\" is not a finite number (line ignored)"},
        {"", "CCONS_NSP = nan", "", "CCONS_NSP: \"nan\" is not a finite number"},
        {"", "CCONS_SP = infinity", "", "CCONS_SP: \"infinity\" is not a finite number"},
        {"", "GENE_P = 1; allele_values: nan; allele_concentrations: 1", "",
         "allele item \"nan\" is not a finite number (gene dropped)"},
        {"", "GENE_P = 1; allele_values: 1; allele_concentrations: inf", "",
         "allele item \"inf\" is not a finite number (gene dropped)"},
        {"", "", "SET_NSSC = 1: nan", "SET_NSSC: \"nan\" is not a finite number (command ignored)"},
        {"", "", "SET_FLOW = (0.1, nan)", "\"nan\" is not a finite number (flow unchanged)"},
        {"", "", "ADD_PHAGE = LOCATION: (1,1); TYPE: 1; P_SIZE: inf",
         "ADD_PHAGE: P_SIZE value inf is not a finite number (nothing is done)"},
        {"", "", "HGT = LOCATION: (1,1); ACCEPTOR: 1; DONOR: 1; SUB_NUM: 1; P_SIZE: nan",
         "HGT: P_SIZE value nan is not a finite number (nothing is done)"},
        {"", "", "MUTATION = LOCATION: (1,1); POP: 1; SUB_NUM: 1; TO: inf",
         "MUTATION: TO value inf is not a finite number (nothing is done)"},
        // Whole numbers beyond their type are refused, not wrapped round to a small one.
        {"DIMENSION = 3D: 4294967297x1x1", "", "", "Bad dimension instruction!"},
        {"SIS_ACT = 4294967297", "", "",
         "SIS_ACT: 4294967297 is out of range for a whole number (value refused)"},
        {"ANTIVISCOSITY = 99999999999999999999999", "", "",
         "ANTIVISCOSITY: 99999999999999999999999 is out of range for a whole number"},
        {"", "", "MUTATION = LOCATION: (1,1); POP: 1; SUB_NUM: 4294967297; TO: 0.9",
         "MUTATION: bad cast of SUB_NUM value: 4294967297 (nothing is done)"},
        {"", "", "ADD_PHAGE = LOCATION: (1,1); TYPE: 4294967297; P_SIZE: 100",
         "ADD_PHAGE: bad cast of TYPE value: 4294967297 (nothing is done)"},
        {"", "", "SET_NSSC = 18446744073709551617: 2",
         "SET_NSSC: substrate number \"18446744073709551617\" is out of range (command ignored)"},
        {"", "", "ITERATE = 99999999999999999999999", "can't read the iteration count"},
    };
    for (const ExtremeCase& c : cases) {
        // Names the offending lines in any failure, since one test covers every case.
        SCOPED_TRACE(std::string(c.declare) + c.population + c.commands);
        // Each case gets its own run, so one refused value cannot leak into the next case.
        ScriptRun run(script(c.declare, c.population, c.commands));
        EXPECT_TRUE(run.ran());
        EXPECT_NE(run.log().find(c.message), std::string::npos) << run.log();
        // Both the whole-world size file and the size file of cell 1.1.1 must exist, be non-empty
        // and hold no nan or inf.
        for (const char* file : {"popSize.txt", "statistics/1.1.1_popSize.txt"}) {
            const std::string text = run.file(file);
            EXPECT_FALSE(text.empty()) << file;
            EXPECT_EQ(text.find("nan"), std::string::npos) << file << ":\n" << text;
            EXPECT_EQ(text.find("inf"), std::string::npos) << file << ":\n" << text;
        }
        // The case's declare text follows DIMENSION = 2D: 2x2, so a refused DIMENSION line keeps
        // 2x2 and getSizeX stays 2.
        ASSERT_TRUE(run.simulation().hasLattice());
        EXPECT_EQ(run.simulation().lattice().getSizeX(), 2u);
    }
}

// A gradient whose values overflow cannot give a world whose results mean anything: the build
// is refused with the substance and the cell named, and nothing runs.
TEST(ExtremeValues, AnOverflowingGradientRefusesTheBuild) {
    // The extra SIZE line comes after SIZE = 1000 in the same population block.
    ScriptRun run(script("", "DISTRIBUTION = GRAD: (1e308, 0)\nSIZE = 1e10", ""));
    // Unlike the refused values above, this one stops the run: ran() is false and no lattice
    // exists.
    EXPECT_FALSE(run.ran());
    EXPECT_FALSE(run.simulation().hasLattice());
    // The message names cell (2,1,1), the cell where the gradient's value first becomes too large,
    // not the first cell.
    EXPECT_NE(run.log().find("the distribution of population 1 gives a value too large in cell "
                             "(2,1,1)"),
              std::string::npos)
        << run.log();
    EXPECT_NE(run.log().find("the lattice could not be built; nothing is run"), std::string::npos);
}

TEST(ExtremeValues, AByteOrderMarkBeforeDeclareIsIgnored) {
    // splitScriptLines must drop the three leading bytes, or the first line would not equal
    // "declare" and hasDeclareLine would fail.
    const std::string text = "\xEF\xBB\xBF" + script("", "", "");
    const std::vector<ScriptLine> lines = splitScriptLines(text);
    ASSERT_TRUE(hasDeclareLine(lines));
    EXPECT_EQ(lines[0].text, "declare");
    ScriptRun run(text);
    EXPECT_TRUE(run.ran());
    EXPECT_TRUE(run.simulation().hasLattice());
}

// lines go inside the declare block after POP = 0; message is a substring looked for in the
// reader's log.
struct OpenerCase {
    const char* lines;
    const char* message;
};

// A block opener inside an open block of its kind means the open block's end line is missing:
// an error at the open block, which is not added, and the next block read on its own.
TEST(ExtremeValues, AnOpenerInsideAnOpenBlockIsItsMissingEnd) {
    const std::vector<OpenerCase> cases = {
        {"POPULATION = 1\nSIZE = 10\nPOPULATION = 1\nSIZE = 20\nend pop\n",
         "POPULATION block is not closed: POPULATION at line 12 comes before its \"end pop\" "
         "line (population not added)"},
        {"POPULATION = 1\nSIZE = 10\nPHAGE = 1\nSIZE = 20\nend phage\n",
         "POPULATION block is not closed: PHAGE at line 12 comes before its \"end pop\" line"},
    };
    for (const OpenerCase& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string text =
            std::string(
                "declare\nDIMENSION = 1D: 2\nVOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
                "SUBSTRATES_NS = 1\nSUBSTRATES_SS = 1\nFLOW = 0\nPOP = 0\n") +
            c.lines + "end declare\n";
        CapturedDiagnostics log;
        CapturedDiagnostics console;
        const Scenario scenario = readScenario(splitScriptLines(text), log, console);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_TRUE(scenario.hasErrors());
        // The unclosed block is not added; one population remains, and in the first case that is
        // the size-20 block read after it.
        ASSERT_EQ(scenario.populations.size(), 1u);
        EXPECT_EQ(scenario.populations[0].population->getSize(), 20.0);
    }
}

TEST(ExtremeValues, AnSsubInsideAnOpenSsubIsItsMissingEnd) {
    const std::string text =
        "declare\nDIMENSION = 1D: 2\nVOLUME = 1\nSUBSTRATES = 1\nNSUB\nCONCENTRATION = 1\nEND "
        "NSUB\n"
        "SSUB\nCONCENTRATION = 2\nSSUB\nCONCENTRATION = 3\nEND SSUB\nEND SUBSTRATES\n"
        "end declare\n";
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario scenario = readScenario(splitScriptLines(text), log, console);
    EXPECT_NE(log.text().find("SSUB block is not closed: SSUB at line 10 comes before its "
                              "\"end ssub\" line"),
              std::string::npos)
        << log.text();
    // Only the second SSUB block counts, so the specific-substrate count is 1, not 2.
    EXPECT_EQ(scenario.ssCount, 1u);
}

// With no volume, every production in every cell and step raises the same warning: the log
// holds it once and the count of the others.
TEST(ExtremeValues, ARepeatedWarningIsWrittenOnceWithItsCount) {
    // VOLUME = 0 with CPROD set makes each production in each of the 4 cells, over 20 iterations,
    // hit the same volume-0 warning.
    const std::string text =
        "declare\nDIMENSION = 2D: 2x2\nVOLUME = 0\nNONSPECIFIC = 1\n"
        "SPECIFIC = 1\nSUBSTRATES_NS = 5\nSUBSTRATES_SS = 0.5\n"
        "POPULATION = 1\nSIZE = 1000\nINCREASER = LIEBIG\nCPROD = 1e8\n"
        "GENE_N = 1; allele_values: 0.5; allele_concentrations: 1\n"
        "GENE_P = 1; allele_values: 1; allele_concentrations: 1\n"
        "end pop\nend declare\nITERATE = 20\n";
    ScriptRun run(text);
    const std::string log = run.log();
    const std::string warning = "Warning! Can not add molecules to a pool of volume 0";
    const std::size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    // The first match is on the warning's start; searching from just after it for the full line
    // finds none, so the line is written only once.
    EXPECT_EQ(log.find(warning + " (nothing done)\n", first + 1), std::string::npos) << log;
    // The repeats are reported as one summary line rather than dropped silently.
    EXPECT_NE(log.find("(the message \"" + warning + " (nothing done)\" was repeated "),
              std::string::npos)
        << log;
}

// RepeatFilter passes every non-warning text on each time, writes the first copy of each warning
// line and counts later copies.
TEST(RepeatFilter, PassesOtherTextsOnAndCountsEachWarningOnce) {
    CapturedDiagnostics out;
    RepeatFilter filter(out);
    for (int k = 0; k < 3; ++k) {
        filter.write("Warning! A\n");
        filter.write("event\n");
    }
    filter.write("Warning! B\n");
    filter.write("Warning! B\n");
    // The summaries appear only after finish, in the order A then B, with "times" for 2 repeats
    // and "time" for 1.
    filter.finish();
    EXPECT_EQ(out.text(),
              "Warning! A\nevent\nevent\nevent\nWarning! B\n"
              "(the message \"Warning! A\" was repeated 2 more times)\n"
              "(the message \"Warning! B\" was repeated 1 more time)\n");
}

// The build asks its stop query between cells: a query that says stop leaves no lattice, with
// a word in the log, instead of finishing a build nobody waits for.
TEST(ExtremeValues, TheLatticeBuildStopsWhenAsked) {
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario scenario = readScenario(splitScriptLines(script("", "", "")), log, console);
    int asked = 0;
    CapturedDiagnostics runLog;
    // The query returns false on calls 1 and 2 and true on call 3: two cells are built, then the
    // build stops before the third of the 2x2 lattice's 4 cells.
    const Simulation simulation(scenario, 1, runLog, [&asked] { return ++asked > 2; });
    EXPECT_FALSE(simulation.hasLattice());
    // Three calls for two built cells shows the query is asked before each cell, the first
    // included, and not after the stop.
    EXPECT_EQ(asked, 3);
    EXPECT_NE(runLog.text().find("buildLattice: stopped on request after 2 of 4 cells"),
              std::string::npos)
        << runLog.text();
}

}  // namespace
}  // namespace microcosm::testing
