/*
 * Drives the lattice through its iterations: the constructor takes its own declared community and
 * can build the lattice, and iterate then runs, for each iteration, the cell steps, the exchange
 * between cells, and the application of that exchange. Cells step in parallel, each into its own
 * journal, and the journals are taken one after another in cell order. Taking them is the only
 * place where the shared declared community, origins, event list and fault record change. Every
 * random draw comes from a stream keyed by iteration, cell key and purpose, so results do not
 * depend on which thread steps a cell.
 */
#include "dynamics/simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <variant>

#include "core/thread_share.h"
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
        // Phage populations are told the nonspecific and specific substrate counts before they
        // join the declared community.
        if (declared->getKind() == kPhage) {
            static_cast<PhagePolymorphPopulation&>(*declared).setSubstrateCounts(nonspecificCount_,
                                                                                 specificCount_);
        }
        declaredCommunity_.adopt(std::move(declared));
        populationNames_.push_back(declaration.name);
    }
    // Names of populations that appear during the run follow the names of the declared ones.
    populationNames_.insert(populationNames_.end(), scenario.laterPopulationNames.begin(),
                            scenario.laterPopulationNames.end());
    // The lattice is built while iteration_ is 0, and the first step then runs as iteration 1.
    iteration_ = 0;
    if (scenario.declareClosed) {
        buildLattice(scenario, stopRequested);
    }
    iteration_ = 1;
    // One origin per declared population at build time, so noteOrigins only appends entries for
    // populations added later.
    origins_.resize(declaredCommunity_.count());
}

// Roughly 10000 cell-steps between outputs, kept within 100 to 1000: 5 cells give 2000, clamped to
// 1000; 1000 cells give 10, raised to 100; a size product of zero or below gives 1000.
std::size_t Simulation::statisticsPeriod() const {
    const long long cells =
        static_cast<long long>(shape_.size[0]) * shape_.size[1] * shape_.size[2];
    long long period = cells > 0 ? 10000 / cells : 1000;
    period = std::clamp(period, 100LL, 1000LL);
    return static_cast<std::size_t>(period);
}

void Simulation::recordEvent(const std::string& message) {
    // The event is logged and also kept in events_, prefixed by the iteration number.
    std::string line =
        "Iter " + std::to_string(static_cast<std::uint32_t>(iteration_)) + ":\t" + message;
    report(log_) << line << std::endl;
    events_.push_back(std::move(line));
}

// Requires a built lattice, since the range end is read from it; the range always spans the whole
// lattice.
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
    // The list is emptied, so every pointer in it is dropped after this call.
    created.clear();
}

// Replaces the run state wholesale with a saved one; nothing is rebuilt or checked here.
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

// Runs steps `from` to count-1, so with from 0, count 250 and period 100 writeOut happens at t 0,
// 100 and 200; with no lattice, or count not above from, nothing runs.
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
        applyExchange(parameters, observer.settledCells(*this));
        observer.record(*this);
        ++iteration_;
        observer.iterationDone(*this, t + 1);
    }
}

// Row-major key, x slowest: in a 4x3x2 lattice, cell (1,2,1) gets (1*3+2)*2+1 = 11, the same index
// stepCells decodes back into a cell.
std::uint64_t Simulation::cellKey(const CellIndex& cell) const {
    const std::uint64_t sizeY = lattice_->getSizeY();
    const std::uint64_t sizeZ = lattice_->getSizeZ();
    return (cell.x * sizeY + cell.y) * sizeZ + cell.z;
}

void Simulation::setThreadCount(int threads) {
    // Thread counts below 1 are raised to 1.
    threadCount_ = std::max(threads, 1);
}

void Simulation::noteOrigins(const CellIndex& at) {
    // Each population added to the declared community since the last call gets the current
    // iteration and this cell as its origin.
    while (origins_.size() < declaredCommunity_.count()) {
        origins_.push_back({iteration_, at});
    }
}

void Simulation::takeJournal(CellJournal& journal, const CellIndex& at) {
    bool derivedWasNew = false;
    // Entries are handled in the order the cell wrote them, which matters because an Event can
    // depend on the Derived entry before it.
    for (CellJournal::Entry& entry : journal.entries()) {
        if (auto* text = std::get_if<CellJournal::Text>(&entry)) {
            log_.write(text->text);
        } else if (auto* fault = std::get_if<CellJournal::Fault>(&entry)) {
            // A fault is logged only when strategyFaults_.record returns true.
            if (strategyFaults_.record(fault->fault)) {
                log_.write(fault->message);
            }
        } else if (auto* registration = std::get_if<CellJournal::Registration>(&entry)) {
            std::vector<PolymorphPopulation*> created{registration->population.get()};
            registerNewPopulations(created);
        } else if (auto* derived = std::get_if<CellJournal::Derived>(&entry)) {
            // derivedWasNew holds whether the latest Derived entry added a new population, which
            // addNewPopulation signals by returning 1.
            derivedWasNew = declaredCommunity_.addNewPopulation(derived->genome, derived->size,
                                                                *derived->source, nonspecificCount_,
                                                                specificCount_, log_) == 1;
        } else if (auto* event = std::get_if<CellJournal::Event>(&entry)) {
            // An event written after a derived population takes its `otherwise` text when that
            // population was already known.
            recordEvent(event->afterDerived && !derivedWasNew ? event->otherwise : event->text);
        }
    }
    journal.clear();
    noteOrigins(at);
}

