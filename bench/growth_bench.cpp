// The growth computation of one population of 6 genes x 8 alleles (262,144 genotypes): the
// pruned enumeration the simulator runs against a plain enumeration of every genotype.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "genetics/growth_computation.h"
#include "genetics/polymorph_population.h"

namespace microcosm {
namespace {

// Six genes of eight alleles give 8^6 = 262,144 genotypes, and fullEnumeration visits each one
// once.
constexpr std::uint32_t kGenes = 6;
constexpr std::uint32_t kAlleles = 8;

// Three N and three S genes, each with 8 alleles whose frequencies halve from one to the next.
PolymorphPopulation benchPopulation(double size) {
    GeneList n;
    GeneList s;
    for (std::uint32_t k = 0; k < kGenes; ++k) {
        std::vector<float> alleles;
        std::vector<float> frequencies;
        for (std::uint32_t j = 0; j < kAlleles; ++j) {
            alleles.push_back(0.5f + static_cast<float>(j));
            // The frequencies halve from 1 down to 1/128 at j = 7, and the allele values run 0.5,
            // 1.5, … 7.5.
            frequencies.push_back(1.0f / static_cast<float>(1u << j));
        }
        // k % 3 numbers the genes 0, 1, 2 within each kind, and fullEnumeration passes that number
        // as the gene's substrate index; k 0–2 become N genes, 3–5 S genes.
        GeneticSpectrumVector gene(k % 3, alleles, frequencies, k < 3 ? kGeneN : kGeneS, "b");
        (k < 3 ? n : s).push_back(gene);
    }
    SilentDiagnostics log;
    PolymorphPopulation population(3, 3, size, PopulationGenome(0u, 0u, n, s, {}, {}), 1e-9f, 0.0f,
                                   "LIEBIG", 0.5f, 2.0f, 3.0f, log);
    // takeNs and takeSs are called for indices 0–2 with ten times the size, before any timing.
    for (std::int32_t k = 0; k < 3; ++k) {
        population.takeNs(k, 10.0 * size);
        population.takeSs(k, 10.0 * size);
    }
    return population;
}

// Saves the N genes first and then the S genes; restore reads the values back in this same order.
std::vector<std::vector<float>> frequenciesOf(PolymorphPopulation& population) {
    std::vector<std::vector<float>> result;
    for (std::uint32_t type : {std::uint32_t{kGeneN}, std::uint32_t{kGeneS}}) {
        for (const auto& gene : population.getGenomeRef().genes(type)) {
            result.emplace_back(gene.getFrequencies().begin(), gene.getFrequencies().end());
        }
    }
    return result;
}

// Puts the size and the frequencies back so that each timed run starts from the same population;
// std::copy writes saved.size() values, so every gene must still hold that many frequencies.
void restore(PolymorphPopulation& population, double size,
             const std::vector<std::vector<float>>& frequencies) {
    population.setSize(size);
    std::size_t k = 0;
    for (std::uint32_t type : {std::uint32_t{kGeneN}, std::uint32_t{kGeneS}}) {
        for (auto& gene : population.getGenomeRef().genesRef(type)) {
            const std::vector<float>& saved = frequencies[k++];
            std::copy(saved.begin(), saved.end(), gene.frequenciesRef().begin());
        }
    }
}

// Every genotype, with no pruning: the cost the enumeration would have without it.
double fullEnumeration(PolymorphPopulation& population, double cellTotal) {
    const PopulationGenome& genome = population.getGenomeRef();
    std::vector<const GeneticSpectrumVector*> genes;
    std::vector<std::int32_t> indices;
    for (std::uint32_t type : {std::uint32_t{kGeneN}, std::uint32_t{kGeneS}}) {
        for (const auto& gene : genome.genes(type)) {
            genes.push_back(&gene);
            indices.push_back(static_cast<std::int32_t>(gene.getGeneNumber()));
        }
    }
    std::vector<double> ns;
    std::vector<double> ss;
    for (double amount : population.nsUptakeRef()) {
        ns.push_back(amount / population.getNsConsumptionConstant());
    }
    for (double amount : population.ssUptakeRef()) {
        ss.push_back(amount / population.getSsConsumptionConstant());
    }
    // choice works as an odometer with one digit per gene, each in 0..7.
    std::vector<std::size_t> choice(genes.size(), 0);
    std::vector<float> values(genes.size());
    double total = 0.0;
    for (bool more = true; more;) {
        // Class size = population size × the chosen frequencies: with every digit 0 it is size ×
        // 1, and with digit 7 in one gene it is size / 128.
        double weight = population.getSize();
        for (std::size_t k = 0; k < genes.size(); ++k) {
            weight *= genes[k]->getFrequencies()[choice[k]];
            values[k] = genes[k]->getAlleles()[choice[k]];
        }
        total += static_cast<float>(population.getIncreaser()->increase(
            static_cast<float>(weight), 3, 3, 0, values, indices, ns, ss, population.getDeathRate(),
            population.getFlowRate(), cellTotal));
        // Raises the last digit; a digit that reaches 8 is reset to 0 and carries left. {…,0,7}
        // becomes {…,1,0} with k = 5; after {7,…,7} every digit wraps, k ends at 0 and the loop
        // stops.
        std::size_t k = genes.size();
        while (k > 0 && ++choice[k - 1] == kAlleles) {
            choice[--k] = 0;
        }
        more = k > 0;
    }
    return total;
}

// restore is timed along with run, since it undoes the size and frequencies that run changes.
void BM_GrowthPruned(benchmark::State& state) {
    const double size = static_cast<double>(state.range(0));
    PolymorphPopulation population = benchPopulation(size);
    const auto frequencies = frequenciesOf(population);
    for (auto _ : state) {
        GrowthComputation::run(population, size, Settings{});
        benchmark::DoNotOptimize(population.getSize());
        restore(population, size, frequencies);
    }
}

// fullEnumeration reads the genes through a const genome reference and writes only its own
// vectors, so no restore follows it.
void BM_GrowthFull(benchmark::State& state) {
    const double size = static_cast<double>(state.range(0));
    PolymorphPopulation population = benchPopulation(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fullEnumeration(population, size));
    }
}

// Each size is also passed to run as its second argument and to fullEnumeration as the cell total.
BENCHMARK(BM_GrowthPruned)
    ->Arg(100000)
    ->Arg(10000000)
    ->Arg(1000000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthFull)
    ->Arg(100000)
    ->Arg(10000000)
    ->Arg(1000000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace microcosm
