/*
 * Text helpers for the script reader: splitting, trimming, case folding, and keyword lines split
 * at '='. Numbers are read three ways: scanf-based reads take a leading number and ignore what
 * follows, the strict ones need the whole trimmed text to be a number, and lenientFit reports what
 * the lenient read took, what remained and whether it was in range. nearestKeyword suggests a
 * known keyword within an edit-distance limit.
 */
#include "script/text.h"

#include <algorithm>
#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace microcosm {

std::vector<std::string> splitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::string copy(text);
    // is_any_of splits at every separator, keeping empty pieces between neighbours, and gives at
    // least one piece, which splitKeywordLine relies on.
    boost::split(pieces, copy, boost::is_any_of(std::string(separators)));
    return pieces;
}

std::string trimmed(std::string_view text) {
    return boost::trim_copy(std::string(text));
}

std::string upperCase(std::string_view text) {
    return boost::to_upper_copy(std::string(text));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return boost::istarts_with(text, prefix);
}

bool containsChar(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

std::string withoutChars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (chars.find(c) == std::string_view::npos) {
            out.push_back(c);
        }
    }
    return out;
}

KeywordLine splitKeywordLine(std::string_view line) {
    KeywordLine result;
    std::vector<std::string> pieces = splitAny(line, "=");
    // Only the first two pieces are used: in "A = B = C" the value is " B ", not trimmed, and
    // anything after the second '=' is dropped.
    result.keyword = trimmed(upperCase(pieces[0]));
    if (pieces.size() > 1) {
        result.value = pieces[1];
        result.hasValue = true;
    }
    return result;
}

namespace {

// sscanf needs a terminated string; a NUL inside the text ends the read there, as it would in C.
template <typename T>
bool scanOne(std::string_view text, const char* format, T& target) {
    std::string copy(text);
    T value{};
    if (std::sscanf(copy.c_str(), format, &value) == 1) {
        target = value;
        return true;
    }
    return false;
}

}  // namespace

bool readFloat(std::string_view text, float& target) {
    // "%g" takes a leading number and ignores what follows, so "2.5abc" gives 2.5; when no number
    // is found, the target is left untouched.
    return scanOne(text, "%g", target);
}
bool readDouble(std::string_view text, double& target) {
    return scanOne(text, "%lg", target);
}
bool readInt(std::string_view text, int& target) {
    // strtoll, under "%lld", saturates instead of wrapping, so any overflow lands out of range.
    long long value = 0;
    // The value is read as long long and then range-checked, so "3000000000" is refused instead of
    // being narrowed.
    if (!scanOne(text, "%lld", value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return false;
    }
    target = static_cast<int>(value);
    return true;
}

bool readSize(std::string_view text, std::size_t& target) {
    const std::string copy(text);
    const char* start = copy.c_str();
    while (std::isspace(static_cast<unsigned char>(*start)) != 0) {
        ++start;
    }
    // A '-' is refused here because strtoull would otherwise accept it and negate the result
    // modulo the type's range.
    if (*start == '-') {
        return false;
    }
    if (*start == '+') {
        ++start;
    }
    // A digit must follow the optional sign, so " +" and "+-5" fail; trailing text is still
    // ignored ("12kg" gives 12).
    if (std::isdigit(static_cast<unsigned char>(*start)) == 0) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(start, &end, 10);
    if (errno == ERANGE || value > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    target = static_cast<std::size_t>(value);
    return true;
}

bool readNonNegativeSize(std::string_view text, std::size_t& target) {
    return readSize(text, target);
}

std::optional<float> strictFloat(std::string_view text) {
    try {
        // lexical_cast needs the whole trimmed text to be a number: "2.5abc" gives nullopt where
        // readFloat gives 2.5.
        return boost::lexical_cast<float>(trimmed(text));
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

std::optional<double> strictDouble(std::string_view text) {
    try {
        return boost::lexical_cast<double>(trimmed(text));
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

std::optional<long long> strictInteger(std::string_view text) {
    try {
        return boost::lexical_cast<long long>(trimmed(text));
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

LenientFit lenientFit(std::string_view text, NumberKind kind) {
    const std::string copy(text);
    // %n stores the count of characters used only if the scan reaches it, so consumed stays -1
    // when nothing converts.
    int consumed = -1;
    int converted = 0;
    if (kind == NumberKind::kReal) {
        double value = 0.0;
        converted = std::sscanf(copy.c_str(), "%lg%n", &value, &consumed);
    } else if (kind == NumberKind::kInteger) {
        long long value = 0;
        converted = std::sscanf(copy.c_str(), "%lld%n", &value, &consumed);
    } else {
        unsigned long long value = 0;
        // "%llu" accepts a leading '-', so "-3" counts as a number here; readSize then refuses it,
        // and the fit reports it as out of range.
        converted = std::sscanf(copy.c_str(), "%llu%n", &value, &consumed);
    }
    LenientFit fit;
    fit.number = converted == 1 && consumed >= 0;
    if (fit.number) {
        const std::size_t end = static_cast<std::size_t>(consumed);
        // For "12 cells" this gives numberText "12" and rest "cells". A second, separate read then
        // decides finiteness or range.
        fit.rest = trimmed(std::string_view(copy).substr(end));
        fit.numberText = trimmed(std::string_view(copy).substr(0, end));
        if (kind == NumberKind::kReal) {
            double value = 0.0;
            readDouble(copy, value);
            fit.nonFinite = !std::isfinite(value);
        } else if (kind == NumberKind::kInteger) {
            int value = 0;
            fit.outOfRange = !readInt(copy, value);
        } else {
            std::size_t value = 0;
            fit.outOfRange = !readSize(copy, value);
        }
    }
    return fit;
}

namespace {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // This is a Levenshtein distance kept in one row. `diagonal` holds the previous row's value at
    // j-1 before it is overwritten; "VOLUM" against "VOLUME" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestKeyword(std::string_view word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& keyword : known) {
        const std::size_t distance = editDistance(word, keyword);
        // On a tie the earlier keyword in `known` is kept.
        if (best.empty() || distance < bestDistance) {
            best = keyword;
            bestDistance = distance;
        }
    }
    // A third of the word may be mistyped, and at least two letters of a short one.
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    // Requiring a distance below the word's length stops a suggestion that would replace every
    // letter. "CONCENTRATON" (12 letters, allowed 4) is 1 from CONCENTRATION and gets it; "XY"
    // against NSUB and SSUB is 4 away and gets nothing.
    return bestDistance <= allowed && bestDistance < word.size() ? best : std::string();
}

std::vector<std::string> listItems(std::string_view text) {
    // Items are trimmed, and empty items between commas are kept.
    std::vector<std::string> items = splitAny(text, ",");
    for (std::string& item : items) {
        item = trimmed(item);
    }
    return items;
}

}  // namespace microcosm
