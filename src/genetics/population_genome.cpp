/*
 * Holds the genome of a genotype class: four gene lists, one per gene type, and an identity made
 * of the trophic and synthesis strategy indices plus one bit mask per type. The masks are computed
 * from the gene numbers at construction and kept in step afterwards: adding a gene adds its power
 * of two, and deleting one subtracts it. Lookups go through findGene; the reporting variants write
 * to the diagnostics and return negative sentinels. Merging requires equal identities and the same
 * gene numbers in the same order, then blends spectra by size. addGenes and deleteGenes edit the
 * caller's lists in place, so that afterwards the lists hold only what was actually applied.
 */
#include "genetics/population_genome.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "metabolism/strategy_registry.h"

namespace microcosm {

namespace {

// Any type index at or above this is rejected by the lookups and edits below.
constexpr std::uint32_t kTypeCount = 4;
constexpr std::uint32_t kMaskBits = 32;

// Gene numbers are shown 1-based; widened so that the largest number does not wrap to 0.
std::uint64_t shownNumber(std::uint32_t number) {
    return static_cast<std::uint64_t>(number) + 1;
}

// The helpers below only log a message; each caller still decides which sentinel to return or
// which change to skip.
void reportNoSuchType(std::uint32_t type, Diagnostics& diagnostics) {
    report(diagnostics) << "No such type of gene: type = " << type << std::endl;
}

void reportNoSuchGene(std::uint32_t type, std::uint32_t number, Diagnostics& diagnostics) {
    report(diagnostics) << "No such gene: type = " << type << ", num = " << shownNumber(number)
                        << std::endl;
}

void reportAlreadyPresent(std::uint32_t type, std::uint32_t number, Diagnostics& diagnostics) {
    report(diagnostics) << "Already has such gene: type = " << type
                        << ", num = " << shownNumber(number) << std::endl;
}

// Genotype classes with equal identities are merged gene by gene at equal positions, which is
// only meaningful when both hold the same gene numbers in the same order.
bool sameGeneLayout(const GeneList& mine, const GeneList& theirs) {
    // A difference in gene count rejects the layout before any gene numbers are compared.
    if (mine.size() != theirs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].getGeneNumber() != theirs[i].getGeneNumber()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Computes 2^geneNumber by square-and-multiply in float, which is exact for every power of two up
// to 2^32. For example, 5 (binary 101): bit 1 gives result 2 and base 4; the next step only
// squares base to 16; the last bit gives result 32.
std::uint32_t powerOfTwoMask(std::uint32_t geneNumber) {
    // Gene numbers beyond the 32 bits of a mask leave no trace in it (converting a float of 2^32
    // or more to a 32-bit integer would be undefined).
    if (geneNumber >= kMaskBits) {
        return 0;
    }
    float result = 1.0f;
    float base = 2.0f;
    for (std::uint32_t exponent = geneNumber; exponent != 0; exponent >>= 1) {
        if ((exponent & 1u) != 0) {
            result *= base;
        }
        base *= base;
    }
    return static_cast<std::uint32_t>(result);
}

// Sums one bit per gene, so an empty list gives 0, and genes numbered 32 or above add nothing. Two
// genomes that differ only in such genes therefore have equal masks.
std::uint32_t geneMaskOf(const GeneList& genes) {
    std::uint32_t mask = 0;
    for (const GeneticSpectrumVector& gene : genes) {
        mask += powerOfTwoMask(gene.getGeneNumber());
    }
    return mask;
}

// The lists are moved in first and the masks are derived from them, so the identity always matches
// the genes the genome was built with.
PopulationGenome::PopulationGenome(std::uint32_t trophicIndex, std::uint32_t synthesisIndex,
                                   GeneList n, GeneList s, GeneList p, GeneList i)
    : genesN(std::move(n)), genesS(std::move(s)), genesP(std::move(p)), genesI(std::move(i)) {
    id.trophicIndex = trophicIndex;
    id.synthesisIndex = synthesisIndex;
    id.geneMaskN = geneMaskOf(genesN);
    id.geneMaskS = geneMaskOf(genesS);
    id.geneMaskP = geneMaskOf(genesP);
    id.geneMaskI = geneMaskOf(genesI);
}

// Delegates with both indices at 0, so the masks are computed only once, and then overwrites the
// indices. An empty trophic name counts as "SYMBIOTIC" and an empty synthesis name as "SIMPLE".
PopulationGenome::PopulationGenome(const std::string& trophicName, const std::string& synthesisName,
                                   GeneList n, GeneList s, GeneList p, GeneList i,
                                   Diagnostics& diagnostics)
    : PopulationGenome(0, 0, std::move(n), std::move(s), std::move(p), std::move(i)) {
    // The synthesis name is looked up first, so that a script with two unknown names keeps
    // its order of messages in the log.
    id.synthesisIndex = static_cast<std::uint32_t>(
        synthesisStrategyIndex(synthesisName.empty() ? "SIMPLE" : synthesisName, diagnostics));
    id.trophicIndex = static_cast<std::uint32_t>(
        increaserIndex(trophicName.empty() ? "SYMBIOTIC" : trophicName, diagnostics));
}

// Writes every identity field, idExtra included, as bracket-tagged values separated by tabs, all
// on one line.
void PopulationGenome::writeId(std::ostream& out, const GenomeId& identity) {
    out << "[ts " << identity.trophicIndex << "]\t[ss " << identity.synthesisIndex << "]\t[n "
        << identity.geneMaskN << "]\t[c " << identity.geneMaskS << "]\t[d " << identity.geneMaskP
        << "]\t[i " << identity.geneMaskI << "]\t[v " << identity.idExtra << "]";
}

// at() throws std::out_of_range for a position past the end of the list instead of reading outside
// it.
GeneticSpectrumVector& PopulationGenome::getGene(std::uint32_t type, std::size_t position) {
    return genesRef(type).at(position);
}

const GeneticSpectrumVector& PopulationGenome::getGene(std::uint32_t type,
                                                       std::size_t position) const {
    return genes(type).at(position);
}

// Every type above kGeneP, including an out-of-range one, maps to the immunity mask. For that
// reason the callers that edit masks check the type first.
std::uint32_t& PopulationGenome::maskRef(std::uint32_t type) {
    switch (type) {
        case kGeneN:
            return id.geneMaskN;
        case kGeneS:
            return id.geneMaskS;
        case kGeneP:
            return id.geneMaskP;
        default:
            return id.geneMaskI;
    }
}

// A linear scan that returns the first gene with the number. An out-of-range type returns null
// without any message.
const GeneticSpectrumVector* PopulationGenome::findGene(std::uint32_t type,
                                                        std::uint32_t geneNumber) const {
    if (type >= kTypeCount) {
        return nullptr;
    }
    for (const GeneticSpectrumVector& gene : genes(type)) {
        if (gene.getGeneNumber() == geneNumber) {
            return &gene;
        }
    }
    return nullptr;
}

// Shares the const search, so the two overloads cannot drift apart.
GeneticSpectrumVector* PopulationGenome::findGene(std::uint32_t type, std::uint32_t geneNumber) {
    return const_cast<GeneticSpectrumVector*>(std::as_const(*this).findGene(type, geneNumber));
}

// Logs a different message for an unknown type than for a missing gene, and returns null in both
// cases.
const GeneticSpectrumVector* PopulationGenome::lookUpReporting(std::uint32_t type,
                                                               std::uint32_t geneNumber,
                                                               Diagnostics& diagnostics) const {
    if (type >= kTypeCount) {
        reportNoSuchType(type, diagnostics);
        return nullptr;
    }
    const GeneticSpectrumVector* gene = findGene(type, geneNumber);
    if (gene == nullptr) {
        reportNoSuchGene(type, geneNumber, diagnostics);
    }
    return gene;
}

// Returns -2 for an unknown type and -1 for a missing gene, each logged with this method's own
// prefix.
std::int32_t PopulationGenome::getAllelesNumber(std::uint32_t type, std::uint32_t geneNumber,
                                                Diagnostics& diagnostics) const {
    if (type >= kTypeCount) {
        report(diagnostics) << "PopulationGenome::getAllelesNumber: No such type of gene: type = "
                            << type << std::endl;
        return -2;
    }
    const GeneticSpectrumVector* gene = findGene(type, geneNumber);
    if (gene == nullptr) {
        report(diagnostics) << "PopulationGenome::getAllelesNumber: No such gene: type = " << type
                            << ", num = " << shownNumber(geneNumber) << std::endl;
        return -1;
    }
    return static_cast<std::int32_t>(gene->getAllelesNumber());
}

// Checking the type here, before lookUpReporting, makes an unknown type return -2 instead of the
// -1 of a missing gene. The message is still logged once.
float PopulationGenome::getAllele(std::uint32_t type, std::uint32_t geneNumber, int mode,
                                  long long index, Diagnostics& diagnostics) const {
    if (type >= kTypeCount) {
        reportNoSuchType(type, diagnostics);
        return -2.0f;
    }
    const GeneticSpectrumVector* gene = lookUpReporting(type, geneNumber, diagnostics);
    return gene == nullptr ? -1.0f : gene->pickByRank(mode, index);
}

// The test rejects the immunity type and every index above it, both with -2.
float PopulationGenome::getDominantAllele(std::uint32_t type, std::uint32_t geneNumber,
                                          Diagnostics& diagnostics) const {
    // Immunity genes have no kinetic value to read.
    if (type >= kGeneI) {
        reportNoSuchType(type, diagnostics);
        return -2.0f;
    }
    const GeneticSpectrumVector* gene = lookUpReporting(type, geneNumber, diagnostics);
    return gene == nullptr ? -1.0f : gene->getDominantAllele();
}

// An unknown type or a zero part size returns an empty list without a message. The overrun test
// compares against total - start so that start + partSize cannot overflow. For example, with 5
// genes and start 3, a part size of 3 is reported (3 > 2), while a part size of 2 returns the
// numbers at positions 3 and 4.
std::vector<std::uint32_t> PopulationGenome::getGenesNumbers(std::uint32_t type, std::size_t start,
                                                             std::size_t partSize,
                                                             Diagnostics& diagnostics) const {
    std::vector<std::uint32_t> numbers;
    if (type >= kTypeCount || partSize == 0) {
        return numbers;
    }
    const GeneList& list = genes(type);
    const std::size_t total = list.size();
    if (start >= total) {
        report(diagnostics) << "PopulationGenome::getGenesNumbers: "
                            << "start position " << start << " greater than total number of genes "
                            << total << std::endl;
        return numbers;
    }
    if (partSize > total - start) {
        report(diagnostics) << "PopulationGenome::getGenesNumbers: "
                            << "exceeding chromosome length: part size " << partSize
                            << " + start position " << start
                            << " greater than total number of genes " << total << std::endl;
        return numbers;
    }
    numbers.reserve(partSize);
    for (std::size_t i = start; i < start + partSize; ++i) {
        numbers.push_back(list[i].getGeneNumber());
    }
    return numbers;
}

// Each gene is collapsed to its dominant allele, and the same gene numbers are kept, so the
// rebuilt masks and strategy indices equal this genome's. idExtra is not copied by this
// constructor call.
PopulationGenome PopulationGenome::getDominantGenome() const {
    GeneList fixed[kTypeCount];
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        fixed[type].reserve(genes(type).size());
        for (const GeneticSpectrumVector& gene : genes(type)) {
            fixed[type].push_back(fixedGene(gene));
        }
    }
    return PopulationGenome(id.trophicIndex, id.synthesisIndex, std::move(fixed[0]),
                            std::move(fixed[1]), std::move(fixed[2]), std::move(fixed[3]));
}

// A gene with no alleles stays empty rather than gaining a value. The name is passed empty and set
// afterwards.
GeneticSpectrumVector PopulationGenome::fixedGene(const GeneticSpectrumVector& gene) {
    std::vector<float> values;
    std::vector<float> weights;
    if (gene.getAllelesNumber() != 0) {
        values.push_back(gene.getDominantAllele());
        weights.push_back(1.0f);
    }
    GeneticSpectrumVector fixed(gene.getGeneNumber(), std::move(values), std::move(weights),
                                gene.getGeneType(), std::string());
    // The stored name already carries any type prefix.
    fixed.setName(gene.getName());
    return fixed;
}

// Both the identity and the gene layout must match; otherwise the genome is left untouched and
// only a message is logged.
void PopulationGenome::append(const PopulationGenome& other, double addedSize, double existingSize,
                              Diagnostics& diagnostics) {
    if (!(idRef() == other.idRef()) || !sameLayoutAs(other)) {
        report(diagnostics) << "Can't append: genomes have different IDs (nothing is done)"
                            << std::endl;
        return;
    }
    appendSameLayout(other, addedSize, existingSize);
}

// The caller must already have checked sameLayoutAs, because theirs is indexed by mine's positions
// without bounds checks. A zero, negative or NaN addedSize changes nothing. For example, existing
// 300 and added 100 give a merge weight of about 0.333. An existing size of 0 makes the weight
// infinite, so the newcomer's genes are copied as they are.
void PopulationGenome::appendSameLayout(const PopulationGenome& other, double addedSize,
                                        double existingSize) {
    if (!(addedSize > 0.0)) {
        return;
    }
    // Each side counts in proportion to its size; an empty existing class takes the newcomer's
    // spectra as they are.
    const float weight = static_cast<float>(addedSize / existingSize);
    const bool replace = !(existingSize > 0.0) || !std::isfinite(weight);
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        GeneList& mine = genesRef(type);
        const GeneList& theirs = other.genes(type);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (replace) {
                mine[i] = theirs[i];
            } else {
                mine[i].merge(theirs[i], weight);
            }
        }
    }
}

