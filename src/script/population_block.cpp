// The POPULATION and PHAGE_POPULATION blocks of the declaration block.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "genetics/phage_population.h"
#include "genetics/population_genome.h"
#include "script/declaration_reader.h"
#include "script/declaration_text.h"
#include "script/keyword_table.h"
#include "script/text.h"

namespace microcosm {

namespace {

// The values a block collects, with the values of a block that does not give them.
struct PopulationDraft {
    // A double, because a population's SIZE is read with strictDoubleAt. A phage block reuses it
    // and is refused after the block unless it ends at 10 or more.
    double size = 15.0;
    float deathRate = 0.0f;
    float flowRate = 1.0f;
    std::string increaserName;
    std::string synthesizerName;
    float productionConstant = 10000000.0f;
    float nsConsumptionConstant = 50000000.0f;
    float ssConsumptionConstant = 500000.0f;
    // One list per gene type: a population block fills N, S, P and I, and a phage block only V.
    GeneList genesN;
    GeneList genesS;
    GeneList genesP;
    GeneList genesI;
    GeneList genesV;
    // Set by POP_NAME. When it is still false after a closed block, nameUnnamed places a generated
    // name.
    bool named = false;
};

// Everything a handler needs for one line: the reader and draft it writes into, the population's
// distribution entry, the index its name is placed at, the raw line (gene lines split it again on
// ';'), the parsed keyword and the trimmed value after '='.
struct BlockLine {
    DeclarationReader& reader;
    PopulationDraft& draft;
    DistributionEntry& distribution;
    std::size_t entryIndex;
    const ScriptLine& source;
    const std::string& line;
    const std::string& keyword;
    std::string value;
};

using BlockHandler = void (*)(BlockLine&);

// The field is written only when strictFloatAt accepts the value; otherwise it keeps its default
// or the value from an earlier line.
template <float PopulationDraft::*Field>
void readStrictFloat(BlockLine& line) {
    if (std::optional<float> number =
            strictFloatAt(line.reader.log(), line.keyword, line.source.number, line.value)) {
        line.draft.*Field = *number;
    }
}

// A rejected SIZE leaves the draft size unchanged, which is 15 when no earlier SIZE line was
// accepted.
void readPopulationSize(BlockLine& line) {
    if (std::optional<double> number =
            strictDoubleAt(line.reader.log(), line.keyword, line.source.number, line.value)) {
        line.draft.size = *number;
    }
}

// A phage SIZE is read leniently: a lenient form only draws a warning, and readFiniteDouble writes
// the size. The lower bound of 10 is checked only after the block closes.
void readPhageSize(BlockLine& line) {
    warnLenientNumber(line.reader.log(), line.keyword, line.value, NumberKind::kReal);
    readFiniteDouble(line.reader.log(), line.keyword, line.value, line.draft.size);
}

// The rate applies to the whole lattice, so it is spread over the cells declared so far.
void readDeathRate(BlockLine& line) {
    if (std::optional<float> number =
            strictFloatAt(line.reader.log(), line.keyword, line.source.number, line.value)) {
        // Uses the lattice size as read so far, so the result depends on where K_DEATH stands
        // relative to the lattice declaration.
        const std::array<int, 3>& sizes = line.reader.latticeSize;
        const double cells = static_cast<double>(sizes[0]) * sizes[1] * sizes[2];
        // For example, K_DEATH = 0.01 on a 10 x 10 x 1 lattice stores 0.01 * 100 = 1.0.
        line.draft.deathRate = static_cast<float>(static_cast<double>(*number) * cells);
    }
}

void readFlowRate(BlockLine& line) {
    if (std::optional<float> number =
            strictFloatAt(line.reader.log(), line.keyword, line.source.number, line.value)) {
        // The negated test also catches NaN. An out-of-range rate is only reported and is still
        // stored.
        if (!(*number >= 0.0f && *number <= 1.0f)) {
            report(line.reader.log()) << "K_FLOW should lie in [0.0, 1.0]\n";
        }
        line.draft.flowRate = *number;
    }
}

void readIncreaser(BlockLine& line) {
    // Stored upper-cased; the name is passed on both to the genome and to declarePopulation.
    line.draft.increaserName = upperCase(line.value);
}

void readSynthesizer(BlockLine& line) {
    line.draft.synthesizerName = upperCase(line.value);
}

void readDistribution(BlockLine& line) {
    // Sets the same distribution entry that a parenthesised distribution line sets in
    // readBlockLine, so the later of the two is the one in effect.
    line.distribution.setText(upperCase(line.value), line.source);
}

void readName(BlockLine& line) {
    // A repeated POP_NAME is only reported; the name is placed again at the same entry index.
    if (line.draft.named) {
        report(line.reader.log())
            << "line " << line.source.number
            << ": a second POP_NAME for the same population replaces the first" << std::endl;
    }
    // entryIndex is the position this population will take. withdrawEntries cuts this entry away
    // again if the population is not added.
    placeEntry(line.reader.populationNames, line.entryIndex, line.value, "");
    line.draft.named = true;
}

// Pairs a gene type with the draft list its genes go into, so that one reader serves every gene
// keyword.
struct GeneKind {
    std::uint32_t type;
    GeneList PopulationDraft::*list;
};

void reportDroppedGene(const BlockLine& line, std::string_view reason) {
    report(line.reader.log()) << "line " << line.source.number << ": " << line.keyword << ": "
                              << reason << " (gene dropped)" << std::endl;
}

// Reads the items after the last ":" of a piece; false at the first item that is no number.
bool readAlleleList(const BlockLine& line, const std::string& piece, std::vector<float>& out) {
    // Only the text after the last ':' is read, so "allele_values: 1, 2" yields the list "1, 2". A
    // piece without ':' is read whole.
    const std::size_t colon = piece.rfind(':');
    const std::string list = colon == std::string::npos ? piece : piece.substr(colon + 1);
    for (const std::string& item : listItems(list)) {
        float number = 0.0f;
        if (!readFloat(item, number)) {
            reportDroppedGene(line, "allele item \"" + item + "\" is not a number");
            return false;
        }
        if (!std::isfinite(number)) {
            reportDroppedGene(line, "allele item \"" + item + "\" is not a finite number");
            return false;
        }
        // Warned only after both checks, so only numbers that are kept are flagged as written
        // leniently.
        warnLenientNumber(line.reader.log(), line.keyword, item, NumberKind::kReal);
        out.push_back(number);
    }
    return true;
}

bool readAllelePieces(const BlockLine& line, const std::vector<std::string>& pieces,
                      std::vector<float>& values, std::vector<float>& concentrations) {
    // Piece 0 holds the keyword and gene number. Each later piece must start with allele_values or
    // allele_concentrations, case ignored, and a repeated kind appends to the same list.
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        const std::string piece = trimmed(pieces[k]);
        std::vector<float>* target = nullptr;
        if (startsWithNoCase(piece, "allele_values")) {
            target = &values;
        } else if (startsWithNoCase(piece, "allele_concentrations")) {
            target = &concentrations;
        } else {
            report(line.reader.log())
                << "Wrong alleles distribution description. Break." << std::endl;
            // An unrecognised piece stops the reading yet still returns true, so the gene is kept
            // with the pieces read before it.
            break;
        }
        if (!readAlleleList(line, piece, *target)) {
            return false;
        }
    }
    return true;
}

// Values ascending, each concentration moving with its value; equal values keep their order.
void sortAlleles(std::vector<float>& values, std::vector<float>& concentrations) {
    // Missing concentrations are padded with 0 and extra ones cut off. For example, values {3, 1,
    // 2} with concentrations {0.5, 0.2} sort to values {1, 2, 3} and concentrations {0.2, 0, 0.5}.
    concentrations.resize(values.size(), 0.0f);
    // Sorting positions rather than the values themselves keeps both lists aligned. stable_sort
    // keeps the written order among equal values.
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<float> sortedValues;
    std::vector<float> sortedConcentrations;
    for (std::size_t position : order) {
        sortedValues.push_back(values[position]);
        sortedConcentrations.push_back(concentrations[position]);
    }
    values = std::move(sortedValues);
    concentrations = std::move(sortedConcentrations);
}

// The largest gene number of a type (0 when there is no bound) and the names of its substrates.
std::size_t geneNumberBound(const DeclarationReader& p, std::uint32_t type) {
    // The bound is the smaller of the declared count and the names actually given, so the index
    // geneName builds stays inside the name list.
    if (type == kGeneN) {
        return std::min(p.nsCount, p.declaredSubstrates.getNsNames().size());
    }
    if (type == kGeneS || type == kGeneP) {
        return std::min(p.ssCount, p.declaredSubstrates.getSsNames().size());
    }
    // The other gene types have no upper bound, only the lower bound of 1.
    return 0;
}

std::string geneName(const DeclarationReader& p, std::uint32_t type, int number) {
    // Script gene numbers are 1-based. The caller has already checked the number against
    // geneNumberBound, so the index lies inside the name lists.
    const std::size_t index = static_cast<std::size_t>(number) - 1;
    switch (type) {
        case kGeneN:
            return p.declaredSubstrates.getNsNames()[index];
        case kGeneS:
        case kGeneP:
            return p.declaredSubstrates.getSsNames()[index];
        case kGeneI:
            return "Immune " + std::to_string(number);
        default:
            return "Virus " + std::to_string(number);
    }
}

// Growth, synthesis and naming index the substrate lists by gene number.
bool isValidGeneNumber(const BlockLine& line, std::uint32_t type, int number,
                       const GeneList& genes) {
    // Number 0, which is what remains when the line has no '=', is always dropped. Types up to
    // kGeneP also need a bound above 0, so with no substrates declared they are all dropped. With
    // 3 nonspecific substrates, GENE_N = 4 is dropped and GENE_N = 3 is kept.
    const std::size_t bound = geneNumberBound(line.reader, type);
    if (number < 1 || (bound == 0 && type <= kGeneP) ||
        (bound > 0 && static_cast<std::size_t>(number) > bound)) {
        reportDroppedGene(line, "no gene number " + std::to_string(number) +
                                    (type <= kGeneP ? " among the declared substrates"
                                                    : " (numbers start at 1)"));
        return false;
    }
    // Genes store the 0-based number, hence number - 1. A second line for the same gene is
    // dropped, not merged.
    for (const GeneticSpectrumVector& gene : genes) {
        if (gene.getGeneNumber() == static_cast<std::uint32_t>(number - 1)) {
            reportDroppedGene(line, "gene " + std::to_string(number) + " is already given");
            return false;
        }
    }
    return true;
}

void readGeneLine(BlockLine& line, GeneKind kind) {
    // The whole line is split on ';', so the first piece holds the keyword and "= n" and the rest
    // hold the allele descriptions.
    const std::vector<std::string> pieces = splitAny(line.line, ";");
    const std::size_t equals = pieces[0].find('=');
    // Stays 0 when the first piece has no '=', which isValidGeneNumber then rejects.
    int number = 0;
    if (equals != std::string::npos) {
        warnLenientNumber(line.reader.log(), line.keyword, pieces[0].substr(equals + 1),
                          NumberKind::kInteger);
        readInt(trimmed(pieces[0].substr(equals + 1)), number);
    }
    GeneList& genes = line.draft.*kind.list;
    if (!isValidGeneNumber(line, kind.type, number, genes)) {
        return;
    }
    std::vector<float> values;
    std::vector<float> concentrations;
    if (!readAllelePieces(line, pieces, values, concentrations)) {
        return;
    }
    if (kind.type == kGeneI && values.size() > 1) {
        // Immunity is decided by the gene's number alone. One allele value is how a GENE_I line
        // must be written to be kept at all, so only a list of alleles suggests a mistake.
        line.reader.log().warning(
            line.keyword +
                ": allele values have no effect on an immunity gene; only its "
                "number counts",
            spanOf(upperCase(line.line), "ALLELE_VALUES"));
    }
    // A gene without values is dropped even when concentrations were given.
    if (values.empty()) {
        reportDroppedGene(line, "no allele values");
        return;
    }
    // The mismatch is only reported; sortAlleles then pads or trims the concentrations to the
    // number of values.
    if (concentrations.size() != values.size()) {
        report(line.reader.log())
            << "line " << line.source.number << ": " << line.keyword << ": " << values.size()
            << " allele value(s) but " << concentrations.size()
            << " concentration(s); missing concentrations are 0, extra ones are ignored"
            << std::endl;
    }
    sortAlleles(values, concentrations);
    // Stored with its 0-based number and a display name: a substrate name for N, S and P,
    // otherwise a numbered label.
    genes.emplace_back(static_cast<std::uint32_t>(number - 1), std::move(values),
                       std::move(concentrations), kind.type,
                       geneName(line.reader, kind.type, number));
}

// Binds the type and target list at compile time, so each table entry is a plain function pointer
// of type BlockHandler.
template <std::uint32_t Type, GeneList PopulationDraft::*List>
void readGene(BlockLine& line) {
    readGeneLine(line, GeneKind{Type, List});
}

const KeywordTable<BlockHandler>& populationKeywords() {
    using D = PopulationDraft;
    // Built once, on first use. Besides dispatching, its names() list is what the unknown-keyword
    // warning draws on.
    static const KeywordTable<BlockHandler> table{
        {{"SIZE"}, readPopulationSize},
        {{"DISTRIBUTION"}, readDistribution},
        {{"POP_NAME"}, readName},
        {{"K_DEATH"}, readDeathRate},
        {{"K_FLOW"}, readFlowRate},
        {{"INCREASER"}, readIncreaser},
        {{"SYNTHESIZER"}, readSynthesizer},
        {{"CPROD"}, readStrictFloat<&D::productionConstant>},
        {{"CCONS_NSP"}, readStrictFloat<&D::nsConsumptionConstant>},
        {{"CCONS_SP"}, readStrictFloat<&D::ssConsumptionConstant>},
        {{"GENE_N"}, readGene<kGeneN, &D::genesN>},
        {{"GENE_S"}, readGene<kGeneS, &D::genesS>},
        {{"GENE_P"}, readGene<kGeneP, &D::genesP>},
        {{"GENE_I"}, readGene<kGeneI, &D::genesI>},
    };
    return table;
}

const KeywordTable<BlockHandler>& phageKeywords() {
    // A phage block accepts only these four keywords; any other keyword draws the unknown-keyword
    // warning.
    static const KeywordTable<BlockHandler> table{
        {{"SIZE"}, readPhageSize},
        {{"DISTRIBUTION"}, readDistribution},
        {{"POP_NAME"}, readName},
        {{"GENE_V"}, readGene<kGeneV, &PopulationDraft::genesV>},
    };
    return table;
}

// One line inside a block. A cell line is also read as a keyword line, where it matches
// nothing unless a keyword's value itself holds "(".
void readBlockLine(DeclarationReader& p, PopulationDraft& draft, DistributionEntry& distribution,
                   std::size_t lineIndex, const KeywordTable<BlockHandler>& table) {
    const std::string& text = p.text(lineIndex);
    // A line with '(' is first offered to the distribution. A distribution line sets the text and
    // ends here; any other such line becomes a cell line and is still tried as a keyword line
    // below.
    if (containsChar(text, '(')) {
        if (isDistributionLine(text)) {
            distribution.setText(distributionValue(text), p.line(lineIndex));
            return;
        }
        distribution.addCellLine(text, p.line(lineIndex));
    }
    const KeywordLine parsed = splitKeywordLine(text);
    const BlockHandler* found = table.find(parsed.keyword);
    const bool cellLine = containsChar(text, '(');
    // Reported as unknown only when no handler matches, the line has no '(' and its keyword does
    // not start with '/'.
    if (found == nullptr && !cellLine && !(!parsed.keyword.empty() && parsed.keyword[0] == '/')) {
        warnUnknownKeyword(p.log(), parsed.keyword, table.names(), parsed.hasValue);
        return;
    }
    // A known keyword without '=' draws a warning and is skipped; an unmatched cell line is
    // skipped silently.
    if (!parsed.hasValue) {
        if (found != nullptr) {
            warnMissingEquals(p.log(), parsed.keyword);
        }
        return;
    }
    if (const BlockHandler* handler = found) {
        // The entry index is populationCount() at this point, which is the position the population
        // will take if it is added.
        BlockLine line{
            p,    draft,          distribution,         p.populationCount(), p.line(lineIndex),
            text, parsed.keyword, trimmed(parsed.value)};
        (*handler)(line);
    }
}

// Entries of a population that is not added would shift every later population's entries.
void withdrawEntries(DeclarationReader& p, std::size_t entryIndex) {
    // Only entries at or past entryIndex are cut, so earlier populations keep theirs. With 2
    // populations declared and a third refused, both lists go back to size 2.
    if (p.populationDistributions.size() > entryIndex) {
        p.populationDistributions.resize(entryIndex);
    }
    if (p.populationNames.size() > entryIndex) {
        p.populationNames.resize(entryIndex);
    }
}

enum class BlockEnd { kClosed, kUnclosed };

bool isPopulationOpener(const std::string& keyword) {
    // Both block kinds and their short forms. Met inside a block with '=', any of them ends that
    // block as unclosed.
    return keyword == "POPULATION" || keyword == "POP" || keyword == "P" ||
           keyword == "PHAGE_POPULATION" || keyword == "PHAGE" || keyword == "PH";
}

// Reads lines up to the block's end line; leaves `lineIndex` on it, or, for a block left
// open, on the line before "end declare" or on the last line of the script.
BlockEnd readBlockLines(DeclarationReader& p, std::size_t& lineIndex, PopulationDraft& draft,
                        DistributionEntry& distribution, const KeywordTable<BlockHandler>& table,
                        bool phage) {
    // The caller has already moved lineIndex past the opener, so the opener is the line before it
    // and lineIndex is at least 1.
    const ScriptLine& opener = p.line(lineIndex - 1);
    const std::string block = phage ? "PHAGE_POPULATION" : "POPULATION";
    const std::string endMarker = phage ? "end phage" : "end pop";
    // Spans the opener's keyword, so every unclosed-block error points at it.
    const LineSpan openerSpan =
        spanOf(upperCase(opener.text), splitKeywordLine(opener.text).keyword);
    for (; lineIndex < p.lineCount(); ++lineIndex) {
        p.at(lineIndex);
        const std::string& text = p.text(lineIndex);
        if (!text.empty() && text[0] == '/') {
            continue;
        }
        // "end pop" closes a phage block as well, while "end phage" closes only a phage block.
        if (startsWithNoCase(text, "end pop") || (phage && startsWithNoCase(text, "end phage"))) {
            return BlockEnd::kClosed;
        }
        // Blocks do not nest: another opener means this block's end line is missing, and
        // reading on would merge the next population into this one.
        if (const KeywordLine parsed = splitKeywordLine(text);
            parsed.hasValue && isPopulationOpener(parsed.keyword)) {
            p.log().errorAt(opener,
                            block + " block is not closed: " + parsed.keyword + " at line " +
                                std::to_string(p.line(lineIndex).number) + " comes before its \"" +
                                endMarker + "\" line (population not added)",
                            openerSpan);
            // Stepping back one line means that, once the caller advances, the opener is read
            // again as the start of its own block.
            --lineIndex;
            return BlockEnd::kUnclosed;
        }
        if (startsWithNoCase(text, "end declare")) {
            p.log().errorAt(opener,
                            block + " block is not closed: \"end declare\" at line " +
                                std::to_string(p.line(lineIndex).number) + " comes before its \"" +
                                endMarker + "\" line (population not added)",
                            openerSpan);
            // The same step back, so that the outer reading loop meets "end declare" itself and
            // closes the declaration.
            --lineIndex;
            return BlockEnd::kUnclosed;
        }
        readBlockLine(p, draft, distribution, lineIndex, table);
    }
    p.log().errorAt(opener,
                    block + " block is not closed: the script ends before its \"" + endMarker +
                        "\" line (population not added)",
                    openerSpan);
    // Left on the last line, so the caller's increment ends its loop.
    lineIndex = (p.lineCount() == 0) ? 0 : p.lineCount() - 1;
    return BlockEnd::kUnclosed;
}

void nameUnnamed(DeclarationReader& p, const PopulationDraft& draft, std::size_t entryIndex,
                 std::string_view suffix) {
    if (!draft.named) {
        // An unnamed population is named P plus its 1-based position, and a phage adds a suffix:
        // entry 2 gives "P3" or "P3(PHAGE)".
        std::string name = "P";
        name += std::to_string(entryIndex + 1);
        name += suffix;
        placeEntry(p.populationNames, entryIndex, std::move(name), "");
    }
}

}  // namespace

