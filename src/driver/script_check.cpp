/*
 * Checks a scenario script without running it. checkScript reads the script with its messages
 * captured and requires a DECLARE line and an "end declare". It then builds the simulation and,
 * when the lattice exists, runs the growth check. Located problems go to one stream and the
 * summary to the other. The result is 1 when an error was found, or any script warning under
 * strict, and 0 otherwise; growth warnings never count. checkScriptFile reads the whole file and
 * passes the text to checkScript.
 */
#include "driver/script_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver/growth_report.h"
#include "dynamics/growth_check.h"
#include "dynamics/simulation.h"
#include "script/scenario_reader.h"

namespace microcosm {

namespace {

// Gives "1 warning", "0 warnings" or "2 growth warnings".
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
        // Every line, the first included, gets four spaces, and a final line break is added:
        // "a\nb" becomes "    a\n    b\n", while empty text stays empty.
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
    // About the model, not the script: never an error, not even under --strict.
    std::size_t growthWarnings = 0;
    std::string growthText;
    if (!hasDeclareLine(lines)) {
        problems << file << ": error: no DECLARE line in the script\n";
        ++errors;
    } else {
        // Nothing goes to "log.txt": the reader's own messages come back as located problems.
        CapturedDiagnostics log;
        SilentDiagnostics console;
        Scenario scenario = readScenario(lines, log, console, options.script);
        // Set before the simulation is built below, so that the lattice uses the run parameter
        // from the options.
        scenario.settings.drift = options.runParameter;
        for (const ScriptProblem& problem : scenario.problems) {
            problems << problem.text;
        }
        // All reader errors count as one, which is why the summary says "errors found" without a
        // number.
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
            } else {
                // Reached only with a built lattice. Each population adds a line to the summary
                // text, and a shrinking one also adds a warning on the problems stream.
                for (const PopulationGrowth& growth : checkGrowth(simulation)) {
                    growthText += "  " + growthLine(growth) + "\n";
                    if (growth.shrinksEverywhere()) {
                        problems << file << ": warning: growth: " << shrinkWarning(growth) << "\n";
                        ++growthWarnings;
                    }
                }
            }
        }
    }
    const bool failed = errors > 0 || (options.strict && warnings > 0);
    if (!options.quiet) {
        if (!growthText.empty()) {
            summary << file << ": growth check (each starting cell stepped alone, with its "
                    << "wash-out; net change per step once the uptake record has settled):\n"
                    << growthText;
        }
        summary << file << ": ";
        if (errors > 0) {
            summary << "errors found, " << plural(warnings, "warning") << "\n";
        } else if (warnings > 0) {
            summary << plural(warnings, "warning")
                    << (options.strict ? " (errors under --strict)" : "") << "\n";
        } else {
            summary << "no problems found\n";
        }
        if (growthWarnings > 0) {
            summary << file << ": " << plural(growthWarnings, "growth warning")
                    << " (never errors)\n";
        }
    }
    return failed ? 1 : 0;
}

int checkScriptFile(const RunOptions& options, std::ostream& problems, std::ostream& summary) {
    std::ifstream in(options.script.fileName, std::ios::binary);
    if (!in) {
        // errno is saved before the stream writes below can change it.
        const int reason = errno;
        problems << options.script.fileName << ": error: cannot read the script file ("
                 << std::strerror(reason) << ")\n";
        return 1;
    }
    // Read in binary mode, so the bytes reach splitScriptLines as they are on disk.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return checkScript(text, options, problems, summary);
}

}  // namespace microcosm
