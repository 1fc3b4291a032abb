/*
 * Carries out the script's genetic commands at one lattice cell: mutation, gene transfer, gene
 * loss and adding a phage. Each command checks the declared population numbers, then the cell,
 * then the cell's counterpart population, and reports and returns at the first failure. Changes go
 * to both the declared community and the cell's community so the two keep matching populations. A
 * derived genome is then given zero-sized counterparts in every other cell by installEverywhere,
 * and the outcome is recorded as an event of the cell.
 */
#include "dynamics/genetic_events.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "dynamics/cell_community.h"
#include "dynamics/event_support.h"
#include "dynamics/simulation.h"

namespace microcosm {

using namespace events;

namespace {

// The named cell, or null (with a message naming the command) when it lies outside the
// lattice.
LatticeCell* eventCell(Simulation& simulation, const CellIndex& cell, const char* command,
                       const std::string& value) {
    if (!simulation.contains(cell)) {
        // The message ends with the command's value text so the offending script entry can be
        // recognised.
        report(simulation.log()) << command << ": cell " << cellText(cell)
                                 << " is outside the lattice (nothing is done): " << value << '\n';
        return nullptr;
    }
    return &simulation.cell(cell);
}

bool declaredNumberValid(Simulation& simulation, long long number) {
    // Declared numbers are 1-based: with 4 declared populations, 1 to 4 pass, while 0, negatives
    // and 5 are reported.
    if (number <= 0 || static_cast<std::size_t>(number) > simulation.declaredCommunity().count()) {
        report(simulation.log()) << "No population with such number: " << number << '\n';
        return false;
    }
    return true;
}

// The cell's counterpart of declared population `number` (1-based), or null with a message.
PolymorphPopulation* cellPopulation(Simulation& simulation, const CellIndex& cell,
                                    LatticeCell& latticeCell, long long number,
                                    const char* command) {
    // The simulation maps the declared index (number - 1) to an index in this cell's community. A
    // negative result, or one past the community's end, means the cell has no counterpart.
    const int index = simulation.findCellPopulation(cell, static_cast<int>(number - 1));
    if (index < 0 || static_cast<std::size_t>(index) >= latticeCell.community->count()) {
        report(simulation.log()) << command << ": cell " << cellText(cell)
                                 << " has no population number " << number << " (nothing is done)"
                                 << '\n';
        return nullptr;
    }
    return &latticeCell.community->at(static_cast<std::size_t>(index));
}

// Gene numbers here are 0-based: mutationEvent subtracts 1 from the script's gene, and the HGT
// message adds 1 back.
bool hasGene(const PopulationGenome& genome, std::uint32_t type, std::uint32_t number) {
    const GeneList& genes = genome.genes(type);
    return std::any_of(genes.begin(), genes.end(),
                       [number](const auto& gene) { return gene.getGeneNumber() == number; });
}

// Gives every other cell a zero-sized counterpart of the cell's population of identity `id`,
// so that the declared population can be found in every cell.
void installEverywhere(Simulation& simulation, const CellIndex& origin, const GenomeId& id) {
    Lattice3D& lattice = simulation.lattice();
    LatticeCell* home = lattice.cell(origin.x, origin.y, origin.z);
    const int sourceIndex = home->community->findById(id);
    // If the origin cell holds no population with this identity, nothing is installed anywhere.
    if (sourceIndex < 0) {
        return;
    }
    const PolymorphPopulation& source = home->community->at(static_cast<std::size_t>(sourceIndex));
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                LatticeCell* other = lattice.cell(x, y, z);
                // The origin and any cell that already holds the identity are skipped, so
                // repeating the call adds no duplicates.
                if (other != home && other->community->findById(id) < 0) {
                    other->community->addNewPopulation(0.0, source, simulation.log());
                }
            }
        }
    }
}

// Drops the genes the donor lacks, with a message each, so that no absent allele is copied.
void keepDonorGenes(const PopulationGenome& donor, TransferRequest& request, Diagnostics& log) {
    // Works on hgtEvent's copy of the request and walks the three type lists from kGeneN to
    // kGeneP. Printed numbers get 1 added to match the script's numbering.
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        GeneNumbers& list = request.genes[type];
        auto absent = [&](std::uint32_t number) {
            if (hasGene(donor, type, number)) {
                return false;
            }
            report(log) << "HGT: donor has no gene: type = " << type << ", num = " << number + 1
                        << " (not transferred)" << '\n';
            return true;
        };
        // remove_if calls the predicate once per entry, so each absent gene is reported once.
        list.erase(std::remove_if(list.begin(), list.end(), absent), list.end());
    }
}

std::size_t geneTotal(const GeneNumbers (&genes)[3]) {
    return genes[0].size() + genes[1].size() + genes[2].size();
}

