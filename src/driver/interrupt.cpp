/*
 * A signal handler stores the number of the last SIGINT or SIGTERM in a sig_atomic_t flag, which
 * the run polls with pendingInterrupt and resets with clearInterrupt.
 */
#include "driver/interrupt.h"

#include <csignal>

namespace microcosm {

namespace {
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void onInterrupt(int signalNumber) {
    receivedSignal = signalNumber;
}
}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

int pendingInterrupt() {
    return receivedSignal;
}

void clearInterrupt() {
    receivedSignal = 0;
}

}  // namespace microcosm
