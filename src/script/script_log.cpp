/*
 * Formats messages that point at a script line and collects them in a ProblemList. ScriptLog is a
 * Diagnostics sink: setLine picks the current line and label, and write, warning, error and
 * errorAt all go through add. add formats the text with locatedMessage, writes it to the outer
 * sink, and records it together with a line number used for ordering. Warnings are kept to one per
 * line number and text. The free warn helpers build the texts that recur across the script,
 * placing a caret with spanOf on the current line.
 */
#include "script/script_log.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace microcosm {

// Sorting indexes by their order key, instead of sorting the problems themselves, lets stable_sort
// keep insertion order among equal lines; keys {5,3,5} give problems 1, 0, 2.
std::vector<ScriptProblem> ProblemList::inScriptOrder() const {
    std::vector<std::size_t> positions(problems.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(),
                     [this](std::size_t a, std::size_t b) { return order[a] < order[b]; });
    std::vector<ScriptProblem> sorted;
    sorted.reserve(problems.size());
    for (std::size_t position : positions) {
        sorted.push_back(problems[position]);
    }
    return sorted;
}

LineSpan spanOf(std::string_view line, std::string_view item, std::size_t from) {
    // An empty item would match at `from` itself, so it is refused. For example, spanOf("VOLUME =
    // 0.01", "0.01", 8) gives column 9 and width 4.
    if (item.empty() || from > line.size()) {
        return {};
    }
    const std::size_t column = line.find(item, from);
    if (column == std::string_view::npos) {
        return {};
    }
    return {column, item.size()};
}

namespace {

// The caret line keeps the line's tabs so that the caret sits under the item in any editor.
std::string caretLine(std::string_view text, LineSpan span) {
    std::string out;
    // Characters before the column become spaces, and tabs stay tabs; a column past the end of the
    // text stops at the text's length.
    for (std::size_t k = 0; k < span.column && k < text.size(); ++k) {
        out.push_back(text[k] == '\t' ? '\t' : ' ');
    }
    out.push_back('^');
    if (span.width > 1) {
        out.append(span.width - 1, '~');
    }
    return out;
}

}  // namespace

std::string locatedMessage(std::string_view label, const ScriptLine* line, bool error,
                           std::string_view text, LineSpan span) {
    std::string out(label);
    // A number of 0 marks a line that does not come from the file: it gets no ":N" after the label
    // and a blank gutter.
    if (line != nullptr && line->number > 0) {
        out += ":" + std::to_string(line->number);
    }
    out += error ? ": error: " : ": warning: ";
    out += text;
    if (out.empty() || out.back() != '\n') {
        out.push_back('\n');
    }
    if (line == nullptr) {
        return out;
    }
    // The gutter is five wide, right-aligned ("   42 | "). The caret line's "      | " prefix has
    // the same width, so the caret lines up with the quoted text.
    char gutter[32];
    if (line->number > 0) {
        std::snprintf(gutter, sizeof gutter, "%5zu | ", line->number);
    } else {
        std::snprintf(gutter, sizeof gutter, "%5s | ", "");
    }
    out += gutter + line->text + "\n";
    if (span.known() && span.column <= line->text.size()) {
        out += "      | " + caretLine(line->text, span) + "\n";
    }
    return out;
}

void ScriptLog::setLine(const ScriptLine* line, std::string label) {
    line_ = line;
    label_ = std::move(label);
    // Only file lines move order_; a line numbered 0 keeps the previous order unless setOrder sets
    // it.
    if (line != nullptr && line->number > 0) {
        order_ = line->number;
    }
}

void ScriptLog::write(std::string_view text) {
    add(false, line_, text, {});
}

void ScriptLog::warning(std::string_view text, LineSpan span) {
    // The key is the line number, or 0 without a line, so all unnumbered lines share one key and
    // repeat the same text only once between them.
    const std::size_t key = line_ != nullptr ? line_->number : 0;
    if (!warned_.emplace(key, std::string(text)).second) {
        return;
    }
    add(false, line_, text, span);
}

