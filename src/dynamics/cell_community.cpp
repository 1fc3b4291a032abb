/*
 * Keeps a cell's populations in one owning vector, together with a map from genome identity to
 * position and two non-owning side lists of infected and phage populations. Each side list has a
 * map from community position to side-list position. Every new population goes through append,
 * which numbers it by its position, indexes its identity and advances the revision; the typed adds
 * then extend the matching side list. Copying clones each population and rebuilds the side lists
 * against the clones, and checkpoints carry the side lists as positions that restored turns back
 * into pointers.
 */
#include "dynamics/cell_community.h"

#include <algorithm>
#include <utility>

namespace microcosm {

namespace {

// Finds each pointer of the source's side list among the source populations and takes the copy at
// the same position, so `copies` must follow `sourcePopulations` in order. A pointer not found
// there is dropped. The cast relies on the copy having the kind of the population it was cloned
// from.
template <typename Side>
std::vector<Side*> rebuildSideList(
    const std::vector<Side*>& sourceSide,
    const std::vector<std::unique_ptr<PolymorphPopulation>>& sourcePopulations,
    const std::vector<std::unique_ptr<PolymorphPopulation>>& copies) {
    std::vector<Side*> side;
    side.reserve(sourceSide.size());
    for (const Side* entry : sourceSide) {
        auto found = std::find_if(sourcePopulations.begin(), sourcePopulations.end(),
                                  [entry](const auto& p) { return p.get() == entry; });
        if (found != sourcePopulations.end()) {
            // The position is shared by the source and its copy, e.g. the third source population
            // maps to copies[2].
            auto position = static_cast<std::size_t>(found - sourcePopulations.begin());
            side.push_back(static_cast<Side*>(copies[position].get()));
        }
    }
    return side;
}

// Hands the source's synthesis strategy to a new population, when the source names one.
void takeSynthesisStrategy(PolymorphPopulation& population, const PolymorphPopulation& source,
                           Diagnostics& log) {
    // An empty name means the source has no synthesis strategy, and the new population keeps
    // whatever its constructor gave it.
    std::string name = source.synthesisStrategyName();
    if (!name.empty()) {
        population.setSynthesisStrategy(name, log);
    }
}

}  // namespace

// The three maps hold identities and positions only, so they stay valid for the clones, which are
// appended in the same order.
CellCommunity::CellCommunity(const CellCommunity& other)
    : idIndex(other.idIndex), infectedIndex(other.infectedIndex), phageIndex(other.phageIndex) {
    populations.reserve(other.populations.size());
    for (const auto& population : other.populations) {
        populations.push_back(population->clone());
    }
    // The side lists are rebuilt only after all clones exist; copying them as they are would leave
    // them pointing into `other`.
    infected = rebuildSideList(other.infected, other.populations, populations);
    phages = rebuildSideList(other.phages, other.populations, populations);
}

CellCommunity& CellCommunity::operator=(const CellCommunity& other) {
    if (this != &other) {
        // The whole copy is built before any member changes, so a throw while cloning leaves this
        // community as it was.
        CellCommunity copy(other);
        populations = std::move(copy.populations);
        idIndex = std::move(copy.idIndex);
        infected = std::move(copy.infected);
        infectedIndex = std::move(copy.infectedIndex);
        phages = std::move(copy.phages);
        phageIndex = std::move(copy.phageIndex);
        // The revision is not taken from `other` but advanced, so anyone holding this community's
        // old revision sees a change.
        ++revision_;
    }
    return *this;
}

CellCommunity::~CellCommunity() = default;

namespace {

// The inverse of the pointer lookup: a pointer that is not among the populations gets position
// populations.size(), which sideFromPositions later rejects.
template <typename Side>
std::vector<std::size_t> positionsOf(
    const std::vector<Side*>& side,
    const std::vector<std::unique_ptr<PolymorphPopulation>>& populations) {
    std::vector<std::size_t> positions;
    positions.reserve(side.size());
    for (const Side* entry : side) {
        auto found = std::find_if(populations.begin(), populations.end(),
                                  [entry](const auto& p) { return p.get() == entry; });
        positions.push_back(static_cast<std::size_t>(found - populations.begin()));
    }
    return positions;
}

// Fails at the first position that is out of range or names a population of another kind. Entries
// already pushed stay in `side`, but restored discards the whole community then.
template <typename Side>
bool sideFromPositions(const std::vector<std::size_t>& positions,
                       const std::vector<std::unique_ptr<PolymorphPopulation>>& populations,
                       int kind, std::vector<Side*>& side) {
    for (std::size_t position : positions) {
        if (position >= populations.size() || populations[position]->getKind() != kind) {
            return false;
        }
        side.push_back(static_cast<Side*>(populations[position].get()));
    }
    return true;
}

}  // namespace

std::vector<std::size_t> CellCommunity::infectedPositions() const {
    return positionsOf(infected, populations);
}

std::vector<std::size_t> CellCommunity::phagePositions() const {
    return positionsOf(phages, populations);
}

std::unique_ptr<CellCommunity> CellCommunity::restored(
    std::vector<std::unique_ptr<PolymorphPopulation>> populations, std::map<GenomeId, int> idIndex,
    const std::vector<std::size_t>& infectedPositions, std::map<int, int> infectedIndex,
    const std::vector<std::size_t>& phagePositions, std::map<int, int> phageIndex) {
    // Every population is checked for null before any is moved, so a null entry fails the restore
    // without touching the community.
    auto community = std::make_unique<CellCommunity>();
    for (const auto& population : populations) {
        if (!population) {
            return nullptr;
        }
    }
    // The side lists are resolved against the community's own vector after the move, so their
    // pointers refer to the populations it owns.
    community->populations = std::move(populations);
    if (!sideFromPositions(infectedPositions, community->populations, kInfected,
                           community->infected) ||
        !sideFromPositions(phagePositions, community->populations, kPhage, community->phages)) {
        return nullptr;
    }
    // The maps are taken as given, without checks against the populations; the revision starts at
    // 0.
    community->idIndex = std::move(idIndex);
    community->infectedIndex = std::move(infectedIndex);
    community->phageIndex = std::move(phageIndex);
    return community;
}

// The index is the size before the push, so a population's number always equals its position. An
// identity already in idIndex is repointed at the new population.
std::size_t CellCommunity::append(std::unique_ptr<PolymorphPopulation> population) {
    std::size_t index = populations.size();
    ++revision_;
    population->setNumber(static_cast<std::uint32_t>(index));
    idIndex[population->getGenomeRef().getId()] = static_cast<int>(index);
    populations.push_back(std::move(population));
    return index;
}

void CellCommunity::adopt(std::unique_ptr<PolymorphPopulation> population) {
    // Kind and raw pointer are read before the move, since `population` is empty afterwards.
    const int kind = population->getKind();
    PolymorphPopulation* added = population.get();
    auto index = static_cast<int>(append(std::move(population)));
    if (kind == kInfected) {
        infected.push_back(static_cast<InfectedPolymorphPopulation*>(added));
        // The side index maps the community position to the side-list position, e.g. a third
        // population that is the first infected one gives infectedIndex[2] = 0.
        infectedIndex[index] = static_cast<int>(infected.size() - 1);
    } else if (kind == kPhage) {
        phages.push_back(static_cast<PhagePolymorphPopulation*>(added));
        phageIndex[index] = static_cast<int>(phages.size() - 1);
    }
}

int CellCommunity::addNewPopulation(const PopulationGenome& genome, double size,
                                    const PolymorphPopulation& templatePopulation,
                                    std::size_t nsCount, std::size_t ssCount, Diagnostics& log) {
    // A known identity merges into the existing population; only an unknown one creates a plain
    // population, which joins no side list.
    auto found = idIndex.find(genome.getId());
    if (found == idIndex.end()) {
        auto population = std::make_unique<PolymorphPopulation>(
            nsCount, ssCount, size, genome, templatePopulation.getDeathRate(),
            templatePopulation.getFlowRate(), templatePopulation.getIncreaserName(),
            static_cast<float>(templatePopulation.getProductionConstant()),
            static_cast<float>(templatePopulation.getNsConsumptionConstant()),
            static_cast<float>(templatePopulation.getSsConsumptionConstant()), log);
        takeSynthesisStrategy(*population, templatePopulation, log);
        append(std::move(population));
        return 1;
    }
    PolymorphPopulation& existing = *populations[static_cast<std::size_t>(found->second)];
    // The genome merge is given the existing size before the sum; the merge adds no population, so
    // the revision stays the same. E.g. 200 plus 50 gives a size of 250.
    existing.getGenomeRef().append(genome, size, existing.getSize(), log);
    existing.setSize(existing.getSize() + size);
    return 0;
}

PolymorphPopulation* CellCommunity::addNewPopulation(double size, const PolymorphPopulation& source,
                                                     Diagnostics& log) {
    PopulationGenome genome = source.getGenome();
    std::unique_ptr<PolymorphPopulation> population;
    InfectedPolymorphPopulation* newInfected = nullptr;
    PhagePolymorphPopulation* newPhage = nullptr;
    // Builds a population of the source's kind without looking up its identity. An infected or
    // phage population keeps a typed pointer so that it can join its side list after the ownership
    // moves to the base pointer.
    switch (source.getKind()) {
        case kPolymorph:
            population = std::make_unique<PolymorphPopulation>(
                source.getNsCount(), source.getSsCount(), size, genome, source.getDeathRate(),
                source.getFlowRate(), source.getIncreaserName(),
                static_cast<float>(source.getProductionConstant()),
                static_cast<float>(source.getNsConsumptionConstant()),
                static_cast<float>(source.getSsConsumptionConstant()), log);
            takeSynthesisStrategy(*population, source, log);
            break;
        case kInfected: {
            const auto& carrier = static_cast<const InfectedPolymorphPopulation&>(source);
            auto created = std::make_unique<InfectedPolymorphPopulation>(
                carrier.getPhageGenes(), source.getNsCount(), source.getSsCount(), size, genome,
                source.getDeathRate(), source.getFlowRate(), source.getIncreaserName(),
                static_cast<float>(source.getProductionConstant()),
                static_cast<float>(source.getNsConsumptionConstant()),
                static_cast<float>(source.getSsConsumptionConstant()), carrier.getSizeChange(),
                carrier.getPhageAmount(), carrier.getPhageMean(), log);
            takeSynthesisStrategy(*created, source, log);
            newInfected = created.get();
            population = std::move(created);
            break;
        }
        case kPhage: {
            const auto& phage = static_cast<const PhagePolymorphPopulation&>(source);
            auto created = std::make_unique<PhagePolymorphPopulation>(
                phage.getPhageGenes(), phage.getNsCount(), phage.getSsCount(), size);
            newPhage = created.get();
            population = std::move(created);
            break;
        }
        default:
            // Returns before append: nothing is added and the revision is unchanged.
            report(log) << "Bad typeid! Population was not added\n";
            return nullptr;
    }
    // Sets the source's identity on each kind, the phage included, whose constructor is given no
    // genome, so the index key is always the source's.
    population->getGenomeRef().setId(genome.getId());
    PolymorphPopulation* result = population.get();
    auto index = static_cast<int>(append(std::move(population)));
    if (newInfected != nullptr) {
        infected.push_back(newInfected);
        infectedIndex[index] = static_cast<int>(infected.size() - 1);
    }
    if (newPhage != nullptr) {
        phages.push_back(newPhage);
        phageIndex[index] = static_cast<int>(phages.size() - 1);
    }
    return result;
}

void CellCommunity::addPhagePopulation(const GeneList& vGenes, double size, std::size_t nsCount,
                                       std::size_t ssCount, Diagnostics& log) {
    GenomeId key;
    // The lookup key has only its idExtra set, to the mask of the phage genes; when found, the
    // released phages join that population as a subpopulation.
    key.idExtra = geneMaskOf(vGenes);
    auto found = idIndex.find(key);
    if (found != idIndex.end()) {
        populations[static_cast<std::size_t>(found->second)]->appendSubpopulation(vGenes, size,
                                                                                  log);
        return;
    }
    auto phage = std::make_unique<PhagePolymorphPopulation>(vGenes, nsCount, ssCount, size);
    // A new phage population is stored under the key with the label added.
    GenomeId labelled = key;
    labelled.idLabel = "Virus increaser";
    phage->getGenomeRef().setId(labelled);
    PhagePolymorphPopulation* added = phage.get();
    auto index = static_cast<int>(append(std::move(phage)));
    phages.push_back(added);
    phageIndex[index] = static_cast<int>(phages.size() - 1);
}

PolymorphPopulation* CellCommunity::infect(const PopulationGenome& hostGenome,
                                           double infectedAmount, const PolymorphPopulation& host,
                                           const GeneList& vGenes, double lostPhages,
                                           Diagnostics& log) {
    // Phages without a virulence gene infect nothing.
    if (vGenes.empty()) {
        return nullptr;
    }
    PopulationGenome infectedGenome = hostGenome;
    // The infected identity is the host's with idExtra replaced by the phage gene mask, so one
    // host infected by two different gene sets gives two populations.
    infectedGenome.setIdExtra(geneMaskOf(vGenes));
    auto found = idIndex.find(infectedGenome.getId());
    if (found != idIndex.end()) {
        // Newcomers merge as a subpopulation along with the lost phages, and the caller gets null
        // because no population was created.
        populations[static_cast<std::size_t>(found->second)]->appendSubpopulation(
            infectedGenome, infectedAmount, vGenes, lostPhages, 1.0f, log);
        return nullptr;
    }
    // The host's parameters are copied so that the infected cells keep the host's rates and
    // constants.
    auto created = std::make_unique<InfectedPolymorphPopulation>(
        vGenes, host.getNsCount(), host.getSsCount(), infectedAmount, infectedGenome,
        host.getDeathRate(), host.getFlowRate(), host.getIncreaserName(),
        static_cast<float>(host.getProductionConstant()),
        static_cast<float>(host.getNsConsumptionConstant()),
        static_cast<float>(host.getSsConsumptionConstant()), host.getSizeChange(), 0.0, 1.0f, log);
    InfectedPolymorphPopulation* added = created.get();
    auto index = static_cast<int>(append(std::move(created)));
    infected.push_back(added);
    infectedIndex[index] = static_cast<int>(infected.size() - 1);
    return added;
}

double CellCommunity::total() const {
    double sum = 0.0;
    for (const auto& population : populations) {
        sum += population->getSize();
    }
    // Phages are counted in `populations` as well, so they are subtracted back out: cells of 100
    // and 50 with a phage of 1000 give 1150 - 1000 = 150.
    for (const PhagePolymorphPopulation* phage : phages) {
        sum -= phage->getSize();
    }
    return sum;
}

void CellCommunity::copySizes(std::vector<double>& sizes) const {
    // The resize makes the write through the raw pointer stay in bounds, one slot per population.
    sizes.resize(populations.size());
    double* out = sizes.data();
    for (const auto& population : populations) {
        *out++ = population->getSize();
    }
}

std::vector<double> CellCommunity::sizeList() const {
    std::vector<double> sizes;
    copySizes(sizes);
    return sizes;
}

int CellCommunity::findById(const GenomeId& id) const {
    auto found = idIndex.find(id);
    return found == idIndex.end() ? -1 : found->second;
}

void CellCommunity::printCodes(std::ostream& out) const {
    out << "Polymorph populations codes\n";
    for (const auto& population : populations) {
        // Numbers are printed from one, so the population at position 0 appears as P1.
        out << "P" << (population->getNumber() + 1) << ":\t" << population->codeText() << "\n";
    }
}

}  // namespace microcosm
