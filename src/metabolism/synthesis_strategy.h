// The built-in synthesis strategy.
#ifndef MICROCOSM_METABOLISM_SYNTHESIS_STRATEGY_H
#define MICROCOSM_METABOLISM_SYNTHESIS_STRATEGY_H

#include "microcosm/strategy.h"

namespace microcosm {

// The built-in SIMPLE synthesis strategy, also the fallback whenever a synthesis strategy cannot
// be found or made.
class SynthesisStrategySimple : public SynthesisStrategy {
  public:
    void synthesize(SynthesisSubject& population) const override;
};

}  // namespace microcosm

#endif
