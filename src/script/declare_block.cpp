// The global keywords of the declaration block.
#include <array>
#include <string>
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

struct DeclareLine {
    DeclarationReader& reader;
    std::size_t& lineIndex;
    const std::string& keyword;
    const std::string& value;
};

using DeclareHandler = void (*)(DeclareLine&);

template <float Settings::*Field>
void readSettingFloat(DeclareLine& line) {
    readFloat(line.value, line.reader.settings.*Field);
}

template <double Settings::*Field>
void readSettingDouble(DeclareLine& line) {
    readDouble(line.value, line.reader.settings.*Field);
}

template <int Settings::*Field>
void readSettingInt(DeclareLine& line) {
    readInt(line.value, line.reader.settings.*Field);
}

// The penalty divides by these values, so zero would make every penalised growth undefined.
template <float Settings::*Field>
void readNonZeroSettingFloat(DeclareLine& line) {
    float number = line.reader.settings.*Field;
    if (readFloat(line.value, number) && number == 0.0f) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex
                                  << ": 0 is not allowed (previous value "
                                  << line.reader.settings.*Field << " kept)" << std::endl;
        return;
    }
    line.reader.settings.*Field = number;
}

void readPenaltyMaxGenes(DeclareLine& line) {
    int number = line.reader.settings.PENALTY_MAX_GENES;
    if (readInt(line.value, number) && number == 0) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex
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
    if (p.declaredMask != kSubstratesComplete) {
        return;
    }
    if (!(byVolume && p.substratesBlockUsed)) {
        if (p.nsDistributions.size() < p.nsConcentrations.size()) {
            p.nsDistributions.resize(p.nsConcentrations.size(), "HOMOGENEOUS");
        }
        if (p.ssDistributions.size() < p.ssConcentrations.size()) {
            p.ssDistributions.resize(p.ssConcentrations.size(), "HOMOGENEOUS");
        }
    }
    p.declaredSubstrates =
        SubstratesSet(static_cast<std::int32_t>(p.nsCount), p.nsConcentrations,
                      static_cast<std::int32_t>(p.ssCount), p.ssConcentrations, p.volume);
}

void readVolume(DeclareLine& line) {
    std::optional<float> number =
        strictFloatAt(line.reader.log(), line.keyword, line.lineIndex, line.value);
    if (!number) {
        return;
    }
    line.reader.volume = *number;
    line.reader.declaredMask |= kVolumeDeclared;
    completeSubstrateSet(line.reader, true);
}

struct DimensionText {
    int dimension = 3;
    std::array<int, 3> sizes{1, 1, 1};
};

bool readSizesText(const std::string& text, DimensionText& result) {
    if (!containsChar(text, 'x')) {
        if (result.dimension != 1) {
            return false;
        }
        readInt(trimmed(text), result.sizes[0]);
        return true;
    }
    std::vector<std::string> pieces = splitAny(text, "x");
    if (pieces.size() > 3) {
        return false;
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        readInt(trimmed(pieces[k]), result.sizes[k]);
    }
    return true;
}

// The whole instruction is read before anything changes, so a bad one leaves the lattice
// shape as it was.
bool readDimensionText(std::string text, DimensionText& result, Diagnostics& console) {
    if (containsChar(text, 'D')) {
        std::vector<std::string> pieces = splitAny(text, "D");
        report(console) << pieces[0] << "D version is loading..." << std::endl;
        readInt(pieces[0], result.dimension);
        if (pieces.size() > 1) {
            text = pieces[1];
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos) {
                text.erase(colon, 1);
            }
        }
    }
    if (!readSizesText(text, result)) {
        return false;
    }
    const bool sizesValid = result.sizes[0] >= 1 && result.sizes[1] >= 1 && result.sizes[2] >= 1;
    if (!sizesValid || result.dimension < 1 || result.dimension > 3) {
        return false;
    }
    const long long cells = static_cast<long long>(result.sizes[0]) * result.sizes[1];
    return cells <= kMaxCellCount && cells * result.sizes[2] <= kMaxCellCount;
}

void readDimension(DeclareLine& line) {
    DimensionText result{line.reader.dimension, line.reader.latticeSize};
    if (!readDimensionText(line.value, result, line.reader.console())) {
        report(line.reader.log()) << "Bad dimension instruction!" << std::endl;
        return;
    }
    line.reader.dimension = result.dimension;
    line.reader.latticeSize = result.sizes;
}

void readDiffusionRate(DeclareLine& line) {
    std::optional<double> number =
        strictDoubleAt(line.reader.log(), line.keyword, line.lineIndex, line.value);
    if (number) {
        line.reader.settings.diffusionRate = *number;
    }
}

// The growth runs on iterations where (iteration - 1) is a multiple of it: 0 has no meaning.
void readAntiviscosity(DeclareLine& line) {
    std::size_t period = line.reader.settings.antiviscosity;
    if (readNonNegativeSize(line.value, period) && period == 0) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex
                                  << ": 0 is not allowed (previous value "
                                  << line.reader.settings.antiviscosity << " kept)" << std::endl;
        return;
    }
    line.reader.settings.antiviscosity = period;
}

void openSubstratesBlock(DeclareLine& line) {
    line.reader.substratesBlockUsed = true;
    ++line.lineIndex;
    line.reader.readSubstratesBlock(line.lineIndex);
}

