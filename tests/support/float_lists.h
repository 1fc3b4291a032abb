// A gene's alleles or frequencies as a list that tests compare with an expected one.
#ifndef MICROCOSM_TESTS_SUPPORT_FLOAT_LISTS_H
#define MICROCOSM_TESTS_SUPPORT_FLOAT_LISTS_H

#include <span>
#include <vector>

namespace microcosm::testing {

inline std::vector<float> listOf(std::span<const float> values) {
    return {values.begin(), values.end()};
}

}  // namespace microcosm::testing

#endif
