// Pieces shared by the readers of the declaration block, the substrate blocks and the
// population blocks: messages about bad values and the per-substance distribution entries.
#ifndef MICROCOSM_SCRIPT_DECLARATION_TEXT_H
#define MICROCOSM_SCRIPT_DECLARATION_TEXT_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"

namespace microcosm {

// Bits of `declaredMask`: which substrate declarations have been seen.
inline constexpr unsigned int kNsCountDeclared = 1;
inline constexpr unsigned int kSsCountDeclared = 2;
inline constexpr unsigned int kVolumeDeclared = 4;
inline constexpr unsigned int kNsConcentrationsDeclared = 8;
inline constexpr unsigned int kSsConcentrationsDeclared = 16;
inline constexpr unsigned int kSubstratesComplete = 31;

// Writes the message for a value that must be a number and is not; the caller skips the line.
// `lineNumber` is the line as the editor counts it, as the user looks for it there.
void reportBadNumber(Diagnostics& log, std::string_view keyword, std::size_t lineNumber,
                     std::string_view value);

// Writes the message for a value that is a number to the reader (nan, infinity) but that no
// quantity can hold: every result computed from it would be nan or infinite.
void reportNonFinite(Diagnostics& log, std::string_view keyword, std::string_view value,
                     std::string_view outcome = "previous value kept");

// Lenient reads of a quantity: a nan or infinite number is refused with its message and leaves
// `target` unchanged, as text without a number does.
bool readFiniteFloat(Diagnostics& log, std::string_view keyword, std::string_view text,
                     float& target);
bool readFiniteDouble(Diagnostics& log, std::string_view keyword, std::string_view text,
                      double& target);

// Strict reads of a quantity that report a failure for `keyword` at `lineNumber` (the editor's
// line); nan and infinity are refused like text that is not a number.
std::optional<float> strictFloatAt(Diagnostics& log, std::string_view keyword,
                                   std::size_t lineNumber, std::string_view value);
std::optional<double> strictDoubleAt(Diagnostics& log, std::string_view keyword,
                                     std::size_t lineNumber, std::string_view value);

// A cell line of a user_defined distribution with a leading word "distribution" (any case)
// taken away.
std::string cellLineText(std::string_view line);

// True when the part of `line` before its first "=" is the keyword DISTRIBUTION.
bool isDistributionLine(std::string_view line);
// Everything after the first "=", as a distribution entry: upper-cased and trimmed.
std::string distributionValue(std::string_view line);

// Sets entry `index` of `list`, filling any gap before it with `filler`.
void placeEntry(std::vector<std::string>& list, std::size_t index, std::string text,
                std::string_view filler);

// The distribution entry of one substance or population while its block is read: one entry
// per substance, whatever the order of its DISTRIBUTION and cell lines.
class DistributionEntry {
  public:
    using LineMap = std::map<std::pair<const std::vector<std::string>*, std::size_t>, std::size_t>;
    DistributionEntry(std::vector<std::string>& list, std::size_t index, Diagnostics& log,
                      LineMap& lines)
        : list_(list), index_(index), log_(log), lines_(lines) {}

    // A DISTRIBUTION line (value already upper-cased and trimmed), given on `source`.
    void setText(std::string text, const ScriptLine& source);
    // A cell line, as written on `source`.
    void addCellLine(std::string_view line, const ScriptLine& source);
    // At the block's end line: "HOMOGENEOUS" unless a distribution was given.
    void finish();
    bool given() const { return given_; }

  private:
    std::vector<std::string>& list_;
    std::size_t index_;
    Diagnostics& log_;
    LineMap& lines_;
    bool given_ = false;
};

}  // namespace microcosm

#endif
