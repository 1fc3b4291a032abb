// The global keywords of the declaration block.
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "script/declaration_reader.h"
#include "script/declaration_text.h"
#include "script/flow_text.h"
#include "script/keyword_table.h"
#include "script/text.h"

namespace microcosm {

namespace {

// Larger counts would only come from a typing error and would exhaust memory before the run.
constexpr std::size_t kMaxSubstrateCount = 100000;
// Every cell holds its own community and substrate pool, so a larger box can never be built;
// the bound also keeps the cell count far from wrapping round in the lattice's index sums.
constexpr long long kMaxCellCount = 10000000;

// Bundles what every handler needs from one line. Handlers take it by reference because the block
// openers advance lineIndex through it, which moves the caller past the block.
struct DeclareLine {
    DeclarationReader& reader;
    std::size_t& lineIndex;
    // The line as the editor counts it, for the messages; `lineIndex` addresses the lines.
    std::size_t lineNumber;
    // These are references, so a DeclareLine must not outlive the parsed line it was built from.
    const std::string& keyword;
    const std::string& value;
};

using DeclareHandler = void (*)(DeclareLine&);

// Only warns about a lenient number; the caller still reads the value afterwards with its own
// reader.
void checkNumber(const DeclareLine& line, NumberKind kind) {
    warnLenientNumber(line.reader.log(), line.keyword, line.value, kind);
}

// One handler per Settings field, chosen by the member pointer at compile time, so the keyword
// table can name each field without a function of its own.
template <float Settings::*Field>
void readSettingFloat(DeclareLine& line) {
    checkNumber(line, NumberKind::kReal);
    readFiniteFloat(line.reader.log(), line.keyword, line.value, line.reader.settings.*Field);
}

template <double Settings::*Field>
void readSettingDouble(DeclareLine& line) {
    checkNumber(line, NumberKind::kReal);
    readFiniteDouble(line.reader.log(), line.keyword, line.value, line.reader.settings.*Field);
}

// Reads through readInt straight into the field; unlike the float and double forms there is no
// finiteness check, as an int cannot be nan or infinite.
template <int Settings::*Field>
void readSettingInt(DeclareLine& line) {
    checkNumber(line, NumberKind::kInteger);
    readInt(line.value, line.reader.settings.*Field);
}

// The penalty divides by these values, so zero would make every penalised growth undefined.
template <float Settings::*Field>
void readNonZeroSettingFloat(DeclareLine& line) {
    checkNumber(line, NumberKind::kReal);
    // Starts from the current value so that a failed read leaves the field unchanged.
    float number = line.reader.settings.*Field;
    if (!readFiniteFloat(line.reader.log(), line.keyword, line.value, number)) {
        return;
    }
    // Exactly 0 is refused; negative values are accepted.
    if (number == 0.0f) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber
                                  << ": 0 is not allowed (previous value "
                                  << line.reader.settings.*Field << " kept)" << std::endl;
        return;
    }
    line.reader.settings.*Field = number;
}

// The integer counterpart of readNonZeroSettingFloat: 0 is reported and the previous value kept.
void readPenaltyMaxGenes(DeclareLine& line) {
    checkNumber(line, NumberKind::kInteger);
    int number = line.reader.settings.PENALTY_MAX_GENES;
    if (readInt(line.value, number) && number == 0) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber
                                  << ": 0 is not allowed (previous value "
                                  << line.reader.settings.PENALTY_MAX_GENES << " kept)"
                                  << std::endl;
        return;
    }
    line.reader.settings.PENALTY_MAX_GENES = number;
}

// Unless the substrate set has just been completed by VOLUME after a SUBSTRATES block (whose
// sub-blocks gave every substance its entry), every substance without a distribution entry
// gets "HOMOGENEOUS"; then the set is rebuilt without names.
void completeSubstrateSet(DeclarationReader& p, bool byVolume) {
    // Nothing is built until all five bits of declaredMask are set. readVolume and the two
    // concentration readers call this, so the set is rebuilt each time one of them arrives with
    // the mask full.
    if (p.declaredMask != kSubstratesComplete) {
        return;
    }
    // Padding reaches only the concentration count; an entry list already that long is left as it
    // is.
    if (!(byVolume && p.substratesBlockUsed)) {
        if (p.nsDistributions.size() < p.nsConcentrations.size()) {
            p.nsDistributions.resize(p.nsConcentrations.size(), "HOMOGENEOUS");
        }
        if (p.ssDistributions.size() < p.ssConcentrations.size()) {
            p.ssDistributions.resize(p.ssConcentrations.size(), "HOMOGENEOUS");
        }
    }
    // The counts are narrowed to int32 for the constructor; when set by readSubstrateCount,
    // kMaxSubstrateCount keeps them well inside that range.
    p.declaredSubstrates =
        SubstratesSet(static_cast<std::int32_t>(p.nsCount), p.nsConcentrations,
                      static_cast<std::int32_t>(p.ssCount), p.ssConcentrations, p.volume);
}

