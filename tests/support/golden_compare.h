// Compares result files with stored expected ones: text exactly, numbers within a relative
// tolerance, so that harmless last-digit changes of the floating point do not fail a test.
#ifndef MICROCOSM_TESTS_SUPPORT_GOLDEN_COMPARE_H
#define MICROCOSM_TESTS_SUPPORT_GOLDEN_COMPARE_H

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace microcosm::testing {

// True when an optional sign, then an optional dot, then a digit start at `at`. For example "-.5"
// and "7" qualify, while "-" or "." alone do not.
inline bool startsNumber(const std::string& text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
    }
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
}

// Empty when equal; otherwise a description of the first difference.
inline std::string compareWithTolerance(const std::string& expected, const std::string& actual,
                                        double relativeTolerance) {
    // There are separate cursors because matched numbers may differ in length: "1.0" against
    // "1.00" moves e by 3 and a by 4.
    std::size_t e = 0;
    std::size_t a = 0;
    int line = 1;
    while (e < expected.size() && a < actual.size()) {
        // A number directly after a letter or digit, as in "x2", is compared as plain text, so
        // numbered names must match exactly.
        const bool previousIsWord =
            e > 0 && (std::isalnum(static_cast<unsigned char>(expected[e - 1])) != 0);
        if (!previousIsWord && startsNumber(expected, e) && startsNumber(actual, a)) {
            char* endE = nullptr;
            char* endA = nullptr;
            const double x = std::strtod(expected.c_str() + e, &endE);
            const double y = std::strtod(actual.c_str() + a, &endA);
            // The 1e-300 floor keeps the bound positive when both values are zero. For 100 against
            // 100.00005 with tolerance 1e-6, the difference of 5e-5 is within 1.00005e-4, so they
            // count as the same.
            const double scale = std::max({std::fabs(x), std::fabs(y), 1e-300});
            // NaN matches NaN, and x == y covers equal infinities, whose difference would be NaN.
            const bool same = (std::isnan(x) && std::isnan(y)) || x == y ||
                              std::fabs(x - y) <= relativeTolerance * scale;
            if (!same) {
                return "line " + std::to_string(line) + ": expected " +
                       expected.substr(e, endE - (expected.c_str() + e)) + ", got " +
                       actual.substr(a, endA - (actual.c_str() + a));
            }
            e = endE - expected.c_str();
            a = endA - actual.c_str();
            continue;
        }
        if (expected[e] != actual[a]) {
            // Quotes the whole expected line holding the mismatch and up to 40 characters of the
            // actual text from the mismatch onwards.
            const std::size_t lineStart =
                expected.rfind('\n', e) == std::string::npos ? 0 : expected.rfind('\n', e) + 1;
            return "line " + std::to_string(line) + ": expected \"" +
                   expected.substr(lineStart, expected.find('\n', e) - lineStart) +
                   "\", text differs at \"" + actual.substr(a, 40) + "\"";
        }
        if (expected[e] == '\n') {
            ++line;
        }
        ++e;
        ++a;
    }
    // Reached when one text ends first, for example when actual has an extra trailing line.
    if (e != expected.size() || a != actual.size()) {
        return "files differ in length after line " + std::to_string(line);
    }
    return "";
}

}  // namespace microcosm::testing

#endif