void ScriptLog::error(std::string_view text, LineSpan span) {
    add(true, line_, text, span);
}

void ScriptLog::errorAt(const ScriptLine& line, std::string_view text, LineSpan span) {
    add(true, &line, text, span);
}

void ScriptLog::add(bool error, const ScriptLine* line, std::string_view text, LineSpan span) {
    // label_ applies only to the current line; errorAt about any other line is labelled with the
    // file name.
    const std::string& label = (line == line_ && !label_.empty()) ? label_ : fileName_;
    std::string message = locatedMessage(label, line, error, text, span);
    out_.write(message);
    problems_.problems.push_back(
        {error ? ScriptProblem::Severity::kError : ScriptProblem::Severity::kWarning,
         std::move(message)});
    // Problems without a real line number sort at order_, next to the last file line set or the
    // value given to setOrder.
    problems_.order.push_back(line != nullptr && line->number > 0 ? line->number : order_);
}

namespace {

LineSpan keywordSpan(const ScriptLog& log, std::string_view keyword) {
    if (log.line() == nullptr) {
        return {};
    }
    // Keywords are stored in upper case, so they are searched for in the upper-cased line; the
    // columns are unchanged because the case is mapped one character at a time.
    const std::string upper = upperCase(log.line()->text);
    return spanOf(upper, keyword);
}

LineSpan valueSpan(const ScriptLog& log, std::string_view item) {
    if (log.line() == nullptr) {
        return {};
    }
    const std::string& text = log.line()->text;
    // Searching only after the first '=' keeps a value from matching inside the keyword itself.
    const std::size_t equals = text.find('=');
    return spanOf(text, item, equals == std::string::npos ? 0 : equals + 1);
}

}  // namespace

void warnLenientNumber(ScriptLog& log, std::string_view keyword, std::string_view value,
                       NumberKind kind) {
    // Only the first case that applies is reported: no number at all, then out of range, then
    // trailing text.
    const LenientFit fit = lenientFit(value, kind);
    if (!fit.number) {
        const std::string text = trimmed(value);
        log.warning(std::string(keyword) + ": \"" + text + "\" is not a number (value unchanged)",
                    valueSpan(log, text));
    } else if (fit.outOfRange) {
        log.warning(std::string(keyword) + ": " + fit.numberText + " is out of range for " +
                        (kind == NumberKind::kSize ? "a count" : "a whole number") +
                        " (value refused)",
                    valueSpan(log, fit.numberText));
    } else if (!fit.rest.empty()) {
        log.warning(
            std::string(keyword) + ": text \"" + fit.rest + "\" after the number is ignored",
            valueSpan(log, fit.rest));
    }
}

void warnUnknownKeyword(ScriptLog& log, std::string_view keyword,
                        const std::vector<std::string>& known, bool hasEquals) {
    // The longest matching name wins when one known keyword is a prefix of another. For "VOLUME
    // 0.01" with VOLUME known, the space after the name leads to warnMissingEquals instead.
    if (!hasEquals) {
        std::string_view longest;
        for (const std::string& name : known) {
            if (name.size() > longest.size() && keyword.size() > name.size() &&
                keyword.substr(0, name.size()) == name &&
                (keyword[name.size()] == ' ' || keyword[name.size()] == '\t')) {
                longest = name;
            }
        }
        if (!longest.empty()) {
            warnMissingEquals(log, longest);
            return;
        }
    }
    std::string text = std::string(keyword) + ": unknown keyword";
    const std::string nearest = nearestKeyword(keyword, known);
    // With no close enough suggestion, the line is simply reported as ignored.
    text += nearest.empty() ? " (line ignored)" : "; did you mean " + nearest + "?";
    log.warning(text, keywordSpan(log, keyword));
}

void warnMissingEquals(ScriptLog& log, std::string_view keyword) {
    log.warning(std::string(keyword) +
                    ": no \"=\" after the keyword, so the line does nothing; write " +
                    std::string(keyword) + " = value",
                keywordSpan(log, keyword));
}

}  // namespace microcosm
