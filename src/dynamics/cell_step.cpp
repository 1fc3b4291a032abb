#include "dynamics/cell_step.h"

#include <algorithm>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "dynamics/cell_community.h"
#include "dynamics/lattice_cell.h"
#include "genetics/growth_computation.h"

namespace microcosm {

namespace {

constexpr double kAvogadro = 6.02e23;
constexpr double kLitresPerUnit = 0.001;
constexpr double kContactRate = 2e-16;
constexpr double kInfectionThreshold = 10.0;
constexpr double kExtinctSize = 10.0;

// Per-thread scratch so that a step allocates nothing once the buffers have grown to the
// largest cell seen.
struct StepScratch {
    std::vector<double> ssDemand;
    std::vector<double> nsDemand;
    std::vector<double> hostLoad;
    std::vector<double> phageLoad;
};

StepScratch& scratch() {
    thread_local StepScratch buffers;
    return buffers;
}

// When the populations would fill more than the cell, every request shrinks by V / w0.
float volumeScale(const LatticeCell& cell) {
    if (cell.nsWork.empty()) {
        return 1.0f;
    }
    float occupied = cell.nsWork.front();
    if (static_cast<double>(cell.volume) - 1e-10 <= occupied && occupied > 0.0f) {
        return cell.volume / occupied;
    }
    return 1.0f;
}

using TakeFunction = double (PolymorphPopulation::*)(std::int32_t, double);

void request(PolymorphPopulation& population, std::span<const float> occupied,
             const std::vector<float>& concentrations, float scale, TakeFunction take,
             std::vector<double>& demand) {
    std::size_t count = std::min({occupied.size(), concentrations.size(), demand.size()});
    for (std::size_t k = 0; k < count; ++k) {
        if (occupied[k] < 1e-10f) {
            continue;
        }
        float litres = scale * 0.001f * occupied[k];
        double amount = static_cast<double>(litres) * kAvogadro * concentrations[k];
        demand[k] += (population.*take)(static_cast<std::int32_t>(k), amount);
    }
}

// Removes the granted molecules from the pool; a pool asked for more than it holds is emptied.
void settle(std::vector<float>& concentrations, const std::vector<double>& demand,
            float poolVolume) {
    double molecules = static_cast<double>(poolVolume) * kAvogadro * kLitresPerUnit;
    for (std::size_t k = 0; k < concentrations.size(); ++k) {
        double available =
            static_cast<double>(poolVolume) * concentrations[k] * kAvogadro * kLitresPerUnit +
            1e-10;
        if (k < demand.size() && demand[k] > 0.0) {
            if (demand[k] <= available && molecules > 0.0) {
                concentrations[k] = static_cast<float>(concentrations[k] - demand[k] / molecules);
            } else if (demand[k] > available) {
                concentrations[k] = 0.0f;
            }
            // The 1e-10 slack may leave a rounding residue below zero.
            concentrations[k] = std::max(concentrations[k], 0.0f);
        }
    }
}

void consume(LatticeCell& cell, std::size_t count) {
    StepScratch& s = scratch();
    auto& ssConcentrations = cell.substrates.ssConcentrationsRef();
    auto& nsConcentrations = cell.substrates.nsConcentrationsRef();
    s.ssDemand.assign(ssConcentrations.size(), 0.0);
    s.nsDemand.assign(nsConcentrations.size(), 0.0);
    float scale = volumeScale(cell);
    for (std::size_t i = 0; i < count; ++i) {
        PolymorphPopulation& population = cell.community->at(i);
        request(population, population.getSsWork(), ssConcentrations, scale,
                &PolymorphPopulation::takeSs, s.ssDemand);
        request(population, population.getNsWork(), nsConcentrations, scale,
                &PolymorphPopulation::takeNs, s.nsDemand);
    }
    float poolVolume = cell.substrates.getVolume();
    settle(ssConcentrations, s.ssDemand, poolVolume);
    settle(nsConcentrations, s.nsDemand, poolVolume);
    std::fill(cell.ssWork.begin(), cell.ssWork.end(), 0.0f);
    std::fill(cell.nsWork.begin(), cell.nsWork.end(), 0.0f);
}

void addWork(std::vector<float>& cellWork, std::span<const float> own) {
    const std::size_t count = std::min(cellWork.size(), own.size());
    for (std::size_t k = 0; k < count; ++k) {
        cellWork[k] += own[k];
    }
}

bool growsOn(long long iteration, std::size_t antiviscosity) {
    // An antiviscosity of 0 would have no multiples to wait for; it means every iteration.
    long long period = antiviscosity == 0 ? 1 : static_cast<long long>(antiviscosity);
    return (iteration - 1) % period == 0;
}

double contact(double host, double phage, double volume) {
    return host * phage / volume * kContactRate;
}

void contactPass(const CellCommunity& community, std::size_t count, double volume, StepScratch& s) {
    const auto& phages = community.phageList();
    s.hostLoad.assign(count, 0.0);
    s.phageLoad.assign(phages.size(), 0.0);
    for (std::size_t j = 0; j < phages.size(); ++j) {
        for (std::size_t i = 0; i < count; ++i) {
            const PolymorphPopulation& host = community.at(i);
            if (host.isSusceptible(phages[j]->getPhageGenes())) {
                double c = contact(host.getSize(), phages[j]->getSize(), volume);
                s.hostLoad[i] += c;
                s.phageLoad[j] += c;
            }
        }
    }
}

// Shares the contacts of one host and one phage population; a side in short supply limits
// its own share in proportion to all the contacts it had.
void infectPair(CellCommunity& community, PolymorphPopulation& host, double hostLoad,
                PhagePolymorphPopulation& phage, double phageLoad, double volume,
                std::vector<PolymorphPopulation*>& created, Diagnostics& log) {
    double hostSize = host.getSize();
    double phageSize = phage.getSize();
    double infected = contact(hostSize, phageSize, volume);
    double lost = infected;
    if (hostSize > 0.0 && hostLoad / hostSize > 1.0) {
        infected /= hostLoad / hostSize;
    }
    if (phageSize > 0.0 && phageLoad / phageSize > 1.0) {
        lost /= phageLoad / phageSize;
    }
    if (!(infected >= kInfectionThreshold)) {
        // Too few infections to found a population: nobody is infected, nothing is lost.
        created.push_back(nullptr);
        return;
    }
    created.push_back(
        community.infect(host.getGenomeRef(), infected, host, phage.getPhageGenes(), lost, log));
    hostSize -= infected;
    host.setSize(hostSize <= kExtinctSize ? 0.0 : hostSize);
    phage.setSize(std::max(phageSize - lost, 0.0));
}

std::vector<PolymorphPopulation*> infection(LatticeCell& cell, Diagnostics& log) {
    std::vector<PolymorphPopulation*> created;
    CellCommunity& community = *cell.community;
    const auto& phages = community.phageList();
    double volume = cell.volume;
    // A cell without volume has no contact rate to speak of.
    if (phages.empty() || !(volume > 0.0)) {
        return created;
    }
    StepScratch& s = scratch();
    // Infected populations created below are appended after `count` and are never hosts.
    std::size_t count = community.count();
    contactPass(community, count, volume, s);
    for (std::size_t j = 0; j < phages.size(); ++j) {
        for (std::size_t i = 0; i < count; ++i) {
            PolymorphPopulation& host = community.at(i);
            if (host.isSusceptible(phages[j]->getPhageGenes())) {
                infectPair(community, host, s.hostLoad[i], *phages[j], s.phageLoad[j], volume,
                           created, log);
            }
        }
    }
    return created;
}

// Every population marks the volume it occupies for each substrate it has a gene for; the
// cell adds them up, so that a crowded cell can scale every request down.
void occupyVolume(LatticeCell& cell, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        PolymorphPopulation& population = cell.community->at(i);
        population.occupyVolume();
        addWork(cell.ssWork, population.getSsWork());
        addWork(cell.nsWork, population.getNsWork());
    }
}

// A failed strategy is logged once, at its first failure in the run; every failure is counted.
// Out of line and called only for a population with a fault: the check inside it cost every
// population of every step the call's setting up.
[[gnu::noinline]] [[gnu::cold]] void noteFault(PolymorphPopulation& population, long long iteration,
                                               const StepContext& context) {
    std::optional<StrategyFault> fault = population.takeStrategyFault();
    if (!fault) {
        return;
    }
    const bool trophic = fault->kind == StrategyKind::kTrophic;
    std::ostringstream message;
    message << "Error! Iter " << iteration << ": the " << (trophic ? "trophic" : "synthesis")
            << " strategy " << fault->strategy << " failed: " << fault->problem << "\n\t("
            << (trophic ? "the population keeps its size" : "the population keeps its production")
            << " in every step where it fails; reported once)" << std::endl;
    context.journal.noteFault(*fault, message.str());
}

// The products of the last step enter the pool, then every strategy sets the next products.
void synthesise(LatticeCell& cell, std::size_t count, long long iteration,
                const StepContext& context) {
    Diagnostics& log = context.journal;
    for (std::size_t i = 0; i < count; ++i) {
        PolymorphPopulation& population = cell.community->at(i);
        const std::span<const double> products = population.ssSynthesisRef();
        for (std::size_t k = 0; k < products.size(); ++k) {
            cell.substrates.addSpecificMolecules(static_cast<std::int32_t>(k), products[k], log);
        }
        population.synthesize();
        if (population.hasStrategyFault()) [[unlikely]] {
            noteFault(population, iteration, context);
        }
    }
}

// Growth through every population's trophic strategy. An infected population then lyses:
// the released phages join the cell (and step from the next iteration on), and one draw per
// infected population decides whether its infection renews.
void growByStrategy(LatticeCell& cell, std::size_t count, long long iteration,
                    const StepContext& context) {
    CellCommunity& community = *cell.community;
    const double total = community.total();
    for (std::size_t i = 0; i < count; ++i) {
        PolymorphPopulation& population = community.at(i);
        population.growByStrategy(total, context.settings);
        if (population.hasStrategyFault()) [[unlikely]] {
            noteFault(population, iteration, context);
        }
        if (population.getKind() != kInfected) {
            continue;
        }
        auto& infected = static_cast<InfectedPolymorphPopulation&>(population);
        PhageRelease released = infected.lyse();
        if (!released.genes.empty()) {
            community.addPhagePopulation(released.genes, released.size, infected.getNsCount(),
                                         infected.getSsCount(), context.journal);
        }
        infected.renewInfection(context.lysis.next() % 10 == 0);
    }
}

}  // namespace

