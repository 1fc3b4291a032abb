#include "driver/command_line.h"

#include "script/text.h"

namespace microcosm {

namespace {

bool readSeed(const std::string& text, CommandLine& line) {
    std::optional<long long> value = strictInteger(text);
    if (!value || *value < 0) {
        line.error = "--seed needs a non-negative whole number, got \"" + text + "\"";
        return false;
    }
    line.seed = static_cast<std::uint64_t>(*value);
    return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.showHelp = true;
        } else if (argument == "--version") {
            line.showVersion = true;
        } else if (argument == "--seed") {
            if (i + 1 == arguments.size()) {
                line.error = "--seed needs a value";
                return line;
            }
            if (!readSeed(arguments[++i], line)) {
                return line;
            }
        } else if (argument.rfind("--seed=", 0) == 0) {
            if (!readSeed(argument.substr(7), line)) {
                return line;
            }
        } else if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
            line.error = "unknown option " + argument;
            return line;
        } else {
            positional.push_back(argument);
        }
    }
    if (!positional.empty()) {
        line.scriptPath = positional[0];
    }
    if (positional.size() >= 2) {
        readDouble(positional[1], line.runParameter);
    }
    // A third positional argument is accepted for compatibility and has no effect.
    return line;
}

std::string usageText() {
    return "Usage: microcosm [options] [script [run parameter [integer]]]\n"
           "Simulates the evolution of microbial communities in space, driven by a scenario\n"
           "script; result files are written to the current folder.\n"
           "\n"
           "  script          scenario script (default: test3D.txt)\n"
           "  run parameter   drift coefficient of populations towards better cells (default 0)\n"
           "  integer         accepted and ignored\n"
           "  --seed N        seed the random source with N (default: the calendar time)\n"
           "  --help          show this text and exit\n"
           "  --version       show the version and exit\n";
}

}  // namespace microcosm