// Compares only the gene numbers and their order; the identities are compared separately in
// append.
bool PopulationGenome::sameLayoutAs(const PopulationGenome& other) const {
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        if (!sameGeneLayout(genes(type), other.genes(type))) {
            return false;
        }
    }
    return true;
}

// Appends to words without clearing it: first the four list sizes, then every gene number in type
// order. For example, N {1,4}, S {}, P {2}, I {} append 2,0,1,0,1,4,2.
void PopulationGenome::appendLayout(std::vector<std::uint32_t>& words) const {
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        words.push_back(static_cast<std::uint32_t>(genes(type).size()));
    }
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        for (const GeneticSpectrumVector& gene : genes(type)) {
            words.push_back(gene.getGeneNumber());
        }
    }
}

// The first lookup logs the error if there is one; the second findGene returns the non-const gene.
// The masks need no change because the gene number stays the same.
void PopulationGenome::mutateGene(std::uint32_t type, std::uint32_t geneNumber, float from,
                                  float to, float share, Diagnostics& diagnostics) {
    if (lookUpReporting(type, geneNumber, diagnostics) == nullptr) {
        return;
    }
    findGene(type, geneNumber)->mutate(from, to, share);
}

// The new gene is appended at the end of its type's list, and its number's bit is added to the
// mask. For example, gene number 3 adds 8.
void PopulationGenome::addGene(std::uint32_t type, std::uint32_t geneNumber,
                               std::vector<float> alleles, std::vector<float> frequencies,
                               Diagnostics& diagnostics) {
    if (type >= kTypeCount) {
        reportNoSuchType(type, diagnostics);
        return;
    }
    if (findGene(type, geneNumber) != nullptr) {
        reportAlreadyPresent(type, geneNumber, diagnostics);
        return;
    }
    std::string name = "Type " + std::to_string(type) + ", sub " +
                       std::to_string(shownNumber(geneNumber)) + " (TRANSFERRED)";
    genesRef(type).emplace_back(geneNumber, std::move(alleles), std::move(frequencies), type,
                                std::move(name));
    maskRef(type) += powerOfTwoMask(geneNumber);
}