// One requested gene moves with the allele the ALLELE item picks; several requested genes move
// with dominant alleles, even when the donor has only one of them. Returns the genes actually
// added per type.
std::vector<GeneNumbers> transferGenes(const PopulationGenome& donor,
                                       const TransferRequest& request, bool oneGeneRequested,
                                       PopulationGenome& genome, Diagnostics& log) {
    if (oneGeneRequested) {
        // The single gene sits in the first non-empty list. With N empty and S holding {4}, the
        // type is 1 and the number is 4.
        const std::uint32_t type =
            request.genes[0].empty() ? (request.genes[1].empty() ? 2u : 1u) : 0u;
        const std::uint32_t number = request.genes[type].front();
        const float allele =
            donor.getAllele(type, number, request.alleleMode, request.alleleIndex, log);
        const std::size_t before = genome.genesCount(type);
        genome.addGene(type, number, {allele}, {1.0f}, log);
        std::vector<GeneNumbers> added(3);
        // The gene counts as added only when the genome's count of that type grew, so the result
        // can come back with all lists empty.
        if (genome.genesCount(type) > before) {
            added[type].push_back(number);
        }
        return added;
    }
    // On this path the returned lists are the requested numbers themselves, each with the donor's
    // dominant allele.
    std::vector<GeneNumbers> numbers(request.genes, request.genes + 3);
    std::vector<std::vector<float>> values(3);
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        for (std::uint32_t number : numbers[type]) {
            values[type].push_back(donor.getDominantAllele(type, number, log));
        }
    }
    genome.addGenes(numbers, values, log);
    return numbers;
}

struct GeneRequestLists {
    GeneNumbers n;
    GeneNumbers s;
    GeneNumbers p;
};

// Returns true after writing a message when the population is a phage, so a caller can stop within
// one condition.
bool isPhage(const PolymorphPopulation& population, const char* command, long long number,
             Diagnostics& log) {
    if (population.getKind() != kPhage) {
        return false;
    }
    report(log) << command << ": population " << number
                << " is a phage population (nothing is done)" << '\n';
    return true;
}

}  // namespace