// Every cell steps on its own, on any thread, into its own journal; the journals are then taken
// in cell order, so that the run comes out the same at every thread count.
void Simulation::stepCells(IterationMode mode) {
    const std::size_t sizeX = lattice_->getSizeX();
    const std::size_t sizeY = lattice_->getSizeY();
    const std::size_t sizeZ = lattice_->getSizeZ();
    const std::size_t cells = sizeX * sizeY * sizeZ;
    // One journal and one failure slot per cell, both indexed like cellKey.
    journals_.resize(cells);
    // An exception must not leave a thread of the pool: it waits with its cell and is thrown
    // once the cells before have been taken, as if the cells had stepped one after the other.
    std::vector<std::exception_ptr>& failures = failures_;
    failures.assign(cells, nullptr);
    // The shares are set up for this cell count and thread count, rebalanced, and opened for
    // claims before any thread starts.
    ThreadShares& shares = lattice_->threadShares();
    shares.prepare(cells, static_cast<std::size_t>(threadCount_));
    shares.rebalance();
    shares.openClaims();
    bool journalled = false;
#pragma omp parallel num_threads(threadCount_) reduction(|| : journalled)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t taken =
            shares.claimEach(cells, [&](std::size_t index, const IndexRange& reach) {
                // Decodes the index back into (x, y, z): in a 4x3x2 lattice, index 11 gives x 11/6
                // = 1, y 11/2%3 = 2, z 11%2 = 1.
                const CellIndex at{index / (sizeY * sizeZ), index / sizeZ % sizeY, index % sizeZ};
                try {
                    lattice_->prefetchAhead(index, reach, ReadAhead::kGeneData);
                    // The stream key is the cell index, not the thread, so a cell draws the same
                    // numbers at any thread count.
                    stepCell(at, index, mode, journals_[index]);
                    lattice_->takeCellBeforeExchange(index);
                } catch (...) {
                    failures[index] = std::current_exception();
                }
                // A thread marks the step as journalled when any of its cells failed or wrote
                // entries; the reduction ORs the threads' marks.
                journalled = journalled || failures[index] || !journals_[index].entries().empty();
            });
        // Each thread passes its busy time and the number of cells it took to the shares.
        shares.addBusy(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), taken);
    }
    // Most steps journal nothing in any cell: then, with every origin noted, taking the
    // journals would change nothing.
    if (!journalled && origins_.size() >= declaredCommunity_.count()) {
        return;
    }
    // The journals of the cells before a failure, and of the failed cell itself, are taken first;
    // then every later journal is discarded and the exception is rethrown.
    for (std::size_t index = 0; index < journals_.size(); ++index) {
        takeJournal(journals_[index],
                    {index / (sizeY * sizeZ), index / sizeZ % sizeY, index % sizeZ});
        if (failures[index]) {
            for (CellJournal& later : journals_) {
                later.clear();
            }
            std::rethrow_exception(failures[index]);
        }
    }
}

void Simulation::stepCell(const CellIndex& at, std::uint64_t key, IterationMode mode,
                          CellJournal& journal) {
    LatticeCell& cell = *lattice_->cell(at.x, at.y, at.z);
    // The lysis stream is drawn for every step; the streams of the other events are drawn only in
    // stochastic mode.
    CellStream lysis =
        random_.stream(static_cast<std::uint64_t>(iteration_), key, DrawPurpose::kLysis);
    const StepContext context{settings_, lysis, journal};
    // Populations that cellStep creates are journalled and registered later, when this cell's
    // journal is taken in order.
    for (PolymorphPopulation* created : cellStep(cell, iteration_, context)) {
        if (created != nullptr) {
            journal.registerPopulation(*created);
        }
    }
    if (mode == IterationMode::kStochastic) {
        stochasticEvents(at, key, cell, journal);
    }
}

// Each kind of event draws from its own stream: first whether it fires, then its own draws.
void Simulation::stochasticEvents(const CellIndex& at, std::uint64_t key, LatticeCell& cell,
                                  CellJournal& journal) {
    const Settings& s = settings_;
    const auto iteration = static_cast<std::uint64_t>(iteration_);
    // Each event has its own stream, keyed like the lysis stream but with its own purpose.
    CellStream mutation = random_.stream(iteration, key, DrawPurpose::kMutation);
    CellStream transfer = random_.stream(iteration, key, DrawPurpose::kTransfer);
    CellStream loss = random_.stream(iteration, key, DrawPurpose::kGeneLoss);
    const bool mutating =
        firesOnDraw(mutation.next(), s.mutationProbability, PeriodRounding::kTruncate);
    const bool transferring = firesOnDraw(transfer.next(), s.hgtProbability, PeriodRounding::kUp);
    const bool losing = firesOnDraw(loss.next(), s.geneLossProbability, PeriodRounding::kTruncate);
    CellEvents events{settings_, nonspecificCount_, specificCount_, at, cell, journal};
    // Mutation, then transfer, then gene loss act on the same cell, so each of them sees the
    // changes made by the ones before.
    if (mutating) {
        randomMutation(events, mutation);
    }
    if (transferring) {
        stochasticTransfer(events, transfer);
    }
    if (losing) {
        stochasticGeneLoss(events, loss);
    }
}

// The exchange is computed over the whole lattice first, then applied in a separate call, with
// settled cells reported to the observer's sink.
void Simulation::exchangeBetweenCells(const ExchangeParameters& parameters) {
    lattice_->latticeStep(parameters, log_, threadCount_);
}

void Simulation::applyExchange(const ExchangeParameters& parameters, SettledCellSink* settled) {
    lattice_->applyExchange(parameters, log_, threadCount_, settled);
}

}  // namespace microcosm