// Strict read: a bad or non-finite volume keeps the previous one and does not mark VOLUME as
// declared.
void readVolume(DeclareLine& line) {
    std::optional<float> number =
        strictFloatAt(line.reader.log(), line.keyword, line.lineNumber, line.value);
    if (!number) {
        return;
    }
    line.reader.volume = *number;
    line.reader.declaredMask |= kVolumeDeclared;
    // true tells completeSubstrateSet that the volume is what completed the set.
    completeSubstrateSet(line.reader, true);
}

// Working copy of the dimension and sizes, so a failed read leaves the reader untouched.
struct DimensionText {
    int dimension = 3;
    std::array<int, 3> sizes{1, 1, 1};
};

// A size beyond an int is refused rather than wrapped round (4294967297 would give 1).
bool readSizeText(const std::string& text, int& size) {
    return readInt(text, size) || !lenientFit(text, NumberKind::kInteger).outOfRange;
}

// Without an 'x', only a one-dimensional lattice takes a single size. With an 'x', up to three
// pieces fill sizes from the first, and sizes not written keep what they held. Example: "10x20"
// sets sizes 10 and 20 and leaves the third at its value, 1 by default.
bool readSizesText(const std::string& text, DimensionText& result) {
    if (!containsChar(text, 'x')) {
        if (result.dimension != 1) {
            return false;
        }
        return readSizeText(trimmed(text), result.sizes[0]);
    }
    std::vector<std::string> pieces = splitAny(text, "x");
    // More than three pieces can never be a lattice size.
    if (pieces.size() > 3) {
        return false;
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!readSizeText(trimmed(pieces[k]), result.sizes[k])) {
            return false;
        }
    }
    return true;
}

// The sizes are read whole before they change, so bad sizes leave them as they were.
bool readSizes(const std::string& text, DimensionText& result) {
    if (!readSizesText(text, result)) {
        return false;
    }
    // Sizes below 1 are refused after reading, so "0x5" fails as a whole.
    if (result.sizes[0] < 1 || result.sizes[1] < 1 || result.sizes[2] < 1) {
        return false;
    }
    // Computed in long long and checked in two steps, so the product of two ints cannot overflow
    // and the triple product is formed only when the pair is already within kMaxCellCount.
    // Example: 1000x1000x11 gives 1000000, then 11000000, over the bound.
    const long long cells = static_cast<long long>(result.sizes[0]) * result.sizes[1];
    return cells <= kMaxCellCount && cells * result.sizes[2] <= kMaxCellCount;
}

// The "D" part is taken before the sizes are read, so it holds even when they are bad: a later
// line that gives only the sizes is then read with this dimension.
void readDimension(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    std::string text = line.value;
    // A 'D' anywhere makes the part before it the dimension; the second piece, with its first
    // colon erased, becomes the size text.
    if (containsChar(text, 'D')) {
        std::vector<std::string> pieces = splitAny(text, "D");
        // Written to the console before the dimension is checked, so it appears even for a
        // dimension that is then refused.
        report(p.console()) << pieces[0] << "D version is loading..." << std::endl;
        int dimension = p.dimension;
        // The dimension must be 1 to 3; a refused one returns before any size is read, so the
        // sizes stay as well.
        if (!readSizeText(pieces[0], dimension) || dimension < 1 || dimension > 3) {
            report(p.log()) << "Bad dimension instruction!" << std::endl;
            return;
        }
        p.dimension = dimension;
        // When there is no second piece, text stays the whole value and is read as sizes as it is.
        if (pieces.size() > 1) {
            text = pieces[1];
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos) {
                text.erase(colon, 1);
            }
        }
    }
    // Seeded with the current sizes, so pieces not written keep their previous values.
    DimensionText result{p.dimension, p.latticeSize};
    if (!readSizes(text, result)) {
        report(p.log()) << "Bad dimension instruction!" << std::endl;
        return;
    }
    // Only the sizes are written here; the dimension was stored above.
    p.latticeSize = result.sizes;
}

