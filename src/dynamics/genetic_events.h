// Genetic events at a cell of the lattice: the four script commands and the random events of
// the stochastic iterations.
#ifndef MICROCOSM_DYNAMICS_GENETIC_EVENTS_H
#define MICROCOSM_DYNAMICS_GENETIC_EVENTS_H

#include <string>

#include "core/cell_index.h"
#include "core/random_source.h"
#include "script/scenario.h"

namespace microcosm {

class Simulation;
struct LatticeCell;

// Each takes the request read from the script and the command's value text for messages.
void mutationEvent(Simulation& simulation, const MutationRequest& request,
                   const std::string& value);
void hgtEvent(Simulation& simulation, const TransferRequest& request, const std::string& value);
void geneLossEvent(Simulation& simulation, const GeneLossRequest& request,
                   const std::string& value);
void addPhageEvent(Simulation& simulation, const AddPhageRequest& request,
                   const std::string& value);

// The random events of one cell in a stochastic iteration.
void randomMutation(Simulation& simulation, LatticeCell& cell);
void stochasticTransfer(Simulation& simulation, const CellIndex& at);
void stochasticGeneLoss(Simulation& simulation, const CellIndex& at);

// The scaled beta draw and the beta variate.
float scaledBetaDraw(RandomSource& random, float mean, float dispersion, float lower, float upper);
float betaVariate(RandomSource& random, float alpha, float beta);

}  // namespace microcosm

#endif
