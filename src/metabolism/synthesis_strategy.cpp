/*
 * Implements the built-in synthesis strategy: for every synthesis gene of a population, it sets
 * the output to production constant times size times the gene's frequency-weighted allele sum.
 */
#include "metabolism/synthesis_strategy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace microcosm {

namespace {

// Mean allele value of a gene: each product and the running sum in single precision.
float meanAllele(const SynthesisGeneView& gene) {
    // Pairs beyond the shorter list are ignored; alleles {2, 4} with frequencies {0.25, 0.75} give
    // 3.5.
    const std::size_t count = std::min(gene.alleles.size(), gene.frequencies.size());
    float sum = 0.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const float product = gene.alleles[k] * gene.frequencies[k];
        sum += product;
    }
    return sum;
}

}  // namespace

void SynthesisStrategySimple::synthesize(SynthesisSubject& population) const {
    const double size = population.getSize();
    const double constant = population.getProductionConstant();
    const std::size_t genes = population.synthesisGeneCount();
    for (std::size_t position = 0; position < genes; ++position) {
        const SynthesisGeneView gene = population.synthesisGene(position);
        // With size 100, constant 0.01 and an allele sum of 3.5, the amount is 3.5.
        const double amount = constant * (size * static_cast<double>(meanAllele(gene)));
        population.setSsSynthesis(static_cast<std::int32_t>(gene.geneNumber), amount);
    }
}

}  // namespace microcosm
