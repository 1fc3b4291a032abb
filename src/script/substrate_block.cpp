// The SUBSTRATES block and its NSUB / SSUB sub-blocks.
#include <string>
#include <vector>

#include "script/declaration_reader.h"
#include "script/declaration_text.h"
#include "script/text.h"

namespace microcosm {

namespace {

// A block left open would swallow "end declare" and with it the building of the lattice.
bool endsDeclareBlock(const std::string& line) {
    return startsWithNoCase(line, "end declare");
}

void reportUnclosed(Diagnostics& log, std::string_view block, std::size_t lineIndex) {
    report(log) << "line " << lineIndex << ": " << block
                << " block is not closed before this line (block ignored from here)" << std::endl;
}

// One substance while its sub-block is read.
struct SubstanceDraft {
    char kind;
    std::size_t index;
    std::vector<float>& concentrations;
    DistributionEntry distribution;
    std::vector<std::string>& names;
    bool named = false;
};

void readSubstanceName(Diagnostics& log, SubstanceDraft& draft, const std::string& value,
                       std::size_t lineIndex) {
    if (draft.named) {
        report(log) << "line " << lineIndex
                    << ": a second SUB_NAME for the same substance replaces the first" << std::endl;
    }
    placeEntry(draft.names, draft.index, trimmed(value), "");
    draft.named = true;
}

void readSubstanceKeyword(DeclarationReader& p, SubstanceDraft& draft, const std::string& line,
                          std::size_t lineIndex) {
    const KeywordLine parsed = splitKeywordLine(line);
    if (!parsed.hasValue) {
        return;
    }
    if (parsed.keyword == "SUB_NAME") {
        readSubstanceName(p.log(), draft, parsed.value, lineIndex);
    } else if (parsed.keyword == "DISTRIBUTION") {
        draft.distribution.setText(trimmed(upperCase(parsed.value)), lineIndex);
    } else if (parsed.keyword == "CONCENTRATION") {
        readFloat(trimmed(parsed.value), draft.concentrations[draft.index]);
    } else if (parsed.keyword == "INFLOW_NS") {
        if (draft.kind != 'N') {
            report(p.log()) << "line " << lineIndex
                            << ": INFLOW_NS has no meaning for a specific substrate (ignored)"
                            << std::endl;
            return;
        }
        readFloat(trimmed(parsed.value), p.settings.inflowConcentrations[draft.index]);
    }
}

void readSubstanceLine(DeclarationReader& p, SubstanceDraft& draft, const std::string& line,
                       std::size_t lineIndex) {
    const std::string text = trimmed(line);
    if (!containsChar(text, '(')) {
        readSubstanceKeyword(p, draft, text, lineIndex);
    } else if (isDistributionLine(text)) {
        draft.distribution.setText(distributionValue(text), lineIndex);
    } else {
        draft.distribution.addCellLine(text, lineIndex);
    }
}

void finishSubstratesBlock(DeclarationReader& p, const std::vector<std::string>& nsNames,
                           const std::vector<std::string>& ssNames) {
    p.declaredMask |=
        kNsCountDeclared | kSsCountDeclared | kNsConcentrationsDeclared | kSsConcentrationsDeclared;
    p.nsCount = p.nsConcentrations.size();
    p.ssCount = p.ssConcentrations.size();
    if (p.declaredMask == kSubstratesComplete) {
        p.declaredSubstrates = SubstratesSet(
            static_cast<std::int32_t>(p.nsCount), p.nsConcentrations,
            static_cast<std::int32_t>(p.ssCount), p.ssConcentrations, p.volume, nsNames, ssNames);
    }
}

// An unclosed sub-block declares nothing: its entries would not line up with any substance.
void withdrawSubstance(DeclarationReader& p, char kind, std::size_t index,
                       std::vector<std::string>& names) {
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
    for (; lineIndex < lineCount(); ++lineIndex) {
        const std::string& line = text(lineIndex);
        if (!line.empty() && line[0] == '/') {
            continue;
        }
        if (startsWithNoCase(line, "end substrates")) {
            finishSubstratesBlock(*this, nsNames, ssNames);
            return;
        }
        if (endsDeclareBlock(line)) {
            reportUnclosed(log(), "SUBSTRATES", lineIndex);
            --lineIndex;
            return;
        }
        const std::string keyword = splitKeywordLine(line).keyword;
        if (keyword == "NSUB" || keyword == "SSUB") {
            ++lineIndex;
            readSubstanceBlock(lineIndex, keyword[0], keyword == "NSUB" ? nsNames : ssNames);
        }
    }
    lineIndex = (lineCount() == 0) ? 0 : lineCount() - 1;
}

void DeclarationReader::readSubstanceBlock(std::size_t& lineIndex, char kind,
                                           std::vector<std::string>& names) {
    std::vector<float>& concentrations = kind == 'N' ? nsConcentrations : ssConcentrations;
    std::vector<std::string>& distributions = kind == 'N' ? nsDistributions : ssDistributions;
    const std::size_t index = concentrations.size();
    concentrations.push_back(0.0f);
    if (kind == 'N') {
        settings.inflowConcentrations.resize(index, 0.0f);
        settings.inflowConcentrations.push_back(0.0f);
    }
    SubstanceDraft draft{kind, index, concentrations,
                         DistributionEntry(distributions, index, log()), names};
    const char* endMarker = kind == 'N' ? "END NSUB" : "END SSUB";
    for (; lineIndex < lineCount(); ++lineIndex) {
        const std::string& line = text(lineIndex);
        if (!line.empty() && line[0] == '/') {
            continue;
        }
        if (startsWithNoCase(line, endMarker)) {
            draft.distribution.finish();
            if (!draft.named) {
                placeEntry(names, index, "", "");
            }
            return;
        }
        if (endsDeclareBlock(line)) {
            reportUnclosed(log(), kind == 'N' ? "NSUB" : "SSUB", lineIndex);
            withdrawSubstance(*this, kind, index, names);
            --lineIndex;
            return;
        }
        readSubstanceLine(*this, draft, line, lineIndex);
    }
    withdrawSubstance(*this, kind, index, names);
    lineIndex = lineCount() - 1;
}

}  // namespace microcosm