std::vector<PolymorphPopulation*> cellStep(LatticeCell& cell, long long iteration,
                                           const StepContext& context) {
    if (!cell.community) {
        return {};
    }
    // Populations that a step adds (phage bursts, infections) join in from the next step.
    const std::size_t count = cell.community->count();
    // Each stage of the step reads more of every population: the object, then the lists it
    // points to, then its genes' alleles and frequencies. Each is asked for one stage ahead for
    // all the cell's populations at once, so that their misses overlap rather than follow one
    // another (on 20x20x5 the growth waited on its first read of each gene for about half its
    // time). The genes are asked for only of a population large enough to grow: in a sparse
    // community most are empty, and asking for theirs cost more than it saved.
    CellCommunity& community = *cell.community;
    for (std::size_t i = 0; i < count; ++i) {
        community.at(i).prefetchObject();
    }
    occupyVolume(cell, count);
    for (std::size_t i = 0; i < count; ++i) {
        community.at(i).prefetchParts();
    }
    consume(cell, count);
    for (std::size_t i = 0; i < count; ++i) {
        const PolymorphPopulation& population = community.at(i);
        if (population.getSize() >= GrowthComputation::kMinGrowingSize) {
            population.prefetchGeneData();
        }
    }
    synthesise(cell, count, iteration, context);
    if (growsOn(iteration, context.settings.antiviscosity)) {
        growByStrategy(cell, count, iteration, context);
    }
    return infection(cell, context.journal);
}

}  // namespace microcosm
