// Reading the state of a run's model into plain records and putting it back.
#ifndef MICROCOSM_CHECKPOINT_MODEL_STATE_H
#define MICROCOSM_CHECKPOINT_MODEL_STATE_H

#include <string>

#include "checkpoint/checkpoint.h"
#include "dynamics/simulation.h"

namespace microcosm {

SimulationRecord captureSimulation(Simulation& simulation);

// Puts the record into a Simulation built from the same scenario without its lattice. False,
// with `error`, when the record does not fit the scenario (the Simulation is then unchanged).
bool restoreSimulation(Simulation& simulation, const SimulationRecord& record, std::string& error);

}  // namespace microcosm

#endif
