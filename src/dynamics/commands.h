// Carrying out the commands of a scenario on a simulation.
#ifndef MICROCOSM_DYNAMICS_COMMANDS_H
#define MICROCOSM_DYNAMICS_COMMANDS_H

#include "dynamics/simulation.h"
#include "script/scenario.h"

namespace microcosm {

// Writes what reading the command found wrong, then carries it out. A command fails alone:
// its message goes to the log and the run goes on with the next one.
void runCommand(Simulation& simulation, const ScriptCommand& command, StepObserver& observer);

// Goes on with an iteration command of which `done` iterations were run before a checkpoint:
// its messages were written then, and its write-outs keep their places.
void resumeCommand(Simulation& simulation, const ScriptCommand& command, StepObserver& observer,
                   std::size_t done);

}  // namespace microcosm

#endif
