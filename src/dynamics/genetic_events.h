// Genetic events at a cell of the lattice: the four script commands and the random events of
// the stochastic iterations.
#ifndef MICROCOSM_DYNAMICS_GENETIC_EVENTS_H
#define MICROCOSM_DYNAMICS_GENETIC_EVENTS_H

#include <cstddef>
#include <string>

#include "core/cell_index.h"
#include "core/random_source.h"
#include "core/settings.h"
#include "dynamics/cell_journal.h"
#include "script/scenario.h"

namespace microcosm {

class Simulation;
struct LatticeCell;

// What the random events of one cell read and change: the cell alone. What they mean for the
// run (new genotypes, events, messages) goes into the cell's journal, so that cells may run
// their events on several threads at once.
struct CellEvents {
    const Settings& settings;
    std::size_t nonspecificCount;
    std::size_t specificCount;
    CellIndex at;
    LatticeCell& cell;
    CellJournal& journal;
};

// Each takes the request read from the script and the command's value text for messages.
void mutationEvent(Simulation& simulation, const MutationRequest& request,
                   const std::string& value);
void hgtEvent(Simulation& simulation, const TransferRequest& request, const std::string& value);
void geneLossEvent(Simulation& simulation, const GeneLossRequest& request,
                   const std::string& value);
void addPhageEvent(Simulation& simulation, const AddPhageRequest& request,
                   const std::string& value);

// The random events of one cell in a stochastic iteration, each drawing from its own stream.
void randomMutation(CellEvents& events, CellStream& random);
void stochasticTransfer(CellEvents& events, CellStream& random);
void stochasticGeneLoss(CellEvents& events, CellStream& random);
// The same for a cell named by its position, taken into the run at once; nothing happens
// outside the lattice.
void stochasticTransfer(Simulation& simulation, const CellIndex& at);
void stochasticGeneLoss(Simulation& simulation, const CellIndex& at);

// The scaled beta draw and the beta variate.
float scaledBetaDraw(CellStream& random, float mean, float dispersion, float lower, float upper);
float betaVariate(CellStream& random, float alpha, float beta);

}  // namespace microcosm

#endif
