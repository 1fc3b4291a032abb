// The SUBSTRATES block and its NSUB / SSUB sub-blocks.
#include <algorithm>
#include <string>
#include <vector>

#include "script/declaration_reader.h"
#include "script/declaration_text.h"
#include "script/text.h"

namespace microcosm {

namespace {

// A block left open would swallow "end declare" and with it the building of the lattice.
bool endsDeclareBlock(const std::string& line) {
    // Any case is matched, and anything after the words is allowed, as with the other end markers
    // here.
    return startsWithNoCase(line, "end declare");
}

// An unclosed block is an error told at its opening line; `end` is the line that stopped it
// ("end declare"), or nullptr at the end of the script.
void reportUnclosed(DeclarationReader& p, std::string_view block, std::string_view endMarker,
                    std::size_t openerIndex, const ScriptLine* end,
                    std::string_view stopper = "\"end declare\"") {
    // With `end` set, the message names the line that cut the block short; with nullptr, it says
    // the script ran out.
    std::string text = std::string(block) + " block is not closed: ";
    if (end != nullptr) {
        text += std::string(stopper) + " at line " + std::to_string(end->number) +
                " comes before its \"" + std::string(endMarker) +
                "\" line (block ignored from there)";
    } else {
        text += "the script ends before its \"" + std::string(endMarker) + "\" line";
    }
    const ScriptLine& opener = p.line(openerIndex);
    // The error is placed at the opener, not the current line, and its caret is under the block
    // name, found in the upper-cased text.
    p.log().errorAt(opener, text, spanOf(upperCase(opener.text), block));
}

const std::vector<std::string>& substanceKeywords() {
    // These are the keywords accepted inside NSUB and SSUB; they also serve as the candidates for
    // suggestions.
    static const std::vector<std::string> names{"CONCENTRATION", "DISTRIBUTION", "INFLOW_NS",
                                                "SUB_NAME"};
    return names;
}

// One substance while its sub-block is read.
struct SubstanceDraft {
    // 'N' or 'S', from the first letter of NSUB or SSUB.
    char kind;
    // Position of this substance in the concentration, distribution, name and (for 'N') inflow
    // vectors.
    std::size_t index;
    // References into the reader's vectors, so the draft writes straight into them.
    std::vector<float>& concentrations;
    DistributionEntry distribution;
    std::vector<std::string>& names;
    // Set by SUB_NAME; an unnamed substance gets an empty name when its block ends, so the names
    // stay aligned.
    bool named = false;
};

void readSubstanceName(Diagnostics& log, SubstanceDraft& draft, const std::string& value,
                       const ScriptLine& source) {
    // A second SUB_NAME only gives a note; the later name overwrites the earlier one through
    // placeEntry.
    if (draft.named) {
        report(log) << "line " << source.number
                    << ": a second SUB_NAME for the same substance replaces the first" << std::endl;
    }
    placeEntry(draft.names, draft.index, trimmed(value), "");
    draft.named = true;
}

void readSubstanceKeyword(DeclarationReader& p, SubstanceDraft& draft, const std::string& line,
                          const ScriptLine& source) {
    const KeywordLine parsed = splitKeywordLine(line);
    const auto& known = substanceKeywords();
    // Unknown keywords are reported before the "=" check, so that a line like "SUB_NAME x" without
    // "=" is still reported as a missing "=".
    if (std::find(known.begin(), known.end(), parsed.keyword) == known.end()) {
        warnUnknownKeyword(p.log(), parsed.keyword, known, parsed.hasValue);
        return;
    }
    if (!parsed.hasValue) {
        warnMissingEquals(p.log(), parsed.keyword);
        return;
    }
    // The lenient warning runs before readFiniteFloat, so text after a number or a non-number is
    // reported however the strict read turns out.
    if (parsed.keyword == "CONCENTRATION" || parsed.keyword == "INFLOW_NS") {
        warnLenientNumber(p.log(), parsed.keyword, parsed.value, NumberKind::kReal);
    }
    if (parsed.keyword == "SUB_NAME") {
        readSubstanceName(p.log(), draft, parsed.value, source);
    } else if (parsed.keyword == "DISTRIBUTION") {
        // The value is upper-cased here as well as trimmed.
        draft.distribution.setText(trimmed(upperCase(parsed.value)), source);
    } else if (parsed.keyword == "CONCENTRATION") {
        readFiniteFloat(p.log(), parsed.keyword, trimmed(parsed.value),
                        draft.concentrations[draft.index]);
    } else if (parsed.keyword == "INFLOW_NS") {
        // Inflow is only kept for NSUB substances; on an SSUB it is noted and dropped.
        if (draft.kind != 'N') {
            report(p.log()) << "line " << source.number
                            << ": INFLOW_NS has no meaning for a specific substrate (ignored)"
                            << std::endl;
            return;
        }
        readFiniteFloat(p.log(), parsed.keyword, trimmed(parsed.value),
                        p.settings.inflowConcentrations[draft.index]);
    }
}

void readSubstanceLine(DeclarationReader& p, SubstanceDraft& draft, const ScriptLine& source) {
    const std::string text = trimmed(source.text);
    // A line with '(' is part of a distribution: either a DISTRIBUTION line or a cell line added
    // to the current entry.
    if (!containsChar(text, '(')) {
        readSubstanceKeyword(p, draft, text, source);
    } else if (isDistributionLine(text)) {
        draft.distribution.setText(distributionValue(text), source);
    } else {
        draft.distribution.addCellLine(text, source);
    }
}

void finishSubstratesBlock(DeclarationReader& p, const std::vector<std::string>& nsNames,
                           const std::vector<std::string>& ssNames) {
    // Finishing the block marks all four substrate parts as declared, even when no sub-block was
    // read, and takes the counts from the vector sizes.
    p.declaredMask |=
        kNsCountDeclared | kSsCountDeclared | kNsConcentrationsDeclared | kSsConcentrationsDeclared;
    p.nsCount = p.nsConcentrations.size();
    p.ssCount = p.ssConcentrations.size();
    // The SubstratesSet is built only when the mask then equals kSubstratesComplete, so any other
    // bit that the mask needs must already be set; otherwise declaredSubstrates is left as it is.
    if (p.declaredMask == kSubstratesComplete) {
        p.declaredSubstrates = SubstratesSet(
            static_cast<std::int32_t>(p.nsCount), p.nsConcentrations,
            static_cast<std::int32_t>(p.ssCount), p.ssConcentrations, p.volume, nsNames, ssNames);
    }
}

// An unclosed sub-block declares nothing: its entries would not line up with any substance.
void withdrawSubstance(DeclarationReader& p, char kind, std::size_t index,
                       std::vector<std::string>& names) {
    // Everything this substance appended is cut back to `index`. Distributions and names are only
    // cut when they grew past it, because they may not have reached it yet.
    std::vector<std::string>& distributions = kind == 'N' ? p.nsDistributions : p.ssDistributions;
    (kind == 'N' ? p.nsConcentrations : p.ssConcentrations).resize(index);
    if (kind == 'N') {
        p.settings.inflowConcentrations.resize(index);
    }
    if (distributions.size() > index) {
        distributions.resize(index);
    }
    if (names.size() > index) {
        names.resize(index);
    }
}

}  // namespace

void DeclarationReader::readSubstratesBlock(std::size_t& lineIndex) {
    std::vector<std::string> nsNames;
    std::vector<std::string> ssNames;
    // The caller has already moved past the SUBSTRATES line, so the opener is the line before.
    const std::size_t opener = lineIndex - 1;
    for (; lineIndex < lineCount(); ++lineIndex) {
        at(lineIndex);
        const std::string& line = text(lineIndex);
        // Lines starting with '/' are comments and are skipped.
        if (!line.empty() && line[0] == '/') {
            continue;
        }
        if (startsWithNoCase(line, "end substrates")) {
            finishSubstratesBlock(*this, nsNames, ssNames);
            return;
        }
        if (endsDeclareBlock(line)) {
            reportUnclosed(*this, "SUBSTRATES", "end substrates", opener, &this->line(lineIndex));
            // Stepping back one line lets the caller's loop land on "end declare" again and handle
            // it.
            --lineIndex;
            return;
        }
        const KeywordLine parsed = splitKeywordLine(line);
        const std::string& keyword = parsed.keyword;
        if (keyword == "NSUB" || keyword == "SSUB") {
            // The sub-block starts reading after the NSUB or SSUB line; its own opener becomes
            // lineIndex - 1, which is that line.
            ++lineIndex;
            readSubstanceBlock(lineIndex, keyword[0], keyword == "NSUB" ? nsNames : ssNames);
        } else {
            warnUnknownKeyword(log(), keyword, {"NSUB", "SSUB"}, parsed.hasValue);
        }
    }
    reportUnclosed(*this, "SUBSTRATES", "end substrates", opener, nullptr);
    // The index is left on the last line, so the caller's increment ends its loop too; with no
    // lines it stays at 0.
    lineIndex = (lineCount() == 0) ? 0 : lineCount() - 1;
}

void DeclarationReader::readSubstanceBlock(std::size_t& lineIndex, char kind,
                                           std::vector<std::string>& names) {
    std::vector<float>& concentrations = kind == 'N' ? nsConcentrations : ssConcentrations;
    std::vector<std::string>& distributions = kind == 'N' ? nsDistributions : ssDistributions;
    // The new substance's index is the count of substances read so far; e.g. the third NSUB gets
    // index 2.
    const std::size_t index = concentrations.size();
    concentrations.push_back(0.0f);
    if (kind == 'N') {
        // Resizing first makes the inflow vector exactly index + 1 long, in step with the
        // concentrations, whatever its length before.
        settings.inflowConcentrations.resize(index, 0.0f);
        settings.inflowConcentrations.push_back(0.0f);
    }
    SubstanceDraft draft{kind, index, concentrations,
                         DistributionEntry(distributions, index, log(), distributionLines), names};
    const char* endMarker = kind == 'N' ? "END NSUB" : "END SSUB";
    const char* blockName = kind == 'N' ? "NSUB" : "SSUB";
    const std::size_t opener = lineIndex - 1;
    for (; lineIndex < lineCount(); ++lineIndex) {
        at(lineIndex);
        const std::string& line = text(lineIndex);
        if (!line.empty() && line[0] == '/') {
            continue;
        }
        // "END NSUB" is compared without regard to case. The distribution is finished only on a
        // proper end line; on the other exits the substance is withdrawn instead.
        if (startsWithNoCase(line, endMarker)) {
            draft.distribution.finish();
            if (!draft.named) {
                placeEntry(names, index, "", "");
            }
            return;
        }
        // Sub-blocks do not nest: another NSUB or SSUB means this one's end line is missing.
        const std::string keyword = splitKeywordLine(line).keyword;
        const bool opensSubstance = keyword == "NSUB" || keyword == "SSUB";
        // An unclosed sub-block is stopped by "end declare" or by the next NSUB or SSUB, and the
        // message names whichever stopped it.
        if (endsDeclareBlock(line) || opensSubstance) {
            reportUnclosed(*this, blockName, kind == 'N' ? "end nsub" : "end ssub", opener,
                           &this->line(lineIndex), opensSubstance ? keyword : "\"end declare\"");
            withdrawSubstance(*this, kind, index, names);
            --lineIndex;
            return;
        }
        readSubstanceLine(*this, draft, this->line(lineIndex));
    }
    reportUnclosed(*this, blockName, kind == 'N' ? "end nsub" : "end ssub", opener, nullptr);
    withdrawSubstance(*this, kind, index, names);
    lineIndex = lineCount() - 1;
}

}  // namespace microcosm
