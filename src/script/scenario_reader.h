// Reading a scenario script into a Scenario: the declaration block, read at once with its
// messages, and the commands after it, read into requests whose messages wait for their turn.
#ifndef MICROCOSM_SCRIPT_SCENARIO_READER_H
#define MICROCOSM_SCRIPT_SCENARIO_READER_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"

namespace microcosm {

// The lines of 3 or more characters, a trailing '\r' dropped first; shorter lines are blank
// to the script but still count in the line numbers. A UTF-8 byte-order mark at the start is
// dropped.
std::vector<ScriptLine> splitScriptLines(std::string_view text);

// True when a line starts with "declare" in any case.
bool hasDeclareLine(const std::vector<ScriptLine>& lines);

struct ReadOptions {
    std::string fileName = "script";  // as messages name it, e.g. "scenario.txt"
    // NAME=VALUE pairs of --define, applied as if "NAME = VALUE" stood at the end of the
    // declaration block, in order. An unknown NAME is an error.
    std::vector<std::pair<std::string, std::string>> defines;
};

// Everything from the first "declare" line on. The declaration's messages go to `log` and its
// progress lines to `console` as the lines are read; at "end declare" the distributions are
// read, with their messages, and so is every command after it, whose messages wait with the
// command. Every message names the file and line; all of them are also kept in the scenario's
// `problems`. Without a "declare" line the scenario is empty and holds one error.
Scenario readScenario(const std::vector<ScriptLine>& lines, Diagnostics& log, Diagnostics& console,
                      const ReadOptions& options = {});

}  // namespace microcosm

#endif
