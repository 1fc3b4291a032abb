// A trophic plug-in whose name is chosen when it is built (PLUGIN_NAME); built without a
// name, it lacks the PluginName export altogether.
#include "microcosm/strategy.h"

namespace {
class Flat : public microcosm::Increaser {
  public:
    double increase(double size, std::int32_t, std::int32_t, std::int32_t, std::span<const float>,
                    std::span<const std::int32_t>, std::span<const double>, std::span<const double>,
                    float, float, double) const override {
        return size;
    }
};
}  // namespace

extern "C" microcosm::Increaser* IncreaserFactory() {
    return new Flat();
}
#ifdef PLUGIN_NAME
extern "C" const char* PluginName() {
    return PLUGIN_NAME;
}
#endif
