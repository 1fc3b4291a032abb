// Example trophic plug-in "MONOD": Monod-type growth limited by the scarcest substrate.
// Each gene's allele is the maximal relative growth rate on its substrate; the half-saturation
// constant is fixed at 1 (substrate amount per individual).
#include <algorithm>
#include <cstdint>
#include <limits>

#include "microcosm/strategy.h"

namespace {

class MonodIncreaser : public microcosm::Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float, double populationSize) const override {
        if (!(size >= 10.0)) {
            return 0.0;
        }
        const std::int32_t genes = nGenesN + nGenesS;
        double rate = genes > 0 ? std::numeric_limits<double>::max() : 0.0;
        for (std::int32_t k = 0; k < genes; ++k) {
            const auto index = static_cast<std::size_t>(substrateIndices[k]);
            const std::span<const double> amounts = k < nGenesN ? nsAmounts : ssAmounts;
            const double c = index < amounts.size() ? amounts[index] / populationSize : 0.0;
            rate = std::min(rate, static_cast<double>(alleles[k]) * c / (1.0 + c));
        }
        const double result = size + rate * size - size * populationSize * deathRate;
        return result >= 10.0 ? result : 0.0;
    }
};

}  // namespace

extern "C" microcosm::Increaser* IncreaserFactory() {
    return new MonodIncreaser();
}

extern "C" const char* PluginName() {
    return "MONOD";
}