// Strict read straight into the settings; a failure keeps the previous rate.
void readDiffusionRate(DeclareLine& line) {
    std::optional<double> number =
        strictDoubleAt(line.reader.log(), line.keyword, line.lineNumber, line.value);
    if (number) {
        line.reader.settings.diffusionRate = *number;
    }
}

// The growth runs on iterations where (iteration - 1) is a multiple of it: 0 has no meaning.
// A negative period is as meaningless as 0 and is told the same way.
void readAntiviscosity(DeclareLine& line) {
    checkNumber(line, NumberKind::kInteger);
    std::size_t period = line.reader.settings.antiviscosity;
    long long signedPeriod = 0;
    const std::string text = trimmed(line.value);
    // The sign is checked on the text with sscanf, apart from readNonNegativeSize, so the message
    // can quote the negative number. Example: "-5" reports -5 and "0" reports 0, both keeping the
    // previous period.
    const bool negative = !text.empty() && text[0] == '-' &&
                          std::sscanf(text.c_str(), "%lld", &signedPeriod) == 1 && signedPeriod < 0;
    if (negative || (readNonNegativeSize(line.value, period) && period == 0)) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber << ": "
                                  << (negative ? signedPeriod : 0)
                                  << " is not allowed (previous value "
                                  << line.reader.settings.antiviscosity << " kept)" << std::endl;
        return;
    }
    line.reader.settings.antiviscosity = period;
}

// Marks the block as used before reading it, so SUBSTRATES_NS and SUBSTRATES_SS can tell that the
// two forms were mixed.
void openSubstratesBlock(DeclareLine& line) {
    line.reader.substratesBlockUsed = true;
    // Steps past the opener so the block reader starts on the block's first inner line.
    ++line.lineIndex;
    line.reader.readSubstratesBlock(line.lineIndex);
}

// A negative count would wrap round to a huge size.
bool readSubstrateCount(DeclareLine& line, std::size_t& count) {
    std::size_t number = count;
    // The minus sign is tested on the trimmed text before any read, so "-3" is refused with its
    // own message instead of being read as a size.
    if (!trimmed(line.value).empty() && trimmed(line.value)[0] == '-') {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber << ": \""
                                  << trimmed(line.value)
                                  << "\" is not a substrate count (line ignored)" << std::endl;
        return false;
    }
    warnLenientNumber(line.reader.log(), line.keyword, line.value, NumberKind::kSize);
    readNonNegativeSize(line.value, number);
    // Example: 200000 is over kMaxSubstrateCount and leaves the count as it was.
    if (number > kMaxSubstrateCount) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber << ": "
                                  << number << " substrates are more than the "
                                  << kMaxSubstrateCount << " allowed (line ignored)" << std::endl;
        return false;
    }
    count = number;
    return true;
}

// A new count resets both the inflow list and the concentrations to that many zeros, so values
// given before it are lost and later lists are matched against it.
void readNonspecificCount(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (!readSubstrateCount(line, p.nsCount)) {
        return;
    }
    p.settings.inflowConcentrations.assign(p.nsCount, 0.0f);
    p.nsConcentrations.assign(p.nsCount, 0.0f);
    p.declaredMask |= kNsCountDeclared;
}

// Like readNonspecificCount, but with no inflow list to resize.
void readSpecificCount(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (!readSubstrateCount(line, p.ssCount)) {
        return;
    }
    p.ssConcentrations.assign(p.ssCount, 0.0f);
    p.declaredMask |= kSsCountDeclared;
}

// Parses into a copy of the current flow and assigns only on success, so any of the three failures
// leaves every component unchanged.
void readFlow(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    std::array<float, 3> flow = p.settings.flow;
    const FlowTextResult result = parseFlowText(line.value, flow);
    if (result.status == FlowTextStatus::kBadCount) {
        report(line.reader.log()) << "Bad flow instruction!" << std::endl;
        return;
    }
    if (result.status == FlowTextStatus::kNotANumber) {
        reportBadNumber(line.reader.log(), line.keyword, line.lineNumber, result.badPiece);
        return;
    }
    if (result.status == FlowTextStatus::kNotFinite) {
        reportNonFinite(line.reader.log(), line.keyword, result.badPiece, "line ignored");
        return;
    }
    p.settings.flow = flow;
}

