// One run of the model: the lattice built from a scenario, the declared community, the settings
// in force, the iteration counter and the random source, and the stages of one iteration.
#ifndef MICROCOSM_DYNAMICS_SIMULATION_H
#define MICROCOSM_DYNAMICS_SIMULATION_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "dynamics/cell_community.h"
#include "dynamics/cell_journal.h"
#include "dynamics/lattice.h"
#include "metabolism/strategy_faults.h"
#include "metabolism/substrates_set.h"
#include "script/scenario.h"

namespace microcosm {

class Simulation;

// What watches a run from outside the model: the recorder of the results, and whoever may ask
// the run to stop between two iterations.
class StepObserver {
  public:
    virtual ~StepObserver() = default;
    // At the start of every statistics period of an iteration command.
    virtual void writeOut(Simulation& simulation) = 0;
    // After every iteration, once the exchange has been applied to every cell.
    virtual void record(const Simulation& simulation) = 0;
    // Asked before the exchange of every iteration: what is to be told of each cell as soon as
    // the exchange has settled it, on any of the simulation's threads, before record() is
    // called (nothing, by default). The cells told of are as record() then sees them.
    virtual SettledCellSink* settledCells(const Simulation& simulation) {
        (void)simulation;
        return nullptr;
    }
    // Asked before every iteration.
    virtual bool stopRequested() const { return false; }
    // After every iteration, once the iteration counter has moved on: a safe point, where the
    // state is whole. `done` counts the iterations of the current command done so far.
    virtual void iterationDone(Simulation& simulation, std::size_t done) {
        (void)simulation;
        (void)done;
    }
};

enum class IterationMode { kDeterministic, kStochastic };

// Where a declared population arose during the run: the iteration and the cell. Populations of
// the script have none (iteration -1): they were there from the start, wherever it put them.
struct PopulationOrigin {
    int iteration = -1;
    CellIndex cell;
};

class Simulation {
  public:
    // Builds the lattice of the scenario. A lattice that cannot be built is reported and left
    // out; the declarations are kept, and every command then finds no lattice to work on.
    // `stopRequested` is asked between the cells of the lattice build: when it says yes the
    // build stops and the Simulation has no lattice.
    Simulation(const Scenario& scenario, std::uint64_t seed, Diagnostics& log,
               const std::function<bool()>& stopRequested = {});
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Runs iterations `from` to `count` - 1 of an iteration command (`from` is not 0 when a run
    // goes on from a checkpoint), fewer when the observer asks to stop.
    void iterate(std::size_t count, IterationMode mode, StepObserver& observer,
                 std::size_t from = 0);

    // Write-outs come every this many iterations of a command: more often on small lattices.
    std::size_t statisticsPeriod() const;

    // "Iter N:\t" + message, into the log at once and into the events of this period.
    void recordEvent(const std::string& message);
    const std::vector<std::string>& pendingEvents() const { return events_; }
    void clearEvents() { events_.clear(); }

    // Position in the cell's community of declared population `declaredIndex`, and the other
    // way round; -1 when there is none.
    int findCellPopulation(const CellIndex& cell, int declaredIndex) const;
    int findDeclaredPopulation(const CellIndex& cell, int cellIndex) const;
    // Adds the populations that a cell step created to the declared community, once per
    // genotype.
    void registerNewPopulations(std::vector<PolymorphPopulation*>& created);
    // True when the cell lies in the lattice (and in the range of cells this run steps).
    bool contains(const CellIndex& cell) const;
    // The cell's place in the stepping order (x outermost, z innermost): its key to the random
    // streams.
    std::uint64_t cellKey(const CellIndex& cell) const;
    // Carries out what the step or events of the cell at `at` left in its journal, in order,
    // and empties it.
    void takeJournal(CellJournal& journal, const CellIndex& at);
    // Notes `at` as the cell where the declared populations added since the last note arose.
    // The exchange soon puts a newcomer, empty, into every neighbour of its cell, so the cells
    // holding it later do not tell where it arose.
    void noteOrigins(const CellIndex& at);
    // One per declared population, in its order.
    const std::vector<PopulationOrigin>& populationOrigins() const { return origins_; }

    // The threads that step the cells and the exchange; results do not depend on it. At least 1.
    void setThreadCount(int threads);
    int threadCount() const { return threadCount_; }

    bool hasLattice() const { return lattice_ != nullptr; }
    Lattice3D& lattice() { return *lattice_; }
    const Lattice3D& lattice() const { return *lattice_; }
    LatticeCell& cell(const CellIndex& at) { return *lattice_->cell(at.x, at.y, at.z); }
    const LatticeShape& shape() const { return shape_; }

    CellCommunity& declaredCommunity() { return declaredCommunity_; }
    const CellCommunity& declaredCommunity() const { return declaredCommunity_; }
    const SubstratesSet& declaredSubstrates() const { return declaredSubstrates_; }
    // The substrate counts as declared; new populations are sized for them.
    std::size_t nonspecificCount() const { return nonspecificCount_; }
    std::size_t specificCount() const { return specificCount_; }
    // The declared names, in the order of the declared community; populations that arise
    // during the run have none unless the script left names beyond its declarations.
    const std::vector<std::string>& populationNames() const { return populationNames_; }

    Settings& runSettings() { return settings_; }
    const Settings& runSettings() const { return settings_; }
    RandomSource& random() { return random_; }
    Diagnostics& log() { return log_; }
    int iteration() const { return iteration_; }
    // The strategies that failed during the run (each logged at its first failure) and how
    // many calls failed. A run with any is not a success.
    const StrategyFaults& strategyFaults() const { return strategyFaults_; }

    // Checkpoints: what a run holds besides its declarations, put back into a Simulation built
    // from the same scenario without its lattice.
    void restoreRun(std::unique_ptr<Lattice3D> lattice, const CellCommunity& declared,
                    const Settings& settings, int iteration, std::vector<std::string> events,
                    const StrategyFaults& faults);
    void restoreOrigins(std::vector<PopulationOrigin> origins) { origins_ = std::move(origins); }

  private:
    void buildLattice(const Scenario& scenario, const std::function<bool()>& stopRequested);
    // The stages of one iteration, in the model's order.
    void stepCells(IterationMode mode);
    void stepCell(const CellIndex& at, std::uint64_t key, IterationMode mode, CellJournal& journal);
    void stochasticEvents(const CellIndex& at, std::uint64_t key, LatticeCell& cell,
                          CellJournal& journal);
    void exchangeBetweenCells(const ExchangeParameters& parameters);
    void applyExchange(const ExchangeParameters& parameters, SettledCellSink* settled);
    ExchangeParameters exchangeParameters() const;

    LatticeShape shape_;
    Settings settings_;
    std::unique_ptr<Lattice3D> lattice_;
    CellCommunity declaredCommunity_;
    SubstratesSet declaredSubstrates_;
    std::size_t nonspecificCount_ = 0;
    std::size_t specificCount_ = 0;
    std::vector<std::string> populationNames_;
    int iteration_ = 1;
    RandomSource random_;
    Diagnostics& log_;
    std::vector<std::string> events_;
    StrategyFaults strategyFaults_;
    int threadCount_ = 1;
    std::vector<PopulationOrigin> origins_;
    // One per cell, kept between iterations so that their storage is reused.
    std::vector<CellJournal> journals_;
    std::vector<std::exception_ptr> failures_;  // of the cells of one step, kept between steps
};

}  // namespace microcosm

#endif