void DeclarationReader::readPopulationBlock(std::size_t& lineIndex) {
    // Taken before any line is read; every entry the block places uses this index.
    const std::size_t entryIndex = populationCount();
    PopulationDraft draft;
    DistributionEntry distribution(populationDistributions, entryIndex, log_, distributionLines);
    if (readBlockLines(*this, lineIndex, draft, distribution, populationKeywords(), false) !=
        BlockEnd::kClosed) {
        // An unclosed block adds nothing, so the name and distribution entries it placed are
        // removed.
        withdrawEntries(*this, entryIndex);
        return;
    }
    // Only a closed block completes its distribution entry.
    distribution.finish();
    nameUnnamed(*this, draft, entryIndex, "");
    // The gene lists are moved out of the draft here, so the draft's genes must not be read after
    // this point.
    const PopulationGenome genome(draft.increaserName, draft.synthesizerName,
                                  std::move(draft.genesN), std::move(draft.genesS),
                                  std::move(draft.genesP), std::move(draft.genesI), log_);
    // A genotype that is already declared is refused, and its entries are withdrawn so that later
    // populations stay aligned with their names and distributions.
    if (!declarePopulation(genome, draft.size, draft.deathRate, draft.flowRate,
                           draft.productionConstant, draft.nsConsumptionConstant,
                           draft.ssConsumptionConstant, draft.increaserName)) {
        report(log_) << "line " << line(lineIndex).number << ": population "
                     << populationNames[entryIndex]
                     << " is not added, its genotype is declared already" << std::endl;
        withdrawEntries(*this, entryIndex);
    }
}

