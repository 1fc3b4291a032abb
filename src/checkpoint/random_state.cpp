#include "checkpoint/random_state.h"

#include <sstream>

namespace microcosm {

// The seed first, then the engine's state in the standard library's text form, which
// reproduces the engine exactly.
std::string saveRandomState(const RandomSource& random) {
    std::ostringstream out;
    out << random.seed() << ' ' << random.engine();
    return out.str();
}

bool restoreRandomState(RandomSource& random, const std::string& saved) {
    std::istringstream in(saved);
    std::uint64_t seed = 0;
    std::mt19937 engine;
    in >> seed >> engine;
    if (in.fail()) {
        return false;
    }
    random.reseed(seed);
    random.engine() = engine;
    return true;
}

}  // namespace microcosm
