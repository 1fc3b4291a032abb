// Carrying out the commands of a scenario on a simulation.
#ifndef MICROCOSM_DYNAMICS_COMMANDS_H
#define MICROCOSM_DYNAMICS_COMMANDS_H

#include "dynamics/simulation.h"
#include "script/scenario.h"

namespace microcosm {

// Writes what reading the command found wrong, then carries it out. A command fails alone:
// its message goes to the log and the run goes on with the next one.
void runCommand(Simulation& simulation, const ScriptCommand& command, StepObserver& observer);

}  // namespace microcosm

#endif
