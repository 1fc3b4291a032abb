// The built-in synthesis strategy and the process-wide registry of synthesis strategies.
#ifndef MICROCOSM_METABOLISM_SYNTHESIS_STRATEGY_H
#define MICROCOSM_METABOLISM_SYNTHESIS_STRATEGY_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "microcosm/strategy.h"

namespace microcosm {

using SynthesisStrategyFactory = SynthesisStrategyFactoryFunction;

class SynthesisStrategySimple : public SynthesisStrategy {
  public:
    void synthesize(SynthesisSubject& population) const override;
};

std::map<std::string, SynthesisStrategyFactory>& synthesisFactories();
void registerSynthesisStrategies();
// Never null: an unknown name gives SIMPLE with a warning.
std::unique_ptr<SynthesisStrategy> createSynthesisStrategy(const std::string& name);
std::unique_ptr<SynthesisStrategy> createSynthesisStrategyById(std::int32_t ssId);
std::int32_t synthesisStrategyIndex(const std::string& name);
std::string synthesisStrategyNameAt(std::uint32_t index);

}  // namespace microcosm

#endif
