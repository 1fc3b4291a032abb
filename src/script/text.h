// Text conventions of scenario scripts: splitting, trimming, lenient and strict number reads.
#ifndef MICROCOSM_SCRIPT_TEXT_H
#define MICROCOSM_SCRIPT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace microcosm {

// Splits at every character of `separators`; adjacent separators give empty pieces.
std::vector<std::string> splitAny(std::string_view text, std::string_view separators);
std::string trimmed(std::string_view text);
std::string upperCase(std::string_view text);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool containsChar(std::string_view text, char c);
// Removes every occurrence of each character of `chars`.
std::string withoutChars(std::string_view text, std::string_view chars);

// A keyword line split at "=": keyword upper-cased and trimmed, the second piece as written.
struct KeywordLine {
    std::string keyword;
    std::string value;
    bool hasValue = false;
};
KeywordLine splitKeywordLine(std::string_view line);

// Lenient reads as C's scanf does them: leading white space skipped, the longest numeric prefix
// taken, trailing text ignored. Text without a number leaves the target unchanged and gives false.
// A whole number beyond its type's range (a negative one for a size) is refused the same way
// instead of being wrapped round as scanf would.
bool readFloat(std::string_view text, float& target);       // "%g"
bool readDouble(std::string_view text, double& target);     // "%lg"
bool readInt(std::string_view text, int& target);           // "%d"
bool readSize(std::string_view text, std::size_t& target);  // "%zu"
// The same as readSize, kept for the callers that name the refusal of negative numbers.
bool readNonNegativeSize(std::string_view text, std::size_t& target);

// What a lenient read makes of a whole text: a number that takes all of it, a number followed
// by text that the read ignores (`rest`, trimmed), or no number at all.
enum class NumberKind { kReal, kInteger, kSize };
struct LenientFit {
    bool number = false;
    std::string rest;
    // A whole number that its type cannot hold (the read refuses it), or a real that is nan or
    // infinite (the read takes it; the quantity that receives it decides).
    bool outOfRange = false;
    bool nonFinite = false;
    std::string numberText;  // the number as written
};
LenientFit lenientFit(std::string_view text, NumberKind kind);

// The keyword of `known` nearest to `word` by edit distance, or "" when none is near enough to
// be a likely typing error.
std::string nearestKeyword(std::string_view word, const std::vector<std::string>& known);

// Strict reads: the trimmed text must be exactly one number (nan and infinity included).
std::optional<float> strictFloat(std::string_view text);
std::optional<double> strictDouble(std::string_view text);
// A whole integer with an optional sign.
std::optional<long long> strictInteger(std::string_view text);

// The trimmed items of a value list separated by ",".
std::vector<std::string> listItems(std::string_view text);

}  // namespace microcosm

#endif