// A negative count would wrap round to a huge size.
bool readSubstrateCount(DeclareLine& line, std::size_t& count) {
    std::size_t number = count;
    if (!trimmed(line.value).empty() && trimmed(line.value)[0] == '-') {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex << ": \""
                                  << trimmed(line.value)
                                  << "\" is not a substrate count (line ignored)" << std::endl;
        return false;
    }
    readNonNegativeSize(line.value, number);
    if (number > kMaxSubstrateCount) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex << ": " << number
                                  << " substrates are more than the " << kMaxSubstrateCount
                                  << " allowed (line ignored)" << std::endl;
        return false;
    }
    count = number;
    return true;
}

void readNonspecificCount(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (!readSubstrateCount(line, p.nsCount)) {
        return;
    }
    p.settings.inflowConcentrations.assign(p.nsCount, 0.0f);
    p.nsConcentrations.assign(p.nsCount, 0.0f);
    p.declaredMask |= kNsCountDeclared;
}

void readSpecificCount(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (!readSubstrateCount(line, p.ssCount)) {
        return;
    }
    p.ssConcentrations.assign(p.ssCount, 0.0f);
    p.declaredMask |= kSsCountDeclared;
}

void readFlow(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    std::array<float, 3> flow = p.settings.flow;
    const FlowTextResult result = parseFlowText(line.value, flow);
    if (result.status == FlowTextStatus::kBadCount) {
        report(line.reader.log()) << "Bad flow instruction!" << std::endl;
        return;
    }
    if (result.status == FlowTextStatus::kNotANumber) {
        reportBadNumber(line.reader.log(), line.keyword, line.lineIndex, result.badPiece);
        return;
    }
    p.settings.flow = flow;
}

// Items beyond the end of the list have nowhere to go: they are reported once and dropped.
void readValueList(const DeclareLine& line, std::vector<float>& list) {
    std::vector<std::string> items = listItems(line.value);
    // An empty value is an empty list, so that zero substrates can be declared cleanly.
    if (items.size() == 1 && items[0].empty()) {
        items.clear();
    }
    for (std::size_t k = 0; k < items.size() && k < list.size(); ++k) {
        readFloat(items[k], list[k]);
    }
    if (items.size() > list.size()) {
        report(line.reader.log()) << line.keyword << " at line " << line.lineIndex << ": "
                                  << items.size() - list.size() << " value(s) beyond the "
                                  << list.size() << " declared substrate(s) ignored" << std::endl;
    }
}

void readInflow(DeclareLine& line) {
    if ((line.reader.declaredMask & kNsCountDeclared) != 0) {
        readValueList(line, line.reader.settings.inflowConcentrations);
    }
}

void readNonspecificConcentrations(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (p.substratesBlockUsed) {
        report(line.reader.log()) << "You can't use SUBSTRATES block and SUBSTRATES_NS instruction "
                                     "simultaneously!\n";
    }
    if ((p.declaredMask & kNsCountDeclared) == 0) {
        return;
    }
    readValueList(line, p.nsConcentrations);
    p.declaredMask |= kNsConcentrationsDeclared;
    completeSubstrateSet(p, false);
}

void readSpecificConcentrations(DeclareLine& line) {
    DeclarationReader& p = line.reader;
    if (p.substratesBlockUsed) {
        report(line.reader.log()) << "You can't use SUBSTRATES block and SUBSTRATES_SS instruction "
                                     "simultaneously!\n";
    }
    if ((p.declaredMask & kSsCountDeclared) == 0) {
        return;
    }
    readValueList(line, p.ssConcentrations);
    p.declaredMask |= kSsConcentrationsDeclared;
    completeSubstrateSet(p, false);
}

bool isNextPopulationNumber(const DeclareLine& line) {
    int number = 0;
    readInt(line.value, number);
    return number >= 1 && static_cast<std::size_t>(number) == line.reader.populationCount() + 1;
}

void openPopulationBlock(DeclareLine& line) {
    if (line.reader.declaredMask != kSubstratesComplete) {
        report(line.reader.log())
            << "Can't initialize population while Substrates Set is undefined." << std::endl;
        return;
    }
    if (!isNextPopulationNumber(line)) {
        report(line.reader.log()) << "Wrong number of a population at line: " << line.lineIndex
                                  << std::endl;
        return;
    }
    ++line.lineIndex;
    line.reader.readPopulationBlock(line.lineIndex);
}

void openPhageBlock(DeclareLine& line) {
    if (!isNextPopulationNumber(line)) {
        report(line.reader.log()) << "Wrong number of a population (phage) at line: "
                                  << line.lineIndex << std::endl;
        return;
    }
    ++line.lineIndex;
    line.reader.readPhageBlock(line.lineIndex);
}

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

void DeclarationReader::readLine(std::size_t& lineIndex) {
    if (lineIndex >= lineCount()) {
        return;
    }
    const KeywordLine parsed = splitKeywordLine(text(lineIndex));
    if (!parsed.hasValue || (!parsed.keyword.empty() && parsed.keyword[0] == '/')) {
        return;
    }
    const DeclareHandler* handler = declareKeywords().find(parsed.keyword);
    if (handler != nullptr) {
        DeclareLine line{*this, lineIndex, parsed.keyword, parsed.value};
        (*handler)(line);
    }
}

}  // namespace microcosm
