/*
 * Reads whole scripts with splitScriptLines and readScenario. Checks what the resulting Scenario
 * holds: lattice, volume, settings, substrate and population declarations, and the commands after
 * "end declare". Also checks the text captured in a log and a console CapturedDiagnostics. kWorld
 * is a complete declaration that the command cases extend, so its line count fixes the index and
 * number each command gets. Messages about declaration lines reach the log in script order.
 * Messages about a command travel in that command's messages field and leave the log empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "script/scenario_reader.h"

namespace microcosm {
namespace {

// Twenty-four lines, from "declare" to "end declare", ending in a newline.
const char* const kWorld =
    "declare\n"
    "DIMENSION = 2D: 3x2\n"
    "VOLUME = 6\n"
    "SUBSTRATES =\n"
    "NSUB =\n"
    "SUB_NAME = Glucose\n"
    "CONCENTRATION = 2\n"
    "INFLOW_NS = 1.5\n"
    "DISTRIBUTION = GRAD: 0.5, 0\n"
    "END NSUB\n"
    "SSUB =\n"
    "(1,2) = 4\n"
    "END SSUB\n"
    "END SUBSTRATES\n"
    "FLOW = (0.1, 0.2)\n"
    "DIFR = 0.3\n"
    "HGT_PROBABILITY = 0.01\n"
    "POPULATION = 1\n"
    "SIZE = 1000\n"
    "POP_NAME = Alpha\n"
    "INCREASER = LIEBIG\n"
    "(2,*) = 10\n"
    "end pop\n"
    "end declare\n";

// One snippet after the world, and what the scenario read from the whole must hold.
struct ScenarioCase {
    std::string name;
    std::string commands;
    // Runs against the scenario read from kWorld plus the case's commands.
    std::function<void(const Scenario&)> check;
};

TEST(ScenarioReader, ScenarioOfASmallScriptHoldsWhatItDeclares) {
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario s = readScenario(splitScriptLines(kWorld), log, console);
    EXPECT_TRUE(s.declareFound && s.declareClosed);
    EXPECT_EQ(s.lattice.dimension, 2);
    // A 2D lattice has its third extent padded with 1.
    EXPECT_EQ(s.lattice.size, (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(s.volume, 6.0f);
    // Only two flow components are written, so the third is 0.
    EXPECT_EQ(s.settings.flow, (std::array<float, 3>{0.1f, 0.2f, 0.0f}));
    EXPECT_EQ(s.settings.diffusionRate, 0.3);
    EXPECT_EQ(s.settings.hgtProbability, 0.01f);
    EXPECT_EQ(s.settings.inflowConcentrations, std::vector<float>{1.5f});
    EXPECT_EQ(s.nsCount, 1u);
    EXPECT_EQ(s.ssCount, 1u);

    ASSERT_EQ(s.nonspecific.size(), 1u);
    const SubstanceDeclaration& glucose = s.nonspecific[0];
    EXPECT_EQ(glucose.name, "Glucose");
    EXPECT_EQ(glucose.concentration, 2.0f);
    EXPECT_EQ(glucose.distribution.text, "GRAD: 0.5, 0");
    ASSERT_TRUE(glucose.distribution.gradient.has_value());
    EXPECT_EQ(glucose.distribution.gradient->gx, 0.5);

    ASSERT_EQ(s.specific.size(), 1u);
    // The unnamed SSUB gets the name "S1" and concentration 0, since no name or concentration is
    // given.
    EXPECT_EQ(s.specific[0].name, "S1");
    EXPECT_EQ(s.specific[0].concentration, 0.0f);
    ASSERT_EQ(s.specific[0].distribution.cells.size(), 1u);
    EXPECT_EQ(s.specific[0].distribution.cells[0].y, "2");
    EXPECT_EQ(s.specific[0].distribution.cells[0].value, 4.0f);

    ASSERT_EQ(s.populations.size(), 1u);
    const PopulationDeclaration& alpha = s.populations[0];
    EXPECT_EQ(alpha.name, "Alpha");
    EXPECT_EQ(alpha.population->getSize(), 1000.0);
    EXPECT_EQ(alpha.population->getIncreaserName(), "LIEBIG");
    // A population cell line gives a lower-case "user_defined:" entry, with the cell parsed into
    // populationValue.
    EXPECT_EQ(alpha.distribution.text, "user_defined:(2,*) = 10");
    ASSERT_EQ(alpha.distribution.cells.size(), 1u);
    EXPECT_EQ(alpha.distribution.cells[0].populationValue, 10.0);
    // Only the loading line reaches the console; a clean script leaves the log empty.
    EXPECT_EQ(console.text(), " 2D version is loading...\n");
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(s.commands.empty());
}

TEST(ScenarioReader, CommandsAfterTheDeclaration) {
    // "not a command" produces neither a command nor a log message.
    const std::vector<ScenarioCase> cases = {
        {"iterations", "ITERATE = 100\nnot a command\nS_ITERATE = 5\n",
         [](const Scenario& s) {
             ASSERT_EQ(s.commands.size(), 2u);
             const auto& first = std::get<IterateRequest>(s.commands[0].request);
             EXPECT_EQ(first.count, 100u);
             EXPECT_FALSE(first.stochastic);
             // kWorld's 24 lines, plus the blank line left by the extra "\n", put ITERATE at
             // script number 26. Blank lines are not kept, so its index is 24.
             EXPECT_EQ(s.commands[0].line.index, 24u);
             EXPECT_EQ(s.commands[0].line.number, 26u);
             EXPECT_TRUE(std::get<IterateRequest>(s.commands[1].request).stochastic);
         }},
        {"mutation", "MUTATION = LOCATION: (3,2); POP: 1; SUB_NUM: 1; TO: 2; COUNT: 0.1\n",
         [](const Scenario& s) {
             ASSERT_EQ(s.commands.size(), 1u);
             const auto& request = std::get<MutationRequest>(s.commands[0].request);
             // The 1-based location (3,2) is stored 0-based as x 2, y 1.
             EXPECT_EQ(request.cell.x, 2u);
             EXPECT_EQ(request.cell.y, 1u);
             EXPECT_EQ(request.population, 1);
             EXPECT_EQ(request.type, 1u);
         }},
        {"messages wait with their command", "ITERATE = -1\nSET_NSSC = 1 : 2\n",
         [](const Scenario& s) {
             ASSERT_EQ(s.commands.size(), 2u);
             // A rejected ITERATE still gets an entry, with an empty request, so that its messages
             // stay with it in order.
             EXPECT_TRUE(std::holds_alternative<std::monostate>(s.commands[0].request));
             // The number inside the text is the editor's line, as the location is.
             EXPECT_EQ(s.commands[0].messages,
                       "script:26: warning: ITERATE: bad iteration count \"-1\" at line 26 "
                       "(command ignored)\n"
                       "   26 | ITERATE = -1\n");
             const auto& inflow = std::get<SetInflowRequest>(s.commands[1].request);
             EXPECT_EQ(inflow.substrate, 1u);
             EXPECT_EQ(inflow.concentration, 2.0f);
         }},
        {"flow and optimum texts", "SET_FLOW = 0.3\nSET_QUORV_XOPT = 7\n",
         [](const Scenario& s) {
             ASSERT_EQ(s.commands.size(), 2u);
             // The text after '=' is kept raw, leading space included.
             EXPECT_EQ(std::get<SetFlowRequest>(s.commands[0].request).text, " 0.3");
             EXPECT_EQ(std::get<SetOptimumRequest>(s.commands[1].request).text, " 7");
         }},
    };
    for (const ScenarioCase& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedDiagnostics log;
        CapturedDiagnostics console;
        const Scenario s =
            readScenario(splitScriptLines(std::string(kWorld) + "\n" + c.commands), log, console);
        EXPECT_EQ(log.text(), "");
        c.check(s);
    }
}

TEST(ScenarioReader, DeclarationMessagesComeInTheOrderOfTheLines) {
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const Scenario s = readScenario(splitScriptLines("comment line\n"
                                                     "DECLARE\n"
                                                     "VOLUME = much\n"
                                                     "DIMENSION = 1D: 4\n"
                                                     "NONSPECIFIC = 1\n"
                                                     "SPECIFIC = 0\n"
                                                     "SUBSTRATES_NS = 1\n"
                                                     "SUBSTRATES_SS =\n"
                                                     "VOLUME = 1\n"
                                                     "NSUB_IS_NOT_A_KEYWORD = 1\n"
                                                     "SUBSTRATES =\n"
                                                     "NSUB =\n"
                                                     "DISTRIBUTION = GRAD\n"
                                                     "END NSUB\n"
                                                     "END SUBSTRATES\n"
                                                     "end declare\n"
                                                     "ITERATE = x\n"),
                                    log, console);
    // The empty SUBSTRATES_SS and the repeated VOLUME cause no messages. NONSPECIFIC = 1 makes the
    // block's substance the second one, so it is named N2. An unknown keyword gets a caret row
    // underlining it.
    EXPECT_EQ(log.text(),
              "script:3: warning: VOLUME at line 3: \"much\" is not a number (line ignored)\n"
              "    3 | VOLUME = much\n"
              "script:10: warning: NSUB_IS_NOT_A_KEYWORD: unknown keyword (line ignored)\n"
              "   10 | NSUB_IS_NOT_A_KEYWORD = 1\n"
              "      | ^~~~~~~~~~~~~~~~~~~~~\n"
              "script:13: warning: Distribution of N2: \"GRAD\" has no gradient coefficients (the "
              "declared value is used)\n"
              "   13 | DISTRIBUTION = GRAD\n");
    EXPECT_EQ(console.text(), " 1D version is loading...\n");
    ASSERT_EQ(s.commands.size(), 1u);
    // A command read after the declaration gets two messages: one about the value (with a caret
    // under it) and one refusing the command.
    EXPECT_EQ(s.commands[0].messages,
              "script:17: warning: ITERATE: \"x\" is not a number (value unchanged)\n"
              "   17 | ITERATE = x\n"
              "      |           ^\n"
              "script:17: warning: ITERATE: can't read the iteration count \"x\" at line 17 "
              "(command ignored)\n"
              "   17 | ITERATE = x\n");
}

TEST(ScenarioReader, WithoutDeclareNothingIsRead) {
    CapturedDiagnostics log;
    CapturedDiagnostics console;
    const std::vector<ScriptLine> lines = splitScriptLines("VOLUME = 1\nITERATE = 3\n");
    EXPECT_FALSE(hasDeclareLine(lines));
    const Scenario s = readScenario(lines, log, console);
    EXPECT_FALSE(s.declareFound);
    EXPECT_TRUE(s.commands.empty());
    // Without a declare line nothing can run: an error that stops the run.
    EXPECT_TRUE(s.hasErrors());
    EXPECT_EQ(log.text(), "script: error: Script error: no DECLARE line in the script\n");
    EXPECT_EQ(console.text(), "");
}

TEST(ScenarioReader, LinesKeepTheirNumbers) {
    // Carriage returns are stripped. Blank and whitespace-only lines, and also "ab" and "x", are
    // dropped, while the kept lines keep their script numbers: "VOLUME = 1" is index 1 but number
    // 4.
    const std::vector<ScriptLine> lines =
        splitScriptLines("declare\r\n\nab\r\nVOLUME = 1\r\n  \nx\r\nend declare");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "declare");
    EXPECT_EQ(lines[1].index, 1u);
    EXPECT_EQ(lines[1].number, 4u);
    EXPECT_EQ(lines[1].text, "VOLUME = 1");
    EXPECT_EQ(lines[2].number, 7u);
    EXPECT_TRUE(hasDeclareLine(lines));
}

}  // namespace
}  // namespace microcosm