void DeclarationReader::readPhageBlock(std::size_t& lineIndex) {
    const std::size_t entryIndex = populationCount();
    PopulationDraft draft;
    DistributionEntry distribution(populationDistributions, entryIndex, log_, distributionLines);
    if (readBlockLines(*this, lineIndex, draft, distribution, phageKeywords(), true) !=
        BlockEnd::kClosed) {
        withdrawEntries(*this, entryIndex);
        return;
    }
    distribution.finish();
    nameUnnamed(*this, draft, entryIndex, "(PHAGE)");
    // The negated test refuses a NaN size as well: a size of 9.5 is refused, while 10 is kept.
    if (!(draft.size >= 10.0)) {
        report(log_) << "line " << line(lineIndex).number << ": phage population "
                     << populationNames[entryIndex] << " of size " << draft.size
                     << " is below 10 and is not added" << std::endl;
        withdrawEntries(*this, entryIndex);
        return;
    }
    // When this phage merges into an earlier one no population is added, yet its name and
    // distribution entries are not withdrawn.
    declarePhage(draft.genesV, draft.size);
}

bool DeclarationReader::declarePopulation(const PopulationGenome& genome, double size,
                                          float deathRate, float flowRate, float productionConstant,
                                          float nsConsumptionConstant, float ssConsumptionConstant,
                                          const std::string& increaserName) {
    // idIndex_ maps each declared genome id to its position in populations, which is how duplicate
    // genotypes are found.
    const GenomeId key = genome.getId();
    const auto found = idIndex_.find(key);
    if (found == idIndex_.end()) {
        addPopulation(std::make_shared<PolymorphPopulation>(
            nsCount, ssCount, size, genome, deathRate, flowRate, increaserName, productionConstant,
            nsConsumptionConstant, ssConsumptionConstant, log_));
        return true;
    }
    // The text a declared community has always given for a genotype it holds already.
    Report message = report(log_);
    std::ostream& out = message.stream();
    out << "Can't add a population, use another addNewPopulation method\n";
    out << "it->first = ";
    PopulationGenome::writeId(out, found->first);
    out << "\tit->second = " << found->second << "\n";
    PopulationGenome::writeId(out, key);
    out << " == ";
    PopulationGenome::writeId(out, found->first);
    out << " ? " << (key == found->first ? 1 : 0) << "\n";
    // Only the first population of a genotype is kept; the caller reports the refusal and
    // withdraws the entries.
    return false;
}

