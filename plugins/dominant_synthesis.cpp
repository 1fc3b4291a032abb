// Example synthesis plug-in "DOMINANT": a population produces as its most frequent genotype
// would, instead of by the mean allele of each synthesis gene.
#include <cstddef>

#include "microcosm/strategy.h"

namespace {

class DominantSynthesis : public microcosm::SynthesisStrategy {
  public:
    void synthesize(microcosm::SynthesisSubject& population) const override {
        for (std::size_t g = 0; g < population.synthesisGeneCount(); ++g) {
            const microcosm::SynthesisGeneView gene = population.synthesisGene(g);
            if (gene.alleles.empty()) {
                continue;
            }
            std::size_t best = 0;
            for (std::size_t a = 1; a < gene.frequencies.size(); ++a) {
                if (gene.frequencies[a] > gene.frequencies[best]) {
                    best = a;
                }
            }
            const double amount =
                population.getProductionConstant() * (population.getSize() * gene.alleles[best]);
            population.setSsSynthesis(static_cast<std::int32_t>(gene.geneNumber), amount);
        }
    }
};

}  // namespace

extern "C" microcosm::SynthesisStrategy* SynthesisStrategyFactory() {
    return new DominantSynthesis();
}

extern "C" const char* PluginName() {
    return "DOMINANT";
}
