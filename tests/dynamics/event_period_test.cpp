/*
 * Checks firesOnDraw, which decides from one random draw and a probability whether an event fires,
 * under both period roundings. Each case gives the expected result for draws 0 to 4 and for
 * RandomSource::kMax.
 */
#include "dynamics/event_period.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace microcosm {
namespace {

// Draws 0, 1, 2, 3, 4 and the largest: which of them fire.
TEST(EventPeriod, ProbabilitiesOfAnySizeFireOnWellDefinedDraws) {
    const std::vector<std::uint32_t> draws{0, 1, 2, 3, 4, RandomSource::kMax};
    const struct {
        float probability;
        std::vector<bool> truncated;  // period 1/p truncated
        // For p = 0.3 the period 1 / 0.3 is about 3.33. Truncated it becomes 3, so draws 0 and 3
        // fire; rounded up it becomes 4, so draws 0 and 4 fire. Zero, negative and NaN
        // probabilities never fire, a tiny one fires only on draw 0, and 1 or more fires on every
        // draw.
        std::vector<bool> roundedUp;  // period 1/p rounded up
    } cases[] = {
        {0.0f, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {1e-30f, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {std::nanf(""), {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {-1.0f, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {0.5f, {1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0}},
        {0.3f, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0}},
        {1.0f, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {2.0f, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {std::numeric_limits<float>::infinity(), {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k < draws.size(); ++k) {
            EXPECT_EQ(firesOnDraw(draws[k], c.probability, PeriodRounding::kTruncate),
                      c.truncated[k])
                << "p = " << c.probability << ", draw " << draws[k];
            EXPECT_EQ(firesOnDraw(draws[k], c.probability, PeriodRounding::kUp), c.roundedUp[k])
                << "p = " << c.probability << ", draw " << draws[k];
        }
    }
}

}  // namespace
}  // namespace microcosm
