#include "script/text.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <cstdio>

namespace microcosm {

std::vector<std::string> splitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::string copy(text);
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
    return scanOne(text, "%g", target);
}
bool readDouble(std::string_view text, double& target) {
    return scanOne(text, "%lg", target);
}
bool readInt(std::string_view text, int& target) {
    return scanOne(text, "%d", target);
}
bool readSize(std::string_view text, std::size_t& target) {
    return scanOne(text, "%zu", target);
}

bool readNonNegativeSize(std::string_view text, std::size_t& target) {
    const std::string number = trimmed(text);
    if (!number.empty() && number[0] == '-') {
        return false;
    }
    return readSize(number, target);
}

std::optional<float> strictFloat(std::string_view text) {
    try {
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

std::vector<std::string> listItems(std::string_view text) {
    std::vector<std::string> items = splitAny(text, ",");
    for (std::string& item : items) {
        item = trimmed(item);
    }
    return items;
}

}  // namespace microcosm
