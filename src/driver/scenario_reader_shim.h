// TEMPORARY stand-in for the script reader's located diagnostics, so that the driver compiles
// before they land. When script/scenario_reader.h provides ReadOptions, the four-argument
// readScenario and Scenario::problems / hasErrors() / warningCount(): delete this file and
// replace the three scenario... helpers below by those members (src/driver/script_check.cpp).
#ifndef MICROCOSM_DRIVER_SCENARIO_READER_SHIM_H
#define MICROCOSM_DRIVER_SCENARIO_READER_SHIM_H

#include <string>
#include <utility>
#include <vector>

#include "script/scenario_reader.h"

namespace microcosm {

struct ReadOptions {
    std::string fileName = "script";
    std::vector<std::pair<std::string, std::string>> defines;
};

struct ScriptProblem {
    std::string text;
};

inline Scenario readScenario(const std::vector<ScriptLine>& lines, Diagnostics& log,
                             Diagnostics& console, const ReadOptions&) {
    return readScenario(lines, log, console);
}

inline std::vector<ScriptProblem> scenarioProblems(const Scenario&) {
    return {};
}
inline bool scenarioHasErrors(const Scenario&) {
    return false;
}
inline std::size_t scenarioWarningCount(const Scenario&) {
    return 0;
}

}  // namespace microcosm

#endif