// Items beyond the end of the list have nowhere to go: they are reported once and dropped.
void readValueList(const DeclareLine& line, std::vector<float>& list) {
    // Each item is read into the slot at its position; an item that does not read keeps that
    // slot's previous value.
    std::vector<std::string> items = listItems(line.value);
    // An empty value is an empty list, so that zero substrates can be declared cleanly.
    if (items.size() == 1 && items[0].empty()) {
        items.clear();
    }
    // Stops at the shorter of the two lists.
    for (std::size_t k = 0; k < items.size() && k < list.size(); ++k) {
        warnLenientNumber(line.reader.log(), line.keyword, items[k], NumberKind::kReal);
        readFiniteFloat(line.reader.log(), line.keyword, items[k], list[k]);
    }
    // Example: with three declared substrates, "1, 2" warns that 2 values were given for 3, and
    // the third keeps 0 unless it was set before.
    if (items.size() < list.size()) {
        line.reader.log().warning(line.keyword + ": " + std::to_string(items.size()) +
                                  " value(s) for " + std::to_string(list.size()) +
                                  " declared substrate(s); the others keep their value " +
                                  "(0 unless given before)");
    }
    if (items.size() > list.size()) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineNumber << ": "
                                  << items.size() - list.size() << " value(s) beyond the "
                                  << list.size() << " declared substrate(s) ignored" << std::endl;
    }
}

// A warning, not an error: the line is dropped and the declaration goes on.
void warnBeforeCount(const DeclareLine& line, const char* count) {
    line.reader.log().warning(line.keyword + ": ignored, as " + count +
                              " has not been declared before it");
}

// Needs NONSPECIFIC first, since only that count sizes the inflow list.
void readInflow(DeclareLine& line) {
    if ((line.reader.declaredMask & kNsCountDeclared) != 0) {
        readValueList(line, line.reader.settings.inflowConcentrations);
    } else {
        warnBeforeCount(line, "NONSPECIFIC");
    }
}

// The clash with a SUBSTRATES block is only reported; the values are still read.
void readNonspecificConcentrations(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (p.substratesBlockUsed) {
        report(line.reader.log()) << "You can't use SUBSTRATES block and SUBSTRATES_NS instruction "
                                     "simultaneously!\n";
    }
    // Without a count the list has no length, so the line is dropped and the mask bit stays clear.
    if ((p.declaredMask & kNsCountDeclared) == 0) {
        warnBeforeCount(line, "NONSPECIFIC");
        return;
    }
    readValueList(line, p.nsConcentrations);
    p.declaredMask |= kNsConcentrationsDeclared;
    // false marks these values as not coming through VOLUME, so missing distribution entries are
    // padded.
    completeSubstrateSet(p, false);
}

void readSpecificConcentrations(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (p.substratesBlockUsed) {
        report(line.reader.log()) << "You can't use SUBSTRATES block and SUBSTRATES_SS instruction "
                                     "simultaneously!\n";
    }
    if ((p.declaredMask & kSsCountDeclared) == 0) {
        warnBeforeCount(line, "SPECIFIC");
        return;
    }
    readValueList(line, p.ssConcentrations);
    p.declaredMask |= kSsConcentrationsDeclared;
    completeSubstrateSet(p, false);
}

// Population numbers must run 1, 2, 3 in order: the value must equal the count read so far plus
// one. Example: after two populations only 3 is accepted.
bool isNextPopulationNumber(const DeclareLine& line) {
    warnLenientNumber(line.reader.log(), line.keyword, line.value, NumberKind::kInteger);
    int number = 0;
    readInt(line.value, number);
    return number >= 1 && static_cast<std::size_t>(number) == line.reader.populationCount() + 1;
}

// Either refusal sets insideRefusedBlock, so readLine then gives no unknown-keyword warnings for
// the block's lines until its end line.
void openPopulationBlock(DeclareLine& line) {
    // Without the substrates the population could not be sized; the run would build an
    // empty world, so this stops it.
    if (line.reader.declaredMask != kSubstratesComplete) {
        line.reader.log().error("Can't initialize population while Substrates Set is undefined.");
        line.reader.insideRefusedBlock = true;
        return;
    }
    if (!isNextPopulationNumber(line)) {
        report(line.reader.log()) << "Wrong number of a population at line: " << line.lineNumber
                                  << std::endl;
        line.reader.insideRefusedBlock = true;
        return;
    }
    // Steps past the opener so the block reader starts on the block's first line; it leaves
    // lineIndex on the block's last line.
    ++line.lineIndex;
    line.reader.readPopulationBlock(line.lineIndex);
}

