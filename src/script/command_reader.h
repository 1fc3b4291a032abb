// Reading one command line of the schedule into its request.
#ifndef MICROCOSM_SCRIPT_COMMAND_READER_H
#define MICROCOSM_SCRIPT_COMMAND_READER_H

#include <optional>
#include <string>

#include "core/diagnostics.h"
#include "script/scenario.h"
#include "script/script_log.h"

namespace microcosm {

// The command of a line with "=" and a known keyword; nothing for any other line. A cell is
// read with the lattice's `dimension`.
std::optional<ScriptCommand> readCommand(const ScriptLine& line, int dimension);
// The same, with every message located at the line and written to `log` (the command's
// `messages` stay empty), and with warnings about a line that is no command or holds a
// number with text after it.
std::optional<ScriptCommand> readCommand(const ScriptLine& line, int dimension, ScriptLog& log);

enum class EventCommand { kMutation, kHgt, kGeneLoss, kAddPhage };

// The request of a genetic event command; monostate, with the reasons in `log`, when the text
// cannot be carried out.
CommandRequest readEventRequest(EventCommand command, const std::string& value, int dimension,
                                Diagnostics& log);

}  // namespace microcosm

#endif