void DeclarationReader::declarePhage(const GeneList& genes, double size) {
    // A phage key carries only the mask of its genes, so phage blocks with the same gene set are
    // looked up as one population.
    GenomeId key;
    key.idExtra = geneMaskOf(genes);
    const auto found = idIndex_.find(key);
    if (found != idIndex_.end()) {
        // The later block's genes and size become a subpopulation of the phage already declared.
        populations[static_cast<std::size_t>(found->second)]->appendSubpopulation(genes, size,
                                                                                  log_);
        return;
    }
    auto phage = std::make_shared<PhagePolymorphPopulation>(genes, size);
    // Only the stored genome carries the label; addPopulation indexes the phage by the id the
    // genome holds after setId.
    GenomeId labelled = key;
    labelled.idLabel = "Virus increaser";
    phage->getGenomeRef().setId(labelled);
    addPopulation(std::move(phage));
}

void DeclarationReader::addPopulation(std::shared_ptr<PolymorphPopulation> population) {
    // The position serves both as the population's 0-based number and as its idIndex_ value, so
    // populations[idIndex_[id]] finds it again.
    const std::size_t position = populations.size();
    population->setNumber(static_cast<std::uint32_t>(position));
    idIndex_[population->getGenomeRef().getId()] = static_cast<int>(position);
    populations.push_back(std::move(population));
}

}  // namespace microcosm
