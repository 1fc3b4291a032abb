/*
 * Carries out the script's MUTATION, HGT, GENE_LOSS and ADD_PHAGE commands, each given as "KEY:
 * value; ..." text whose first item must be LOCATION. Each command splits its text into items,
 * reads the cell, and fills a request from the remaining items. It then checks the declared
 * population numbers, the cell against the lattice and the processor's range, and the cell's
 * counterparts of those populations. Any failure is reported on std::cerr and the command does
 * nothing. A successful command changes both the declared community and the named cell, then
 * writes its text into the processor's history. HGT and GENE_LOSS also give every other cell of
 * the range a zero-sized counterpart of the new genotype.
 */
#include "genetics/genetic_events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "driver/ec_processor.h"
#include "driver/settings.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "dynamics/lattice_cell.h"
#include "genetics/event_support.h"
#include "history/ec_history.h"
#include "script/text.h"

namespace microcosm {

using namespace events;

namespace {

// One "KEY: value" piece with both sides trimmed; the value is empty when the piece has no colon.
struct Item {
    std::string key;
    std::string value;
};

// Splits at the first colon only, so a value may hold colons. "LOCATION: 1,2,3; ALLELE:
// GREATEST:2; X" gives (LOCATION, "1,2,3"), (ALLELE, "GREATEST:2") and (X, ""). Blank pieces are
// skipped.
std::vector<Item> splitItems(const std::string& text) {
    std::vector<Item> items;
    for (const std::string& piece : splitAny(text, ";")) {
        if (trimmed(piece).empty()) {
            continue;
        }
        std::size_t colon = piece.find(':');
        if (colon == std::string::npos) {
            items.push_back({trimmed(piece), ""});
        } else {
            items.push_back({trimmed(piece.substr(0, colon)), trimmed(piece.substr(colon + 1))});
        }
    }
    return items;
}

// Anything other than "N" or "P", including a misspelt or empty value, reads as S.
std::uint32_t geneTypeOf(const std::string& value) {
    if (value == "N") {
        return kGeneN;
    }
    if (value == "P") {
        return kGeneP;
    }
    return kGeneS;
}

// A command names its cell first; everything after it is read only for that cell.
bool readLocation(ECProcessor3D& processor, const std::vector<Item>& items,
                  const char* locationMessage, CellIndex& cell) {
    // Only the first item may name the cell; the readers start after it and ignore keys they do
    // not know, so a LOCATION in a later item is never read.
    if (items.empty() || items.front().key != "LOCATION") {
        std::cerr << locationMessage << '\n';
        return false;
    }
    return processor.parseCell(items.front().value, cell);
}

// The cell must lie inside the lattice and within [cellRangeBegin, cellRangeEnd) on each axis;
// with no lattice nothing is inside.
bool insideRange(const ECProcessor3D& processor, const CellIndex& cell) {
    if (!processor.lattice) {
        return false;
    }
    const Lattice3D& lattice = *processor.lattice;
    return cell.x < lattice.getSizeX() && cell.y < lattice.getSizeY() &&
           cell.z < lattice.getSizeZ() && cell.x >= processor.cellRangeBegin[0] &&
           cell.y >= processor.cellRangeBegin[1] && cell.z >= processor.cellRangeBegin[2] &&
           cell.x < processor.cellRangeEnd[0] && cell.y < processor.cellRangeEnd[1] &&
           cell.z < processor.cellRangeEnd[2];
}

// The named cell, or null (with a message naming the command) when it lies outside the
// lattice or the processor's range.
LatticeCell* eventCell(ECProcessor3D& processor, const CellIndex& cell, const char* command,
                       const std::string& value) {
    if (!insideRange(processor, cell)) {
        std::cerr << command << ": cell " << cellText(cell)
                  << " is outside the lattice (nothing is done): " << value << '\n';
        return nullptr;
    }
    return processor.lattice->cell(cell.x, cell.y, cell.z);
}

// Declared numbers are 1-based: with three declared populations only 1 to 3 pass, and 0 or 4 are
// rejected.
bool declaredNumberValid(const ECProcessor3D& processor, long long number) {
    if (number <= 0 || static_cast<std::size_t>(number) > processor.declaredCommunity.count()) {
        std::cerr << "No population with such number: " << number << '\n';
        return false;
    }
    return true;
}

// The cell's counterpart of declared population `number` (1-based), or null with a message.
PolymorphPopulation* cellPopulation(ECProcessor3D& processor, const CellIndex& cell,
                                    LatticeCell& latticeCell, long long number,
                                    const char* command) {
    // The script's 1-based number becomes the 0-based declared index. A negative answer means the
    // cell has no counterpart, and an index beyond the community is treated the same way.
    int index = processor.findCellPopulation(cell.x, cell.y, cell.z, static_cast<int>(number - 1));
    if (index < 0 || static_cast<std::size_t>(index) >= latticeCell.community->count()) {
        std::cerr << command << ": cell " << cellText(cell) << " has no population number "
                  << number << " (nothing is done)" << '\n';
        return nullptr;
    }
    return &latticeCell.community->at(static_cast<std::size_t>(index));
}

void missingItem(const char* command, const char* item) {
    std::cerr << command << ": missing item " << item << " (nothing is done)" << '\n';
}

void badValue(const char* command, const std::string& key, const std::string& value) {
    std::cerr << command << ": bad cast of " << key << " value: " << value << " (nothing is done)"
              << '\n';
}

// Genes are matched by their gene number, not by their position in the list; numbers are 0-based
// here, so SUB_NUM 1 is gene 0.
bool hasGene(const PopulationGenome& genome, std::uint32_t type, std::uint32_t number) {
    const GeneList& genes = genome.genes(type);
    return std::any_of(genes.begin(), genes.end(),
                       [number](const auto& gene) { return gene.getGeneNumber() == number; });
}

// Gives every other cell of the range a zero-sized counterpart of the cell's population of
// identity `id`, so that the declared population can be found in every cell.
void installEverywhere(ECProcessor3D& processor, const CellIndex& origin, const GenomeId& id) {
    LatticeCell* home = processor.lattice->cell(origin.x, origin.y, origin.z);
    // If the cell no longer holds a population with this identity, no other cell is touched.
    int sourceIndex = home->community->findById(id);
    if (sourceIndex < 0) {
        return;
    }
    const PolymorphPopulation& source = home->community->at(static_cast<std::size_t>(sourceIndex));
    for (std::size_t x = processor.cellRangeBegin[0]; x < processor.cellRangeEnd[0]; ++x) {
        for (std::size_t y = processor.cellRangeBegin[1]; y < processor.cellRangeEnd[1]; ++y) {
            for (std::size_t z = processor.cellRangeBegin[2]; z < processor.cellRangeEnd[2]; ++z) {
                LatticeCell* other = processor.lattice->cell(x, y, z);
                // The home cell and cells that already hold the identity are skipped, so a second
                // call adds no duplicates.
                if (other != home && other->community->findById(id) < 0) {
                    other->community->addNewPopulation(0.0, source, other);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------- MUTATION

struct MutationRequest {
    // Optionals tell a missing item from a given one; the population and gene numbers are still
    // 1-based as written in the script.
    std::optional<long long> population;
    std::uint32_t type = kGeneS;
    std::optional<long long> gene;
    // FROM is the only numeric item that may be left out; it then stays 0.
    float from = 0.0f;
    std::optional<float> to;
    std::optional<float> share;
};

bool readMutation(const std::vector<Item>& items, MutationRequest& request) {
    // Item 0 is the LOCATION. Unknown keys are ignored, and a repeated key overwrites the earlier
    // value.
    for (std::size_t i = 1; i < items.size(); ++i) {
        const Item& item = items[i];
        int number = 0;
        float real = 0.0f;
        if (item.key == "POP" || item.key == "POPULATION" || item.key == "SUB_NUM") {
            if (!readInt(item.value, number)) {
                badValue("MUTATION", item.key, item.value);
                return false;
            }
            (item.key == "SUB_NUM" ? request.gene : request.population) = number;
        } else if (item.key == "GENE_TYPE") {
            request.type = geneTypeOf(item.value);
        } else if (item.key == "FROM" || item.key == "TO" || item.key == "COUNT") {
            // FROM, TO and COUNT share the float parse; COUNT becomes the share handed to
            // mutate().
            if (!readFloat(item.value, real)) {
                badValue("MUTATION", item.key, item.value);
                return false;
            }
            if (item.key == "FROM") {
                request.from = real;
            } else {
                (item.key == "TO" ? request.to : request.share) = real;
            }
        }
    }
    // Only the first missing item is reported.
    const std::pair<bool, const char*> required[] = {{request.population.has_value(), "POP"},
                                                     {request.gene.has_value(), "SUB_NUM"},
                                                     {request.to.has_value(), "TO"},
                                                     {request.share.has_value(), "COUNT"}};
    for (const auto& [present, name] : required) {
        if (!present) {
            missingItem("MUTATION", name);
            return false;
        }
    }
    // The population number is range-checked later against the declared community; the gene number
    // can only be checked for sign here.
    if (*request.gene <= 0) {
        std::cerr << "MUTATION: bad gene number in SUB_NUM: " << *request.gene
                  << " (nothing is done)" << '\n';
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------- HGT, GENE_LOSS

struct GeneRequest {
    // Holds the 1-based declared number, as the script gives it.
    std::optional<long long> acceptor;  // also the population of GENE_LOSS
    std::optional<long long> donor;
    std::uint32_t type = kGeneS;
    // Gene numbers per type, already made 0-based by readGeneNumbers.
    GeneNumbers lists[3];
    std::optional<double> size;   // P_SIZE of HGT
    std::optional<double> count;  // COUNT of GENE_LOSS
    // 1 when the ALLELE value starts with "GREATEST", otherwise 0; readAllele clamps the index at
    // 0 only in mode 0.
    int alleleMode = 0;
    long long alleleIndex = 0;

    std::size_t total() const { return lists[0].size() + lists[1].size() + lists[2].size(); }
};

// strict (HGT) rejects any text strictInteger refuses. Lenient (GENE_LOSS) leaves the number at 0
// when readSize fails, and the range check below then rejects it.
bool readGeneNumbers(const char* command, const Item& item, bool strict, GeneNumbers& target) {
    for (const std::string& text : listItems(item.value)) {
        long long number = 0;
        std::size_t lenient = 0;
        if (strict) {
            std::optional<long long> value = strictInteger(text);
            if (!value) {
                badValue(command, item.key, item.value);
                return false;
            }
            number = *value;
        } else if (readSize(text, lenient)) {
            number = static_cast<long long>(lenient);
        }
        // Numbers from 1 to 0xFFFFFFFF are accepted, so number - 1 always fits a uint32: "3" is
        // stored as gene 2.
        if (number <= 0 || number > 0xFFFFFFFFLL) {
            std::cerr << command << ": bad gene number in SUB_NUM: " << text << " (nothing is done)"
                      << '\n';
            return false;
        }
        target.push_back(static_cast<std::uint32_t>(number - 1));
    }
    return true;
}

bool readAllele(const Item& item, GeneRequest& request) {
    // Only the text after the last colon is the index: "GREATEST:2" gives index 2 and "1" gives
    // index 1.
    std::size_t colon = item.value.rfind(':');
    std::string indexText = colon == std::string::npos ? item.value : item.value.substr(colon + 1);
    std::optional<long long> index = strictInteger(indexText);
    if (!index) {
        badValue("HGT", item.key, item.value);
        return false;
    }
    // rfind at position 0 is a prefix test.
    request.alleleMode = item.value.rfind("GREATEST", 0) == 0 ? 1 : 0;
    // Counted from the smallest allele, a negative index means the smallest.
    request.alleleIndex = request.alleleMode == 0 ? std::max(*index, 0LL) : *index;
    return true;
}

bool readHgtItem(const Item& item, GeneRequest& request) {
    if (item.key == "ACCEPTOR" || item.key == "DONOR") {
        std::optional<long long> number = strictInteger(item.value);
        if (!number) {
            badValue("HGT", item.key, item.value);
            return false;
        }
        (item.key == "ACCEPTOR" ? request.acceptor : request.donor) = *number;
    } else if (item.key == "GENE_TYPE") {
        request.type = geneTypeOf(item.value);
    } else if (item.key == "SUB_NUM") {
        // The genes go into the list of the GENE_TYPE last read, so GENE_TYPE must come before its
        // SUB_NUM. Without one they count as S.
        return readGeneNumbers("HGT", item, true, request.lists[request.type]);
    } else if (item.key == "P_SIZE" || item.key == "POP_SIZE") {
        std::optional<double> size = strictDouble(item.value);
        if (!size) {
            badValue("HGT", item.key, item.value);
            return false;
        }
        request.size = *size;
    } else if (item.key == "ALLELE") {
        return readAllele(item, request);
    }
    return true;
}

bool readHgt(const std::vector<Item>& items, GeneRequest& request) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!readHgtItem(items[i], request)) {
            return false;
        }
    }
    // ALLELE is optional; without it the single-gene transfer uses mode 0 and index 0.
    const std::pair<bool, const char*> required[] = {{request.acceptor.has_value(), "ACCEPTOR"},
                                                     {request.donor.has_value(), "DONOR"},
                                                     {request.total() > 0, "SUB_NUM"},
                                                     {request.size.has_value(), "P_SIZE"}};
    for (const auto& [present, name] : required) {
        if (!present) {
            missingItem("HGT", name);
            return false;
        }
    }
    return true;
}

bool readGeneLoss(const std::vector<Item>& items, GeneRequest& request) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.key == "POP" || item.key == "POPULATION") {
            int number = 0;
            if (!readInt(item.value, number)) {
                badValue("GENE_LOSS", item.key, item.value);
                return false;
            }
            request.acceptor = number;
        } else if (item.key == "GENE_TYPE") {
            request.type = geneTypeOf(item.value);
        } else if (item.key == "SUB_NUM") {
            // As in HGT, the target list is chosen by the GENE_TYPE read before this item.
            if (!readGeneNumbers("GENE_LOSS", item, false, request.lists[request.type])) {
                return false;
            }
        } else if (item.key == "COUNT") {
            double count = 0.0;
            // COUNT is the fraction of the population's size given to the new population.
            if (!readDouble(item.value, count)) {
                badValue("GENE_LOSS", item.key, item.value);
                return false;
            }
            request.count = count;
        }
    }
    const std::pair<bool, const char*> required[] = {{request.acceptor.has_value(), "POP"},
                                                     {request.total() > 0, "SUB_NUM"},
                                                     {request.count.has_value(), "COUNT"}};
    for (const auto& [present, name] : required) {
        if (!present) {
            missingItem("GENE_LOSS", name);
            return false;
        }
    }
    return true;
}

// Drops the genes the donor lacks, with a message each, so that no absent allele is copied.
void keepDonorGenes(const PopulationGenome& donor, GeneRequest& request) {
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        GeneNumbers& list = request.lists[type];
        // remove_if applies the predicate once per gene, so each absent gene is reported exactly
        // once.
        auto absent = [&](std::uint32_t number) {
            if (hasGene(donor, type, number)) {
                return false;
            }
            std::cerr << "HGT: donor has no gene: type = " << type << ", num = " << number + 1
                      << " (not transferred)" << '\n';
            return true;
        };
        list.erase(std::remove_if(list.begin(), list.end(), absent), list.end());
    }
}

// One gene moves with the allele the ALLELE item picks; several move with dominant alleles.
// Returns the genes actually added per type.
std::vector<GeneNumbers> transferGenes(const PopulationGenome& donor, const GeneRequest& request,
                                       PopulationGenome& genome) {
    if (request.total() == 1) {
        // Exactly one list is non-empty here: N if it has the gene, otherwise S, otherwise P.
        std::uint32_t type = request.lists[0].empty() ? (request.lists[1].empty() ? 2u : 1u) : 0u;
        std::uint32_t number = request.lists[type].front();
        float allele = donor.getAllele(type, number, request.alleleMode, request.alleleIndex);
        std::size_t before = genome.genesCount(type);
        genome.addGene(type, number, {allele}, {1.0f});
        std::vector<GeneNumbers> added(3);
        // A gene the acceptor already has may leave the count unchanged, and it is then not
        // reported as added.
        if (genome.genesCount(type) > before) {
            added[type].push_back(number);
        }
        return added;
    }
    // Several genes each take the donor's dominant allele, and the ALLELE item is ignored;
    // whatever addGenes leaves in the lists is returned as added.
    std::vector<GeneNumbers> numbers(request.lists, request.lists + 3);
    std::vector<std::vector<float>> values(3);
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        for (std::uint32_t number : numbers[type]) {
            values[type].push_back(donor.getDominantAllele(type, number));
        }
    }
    genome.addGenes(numbers, values);
    return numbers;
}

// Reports and returns true for a phage, so callers can end the command with one test.
bool isPhage(const PolymorphPopulation& population, const char* command, long long number) {
    if (population.getKind() != kPhage) {
        return false;
    }
    std::cerr << command << ": population " << number << " is a phage population (nothing is done)"
              << '\n';
    return true;
}

}  // namespace