// Unlike POPULATION, this does not require a complete substrate set.
void openPhageBlock(DeclareLine& line) {
    if (!isNextPopulationNumber(line)) {
        report(line.reader.log()) << "Wrong number of a population (phage) at line: "
                                  << line.lineNumber << std::endl;
        line.reader.insideRefusedBlock = true;
        return;
    }
    ++line.lineIndex;
    line.reader.readPhageBlock(line.lineIndex);
}

// Built once, on first use, as a function-local static; synonyms share one handler.
const KeywordTable<DeclareHandler>& declareKeywords() {
    using S = Settings;
    static const KeywordTable<DeclareHandler> table{
        {{"VOLUME", "ENV_VOLUME", "ENVIRONMENT_VOLUME"}, readVolume},
        {{"DIMENSION", "DIM"}, readDimension},
        {{"DIFFUSION_RATE", "DIFR"}, readDiffusionRate},
        {{"ANTIVISCOSITY"}, readAntiviscosity},
        {{"SUBSTRATES"}, openSubstratesBlock},
        {{"NONSPECIFIC", "NONSPEC", "NONSPECIFIC SUBSTRATES"}, readNonspecificCount},
        {{"SPECIFIC", "SPEC", "SPECIFIC SUBSTRATES"}, readSpecificCount},
        {{"FLOW"}, readFlow},
        {{"COMSUBCONCENTRATION", "COMMON SUBSTRATE CONCENTRATION", "COMSUB", "INFLOW_NS"},
         readInflow},
        {{"SUBSTRATES_NS"}, readNonspecificConcentrations},
        {{"SUBSTRATES_SS"}, readSpecificConcentrations},
        {{"MUT_PROBABILITY"}, readSettingFloat<&S::mutationProbability>},
        {{"HOR_PROBABILITY", "HGT_PROBABILITY"}, readSettingFloat<&S::hgtProbability>},
        {{"GENE_LOSS_PROBABILITY"}, readSettingFloat<&S::geneLossProbability>},
        {{"MIN_P_SIZE", "MIN_POP_SIZE", "MIN_POPULATION_SIZE"},
         readSettingDouble<&S::MIN_POP_SIZE>},
        {{"MUT_DENSITY", "MUTATION_DENSITY"}, readSettingDouble<&S::MUT_DENSITY>},
        {{"POPULATION", "POP", "P"}, openPopulationBlock},
        {{"PHAGE_POPULATION", "PHAGE", "PH"}, openPhageBlock},
        {{"PENALTY_K"}, readNonZeroSettingFloat<&S::PENALTY_K>},
        {{"PENALTY_N"}, readNonZeroSettingFloat<&S::PENALTY_N>},
        {{"PENALTY_MAX_LEVEL"}, readSettingFloat<&S::PENALTY_MAX_LEVEL>},
        {{"PENALTY_MAX_GENES"}, readPenaltyMaxGenes},
        {{"HOR_NS_PROBABILITY", "HGT_NS_PROBABILITY", "HGT_NS_PROB"},
         readSettingFloat<&S::hgtProbabilityNS>},
        {{"HOR_SS_PROBABILITY", "HGT_SS_PROBABILITY", "HGT_SS_PROB"},
         readSettingFloat<&S::hgtProbabilitySS>},
        {{"HOR_SP_PROBABILITY", "HGT_SP_PROBABILITY", "HGT_SP_PROB"},
         readSettingFloat<&S::hgtProbabilitySP>},
        {{"GENE_LOSS_NS_PROBABILITY", "GL_NS_PROB"}, readSettingFloat<&S::geneLossProbabilityNS>},
        {{"GENE_LOSS_SS_PROBABILITY", "GL_SS_PROB"}, readSettingFloat<&S::geneLossProbabilitySS>},
        {{"GENE_LOSS_SP_PROBABILITY", "GL_SP_PROB"}, readSettingFloat<&S::geneLossProbabilitySP>},
        {{"BETA_MEAN_NS"}, readSettingFloat<&S::BETA_MEAN_NS>},
        {{"BETA_DISP_NS"}, readSettingFloat<&S::BETA_DISP_NS>},
        {{"BETA_MEAN_SS"}, readSettingFloat<&S::BETA_MEAN_SS>},
        {{"BETA_DISP_SS"}, readSettingFloat<&S::BETA_DISP_SS>},
        {{"BETA_MEAN_SP"}, readSettingFloat<&S::BETA_MEAN_SP>},
        {{"BETA_DISP_SP"}, readSettingFloat<&S::BETA_DISP_SP>},
        {{"SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM", "SIS_ACT"}, readSettingInt<&S::SIS_ACT>},
        {{"SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM", "SIS_INH"}, readSettingInt<&S::SIS_INH>},
        {{"QUORVEN_C1"}, readSettingDouble<&S::QUORVEN_C1>},
        {{"QUORVEN_C2"}, readSettingDouble<&S::QUORVEN_C2>},
        {{"QUORVEN_C3"}, readSettingDouble<&S::QUORVEN_C3>},
        {{"QUORVEN_C4"}, readSettingDouble<&S::QUORVEN_C4>},
        {{"QUORVEN_C5"}, readSettingDouble<&S::QUORVEN_C5>},
        {{"QUORVEN_X0"}, readSettingDouble<&S::QUORVEN_X0>},
        {{"QUORVEN_SIGMA_X"}, readSettingDouble<&S::QUORVEN_SIGMA_X>},
    };
    return table;
}

}  // namespace

