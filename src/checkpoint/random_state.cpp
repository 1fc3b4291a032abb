#include "checkpoint/random_state.h"

#include <sstream>

namespace microcosm {

// Every stream is a pure function of the seed and its key (iteration, cell, purpose), so the
// seed is the whole state; the iteration is restored with the simulation.
std::string saveRandomState(const RandomSource& random) {
    std::ostringstream out;
    out << random.state().seed;
    return out.str();
}

bool restoreRandomState(RandomSource& random, const std::string& saved) {
    std::istringstream in(saved);
    RandomState state;
    in >> state.seed;
    if (in.fail() || !(in >> std::ws).eof()) {
        return false;
    }
    random.restore(state);
    return true;
}

}  // namespace microcosm
