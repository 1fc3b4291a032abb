#include "driver/script_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dynamics/simulation.h"
#include "script/scenario_reader.h"

namespace microcosm {

namespace {

std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The lattice-building messages, indented under the error that they explain.
std::string indented(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart) {
            out += "    ";
        }
        out += c;
        lineStart = c == '\n';
    }
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out;
}

}  // namespace

int checkScript(const std::string& text, const RunOptions& options, std::ostream& problems,
                std::ostream& summary) {
    const std::string& file = options.script.fileName;
    const std::vector<ScriptLine> lines = splitScriptLines(text);
    std::size_t errors = 0;
    std::size_t warnings = 0;
    if (!hasDeclareLine(lines)) {
        problems << file << ": error: no DECLARE line in the script\n";
        ++errors;
    } else {
        // Nothing goes to "log.txt": the reader's own messages come back as located problems.
        CapturedDiagnostics log;
        SilentDiagnostics console;
        Scenario scenario = readScenario(lines, log, console, options.script);
        scenario.settings.drift = options.runParameter;
        for (const ScriptProblem& problem : scenario.problems) {
            problems << problem.text;
        }
        errors += scenario.hasErrors() ? 1 : 0;
        warnings += scenario.warningCount();
        if (!scenario.declareClosed) {
            problems << file << ": error: no \"end declare\" line: the lattice is never built "
                     << "and no command runs\n";
            ++errors;
        } else {
            CapturedDiagnostics buildLog;
            const Simulation simulation(scenario, options.seed, buildLog);
            if (!simulation.hasLattice()) {
                problems << file << ": error: the lattice could not be built:\n"
                         << indented(buildLog.text());
                ++errors;
            }
        }
    }
    const bool failed = errors > 0 || (options.strict && warnings > 0);
    if (!options.quiet) {
        summary << file << ": ";
        if (errors > 0) {
            summary << "errors found, " << plural(warnings, "warning") << "\n";
        } else if (warnings > 0) {
            summary << plural(warnings, "warning")
                    << (options.strict ? " (errors under --strict)" : "") << "\n";
        } else {
            summary << "no problems found\n";
        }
    }
    return failed ? 1 : 0;
}

int checkScriptFile(const RunOptions& options, std::ostream& problems, std::ostream& summary) {
    std::ifstream in(options.script.fileName, std::ios::binary);
    if (!in) {
        const int reason = errno;
        problems << options.script.fileName << ": error: cannot read the script file ("
                 << std::strerror(reason) << ")\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return checkScript(text, options, problems, summary);
}

}  // namespace microcosm
