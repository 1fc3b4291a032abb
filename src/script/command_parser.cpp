// The command schedule: every script line after "end declare", read into its request. What
// the reading finds wrong is kept with the command and written when its turn comes.
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "script/command_reader.h"
#include "script/keyword_table.h"
#include "script/text.h"

namespace microcosm {

namespace {

// Holds references into the command being built and the caller's line and log; they must outlive
// the handler call. `warnings` is null when readCommand is called without a ScriptLog, and every
// lenient-number warning is skipped then.
struct CommandText {
    const std::string& value;
    const ScriptLine& line;
    int dimension;
    Diagnostics& log;
    ScriptLog* warnings;  // the reader's own warnings, when the line is located
};

using CommandHandler = CommandRequest (*)(const CommandText&);

// A count that cannot be read would leave the number of iterations undefined: refuse it.
CommandRequest readCount(const char* keyword, const CommandText& command, bool stochastic) {
    const std::string text = trimmed(command.value);
    // A leading '-' is refused here, with its own message, before readSize sees the text.
    if (!text.empty() && text[0] == '-') {
        report(command.log) << keyword << ": bad iteration count \"" << text << "\" at line "
                            << command.line.number << " (command ignored)" << std::endl;
        return {};
    }
    std::size_t count = 0;
    if (command.warnings != nullptr) {
        warnLenientNumber(*command.warnings, keyword, text, NumberKind::kSize);
    }
    if (!readSize(text, count)) {
        report(command.log) << keyword << ": can't read the iteration count \"" << text
                            << "\" at line " << command.line.number << " (command ignored)"
                            << std::endl;
        return {};
    }
    // ITERATE and S_ITERATE share this path and differ only in the stochastic flag.
    return IterateRequest{count, stochastic};
}

CommandRequest iterateCommand(const CommandText& command) {
    return readCount("ITERATE", command, false);
}

CommandRequest stochasticCommand(const CommandText& command) {
    return readCount("S_ITERATE", command, true);
}

// The template argument picks the event kind, so this one function serves four rows of the table.
template <EventCommand Event>
CommandRequest eventCommand(const CommandText& command) {
    return readEventRequest(Event, command.value, command.dimension, command.log);
}

// Both numbers are read leniently; the substrate's range depends on the run and is checked
// when the command runs.
CommandRequest setInflowCommand(const CommandText& command) {
    // "3:0.5" splits into "3" and "0.5"; any other number of pieces refuses the command.
    const std::vector<std::string> pieces = splitAny(command.value, ":");
    if (pieces.size() != 2) {
        report(command.log) << "Wrong number of arguments in command SET_NSSC: " << pieces.size()
                            << std::endl;
        return {};
    }
    SetInflowRequest request;
    if (command.warnings != nullptr) {
        warnLenientNumber(*command.warnings, "SET_NSSC", pieces[0], NumberKind::kSize);
        warnLenientNumber(*command.warnings, "SET_NSSC", pieces[1], NumberKind::kReal);
    }
    // The command is refused here only when readSize fails and the lenient reading says the number
    // is out of range. A substrate that fails readSize for another reason does not stop the
    // command at this step.
    if (!readSize(pieces[0], request.substrate) &&
        lenientFit(pieces[0], NumberKind::kSize).outOfRange) {
        report(command.log) << "SET_NSSC: substrate number \"" << trimmed(pieces[0])
                            << "\" is out of range (command ignored)" << std::endl;
        return {};
    }
    readFloat(pieces[1], request.concentration);
    // A nan or infinite inflow would flow into every boundary cell.
    if (!std::isfinite(request.concentration)) {
        report(command.log) << "SET_NSSC: \"" << trimmed(pieces[1])
                            << "\" is not a finite number (command ignored)" << std::endl;
        return {};
    }
    return request;
}

// The flow text is read against the flow in force when the command runs.
CommandRequest setFlowCommand(const CommandText& command) {
    return SetFlowRequest{command.value};
}

CommandRequest setOptimumCommand(const CommandText& command) {
    return SetOptimumRequest{command.value};
}

// Built once on first use. Each row lists aliases of one command, so "SET_NS" and "SET_NSSC" reach
// the same handler.
const KeywordTable<CommandHandler>& commandTable() {
    static const KeywordTable<CommandHandler> table{
        {{"ITERATE"}, iterateCommand},
        {{"S_ITERATE", "STOCHASTIC"}, stochasticCommand},
        {{"MUTATION", "MUT"}, eventCommand<EventCommand::kMutation>},
        {{"HORIZONTAL_TRANSFER", "HGT", "HT", "HOR_PER"}, eventCommand<EventCommand::kHgt>},
        {{"GENE_LOSS"}, eventCommand<EventCommand::kGeneLoss>},
        {{"ADD_PHAGE"}, eventCommand<EventCommand::kAddPhage>},
        {{"SET_NSPEC_CONCENTRATION", "SET_NSSC", "SET_NS"}, setInflowCommand},
        {{"SET_FLOW", "SET_F"}, setFlowCommand},
        {{"SET_QUORV_XOPT"}, setOptimumCommand},
    };
    return table;
}

}  // namespace

namespace {

std::optional<ScriptCommand> readCommandWith(const ScriptLine& line, int dimension,
                                             Diagnostics& messages, ScriptLog* warnings) {
    const KeywordLine parsed = splitKeywordLine(line.text);
    // A keyword starting with '/' marks a comment line, which gets no warnings.
    const bool comment = !parsed.keyword.empty() && parsed.keyword[0] == '/';
    const CommandHandler* handler = commandTable().find(parsed.keyword);
    if (warnings != nullptr && !comment) {
        // Catches a known name followed by a space, such as "ITERATE 5" written without "=", so it
        // is reported as a near miss rather than as unknown text.
        const bool knownStart = [&parsed] {
            for (const std::string& name : commandTable().names()) {
                if (parsed.keyword.rfind(name + " ", 0) == 0) {
                    return true;
                }
            }
            return false;
        }();
        // There are three warning cases. Unknown text with a value or a known start gets the
        // unknown-keyword warning. A bare unknown word is called "not a command" and gets the
        // nearest name as a suggestion. A known keyword without "=" gets the missing-equals
        // warning.
        if (handler == nullptr && (parsed.hasValue || knownStart)) {
            warnUnknownKeyword(*warnings, parsed.keyword, commandTable().names(), parsed.hasValue);
        } else if (handler == nullptr) {
            const std::string nearest = nearestKeyword(parsed.keyword, commandTable().names());
            warnings->warning("\"" + trimmed(line.text) + "\": not a command (line ignored)" +
                              (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
        } else if (!parsed.hasValue) {
            warnMissingEquals(*warnings, parsed.keyword);
        }
    }
    // Only a line with both "=" and a known keyword yields a command.
    if (!parsed.hasValue || handler == nullptr) {
        return std::nullopt;
    }
    ScriptCommand command;
    command.keyword = parsed.keyword;
    command.value = parsed.value;
    command.line = line;
    try {
        // The handler gets a reference to command.value, which is why the value is stored in the
        // command before this call.
        command.request =
            (*handler)(CommandText{command.value, line, dimension, messages, warnings});
    } catch (const std::exception& error) {
        report(messages) << "Error at line " << line.number << " (" << line.text
                         << "): " << error.what() << " (the line is skipped)" << std::endl;
        command.request = std::monostate{};
    }
    return command;
}

}  // namespace

std::optional<ScriptCommand> readCommand(const ScriptLine& line, int dimension) {
    // Messages are captured into the command's text so they can be written when the command runs.
    // When no command results, they are dropped.
    CapturedDiagnostics messages;
    std::optional<ScriptCommand> command = readCommandWith(line, dimension, messages, nullptr);
    if (command) {
        command->messages = messages.text();
    }
    return command;
}

std::optional<ScriptCommand> readCommand(const ScriptLine& line, int dimension, ScriptLog& log) {
    // The log is located at this line first, then serves both as the message sink and as the
    // warning log.
    log.setLine(&line);
    return readCommandWith(line, dimension, log, &log);
}

}  // namespace microcosm
