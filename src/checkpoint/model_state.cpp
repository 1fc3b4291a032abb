/*
 * Turns a running simulation into plain records and builds it back from them. The helpers in the
 * anonymous namespace come in pairs: one reads a gene list, population, community or substrate set
 * into a record, and the other builds the object again from that record. captureSimulation walks
 * every lattice cell and also records the declared community, settings, iteration, pending events,
 * strategy faults, the random seed and the population origins. restoreSimulation checks the record
 * against the script's lattice and rebuilds everything into locals first. It hands them to the
 * Simulation only after every check has passed, so a failure leaves the Simulation as it was.
 */
#include "checkpoint/model_state.h"

#include <memory>
#include <utility>

#include "checkpoint/random_state.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "genetics/infected_population.h"
#include "genetics/phage_population.h"

namespace microcosm {

namespace {

// Allele and frequency lists are copied into new vectors, so the record does not depend on the
// gene once it is built.
GeneRecord geneRecord(const GeneticSpectrumVector& gene) {
    return GeneRecord{gene.getGeneNumber(),
                      gene.getGeneType(),
                      gene.nameRef(),
                      gene.getParamA(),
                      gene.getParamB(),
                      gene.getAlleleTolerance(),
                      {gene.getAlleles().begin(), gene.getAlleles().end()},
                      {gene.getFrequencies().begin(), gene.getFrequencies().end()}};
}

// Gene order is kept, and geneList rebuilds the genes in the same order.
std::vector<GeneRecord> geneRecords(const GeneList& genes) {
    std::vector<GeneRecord> records;
    records.reserve(genes.size());
    for (const GeneticSpectrumVector& gene : genes) {
        records.push_back(geneRecord(gene));
    }
    return records;
}

GeneList geneList(const std::vector<GeneRecord>& records) {
    GeneList genes;
    genes.reserve(records.size());
    for (const GeneRecord& record : records) {
        GeneticSpectrumVector gene(record.number, 0.0f, record.type, record.name);
        // The constructor adds the prefix of its type to a name, which the saved one has.
        gene.setName(record.name);
        gene.setParamA(record.paramA);
        gene.setParamB(record.paramB);
        gene.setAlleleTolerance(record.alleleTolerance);
        // Both lists go back as saved; makeCommunity has already refused any genome gene whose two
        // lists differ in length.
        gene.restoreSpectrum(record.alleles, record.frequencies);
        genes.push_back(std::move(gene));
    }
    return genes;
}

// Every kind stores the common fields and the genome's four gene lists by type index. Infected
// populations add phage genes, amount and mean; phage populations add only phage genes. The
// static_casts rely on getKind() naming the object's actual class.
PopulationRecord populationRecord(const PolymorphPopulation& population) {
    PopulationRecord record;
    record.kind = population.getKind();
    record.nsCount = population.getNsCount();
    record.ssCount = population.getSsCount();
    const PopulationGenome& genome = population.getGenomeRef();
    // Type indices 0 to 3 fill the four slots of record.genome.genes, which makePopulation passes
    // on in the same order.
    for (std::uint32_t type = 0; type < 4; ++type) {
        record.genome.genes[type] = geneRecords(genome.genes(type));
    }
    record.genome.id = genome.idRef();
    record.deathRate = population.getDeathRate();
    record.flowRate = population.getFlowRate();
    record.increaserName = population.getIncreaserName();
    record.productionConstant = population.getProductionConstant();
    record.nsConsumptionConstant = population.getNsConsumptionConstant();
    record.ssConsumptionConstant = population.getSsConsumptionConstant();
    record.step = population.stepState();
    if (record.kind == kInfected) {
        const auto& infected = static_cast<const InfectedPolymorphPopulation&>(population);
        record.phageGenes = geneRecords(infected.getPhageGenes());
        record.phageAmount = infected.getPhageAmount();
        record.phageMean = infected.getPhageMean();
    } else if (record.kind == kPhage) {
        record.phageGenes =
            geneRecords(static_cast<const PhagePolymorphPopulation&>(population).getPhageGenes());
    }
    return record;
}

// The constructors are given what the original was given (the constants were single precision
// there too), then the genome and the state of the last step are put back as they were.
std::unique_ptr<PolymorphPopulation> makePopulation(const PopulationRecord& record) {
    SilentDiagnostics alreadyReported;
    const std::array<std::vector<GeneRecord>, 4>& genes = record.genome.genes;
    // The constructor takes only the trophic and synthesis indices of the id, so setId then puts
    // the whole saved id back.
    PopulationGenome genome(record.genome.id.trophicIndex, record.genome.id.synthesisIndex,
                            geneList(genes[0]), geneList(genes[1]), geneList(genes[2]),
                            geneList(genes[3]));
    genome.setId(record.genome.id);
    std::unique_ptr<PolymorphPopulation> population;
    const auto production = static_cast<float>(record.productionConstant);
    const auto nsConsumption = static_cast<float>(record.nsConsumptionConstant);
    const auto ssConsumption = static_cast<float>(record.ssConsumptionConstant);
    switch (record.kind) {
        case kPolymorph:
            population = std::make_unique<PolymorphPopulation>(
                record.nsCount, record.ssCount, record.step.size, genome, record.deathRate,
                record.flowRate, record.increaserName, production, nsConsumption, ssConsumption,
                alreadyReported);
            break;
        case kInfected:
            population = std::make_unique<InfectedPolymorphPopulation>(
                geneList(record.phageGenes), record.nsCount, record.ssCount, record.step.size,
                genome, record.deathRate, record.flowRate, record.increaserName, production,
                nsConsumption, ssConsumption, record.step.sizeChange, record.phageAmount,
                record.phageMean, alreadyReported);
            break;
        case kPhage:
            // Unlike the other two kinds, this constructor is not given the genome, so the
            // assignment after the switch is the only place a phage population receives it.
            population = std::make_unique<PhagePolymorphPopulation>(
                geneList(record.phageGenes), record.nsCount, record.ssCount, record.step.size);
            break;
        // A kind outside the three gives no population.
        default:
            return nullptr;
    }
    population->getGenomeRef() = genome;
    population->restoreStepState(record.step);
    return population;
}

// Populations are recorded in their index order, so makeCommunity rebuilds them with the same
// indices the saved positions and id index refer to.
CommunityRecord communityRecord(const CellCommunity& community) {
    CommunityRecord record;
    record.populations.reserve(community.count());
    for (std::size_t i = 0; i < community.count(); ++i) {
        record.populations.push_back(populationRecord(community.at(i)));
    }
    record.idIndex = community.getIdIndex();
    for (std::size_t position : community.infectedPositions()) {
        record.infectedPositions.push_back(position);
    }
    record.infectedIndex = community.getInfectedIndex();
    for (std::size_t position : community.phagePositions()) {
        record.phagePositions.push_back(position);
    }
    record.phageIndex = community.getPhageIndex();
    return record;
}

// The growth step and the exchange read one frequency for every allele: a spectrum whose two
// lists differ in length would be read past its end, so it is refused rather than put back.
bool spectraWhole(const PopulationRecord& population) {
    for (const std::vector<GeneRecord>& genes : population.genome.genes) {
        for (const GeneRecord& gene : genes) {
            // For example, a gene with three alleles and two frequencies makes the whole
            // population record unusable.
            if (gene.alleles.size() != gene.frequencies.size()) {
                return false;
            }
        }
    }
    return true;
}

// A nullptr means that some population record is inconsistent; populations already built are freed
// with the local vector when it returns. The caller reports the cell or the declared community as
// inconsistent.
std::unique_ptr<CellCommunity> makeCommunity(const CommunityRecord& record) {
    std::vector<std::unique_ptr<PolymorphPopulation>> populations;
    populations.reserve(record.populations.size());
    for (const PopulationRecord& population : record.populations) {
        if (!spectraWhole(population)) {
            return nullptr;
        }
        populations.push_back(makePopulation(population));
    }
    // The saved positions are copied into size_t vectors, which is what CellCommunity::restored
    // takes.
    std::vector<std::size_t> infected(record.infectedPositions.begin(),
                                      record.infectedPositions.end());
    std::vector<std::size_t> phages(record.phagePositions.begin(), record.phagePositions.end());
    return CellCommunity::restored(std::move(populations), record.idIndex, infected,
                                   record.infectedIndex, phages, record.phageIndex);
}

SubstratesRecord substratesRecord(const SubstratesSet& substrates) {
    return SubstratesRecord{substrates.getNsCount(),          substrates.getSsCount(),
                            substrates.getNsConcentrations(), substrates.getSsConcentrations(),
                            substrates.getVolume(),           substrates.getNsNames(),
                            substrates.getSsNames()};
}

// The constructor is given the concentrations and the volume. They are assigned again afterwards
// so that the saved values stand as they were, whatever the constructor did with them.
SubstratesSet makeSubstrates(const SubstratesRecord& record) {
    SubstratesSet substrates(record.nsCount, record.nsConcentrations, record.ssCount,
                             record.ssConcentrations, record.volume, record.nsNames,
                             record.ssNames);
    substrates.nsConcentrationsRef() = record.nsConcentrations;
    substrates.ssConcentrationsRef() = record.ssConcentrations;
    substrates.setVolume(record.volume);
    return substrates;
}

}  // namespace

// Cells are pushed with x outermost and z innermost, so the cell (x, y, z) lands at (x * sizeY +
// y) * sizeZ + z. For example, (1, 2, 3) on a 2x3x4 lattice lands at (1 * 3 + 2) * 4 + 3 = 23.
// restoreSimulation reads them back in the same order.
SimulationRecord captureSimulation(Simulation& simulation) {
    SimulationRecord record;
    const Lattice3D& lattice = simulation.lattice();
    record.size = {lattice.getSizeX(), lattice.getSizeY(), lattice.getSizeZ()};
    record.dimension = lattice.getDimension();
    record.cells.reserve(lattice.getSizeX() * lattice.getSizeY() * lattice.getSizeZ());
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                // Every cell of the lattice must hold a cell with a community, since both are
                // dereferenced.
                const LatticeCell& cell = *lattice.cell(x, y, z);
                record.cells.push_back(
                    CellRecord{communityRecord(*cell.community), substratesRecord(cell.substrates),
                               cell.ssWork, cell.nsWork, cell.flow, cell.inflow, cell.volume});
            }
        }
    }
    record.declared = communityRecord(simulation.declaredCommunity());
    record.settings = simulation.runSettings();
    record.iteration = simulation.iteration();
    record.pendingEvents = simulation.pendingEvents();
    // Strategy faults are kept as a count and the list of strategies, and StrategyFaults::restored
    // rebuilds them from these two values.
    record.faultCount = simulation.strategyFaults().count();
    record.faultStrategies = simulation.strategyFaults().strategies();
    // The random source is kept as text, so its format stays inside random_state.cpp.
    record.random = saveRandomState(simulation.random());
    record.origins = simulation.populationOrigins();
    return record;
}

