/*
 * Provides the number reads and message texts shared by the declaration readers, and the text
 * rules for distribution entries. The lenient number reads leave the target as it was and add a
 * message only for nan or infinity. The strict reads return an empty optional and report any
 * failure at the editor's line. DistributionEntry fills one slot of a per-substance text list from
 * DISTRIBUTION and cell lines, and records in a shared map the line the slot came from, so later
 * parsing can point back to it. placeEntry pads the list with HOMOGENEOUS so entries stay aligned
 * by position.
 */
#include "script/declaration_text.h"

#include <cmath>
#include <type_traits>

#include "script/text.h"

namespace microcosm {

namespace {

// Entry text for a substance without a distribution of its own, also used to pad gaps.
constexpr std::string_view kHomogeneous = "HOMOGENEOUS";
// Prefix of an entry built from cell lines; each later cell line is appended after a semicolon.
constexpr std::string_view kUserDefined = "user_defined:";

// Tests membership in the set of letters, not the word itself, so cellLineText removes any leading
// run of these letters whatever word they spell.
bool isLetterOfDistribution(char c) {
    constexpr std::string_view letters = "distribution";
    // Only ASCII capitals are lowered, by hand, so the test does not depend on the locale.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return letters.find(lower) != std::string_view::npos;
}

}  // namespace

// The value is trimmed before quoting, so padding around the '=' does not show inside the quotes.
void reportBadNumber(Diagnostics& log, std::string_view keyword, std::size_t lineNumber,
                     std::string_view value) {
    report(log) << keyword << " at line " << lineNumber << ": \"" << trimmed(value)
                << "\" is not a number (line ignored)" << std::endl;
}

void reportNonFinite(Diagnostics& log, std::string_view keyword, std::string_view value,
                     std::string_view outcome) {
    report(log) << keyword << ": \"" << trimmed(value) << "\" is not a finite number (" << outcome
                << ")" << std::endl;
}

namespace {

// Parses into a copy that starts from target's value, so target changes only when the text reads
// and is finite. A failed read returns false with no message from this function.
template <typename T>
bool readFinite(Diagnostics& log, std::string_view keyword, std::string_view text, T& target) {
    T number = target;
    bool read = false;
    // Chosen at compile time, so only the reader matching T is instantiated.
    if constexpr (std::is_same_v<T, float>) {
        read = readFloat(text, number);
    } else {
        read = readDouble(text, number);
    }
    if (!read) {
        return false;
    }
    if (!std::isfinite(number)) {
        reportNonFinite(log, keyword, text);
        return false;
    }
    target = number;
    return true;
}

// An empty optional is reported as not a number and returned as it is. A parsed nan or infinity is
// reported with "line ignored" and turned into an empty optional, so callers see both failures
// alike.
template <typename T>
std::optional<T> strictFiniteAt(Diagnostics& log, std::string_view keyword, std::size_t lineNumber,
                                std::string_view value, std::optional<T> number) {
    if (!number) {
        reportBadNumber(log, keyword, lineNumber, value);
    } else if (!std::isfinite(*number)) {
        reportNonFinite(log, keyword, value, "line ignored");
        return std::nullopt;
    }
    return number;
}

}  // namespace

bool readFiniteFloat(Diagnostics& log, std::string_view keyword, std::string_view text,
                     float& target) {
    return readFinite(log, keyword, text, target);
}

bool readFiniteDouble(Diagnostics& log, std::string_view keyword, std::string_view text,
                      double& target) {
    return readFinite(log, keyword, text, target);
}

std::optional<float> strictFloatAt(Diagnostics& log, std::string_view keyword,
                                   std::size_t lineNumber, std::string_view value) {
    return strictFiniteAt(log, keyword, lineNumber, value, strictFloat(value));
}

std::optional<double> strictDoubleAt(Diagnostics& log, std::string_view keyword,
                                     std::size_t lineNumber, std::string_view value) {
    return strictFiniteAt(log, keyword, lineNumber, value, strictDouble(value));
}

// Trims first so leading spaces do not stop the letter strip, then trims again to drop the space
// after the word. Example: "  distribution 1 0 1" gives "1 0 1".
std::string cellLineText(std::string_view line) {
    std::string text = trimmed(line);
    std::size_t start = 0;
    while (start < text.size() && isLetterOfDistribution(text[start])) {
        ++start;
    }
    return trimmed(std::string_view(text).substr(start));
}

// Only the first '=' counts, and the left side is upper-cased and trimmed, so " Distribution = X"
// matches while "DISTRIBUTIONS = X" does not.
bool isDistributionLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals != std::string_view::npos &&
           trimmed(upperCase(line.substr(0, equals))) == "DISTRIBUTION";
}

// A line without '=' gives an empty text; everything after the first '=' is kept, further '='
// signs included.
std::string distributionValue(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return trimmed(upperCase(line.substr(equals + 1)));
}

// Example: for a list of size 1 and index 3, the resize adds two filler entries and the push puts
// text at exactly index 3.
void placeEntry(std::vector<std::string>& list, std::size_t index, std::string text,
                std::string_view filler) {
    if (list.size() <= index) {
        list.resize(index, std::string(filler));
        list.push_back(std::move(text));
    } else {
        list[index] = std::move(text);
    }
}

// A second DISTRIBUTION line for the same entry is reported and overwrites the first, and the line
// map then points at the newer line.
void DistributionEntry::setText(std::string text, const ScriptLine& source) {
    if (given_) {
        report(log_) << "line " << source.number
                     << ": a second distribution for the same entry replaces the first"
                     << std::endl;
    }
    placeEntry(list_, index_, std::move(text), kHomogeneous);
    lines_[{&list_, index_}] = source.index;
    given_ = true;
}

// Cell lines extend an entry that is already user_defined, whether it came from earlier cell lines
// or from a DISTRIBUTION line; any other given text is reported and replaced. The map keeps the
// line of the first thing given, as it is written here only while nothing is given yet.
void DistributionEntry::addCellLine(std::string_view line, const ScriptLine& source) {
    const std::string cells = cellLineText(line);
    if (!given_) {
        lines_[{&list_, index_}] = source.index;
    }
    // Case is ignored because a DISTRIBUTION value is upper-cased while kUserDefined is
    // lower-case, and both must be continued.
    if (given_ && startsWithNoCase(list_[index_], "user_defined")) {
        // Example: "user_defined:1 2" plus the cell line "3 4" becomes "user_defined:1 2;3 4".
        list_[index_] += ";" + cells;
        return;
    }
    if (given_) {
        report(log_) << "line " << source.number
                     << ": cell lines replace the distribution given before them" << std::endl;
    }
    placeEntry(list_, index_, std::string(kUserDefined) + cells, kHomogeneous);
    given_ = true;
}

// Fills the slot only when nothing was given, so a block without distribution lines still keeps
// the list aligned with the substances.
void DistributionEntry::finish() {
    if (!given_) {
        placeEntry(list_, index_, std::string(kHomogeneous), kHomogeneous);
    }
}

}  // namespace microcosm
