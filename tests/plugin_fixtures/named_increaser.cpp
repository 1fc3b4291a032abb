// Test plug-ins built from this one source with compile definitions:
//   PLUGIN_NAME       the name PluginName returns; without it, PluginName is not exported
//   NULL_NAME         PluginName returns null
//   FAULT             how the growth function fails: 1 throws a std exception, 2 throws an int,
//                     3 returns NaN, 4 returns a negative size
//   SYNTHESIS         a synthesis plug-in instead, writing the production of substrate 1000
//   HALFWAY           with SYNTHESIS: first writes a production of substrate 0 large enough to
//                     show in its concentration, then fails as above
//   ZERO_BELOW_TEN    exports PluginGrowthIsZeroBelowTen
//   FACTORY_THROWS    the factory throws instead of making its object
// Without FAULT the growth function keeps every class as it is, even one below 10.
#include <limits>
#include <stdexcept>

#include "microcosm/strategy.h"

namespace {
class Flat : public microcosm::Increaser {
  public:
    double increase([[maybe_unused]] double size, std::int32_t, std::int32_t, std::int32_t,
                    std::span<const float>, std::span<const std::int32_t>, std::span<const double>,
                    std::span<const double>, float, float, double) const override {
#if FAULT == 1
        throw std::runtime_error("fixture growth failure");
#elif FAULT == 2
        throw 42;
#elif FAULT == 3
        return std::numeric_limits<double>::quiet_NaN();
#elif FAULT == 4
        return -size;
#else
        return size;
#endif
    }
};

class OutOfRange : public microcosm::SynthesisStrategy {
  public:
    void synthesize(microcosm::SynthesisSubject& population) const override {
#ifdef HALFWAY
        population.setSsSynthesis(0, 1e30);
#endif
        population.setSsSynthesis(1000, 1.0);
    }
};
}  // namespace

#ifdef SYNTHESIS
extern "C" microcosm::SynthesisStrategy* SynthesisStrategyFactory() {
    return new OutOfRange();
}
#else
extern "C" microcosm::Increaser* IncreaserFactory() {
#ifdef FACTORY_THROWS
    throw std::runtime_error("fixture factory failure");
#endif
    return new Flat();
}
#endif

#if defined(NULL_NAME)
extern "C" const char* PluginName() {
    return nullptr;
}
#elif defined(PLUGIN_NAME)
extern "C" const char* PluginName() {
    return PLUGIN_NAME;
}
#endif

#ifdef ZERO_BELOW_TEN
extern "C" int PluginGrowthIsZeroBelowTen() {
    return 1;
}
#endif
