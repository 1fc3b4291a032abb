#include "dynamics/cell_step.h"

namespace microcosm {

std::vector<PolymorphPopulation*> cellStep(LatticeCell&, long long, std::size_t) {
    return {};
}

}  // namespace microcosm
