/*
 * Turns script text into a Scenario. splitScriptLines keeps the lines of three or more characters
 * along with their editor numbers. readScenario then finds the first "declare" line and hands each
 * following line up to "end declare" to a DeclarationReader, after which it applies the --define
 * values and lets the reader fill the scenario. Only when the declaration was closed are the
 * remaining lines read as commands, each command carrying the messages of the lines read before
 * it. All located problems end up in one list in script order.
 */
#include "script/scenario_reader.h"

#include <algorithm>
#include <exception>
#include <string>

#include "script/command_reader.h"
#include "script/declaration_reader.h"
#include "script/text.h"

namespace microcosm {

namespace {

std::size_t declareLineOf(const std::vector<ScriptLine>& lines) {
    std::size_t index = 0;
    // The first line starting with "declare", case ignored; returns lines.size() when there is
    // none.
    while (index < lines.size() && !startsWithNoCase(lines[index].text, "declare")) {
        ++index;
    }
    return index;
}

}  // namespace

std::vector<ScriptLine> splitScriptLines(std::string_view text) {
    std::vector<ScriptLine> lines;
    std::size_t number = 0;
    // Editors that save UTF-8 may put a byte-order mark first; it is no part of the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Skipping the three marker bytes keeps them out of the first line's text and out of its
    // keyword.
    std::size_t start = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Every line is counted, short ones included, so number follows the editor while index
        // skips them: for "abc", "" and "def", the third line gets index 1 and number 3.
        ++number;
        std::string_view line = text.substr(start, end - start);
        // A trailing carriage return is removed before the length test, so a line of two
        // characters plus '\r' is dropped.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() >= 3) {
            lines.push_back({lines.size(), number, std::string(line)});
        }
        // A final newline moves start to text.size(), which ends the loop without an empty extra
        // line.
        start = end + 1;
    }
    return lines;
}

bool hasDeclareLine(const std::vector<ScriptLine>& lines) {
    return declareLineOf(lines) < lines.size();
}

bool Scenario::hasErrors() const {
    return std::any_of(problems.begin(), problems.end(), [](const ScriptProblem& problem) {
        return problem.severity == ScriptProblem::Severity::kError;
    });
}

std::size_t Scenario::warningCount() const {
    return static_cast<std::size_t>(
        std::count_if(problems.begin(), problems.end(), [](const ScriptProblem& problem) {
            return problem.severity == ScriptProblem::Severity::kWarning;
        }));
}

namespace {

constexpr const char* kCommandLineLabel = "<command-line>";

// The --define lines, checked and read after the declaration block's own lines.
void applyDefines(DeclarationReader& reader, ScriptLog& log, const ReadOptions& options,
                  std::size_t order, std::vector<ScriptLine>& defineLines) {
    // All lines are built before the log is given a pointer to any of them, so no later push_back
    // moves a line that is pointed at.
    defineLines.clear();
    for (const auto& [name, value] : options.defines) {
        // Index and number 0 mark a line that has no place in the script; messages use
        // kCommandLineLabel instead.
        defineLines.push_back({0, 0, name + " = " + value});
    }
    for (std::size_t k = 0; k < defineLines.size(); ++k) {
        const ScriptLine& line = defineLines[k];
        log.setLine(&line, kCommandLineLabel);
        // Every define takes the order of the "end declare" position, so its messages sort after
        // those of all declaration lines.
        log.setOrder(order);
        const std::string keyword = trimmed(upperCase(options.defines[k].first));
        if (!isDeclareKeyword(keyword)) {
            const std::string nearest = nearestKeyword(keyword, declareKeywordNames());
            log.error(keyword + ": unknown keyword for --define" +
                      (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
            continue;
        }
        // A block opener is refused because a define is a single line and a block needs its
        // closing line.
        if (opensBlock(keyword)) {
            log.error(keyword + ": a block cannot be opened with --define");
            continue;
        }
        reader.readDefine(line);
    }
    log.setLine(nullptr);
}

}  // namespace

Scenario readScenario(const std::vector<ScriptLine>& lines, Diagnostics& log, Diagnostics& console,
                      const ReadOptions& options) {
    Scenario scenario;
    ProblemList problems;
    ScriptLog scriptLog(options.fileName, log, problems);
    std::size_t lineIndex = declareLineOf(lines);
    if (lineIndex == lines.size()) {
        scriptLog.error("Script error: no DECLARE line in the script");
        scenario.problems = problems.inScriptOrder();
        return scenario;
    }
    scenario.declareFound = true;
    DeclarationReader reader(lines, scriptLog, console);
    bool declareClosed = false;
    // lineIndex starts on the declare line itself, so reading begins on the line after it.
    for (++lineIndex; lineIndex < lines.size(); ++lineIndex) {
        if (startsWithNoCase(lines[lineIndex].text, "end declare")) {
            declareClosed = true;
            break;
        }
        // One bad line must not end the reading; a block stopped by an error resumes after
        // the line it stopped on.
        const std::size_t start = lineIndex;
        try {
            reader.readLine(lineIndex);
        } catch (const std::exception& error) {
            scriptLog.setLine(&lines[start]);
            report(scriptLog) << "Error at line " << lines[start].number << " ("
                              << lines[start].text << "): " << error.what()
                              << " (the line is skipped)" << std::endl;
        }
    }
    // The "end declare" line's number, or one past the last line when the block is open. lines is
    // not empty here because a declare line was found.
    const std::size_t endOrder =
        lineIndex < lines.size() ? lines[lineIndex].number : lines.back().number + 1;
    std::vector<ScriptLine> defineLines;
    applyDefines(reader, scriptLog, options, endOrder, defineLines);
    if (declareClosed) {
        scriptLog.setLine(&lines[lineIndex]);
        // Moves past "end declare", so command reading starts on the following line.
        ++lineIndex;
    } else {
        scriptLog.setLine(nullptr);
        scriptLog.setOrder(endOrder);
        scriptLog.warning("no \"end declare\" line: the lattice is not built and no command runs");
    }
    // Runs after the defines so their values reach the scenario, and is told whether the
    // declaration was closed.
    reader.finish(declareClosed, scenario);
    if (declareClosed) {
        std::vector<std::string> pending;
        for (; lineIndex < lines.size(); ++lineIndex) {
            // Each line's messages are captured rather than written, so they can be logged when
            // the command's turn comes in the run.
            CapturedDiagnostics messages;
            ScriptLog commandLog(options.fileName, messages, problems);
            std::optional<ScriptCommand> command =
                readCommand(lines[lineIndex], scenario.lattice.dimension, commandLog);
            if (!command) {
                // A line that yields no command leaves its messages pending; they are prepended to
                // the next command's messages.
                pending.push_back(messages.text());
                continue;
            }
            for (const std::string& earlier : pending) {
                command->messages += earlier;
            }
            pending.clear();
            command->messages += messages.text();
            scenario.commands.push_back(std::move(*command));
        }
        // What follows the last command is told with it, or at once when there is none.
        for (const std::string& later : pending) {
            if (scenario.commands.empty()) {
                // With no command at all, the pending messages go straight to the log.
                log.write(later);
            } else {
                scenario.commands.back().messages += later;
            }
        }
    }
    scenario.problems = problems.inScriptOrder();
    return scenario;
}

}  // namespace microcosm
