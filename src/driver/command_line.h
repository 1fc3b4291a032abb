// The command line: microcosm [options] [script [run parameter [integer]]].
#ifndef MICROCOSM_DRIVER_COMMAND_LINE_H
#define MICROCOSM_DRIVER_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace microcosm {

struct CommandLine {
    std::string scriptPath = "test3D.txt";
    double runParameter = 0.0;
    std::optional<std::uint64_t> seed;
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // non-empty when the command line cannot be used
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

}  // namespace microcosm

#endif
