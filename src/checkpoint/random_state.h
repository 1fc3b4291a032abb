// The run's random streams in a checkpoint: one pair of functions, so that a change of the
// random source changes only them.
#ifndef MICROCOSM_CHECKPOINT_RANDOM_STATE_H
#define MICROCOSM_CHECKPOINT_RANDOM_STATE_H

#include <string>

#include "core/random_source.h"

namespace microcosm {

std::string saveRandomState(const RandomSource& random);
// False when the text is not a saved state; the source is then left as it was.
bool restoreRandomState(RandomSource& random, const std::string& saved);

}  // namespace microcosm

#endif
