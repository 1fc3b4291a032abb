// Messages about a script, each located at the line it is about: the file name and the line
// number as an editor shows them, the message, the line's text and, where the offending item is
// known, a caret under it, as compilers show their diagnostics.
#ifndef MICROCOSM_SCRIPT_SCRIPT_LOG_H
#define MICROCOSM_SCRIPT_SCRIPT_LOG_H

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"
#include "script/text.h"

namespace microcosm {

// The problems of one script with the line number each is about, so that problems found late
// (the distributions, read at "end declare") can be put back in script order.
struct ProblemList {
    std::vector<ScriptProblem> problems;
    std::vector<std::size_t> order;
    // Stable by line number; the problems of lines read together keep their order.
    std::vector<ScriptProblem> inScriptOrder() const;
};

// Where in a line the offending item is: a column from 0 and a width in characters.
struct LineSpan {
    std::size_t column = std::string_view::npos;
    std::size_t width = 0;
    bool known() const { return column != std::string_view::npos; }
};

// The span of the first `item` in `line` at or after `from`; unknown when it is not there.
LineSpan spanOf(std::string_view line, std::string_view item, std::size_t from = 0);

// A message located at `line` (nullptr: at the file as a whole); `label` names the file or,
// for a line that does not come from the file, its origin.
std::string locatedMessage(std::string_view label, const ScriptLine* line, bool error,
                           std::string_view text, LineSpan span = {});

// A sink for the messages of the reader and of the model it calls: every text written to it
// becomes a warning located at the current line, written on to `out` and kept in `problems`.
class ScriptLog final : public Diagnostics {
  public:
    ScriptLog(std::string fileName, Diagnostics& out, ProblemList& problems)
        : fileName_(std::move(fileName)), out_(out), problems_(problems) {}

    // The line the next messages are about; nullptr for none. `label` replaces the file name
    // for lines that do not come from the file.
    void setLine(const ScriptLine* line, std::string label = {});
    const ScriptLine* line() const { return line_; }
    // Position used to order the messages of a line that does not come from the file.
    void setOrder(std::size_t order) { order_ = order; }

    void write(std::string_view text) override;
    // The reader's own warnings: each text at most once per line.
    void warning(std::string_view text, LineSpan span = {});
    void error(std::string_view text, LineSpan span = {});
    // An error about another line than the current one.
    void errorAt(const ScriptLine& line, std::string_view text, LineSpan span = {});

  private:
    void add(bool error, const ScriptLine* line, std::string_view text, LineSpan span);

    std::string fileName_;
    std::string label_;
    Diagnostics& out_;
    ProblemList& problems_;
    const ScriptLine* line_ = nullptr;
    std::size_t order_ = 0;
    std::set<std::pair<std::size_t, std::string>> warned_;
};

// Warnings about traps that every part of a script shares; each is about the current line.
// A lenient number read from `value` that ignores text after it or finds no number at all.
void warnLenientNumber(ScriptLog& log, std::string_view keyword, std::string_view value,
                       NumberKind kind);
// A keyword that is none of `known`, with the nearest of them suggested. On a line without
// "=" (`hasEquals` false) the keyword is the whole line: when a known keyword starts it
// ("VOLUME 0.01"), the missing "=" is what is told.
void warnUnknownKeyword(ScriptLog& log, std::string_view keyword,
                        const std::vector<std::string>& known, bool hasEquals);
// A known keyword on a line without "=", which does nothing.
void warnMissingEquals(ScriptLog& log, std::string_view keyword);

}  // namespace microcosm

#endif