std::vector<std::string> declareKeywordNames() {
    return declareKeywords().names();
}

bool isDeclareKeyword(const std::string& keyword) {
    return declareKeywords().find(keyword) != nullptr;
}

// Openers are recognised by comparing the handler with the three opener functions, so a synonym
// such as POP counts too.
bool opensBlock(const std::string& keyword) {
    const DeclareHandler* handler = declareKeywords().find(keyword);
    return handler != nullptr && (*handler == openSubstratesBlock ||
                                  *handler == openPopulationBlock || *handler == openPhageBlock);
}

// Uses the same handlers as script lines, with the defined line's own index and number for
// messages; a keyword that is unknown or opens a block is dropped without a word.
void DeclarationReader::readDefine(const ScriptLine& defined) {
    const KeywordLine parsed = splitKeywordLine(defined.text);
    const DeclareHandler* handler = declareKeywords().find(parsed.keyword);
    if (handler == nullptr || opensBlock(parsed.keyword)) {
        return;
    }
    // A local copy, since a handler may change lineIndex and a defined line has no place in the
    // script to move.
    std::size_t lineIndex = defined.index;
    DeclareLine line{*this, lineIndex, defined.number, parsed.keyword, parsed.value};
    (*handler)(line);
}

// Steps in order: index out of range, comment, end of a refused block, unknown keyword, missing
// value, then the handler. A handler that opens a block moves lineIndex to the block's last line.
void DeclarationReader::readLine(std::size_t& lineIndex) {
    if (lineIndex >= lineCount()) {
        return;
    }
    // Set before anything else, so every message below and from the handlers is told at this line.
    at(lineIndex);
    const KeywordLine parsed = splitKeywordLine(text(lineIndex));
    // A keyword starting with '/' marks a comment line, skipped with no message.
    if (!parsed.keyword.empty() && parsed.keyword[0] == '/') {
        return;
    }
    // Only the start of the text is compared, case ignored, so "END POPULATION" and "end
    // phage_population" both close a refused block.
    if (insideRefusedBlock && (startsWithNoCase(text(lineIndex), "end pop") ||
                               startsWithNoCase(text(lineIndex), "end phage"))) {
        insideRefusedBlock = false;
        return;
    }
    const DeclareHandler* handler = declareKeywords().find(parsed.keyword);
    if (handler == nullptr) {
        // Inside a refused block, unknown lines are expected and pass without a warning.
        if (!insideRefusedBlock) {
            warnUnknownKeyword(log(), parsed.keyword, declareKeywords().names(), parsed.hasValue);
        }
        return;
    }
    // Without a value no handler runs: a block opener gets a warning with an example, anything
    // else the missing-'=' warning.
    if (!parsed.hasValue) {
        if (opensBlock(parsed.keyword)) {
            // The example is 1 for SUBSTRATES and otherwise the next population number, the one
            // isNextPopulationNumber would accept.
            const std::string example =
                parsed.keyword == "SUBSTRATES" ? "1" : std::to_string(populationCount() + 1);
            log().warning(parsed.keyword + ": a block opener needs a value; write " +
                              parsed.keyword + " = " + example +
                              " (without it the line does nothing and the block's lines are "
                              "read as declarations)",
                          spanOf(upperCase(text(lineIndex)), parsed.keyword));
        } else {
            warnMissingEquals(log(), parsed.keyword);
        }
        return;
    }
    // The editor's line number comes from the line itself, while lineIndex is passed by reference
    // so that a block opener can move it.
    DeclareLine line{*this, lineIndex, this->line(lineIndex).number, parsed.keyword, parsed.value};
    (*handler)(line);
}

}  // namespace microcosm
