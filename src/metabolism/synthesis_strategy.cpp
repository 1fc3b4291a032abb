#include "metabolism/synthesis_strategy.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "metabolism/plugin_loader.h"

namespace microcosm {

namespace {

SynthesisStrategy* makeSimple() {
    return new SynthesisStrategySimple();
}

bool& synthesisReady() {
    static bool ready = false;
    return ready;
}

void fillIfNeeded() {
    if (!synthesisReady()) {
        registerSynthesisStrategies();
    }
}

void warnDefault(const char* what, const auto& key) {
    std::cerr << "Warning! (SynthesisStrategies:103)\t" << what << key << "\n\t(use default)\n";
}

// A plug-in factory may hand back nothing; the population still needs a strategy.
std::unique_ptr<SynthesisStrategy> madeOrDefault(SynthesisStrategyFactory factory) {
    SynthesisStrategy* made = factory == nullptr ? nullptr : factory();
    if (made == nullptr) {
        made = new SynthesisStrategySimple();
    }
    return std::unique_ptr<SynthesisStrategy>(made);
}

// Mean allele value of a gene: each product and the running sum in single precision.
float meanAllele(const SynthesisGeneView& gene) {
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
        const double amount = constant * (size * static_cast<double>(meanAllele(gene)));
        population.setSsSynthesis(static_cast<std::int32_t>(gene.geneNumber), amount);
    }
}

std::map<std::string, SynthesisStrategyFactory>& synthesisFactories() {
    static std::map<std::string, SynthesisStrategyFactory> factories;
    return factories;
}

void registerSynthesisStrategies() {
    if (synthesisReady()) {
        return;
    }
    synthesisFactories().emplace("SIMPLE", &makeSimple);
    // Marked ready before the scan, so that nothing the scan calls fills the registry again.
    synthesisReady() = true;
    loadSynthesisPlugins();
}

std::unique_ptr<SynthesisStrategy> createSynthesisStrategy(const std::string& name) {
    fillIfNeeded();
    const auto& factories = synthesisFactories();
    const auto found = factories.find(name);
    if (found == factories.end()) {
        warnDefault("Can't find the synthesis strategy:\t", name);
        return std::make_unique<SynthesisStrategySimple>();
    }
    return madeOrDefault(found->second);
}

std::unique_ptr<SynthesisStrategy> createSynthesisStrategyById(std::int32_t ssId) {
    fillIfNeeded();
    const auto& factories = synthesisFactories();
    if (ssId < 0 || static_cast<std::size_t>(ssId) >= factories.size()) {
        warnDefault("Can't find the synthesis strategy by ssID:\t", ssId);
        return std::make_unique<SynthesisStrategySimple>();
    }
    return madeOrDefault(std::next(factories.begin(), ssId)->second);
}

std::int32_t synthesisStrategyIndex(const std::string& name) {
    const auto& factories = synthesisFactories();
    const auto found = factories.find(name);
    if (found == factories.end()) {
        std::cerr << "Bad synthesis strategy index!\n";
        return -1;
    }
    return static_cast<std::int32_t>(std::distance(factories.begin(), found));
}

std::string synthesisStrategyNameAt(std::uint32_t index) {
    const auto& factories = synthesisFactories();
    if (index >= factories.size()) {
        return std::string();
    }
    return std::next(factories.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

}  // namespace microcosm
