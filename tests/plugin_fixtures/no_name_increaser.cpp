// A trophic plug-in that forgets to export PluginName.
#include "microcosm/strategy.h"

namespace {
// increase returns the size it is given and ignores every other argument.
class Flat : public microcosm::Increaser {
  public:
    double increase(double size, std::int32_t, std::int32_t, std::int32_t, std::span<const float>,
                    std::span<const std::int32_t>, std::span<const double>, std::span<const double>,
                    float, float, double) const override {
        return size;
    }
};
}  // namespace

// Exports only the factory, a new Flat, and no PluginName.
extern "C" microcosm::Increaser* IncreaserFactory() {
    return new Flat();
}
