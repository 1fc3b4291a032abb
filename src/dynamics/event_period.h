// Whether a random event of a given probability fires on one draw of the run's random source.
#ifndef MICROCOSM_DYNAMICS_EVENT_PERIOD_H
#define MICROCOSM_DYNAMICS_EVENT_PERIOD_H

#include <cmath>
#include <cstdint>

#include "core/random_source.h"

namespace microcosm {

// How 1/probability becomes a whole period of draws.
enum class PeriodRounding { kTruncate, kUp };

// An event of probability p fires on the draws that are multiples of its period, 1/p made
// whole. A probability of 1 or more fires on every draw; 0, a negative one and NaN never. A
// period beyond the largest draw fires only on draw 0, so a tiny probability fires practically
// never instead of overflowing the conversion to an integer.
inline bool firesOnDraw(std::uint32_t draw, float probability, PeriodRounding rounding) {
    if (!(probability > 0.0f)) {
        return false;
    }
    if (probability >= 1.0f) {
        return true;
    }
    const double inverse = 1.0 / static_cast<double>(probability);
    const double period =
        rounding == PeriodRounding::kUp ? std::ceil(inverse) : std::trunc(inverse);
    if (!(period <= static_cast<double>(RandomSource::kMax))) {
        return draw == 0;
    }
    return draw % static_cast<std::uint64_t>(period) == 0;
}

}  // namespace microcosm

#endif
