#include "dynamics/simulation.h"

#include <algorithm>
#include <cmath>

#include "dynamics/cell_step.h"
#include "dynamics/event_period.h"
#include "dynamics/genetic_events.h"
#include "genetics/phage_population.h"

namespace microcosm {

Simulation::Simulation(const Scenario& scenario, std::uint64_t seed, Diagnostics& log,
                       const std::function<bool()>& stopRequested)
    : shape_(scenario.lattice),
      settings_(scenario.settings),
      declaredSubstrates_(scenario.substrates),
      nonspecificCount_(scenario.nsCount),
      specificCount_(scenario.ssCount),
      random_(seed),
      log_(log) {
    for (const PopulationDeclaration& declaration : scenario.populations) {
        std::unique_ptr<PolymorphPopulation> declared = declaration.population->clone();
        if (declared->getKind() == kPhage) {
            static_cast<PhagePolymorphPopulation&>(*declared).setSubstrateCounts(nonspecificCount_,
                                                                                 specificCount_);
        }
        declaredCommunity_.adopt(std::move(declared));
        populationNames_.push_back(declaration.name);
    }
    populationNames_.insert(populationNames_.end(), scenario.laterPopulationNames.begin(),
                            scenario.laterPopulationNames.end());
    iteration_ = 0;
    if (scenario.declareClosed) {
        buildLattice(scenario, stopRequested);
    }
    iteration_ = 1;
}

std::size_t Simulation::statisticsPeriod() const {
    const long long cells =
        static_cast<long long>(shape_.size[0]) * shape_.size[1] * shape_.size[2];
    long long period = cells > 0 ? 10000 / cells : 1000;
    period = std::clamp(period, 100LL, 1000LL);
    return static_cast<std::size_t>(period);
}

void Simulation::recordEvent(const std::string& message) {
    std::string line =
        "Iter " + std::to_string(static_cast<std::uint32_t>(iteration_)) + ":\t" + message;
    report(log_) << line << std::endl;
    events_.push_back(std::move(line));
}

ExchangeParameters Simulation::exchangeParameters() const {
    ExchangeParameters parameters;
    parameters.flowX = settings_.flow[0];
    parameters.flowY = settings_.flow[1];
    parameters.flowZ = settings_.flow[2];
    parameters.diffusionRate = settings_.diffusionRate;
    parameters.drift = settings_.drift;
    parameters.inflowConcentrations = settings_.inflowConcentrations;
    parameters.rangeBegin = {0, 0, 0};
    parameters.rangeEnd = {lattice_->getSizeX(), lattice_->getSizeY(), lattice_->getSizeZ()};
    parameters.sisAct = settings_.SIS_ACT;
    parameters.sisInh = settings_.SIS_INH;
    return parameters;
}

void Simulation::registerNewPopulations(std::vector<PolymorphPopulation*>& created) {
    for (PolymorphPopulation* population : created) {
        // The same infected genotype arising in several cells is one declared population; a
        // second entry would only add a column that never receives a size.
        if (population != nullptr &&
            declaredCommunity_.findById(population->getGenomeRef().idRef()) < 0) {
            declaredCommunity_.addNewPopulation(population->getSize(), *population, log_);
        }
    }
    created.clear();
}

void Simulation::restoreRun(std::unique_ptr<Lattice3D> lattice, const CellCommunity& declared,
                            const Settings& settings, int iteration,
                            std::vector<std::string> events, const StrategyFaults& faults) {
    lattice_ = std::move(lattice);
    declaredCommunity_ = declared;
    settings_ = settings;
    iteration_ = iteration;
    events_ = std::move(events);
    strategyFaults_ = faults;
}

void Simulation::iterate(std::size_t count, IterationMode mode, StepObserver& observer,
                         std::size_t from) {
    if (count <= from || !lattice_) {
        return;
    }
    const std::size_t period = statisticsPeriod();
    // Nothing a step does changes the exchange settings; only commands between steps do.
    const ExchangeParameters parameters = exchangeParameters();
    for (std::size_t t = from; t < count && !observer.stopRequested(); ++t) {
        if (t % period == 0) {
            observer.writeOut(*this);
        }
        stepCells(mode);
        exchangeBetweenCells(parameters);
        applyExchange(parameters);
        observer.record(*this);
        ++iteration_;
        observer.iterationDone(*this, t + 1);
    }
}

void Simulation::stepCells(IterationMode mode) {
    const StepContext context{settings_, random_, log_, strategyFaults_};
    for (std::size_t x = 0; x < lattice_->getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice_->getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice_->getSizeZ(); ++z) {
                LatticeCell& cell = *lattice_->cell(x, y, z);
                std::vector<PolymorphPopulation*> created = cellStep(cell, iteration_, context);
                registerNewPopulations(created);
                if (mode == IterationMode::kStochastic) {
                    stochasticEvents(CellIndex{x, y, z}, cell);
                }
            }
        }
    }
}

// The draws of a cell come in a fixed order: [mutation], transfer, [gene loss], then the
// events' own draws; the bracketed ones only with a non-zero probability.
void Simulation::stochasticEvents(const CellIndex& at, LatticeCell& cell) {
    const Settings& s = settings_;
    bool mutating = false;
    if (s.mutationProbability != 0.0f) {
        mutating = firesOnDraw(random_.next(), s.mutationProbability, PeriodRounding::kTruncate);
    }
    const std::uint32_t transferDraw = random_.next();
    const bool transferring = firesOnDraw(transferDraw, s.hgtProbability, PeriodRounding::kUp);
    bool losing = false;
    if (s.geneLossProbability != 0.0f) {
        losing = firesOnDraw(random_.next(), s.geneLossProbability, PeriodRounding::kTruncate);
    }
    if (mutating) {
        randomMutation(*this, cell);
    }
    if (transferring) {
        stochasticTransfer(*this, at);
    }
    if (losing) {
        stochasticGeneLoss(*this, at);
    }
}

void Simulation::exchangeBetweenCells(const ExchangeParameters& parameters) {
    lattice_->latticeStep(parameters, log_);
}

void Simulation::applyExchange(const ExchangeParameters& parameters) {
    lattice_->applyExchange(parameters, log_);
}

}  // namespace microcosm
