// Each trap or fault of a script, in a tiny snippet, and the located message the reader gives:
// the file and the line as an editor counts them, the severity and the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"
#include "script/scenario_reader.h"

namespace microcosm {
namespace {

// Lines 1 to 7 of every snippet's script: two nonspecific substrates and no specific one.
const char* const kSubstrates =
    "declare\n"
    "DIMENSION = 1D: 2\n"
    "VOLUME = 1\n"
    "NONSPECIFIC = 2\n"
    "SPECIFIC = 0\n"
    "SUBSTRATES_NS = 1, 2\n"
    "SUBSTRATES_SS =\n";

// Declaration lines from line 8, then "end declare" and the commands.
std::string script(const std::string& declarations, const std::string& commands = "") {
    return std::string(kSubstrates) + declarations + "end declare\n" + commands;
}

struct DiagnosticCase {
    const char* title;
    std::string text;     // the whole script
    int line;             // 1-based, as an editor shows it
    bool error;           // otherwise a warning
    std::string message;  // the start of the message after "error: " or "warning: "
};

const std::string kPopulation = "POPULATION = 1\nSIZE = 10\nINCREASER = LIEBIG\n";

std::vector<DiagnosticCase> cases() {
    return {
        {"unknown keyword in the declare block", script("DIFUSION_RATE = 0.01\n"), 8, false,
         "DIFUSION_RATE: unknown keyword; did you mean DIFFUSION_RATE?"},
        {"unknown keyword in a block", script(kPopulation + "K_DAETH = 0.1\nend pop\n"), 11, false,
         "K_DAETH: unknown keyword; did you mean K_DEATH?"},
        {"unknown command", script("", "ITERATES = 500\n"), 9, false,
         "ITERATES: unknown keyword; did you mean ITERATE?"},
        {"keyword without \"=\"", script("VOLUME 0.01\n"), 8, false,
         "VOLUME: no \"=\" after the keyword, so the line does nothing; write VOLUME = value"},
        {"command without \"=\"", script("", "ITERATE 5\n"), 9, false,
         "ITERATE: no \"=\" after the keyword"},
        {"bare block opener", script("SUBSTRATES\n"), 8, false,
         "SUBSTRATES: a block opener needs a value; write "},
        {"trailing text after a number", script("MUT_PROBABILITY = 0.01 per step\n"), 8, false,
         "MUT_PROBABILITY: text \"per step\" after the number is ignored"},
        {"no number at all", script("HGT_PROBABILITY = often\n"), 8, false,
         "HGT_PROBABILITY: \"often\" is not a number (value unchanged)"},
        {"short value list", script("INFLOW_NS = 1\n"), 8, false,
         "INFLOW_NS: 1 value(s) for 2 declared substrate(s); the others keep their value"},
        {"allele values on an immunity gene",
         script(kPopulation +
                "GENE_I = 1; allele_values: 5, 6; allele_concentrations: 0.5, 0.5\nend pop\n"),
         11, false,
         "GENE_I: allele values have no effect on an immunity gene; only its number counts"},
        {"not a command after \"end declare\"", script("", "ITERATE = 1\nnot a command\n"), 10,
         false, "\"not a command\": not a command (line ignored)"},
        {"populations before the substrate set",
         "declare\nDIMENSION = 1D: 2\nPOPULATION = 1\nSIZE = 10\nend pop\nVOLUME = 1\nend "
         "declare\n",
         3, true, "Can't initialize population while Substrates Set is undefined."},
        {"unclosed POPULATION", script(kPopulation), 8, true,
         "POPULATION block is not closed: \"end declare\" at line 11 comes before its \"end "
         "pop\" line"},
        {"unclosed PHAGE", script("PHAGE = 1\nSIZE = 10\n"), 8, true,
         "PHAGE_POPULATION block is not closed: \"end declare\" at line 10 comes before its "
         "\"end phage\" line"},
        {"unclosed SUBSTRATES", script("SUBSTRATES = 1\nNSUB = 1\nend nsub\n"), 8, true,
         "SUBSTRATES block is not closed: \"end declare\" at line 11 comes before its \"end "
         "substrates\" line"},
        {"unclosed NSUB", script("SUBSTRATES = 1\nNSUB = 1\nend substrates\n"), 9, true,
         "NSUB block is not closed: "},
        {"unclosed SSUB", script("SUBSTRATES = 1\nSSUB = 1\nCONCENTRATION = 3\n"), 9, true,
         "SSUB block is not closed: \"end declare\" at line 11 comes before its \"end ssub\" "
         "line"},
        {"unclosed at the end of the script", "declare\nDIMENSION = 1D: 2\nSUBSTRATES = 1\n", 3,
         true, "SUBSTRATES block is not closed: the script ends before its \"end substrates\""},
        // Blank lines and lines of fewer than 3 characters are skipped by the reader but
        // counted by the editor: the number inside the text is the editor's, as the location.
        {"a line number inside a declaration message", script("\n//\nVOLUME = much\n"), 10, false,
         "VOLUME at line 10: \"much\" is not a number (line ignored)"},
        {"a line number inside a command message", script("", "\nit\nITERATE = -1\n"), 11, false,
         "ITERATE: bad iteration count \"-1\" at line 11 (command ignored)"},
        {"no declare line", "VOLUME = 1\nITERATE = 3\n", 0, true,
         "Script error: no DECLARE line in the script"},
    };
}

// Everything the reader said: the declaration's messages and those kept with each command.
std::string allMessages(const Scenario& scenario, const CapturedDiagnostics& log) {
    std::string text = log.text();
    for (const ScriptCommand& command : scenario.commands) {
        text += command.messages;
    }
    return text;
}

TEST(ScriptDiagnostics, EveryTrapAndFaultIsToldAtItsLine) {
    for (const DiagnosticCase& c : cases()) {
        SCOPED_TRACE(c.title);
        CapturedDiagnostics log;
        CapturedDiagnostics console;
        ReadOptions options;
        options.fileName = "scenario.txt";
        const Scenario scenario = readScenario(splitScriptLines(c.text), log, console, options);
        const std::string head = std::string("scenario.txt") +
                                 (c.line > 0 ? ":" + std::to_string(c.line) : std::string()) +
                                 (c.error ? ": error: " : ": warning: ") + c.message;
        const std::string said = allMessages(scenario, log);
        EXPECT_NE(said.find(head), std::string::npos) << said;
        EXPECT_EQ(scenario.hasErrors(), c.error) << said;
        if (!c.error) {
            EXPECT_GE(scenario.warningCount(), 1u);
        }
        // Each warning once per line.
        EXPECT_EQ(said.find(head, said.find(head) + 1), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace microcosm
