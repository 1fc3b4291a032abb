#include "genetics/growth_computation.h"

namespace microcosm {

void GrowthComputation::run(PolymorphPopulation&, double) {}

}  // namespace microcosm