// values is padded with empty lists so that every type in numbers has a values list. On return,
// numbers holds only the genes that were actually added.
void PopulationGenome::addGenes(std::vector<std::vector<std::uint32_t>>& numbers,
                                std::vector<std::vector<float>>& values, Diagnostics& diagnostics) {
    if (values.size() < numbers.size()) {
        values.resize(numbers.size());
    }
    for (std::uint32_t type = 0; type < numbers.size(); ++type) {
        if (type >= kTypeCount) {
            // Only the four genome types exist; lists beyond them add nothing.
            numbers[type].clear();
            values[type].clear();
            continue;
        }
        addGenesOfType(type, numbers[type], values[type], diagnostics);
    }
}

// The first pass drops numbers the genome already has, before anything is added. The second pass
// adds the genes, drops a repeated number (its first copy is by then in the genome) and drops
// numbers that have no value. For example, with gene 2 present, numbers {2,5,5,7} and values
// {a,b,c} end as {5} and {b}, and 7 is reported as having no value.
void PopulationGenome::addGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers,
                                      std::vector<float>& values, Diagnostics& diagnostics) {
    for (std::size_t j = 0; j < numbers.size();) {
        if (findGene(type, numbers[j]) != nullptr) {
            reportAlreadyPresent(type, numbers[j], diagnostics);
            eraseEntry(numbers, values, j);
        } else {
            ++j;
        }
    }
    for (std::size_t j = 0; j < numbers.size();) {
        const std::uint32_t number = numbers[j];
        // A number listed twice would otherwise give the genome two genes of one number.
        if (findGene(type, number) != nullptr) {
            reportAlreadyPresent(type, number, diagnostics);
            eraseEntry(numbers, values, j);
            continue;
        }
        if (j >= values.size()) {
            report(diagnostics) << "PopulationGenome::addGenes: No allele value for gene: type = "
                                << type << ", num = " << shownNumber(number) << " (nothing done)"
                                << std::endl;
            eraseEntry(numbers, values, j);
            continue;
        }
        std::string name = "Type " + std::to_string(type) + ", sub " +
                           std::to_string(shownNumber(number)) + " mult_transf";
        genesRef(type).emplace_back(number, values[j], type, std::move(name));
        maskRef(type) += powerOfTwoMask(number);
        ++j;
    }
    // The remaining values are trimmed so that they pair one-to-one with the numbers kept.
    values.resize(numbers.size());
}