void mutationEvent(ECProcessor3D& processor, const std::string& value) {
    std::vector<Item> items = splitItems(value);
    CellIndex location;
    if (!readLocation(processor, items,
                      "You should declare the cell coordinates in the mutation instruction!",
                      location)) {
        return;
    }
    MutationRequest request;
    // readMutation succeeds only with POP present, so the dereference is reached only when it has
    // a value.
    if (!readMutation(items, request) || !declaredNumberValid(processor, *request.population)) {
        return;
    }
    LatticeCell* cell = eventCell(processor, location, "MUTATION", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* population =
        cellPopulation(processor, location, *cell, *request.population, "MUTATION");
    if (population == nullptr) {
        return;
    }
    // A population below the minimum event size is recorded in the history rather than on
    // std::cerr.
    if (population->getSize() < kMinEventSize) {
        recordEvent(processor, location,
                    "Warning! Mutation of zero-sized population occured! Nothing is done\n");
        return;
    }
    auto gene = static_cast<std::uint32_t>(*request.gene - 1);
    if (!hasGene(population->getGenomeRef(), request.type, gene)) {
        std::cerr << "MUTATION: population " << *request.population
                  << " has no gene: type = " << request.type << ", num = " << *request.gene
                  << " (nothing is done)" << '\n';
        return;
    }
    // The declared population and the cell's counterpart get the same mutation; only the declared
    // one's report is recorded.
    PolymorphPopulation& declared =
        processor.declaredCommunity.at(static_cast<std::size_t>(*request.population - 1));
    std::string report =
        declared.mutate(request.type, gene, request.from, *request.to, *request.share);
    population->mutate(request.type, gene, request.from, *request.to, *request.share);
    recordEvent(processor, location, report);
}

void hgtEvent(ECProcessor3D& processor, const std::string& value) {
    std::vector<Item> items = splitItems(value);
    CellIndex location;
    if (!readLocation(processor, items,
                      "You should declare the cell coordinates in the HGT instruction!",
                      location)) {
        return;
    }
    GeneRequest request;
    if (!readHgt(items, request) || !declaredNumberValid(processor, *request.acceptor) ||
        !declaredNumberValid(processor, *request.donor)) {
        return;
    }
    LatticeCell* cell = eventCell(processor, location, "HGT", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* acceptor =
        cellPopulation(processor, location, *cell, *request.acceptor, "HGT");
    PolymorphPopulation* donor =
        acceptor ? cellPopulation(processor, location, *cell, *request.donor, "HGT") : nullptr;
    if (donor == nullptr || isPhage(*acceptor, "HGT", *request.acceptor) ||
        isPhage(*donor, "HGT", *request.donor)) {
        return;
    }
    double size = *request.size;
    // P_SIZE above the acceptor's size is cut to that size. For example, 500 asked of an acceptor
    // of 300 gives 300.
    if (size > acceptor->getSize()) {
        std::cerr << "Warning! HGT: new population size is greater than acceptor size! Acceptor "
                     "size was used\n";
        size = acceptor->getSize();
    }
    // Written as a negated comparison so that a NaN size is also refused.
    if (!(size >= kMinEventSize)) {
        std::cerr << "HGT: new population size " << size << " is below 10 (nothing is done)"
                  << '\n';
        return;
    }
    // Genes the donor lacks are dropped only after the size checks; if none remain, the command
    // does nothing.
    keepDonorGenes(donor->getGenomeRef(), request);
    if (request.total() == 0) {
        std::cerr << "HGT: no gene to transfer (nothing is done)" << '\n';
        return;
    }
    // The new genotype is the acceptor's dominant genome with the donor's genes added, and its
    // size moves out of the acceptor.
    PopulationGenome genome = acceptor->getGenomeRef().getDominantGenome();
    std::vector<GeneNumbers> added = transferGenes(donor->getGenomeRef(), request, genome);
    bool created = addDerived(processor, *cell, genome, size, *acceptor);
    // Done even when the genotype was not new, and cells that already hold it are left alone.
    installEverywhere(processor, location, genome.getId());
    recordEvent(processor, location,
                created ? geneCountsText("HGT: ", "transfered", added[0].size(), added[1].size(),
                                         added[2].size())
                        : "HGT: Population was not added (appended as a subpopulation)");
}

void geneLossEvent(ECProcessor3D& processor, const std::string& value) {
    std::vector<Item> items = splitItems(value);
    CellIndex location;
    if (!readLocation(processor, items,
                      "You should declare the cell coordinates in the HGT instruction!",
                      location)) {
        return;
    }
    GeneRequest request;
    if (!readGeneLoss(items, request) || !declaredNumberValid(processor, *request.acceptor)) {
        return;
    }
    LatticeCell* cell = eventCell(processor, location, "GENE_LOSS", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* population =
        cellPopulation(processor, location, *cell, *request.acceptor, "GENE_LOSS");
    if (population == nullptr || isPhage(*population, "GENE_LOSS", *request.acceptor)) {
        return;
    }
    double count = *request.count;
    // A COUNT above 1 is cut to 1. A negative COUNT gives a negative size that the next check
    // refuses. For example, a population of 200 with COUNT 0.25 gives a new population of 50.
    if (count > 1.0) {
        std::cerr << "GENE_LOSS: COUNT " << count << " above 1, the whole population is used"
                  << '\n';
        count = 1.0;
    }
    double size = population->getSize() * count;
    if (!(size >= kMinEventSize)) {
        std::cerr << "GENE_LOSS: new population size " << size << " is below 10 (nothing is done)"
                  << '\n';
        return;
    }
    PopulationGenome genome = population->getGenomeRef().getDominantGenome();
    GeneNumbers none;
    // The fourth list is empty, so only N, S and P genes are deleted.
    genome.deleteGenes(request.lists[0], request.lists[1], request.lists[2], none);
    bool created = addDerived(processor, *cell, genome, size, *population);
    installEverywhere(processor, location, genome.getId());
    recordEvent(processor, location,
                created ? geneCountsText("", "deleted", request.lists[0].size(),
                                         request.lists[1].size(), request.lists[2].size())
                        : "Population was not added (appended as a subpopulation)");
}

void addPhageEvent(ECProcessor3D& processor, const std::string& value) {
    std::vector<Item> items = splitItems(value);
    CellIndex location;
    if (!readLocation(processor, items,
                      "You should declare the cell coordinates in the ADD_PHAGE instruction!",
                      location)) {
        return;
    }
    // Without a P_SIZE item the size stays 0 and the phage is refused below.
    double size = 0.0;
    std::optional<int> type;
    float virulence = 0.0f;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const Item& item = items[i];
        int number = 0;
        bool read = true;
        if (item.key == "P_SIZE" || item.key == "POP_SIZE") {
            read = readDouble(item.value, size);
        } else if (item.key == "TYPE") {
            read = readInt(item.value, number);
            type = number;
        } else if (item.key == "VIRULENCE") {
            read = readFloat(item.value, virulence);
        }
        if (!read) {
            badValue("ADD_PHAGE", item.key, item.value);
            return;
        }
    }
    // TYPE is required and must be positive; it names the phage and sets its gene number.
    if (!type || *type <= 0) {
        missingItem("ADD_PHAGE", "TYPE");
        return;
    }
    LatticeCell* cell = eventCell(processor, location, "ADD_PHAGE", value);
    if (cell == nullptr) {
        return;
    }
    std::string name = "Virus " + std::to_string(*type);
    // The cell is checked before the size, so a bad cell is reported even when the size is also
    // too small.
    if (!(size >= kMinEventSize)) {
        // Recording "added" here would claim a phage that never entered the cell.
        std::cerr << "ADD_PHAGE: size " << size << " is below 10; " << name << " not added" << '\n';
        return;
    }
    GeneList genes{
        GeneticSpectrumVector(static_cast<std::uint32_t>(*type - 1), virulence, kGeneV, name)};
    // Unlike HGT and GENE_LOSS, the phage is added only to this cell and the declared community.
    processor.declaredCommunity.addPhagePopulation(genes, size);
    cell->community->addPhagePopulation(genes, size);
    std::ostringstream text;
    text << name << " of size " << size << " added\n";
    recordEvent(processor, location, text.str());
}

}  // namespace microcosm