bool restoreSimulation(Simulation& simulation, const SimulationRecord& record, std::string& error) {
    const LatticeShape& shape = simulation.shape();
    for (std::size_t a = 0; a < 3; ++a) {
        // Each axis must match the script; for a record of 4x4x2, the error reads "4x4x2".
        if (record.size[a] != static_cast<std::uint64_t>(shape.size[a])) {
            error = "the checkpoint's lattice is " + std::to_string(record.size[0]) + "x" +
                    std::to_string(record.size[1]) + "x" + std::to_string(record.size[2]) +
                    ", not the lattice of the script";
            return false;
        }
    }
    // The cell list must hold exactly one entry per lattice site; for example, a 4x4x2 lattice
    // needs 32 entries.
    if (record.cells.size() != record.size[0] * record.size[1] * record.size[2]) {
        error = "the checkpoint holds " + std::to_string(record.cells.size()) +
                " cells for its lattice";
        return false;
    }
    auto lattice = std::make_unique<Lattice3D>(record.size[0], record.size[1], record.size[2],
                                               record.dimension);
    std::size_t index = 0;
    for (std::size_t x = 0; x < record.size[0]; ++x) {
        for (std::size_t y = 0; y < record.size[1]; ++y) {
            // index advances with z, in the same order in which captureSimulation pushed the
            // cells.
            for (std::size_t z = 0; z < record.size[2]; ++z, ++index) {
                const CellRecord& saved = record.cells[index];
                std::unique_ptr<CellCommunity> community = makeCommunity(saved.community);
                if (!community) {
                    // Coordinates are reported counting from 1, so the first cell appears as (1,
                    // 1, 1).
                    error = "the community of cell (" + std::to_string(x + 1) + ", " +
                            std::to_string(y + 1) + ", " + std::to_string(z + 1) +
                            ") in the checkpoint is inconsistent";
                    return false;
                }
                auto cell = std::make_unique<LatticeCell>(std::move(community),
                                                          makeSubstrates(saved.substrates),
                                                          saved.flow, saved.inflow, saved.volume);
                // ssWork and nsWork are not constructor arguments, so they are set on the built
                // cell.
                cell->ssWork = saved.ssWork;
                cell->nsWork = saved.nsWork;
                lattice->setCell(x, y, z, std::move(cell));
            }
        }
    }
    std::unique_ptr<CellCommunity> declared = makeCommunity(record.declared);
    if (!declared) {
        error = "the declared community in the checkpoint is inconsistent";
        return false;
    }
    // The random state goes into a local source, so unreadable text leaves simulation.random()
    // untouched.
    RandomSource random;
    if (!restoreRandomState(random, record.random)) {
        error = "the random streams in the checkpoint cannot be read";
        return false;
    }
    // No check follows this point, so the Simulation only changes once the whole record has been
    // found usable.
    simulation.restoreRun(std::move(lattice), *declared, record.settings, record.iteration,
                          record.pendingEvents,
                          StrategyFaults::restored(record.faultCount, record.faultStrategies));
    simulation.random() = random;
    simulation.restoreOrigins(record.origins);
    return true;
}

}  // namespace microcosm
