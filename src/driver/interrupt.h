// SIGINT and SIGTERM end a run at the next step boundary, so that the result files still get
// everything recorded so far.
#ifndef MICROCOSM_DRIVER_INTERRUPT_H
#define MICROCOSM_DRIVER_INTERRUPT_H

namespace microcosm {

void installInterruptHandlers();
// The signal number that asked the run to stop, or 0.
int pendingInterrupt();
void clearInterrupt();

}  // namespace microcosm

#endif