// values may be shorter than numbers; it is erased only where it has an entry, which keeps the two
// lists aligned by position.
void PopulationGenome::eraseEntry(std::vector<std::uint32_t>& numbers, std::vector<float>& values,
                                  std::size_t position) {
    numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < values.size()) {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

// The four lists are handled in the order N, S, P, I, and each is edited like the list in
// deleteGenesOfType.
void PopulationGenome::deleteGenes(std::vector<std::uint32_t>& listN,
                                   std::vector<std::uint32_t>& listS,
                                   std::vector<std::uint32_t>& listP,
                                   std::vector<std::uint32_t>& listI, Diagnostics& diagnostics) {
    std::vector<std::uint32_t>* lists[kTypeCount] = {&listN, &listS, &listP, &listI};
    for (std::uint32_t type = 0; type < kTypeCount; ++type) {
        deleteGenesOfType(type, *lists[type], diagnostics);
    }
}

// A number not found in the genome, including the second copy of a number listed twice, is logged
// and removed from the caller's list. Each number that remains is deleted from the genome, and its
// bit is subtracted from the mask.
void PopulationGenome::deleteGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers,
                                         Diagnostics& diagnostics) {
    GeneList& list = genesRef(type);
    for (std::size_t j = 0; j < numbers.size();) {
        const std::uint32_t number = numbers[j];
        const std::uint64_t shown = shownNumber(number);
        auto found = std::find_if(list.begin(), list.end(), [number](const auto& gene) {
            return gene.getGeneNumber() == number;
        });
        if (found == list.end()) {
            report(diagnostics) << "Can't delete gene: type = " << type << ", num = " << shown
                                << " (not in genome)" << std::endl;
            numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(j));
            continue;
        }
        report(diagnostics) << "Deleting gene: type = " << type << ", num = " << shown << std::endl;
        list.erase(found);
        maskRef(type) -= powerOfTwoMask(number);
        ++j;
    }
}

}  // namespace microcosm