void mutationEvent(Simulation& simulation, const MutationRequest& request,
                   const std::string& value) {
    Diagnostics& log = simulation.log();
    if (!declaredNumberValid(simulation, request.population)) {
        return;
    }
    LatticeCell* cell = eventCell(simulation, request.cell, "MUTATION", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* population =
        cellPopulation(simulation, request.cell, *cell, request.population, "MUTATION");
    if (population == nullptr) {
        return;
    }
    // Populations under kMinEventSize (10) are treated as zero-sized. The refusal is recorded as
    // an event of the cell, not only logged.
    if (population->getSize() < kMinEventSize) {
        recordEvent(simulation, request.cell,
                    "Warning! Mutation of zero-sized population occured! Nothing is done\n");
        return;
    }
    const auto gene = static_cast<std::uint32_t>(request.gene - 1);
    if (!hasGene(population->getGenomeRef(), request.type, gene)) {
        // The genome's own lookup writes the message ("No such gene: ...") and changes nothing;
        // no event is recorded for a mutation that did not happen.
        population->mutate(request.type, gene, request.from, request.to, request.share, log);
        return;
    }
    // The declared population is mutated first, and its returned text becomes the event. The
    // cell's population then receives the same mutation.
    PolymorphPopulation& declared =
        simulation.declaredCommunity().at(static_cast<std::size_t>(request.population - 1));
    const std::string text =
        declared.mutate(request.type, gene, request.from, request.to, request.share, log);
    population->mutate(request.type, gene, request.from, request.to, request.share, log);
    recordEvent(simulation, request.cell, text);
}

void hgtEvent(Simulation& simulation, const TransferRequest& transfer, const std::string& value) {
    Diagnostics& log = simulation.log();
    if (!declaredNumberValid(simulation, transfer.acceptor) ||
        !declaredNumberValid(simulation, transfer.donor)) {
        return;
    }
    LatticeCell* cell = eventCell(simulation, transfer.cell, "HGT", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* acceptor =
        cellPopulation(simulation, transfer.cell, *cell, transfer.acceptor, "HGT");
    // The donor is looked up only when the acceptor was found, so a non-null donor implies a
    // non-null acceptor and both phage checks may dereference.
    PolymorphPopulation* donor =
        acceptor ? cellPopulation(simulation, transfer.cell, *cell, transfer.donor, "HGT")
                 : nullptr;
    if (donor == nullptr || isPhage(*acceptor, "HGT", transfer.acceptor, log) ||
        isPhage(*donor, "HGT", transfer.donor, log)) {
        return;
    }
    double size = transfer.size;
    // The size is capped at the acceptor's size and must then reach 10; the negated comparison
    // also rejects NaN. A request of 5000 against an acceptor of 800 uses 800, and a request of 8
    // stops here.
    if (size > acceptor->getSize()) {
        report(log) << "Warning! HGT: new population size is greater than acceptor size! "
                       "Acceptor size was used\n";
        size = acceptor->getSize();
    }
    if (!(size >= kMinEventSize)) {
        report(log) << "HGT: new population size " << size << " is below 10 (nothing is done)"
                    << '\n';
        return;
    }
    TransferRequest request = transfer;
    // This is counted before donor-less genes are dropped. So a request for three genes, of which
    // the donor has one, still moves that one with a dominant allele.
    const bool oneGeneRequested = geneTotal(request.genes) == 1;
    keepDonorGenes(donor->getGenomeRef(), request, log);
    if (geneTotal(request.genes) == 0) {
        report(log) << "HGT: no gene to transfer (nothing is done)" << '\n';
        return;
    }
    // The new genome starts from the acceptor's dominant genome and receives the donor genes. Its
    // size is taken out of the acceptor.
    PopulationGenome genome = acceptor->getGenomeRef().getDominantGenome();
    const std::vector<GeneNumbers> added =
        transferGenes(donor->getGenomeRef(), request, oneGeneRequested, genome, log);
    const bool created = addDerived(simulation, *cell, genome, size, *acceptor);
    installEverywhere(simulation, request.cell, genome.getId());
    recordEvent(simulation, request.cell,
                created ? geneCountsText("HGT: ", "transfered", added[0].size(), added[1].size(),
                                         added[2].size())
                        : "HGT: Population was not added (appended as a subpopulation)");
}

void geneLossEvent(Simulation& simulation, const GeneLossRequest& request,
                   const std::string& value) {
    Diagnostics& log = simulation.log();
    if (!declaredNumberValid(simulation, request.population)) {
        return;
    }
    LatticeCell* cell = eventCell(simulation, request.cell, "GENE_LOSS", value);
    if (cell == nullptr) {
        return;
    }
    PolymorphPopulation* population =
        cellPopulation(simulation, request.cell, *cell, request.population, "GENE_LOSS");
    if (population == nullptr || isPhage(*population, "GENE_LOSS", request.population, log)) {
        return;
    }
    double count = request.count;
    // COUNT is a share of the population, and values above 1 are clamped to 1. A share of 0.3 of
    // 200 gives 60, but 0.3 of 30 gives 9, which is below 10, so nothing happens.
    if (count > 1.0) {
        report(log) << "GENE_LOSS: COUNT " << count << " above 1, the whole population is used"
                    << '\n';
        count = 1.0;
    }
    const double size = population->getSize() * count;
    if (!(size >= kMinEventSize)) {
        report(log) << "GENE_LOSS: new population size " << size << " is below 10 (nothing is done)"
                    << '\n';
        return;
    }
    PopulationGenome genome = population->getGenomeRef().getDominantGenome();
    // deleteGenes receives these as modifiable lists, and the recorded message reads their sizes
    // after the call.
    GeneRequestLists lists{request.genes[0], request.genes[1], request.genes[2]};
    GeneNumbers none;
    genome.deleteGenes(lists.n, lists.s, lists.p, none, log);
    const bool created = addDerived(simulation, *cell, genome, size, *population);
    installEverywhere(simulation, request.cell, genome.getId());
    recordEvent(simulation, request.cell,
                created
                    ? geneCountsText("", "deleted", lists.n.size(), lists.s.size(), lists.p.size())
                    : "Population was not added (appended as a subpopulation)");
}

void addPhageEvent(Simulation& simulation, const AddPhageRequest& request,
                   const std::string& value) {
    LatticeCell* cell = eventCell(simulation, request.cell, "ADD_PHAGE", value);
    if (cell == nullptr) {
        return;
    }
    // The phage type names it and numbers its gene: type 3 gives "Virus 3" and a single kGeneV
    // gene numbered 2 (type - 1).
    const std::string name = "Virus " + std::to_string(request.type);
    if (!(request.size >= kMinEventSize)) {
        // Recording "added" here would claim a phage that never entered the cell.
        report(simulation.log()) << "ADD_PHAGE: size " << request.size << " is below 10; " << name
                                 << " not added" << '\n';
        return;
    }
    const GeneList genes{GeneticSpectrumVector(static_cast<std::uint32_t>(request.type - 1),
                                               request.virulence, kGeneV, name)};
    const std::size_t nsCount = simulation.nonspecificCount();
    const std::size_t ssCount = simulation.specificCount();
    // The phage is added to both the declared community and the cell, as derived populations are.
    // Unlike them, it takes no size from a source and gets no counterparts in other cells.
    simulation.declaredCommunity().addPhagePopulation(genes, request.size, nsCount, ssCount,
                                                      simulation.log());
    cell->community->addPhagePopulation(genes, request.size, nsCount, ssCount, simulation.log());
    std::ostringstream text;
    text << name << " of size " << request.size << " added\n";
    recordEvent(simulation, request.cell, text.str());
}

}  // namespace microcosm
