#include "script/scenario_reader.h"

#include <exception>
#include <string>

#include "script/command_reader.h"
#include "script/declaration_reader.h"
#include "script/text.h"

namespace microcosm {

namespace {

std::size_t declareLineOf(const std::vector<ScriptLine>& lines) {
    std::size_t index = 0;
    while (index < lines.size() && !startsWithNoCase(lines[index].text, "declare")) {
        ++index;
    }
    return index;
}

}  // namespace

std::vector<ScriptLine> splitScriptLines(std::string_view text) {
    std::vector<ScriptLine> lines;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() >= 3) {
            lines.push_back({lines.size(), number, std::string(line)});
        }
        start = end + 1;
    }
    return lines;
}

bool hasDeclareLine(const std::vector<ScriptLine>& lines) {
    return declareLineOf(lines) < lines.size();
}

Scenario readScenario(const std::vector<ScriptLine>& lines, Diagnostics& log,
                      Diagnostics& console) {
    Scenario scenario;
    std::size_t lineIndex = declareLineOf(lines);
    if (lineIndex == lines.size()) {
        return scenario;
    }
    scenario.declareFound = true;
    DeclarationReader reader(lines, log, console);
    bool declareClosed = false;
    for (++lineIndex; lineIndex < lines.size(); ++lineIndex) {
        if (startsWithNoCase(lines[lineIndex].text, "end declare")) {
            declareClosed = true;
            ++lineIndex;
            break;
        }
        // One bad line must not end the reading; a block stopped by an error resumes after
        // the line it stopped on.
        const std::size_t start = lineIndex;
        try {
            reader.readLine(lineIndex);
        } catch (const std::exception& error) {
            report(log) << "Error at line " << start << " (" << lines[start].text
                        << "): " << error.what() << " (the line is skipped)" << std::endl;
        }
    }
    reader.finish(declareClosed, scenario);
    if (!declareClosed) {
        return scenario;
    }
    for (; lineIndex < lines.size(); ++lineIndex) {
        if (std::optional<ScriptCommand> command =
                readCommand(lines[lineIndex], scenario.lattice.dimension)) {
            scenario.commands.push_back(std::move(*command));
        }
    }
    return scenario;
}

}  // namespace microcosm
