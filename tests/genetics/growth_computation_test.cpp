/*
 * Checks GrowthComputation::run, which replaces a population's size and its N and S allele
 * frequencies with what its trophic strategy gives over every genotype class. The reference,
 * fullEnumeration, walks every combination of one allele per N gene and then per S gene. It
 * weights each combination by size times the allele frequencies, passes it to the population's
 * increaser and sums the results into a new size and new frequencies. The parameterised test
 * compares run with that reference exactly on 60 seeded random populations for each of six
 * strategies. The other tests pin the below-ten rules, the run's penalty settings, and how run
 * prunes strategies registered in increaserRegistry and returns their failures.
 */
#include "genetics/growth_computation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/float_lists.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "genetics/polymorph_population.h"
#include "genetics/population_builders.h"
#include "metabolism/increaser.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {
namespace {

using testing::genomeOf;
using testing::plainPopulation;

// New total size and, for each enumerated gene in growingGenes order, the new frequency of each of
// its alleles.
struct Expected {
    double size = 0.0;
    std::vector<std::vector<float>> frequencies;  // per N gene, then per S gene
};

// Gives the genes the growth enumerates: every N gene, then every S gene, with no P or other
// types. This order fixes both the odometer digits in fullEnumeration and the index of each list
// in Expected::frequencies.
std::vector<const GeneticSpectrumVector*> growingGenes(const PopulationGenome& genome) {
    std::vector<const GeneticSpectrumVector*> genes;
    for (const auto& gene : genome.genes(kGeneN)) {
        genes.push_back(&gene);
    }
    for (const auto& gene : genome.genes(kGeneS)) {
        genes.push_back(&gene);
    }
    return genes;
}

// Divides each substrate's uptake by the consumption constant, the form the increaser takes; for
// example, an uptake of 300 with a constant of 3 gives 1.
std::vector<double> ratios(std::span<const double> uptake, double constant) {
    std::vector<double> result;
    for (double amount : uptake) {
        result.push_back(amount / constant);
    }
    return result;
}

// Every genotype, in order, with no pruning at all.
Expected fullEnumeration(const PolymorphPopulation& population, double cellTotal) {
    const PopulationGenome& genome = population.getGenome();
    auto genes = growingGenes(genome);
    std::vector<double> ns =
        ratios(population.nsUptakeRef(), population.getNsConsumptionConstant());
    std::vector<double> ss =
        ratios(population.ssUptakeRef(), population.getSsConsumptionConstant());
    // Gene numbers passed to the increaser alongside the chosen allele values, one per enumerated
    // gene and in the same order.
    std::vector<std::int32_t> indices;
    for (const auto* gene : genes) {
        indices.push_back(static_cast<std::int32_t>(gene->getGeneNumber()));
    }
    // One running total per allele of each gene: every class adds its new size to the allele it
    // chose for each gene.
    std::vector<std::vector<double>> accumulators;
    for (const auto* gene : genes) {
        accumulators.emplace_back(gene->getAllelesNumber(), 0.0);
    }
    // Allele index chosen for each gene, starting at all zero; the loop below advances it like an
    // odometer, with the last gene moving fastest.
    std::vector<std::size_t> choice(genes.size(), 0);
    std::vector<float> values(genes.size());
    double total = 0.0;
    while (true) {
        // A class weighs the population size times the frequency of each chosen allele: size 100
        // with frequencies 0.05 and 0.95 gives classes of 5 and 95. With no genes at all the loop
        // runs once with the whole size.
        double weight = population.getSize();
        for (std::size_t k = 0; k < genes.size(); ++k) {
            weight *= genes[k]->getFrequencies()[choice[k]];
            values[k] = genes[k]->getAlleles()[choice[k]];
        }
        // Both the class weight and the strategy's result are rounded through float before the
        // result is summed; the exact comparisons in the test hold against this rounded sum.
        double r = static_cast<float>(population.getIncreaser()->increase(
            static_cast<float>(weight), static_cast<std::int32_t>(genome.genesCount(kGeneN)),
            static_cast<std::int32_t>(genome.genesCount(kGeneS)),
            static_cast<std::int32_t>(genome.genesCount(kGeneP)), values, indices, ns, ss,
            population.getDeathRate(), population.getFlowRate(), cellTotal));
        for (std::size_t k = 0; k < genes.size(); ++k) {
            accumulators[k][choice[k]] += r;
        }
        total += r;
        // Advances the odometer: a digit that reaches its allele count resets to 0 and carries to
        // the gene before it. For genes with 2 and 3 alleles this visits (0,0), (0,1), (0,2),
        // (1,0), (1,1), (1,2); the carry past the first gene leaves k at 0 and ends the loop after
        // 6 classes.
        std::size_t k = genes.size();
        while (k > 0 && ++choice[k - 1] == genes[k - 1]->getAllelesNumber()) {
            choice[--k] = 0;
        }
        if (k == 0) {
            break;
        }
    }
    Expected expected{total, {}};
    for (std::size_t k = 0; k < genes.size(); ++k) {
        std::vector<float> frequencies;
        for (double a : accumulators[k]) {
            // Each allele's new frequency is its share of the new total, but below a total of 10
            // the gene keeps its old frequencies. A total of 95 with accumulators 0 and 95 gives 0
            // and 1.
            frequencies.push_back(total >= 10.0 ? static_cast<float>(a / total)
                                                : genes[k]->getFrequencies()[frequencies.size()]);
        }
        expected.frequencies.push_back(frequencies);
    }
    return expected;
}

// Builds a gene of 1 to 5 alleles whose values rise strictly from 0.5, in steps between 0.1 and
// 3.1, each with a random frequency.
GeneticSpectrumVector randomGene(std::mt19937& engine, std::uint32_t number, std::uint32_t type) {
    std::uniform_int_distribution<int> alleleCount(1, 5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int count = alleleCount(engine);
    std::vector<float> alleles;
    std::vector<float> frequencies;
    float value = 0.5f;
    for (int j = 0; j < count; ++j) {
        value += 0.1f + 3.0f * unit(engine);
        alleles.push_back(value);
        // Skewed weights, so that many genotypes fall below the growth threshold.
        float f = unit(engine);
        // The 1e-4 floor keeps every frequency above zero, so no class has weight exactly 0.
        frequencies.push_back(f * f * f + 1e-4f);
    }
    return GeneticSpectrumVector(number, alleles, frequencies, type, "r");
}

// Builds a population of 1 to 4 N genes and 0 to 3 S genes, numbered from 0 within each type. Its
// size lies between 10^1.5 (about 32) and 10^6, it has four N and four S substrate lists, and a
// random uptake is requested on each list.
PolymorphPopulation randomPopulation(std::mt19937& engine, const std::string& increaser) {
    std::uniform_int_distribution<int> geneCount(0, 3);
    GeneList n;
    GeneList s;
    int nCount = geneCount(engine) + 1;
    int sCount = geneCount(engine);
    for (int k = 0; k < nCount; ++k) {
        n.push_back(randomGene(engine, static_cast<std::uint32_t>(k), kGeneN));
    }
    for (int k = 0; k < sCount; ++k) {
        s.push_back(randomGene(engine, static_cast<std::uint32_t>(k), kGeneS));
    }
    PopulationGenome genome(0u, 0u, n, s, {}, {});
    std::uniform_real_distribution<double> logSize(1.5, 6.0);
    PolymorphPopulation population =
        plainPopulation(genome, std::pow(10.0, logSize(engine)), 4, 4, increaser);
    std::uniform_real_distribution<double> amount(0.0, 1e3);
    // takeNs and takeSs may grant less than the requested amount, because each is capped by the
    // population's remaining capacity.
    for (std::int32_t k = 0; k < 4; ++k) {
        population.takeNs(k, amount(engine));
        population.takeSs(k, amount(engine));
    }
    return population;
}

class PrunedEnumeration : public ::testing::TestWithParam<std::string> {};

TEST_P(PrunedEnumeration, EqualsTheFullEnumerationOnRandomSpectra) {
    // A fixed seed makes the 60 trials reproducible, and with them the number of any failing
    // trial.
    std::mt19937 engine(20240611);
    for (int trial = 0; trial < 60; ++trial) {
        PolymorphPopulation population = randomPopulation(engine, GetParam());
        // The reference is computed before run, because run overwrites the size and frequencies
        // that fullEnumeration reads.
        const double cellTotal = population.getSize() * 1.5;
        Expected expected = fullEnumeration(population, cellTotal);

        GrowthComputation::run(population, cellTotal, Settings{});

        // Exact equality: run must reach the same sums, not merely close ones.
        ASSERT_EQ(population.getSize(), expected.size) << "trial " << trial;
        auto genes = growingGenes(population.getGenomeRef());
        for (std::size_t k = 0; k < genes.size(); ++k) {
            ASSERT_EQ(testing::listOf(genes[k]->getFrequencies()), expected.frequencies[k])
                << "trial " << trial << ", gene " << k;
        }
    }
}

// Every strategy name listed here is checked on the same seeded trials.
INSTANTIATE_TEST_SUITE_P(GrowthComputation, PrunedEnumeration,
                         ::testing::Values("LIEBIG", "SYMBIOTIC", "INHIBITORY", "SEMI_INH",
                                           "RUBEL_P", "LIEBIG_P"));

// Without uptake, LIEBIG and no death a genotype class of at least 10 keeps its size exactly.
PolymorphPopulation idleTwoAllelePopulation(double size, float rareFrequency) {
    // With size 100 and a rare frequency of 0.05, the two classes weigh 5 and 95.
    GeneList n{GeneticSpectrumVector(0, {1.0f, 2.0f}, {rareFrequency, 1.0f - rareFrequency}, kGeneN,
                                     "g1")};
    SilentDiagnostics ignored;
    return PolymorphPopulation(1, 0, size, PopulationGenome(0u, 0u, n, {}, {}, {}), 0.0f, 0.0f,
                               "LIEBIG", 0.5f, 2.0f, 3.0f, ignored);
}

TEST(GrowthComputation, GenotypeClassesBelowTenAreLostAndTheFrequenciesFollow) {
    PolymorphPopulation population = idleTwoAllelePopulation(100.0, 0.05f);
    GrowthComputation::run(population, 100.0, Settings{});
    // The class of weight 5 dies out; the one of weight 95 keeps its size.
    EXPECT_FLOAT_EQ(static_cast<float>(population.getSize()), 95.0f);
    EXPECT_EQ(testing::listOf(population.getGenomeRef().getGene(kGeneN, 0).getFrequencies()),
              (std::vector<float>{0.0f, 1.0f}));
}

// A size of 9.5 is below 10, so run leaves both the size and the frequencies untouched.
TEST(GrowthComputation, APopulationBelowTenNeverGrows) {
    PolymorphPopulation population = idleTwoAllelePopulation(9.5, 0.5f);
    GrowthComputation::run(population, 9.5, Settings{});
    EXPECT_EQ(population.getSize(), 9.5);
    EXPECT_EQ(testing::listOf(population.getGenomeRef().getGene(kGeneN, 0).getFrequencies()),
              (std::vector<float>{0.5f, 0.5f}));
}

TEST(GrowthComputation, ANewSizeBelowTenLeavesTheFrequencies) {
    // Both classes weigh under 10, so the population dies out but keeps its spectrum.
    PolymorphPopulation population = idleTwoAllelePopulation(15.0, 0.5f);
    GrowthComputation::run(population, 15.0, Settings{});
    // The classes weigh 7.5 each, fall below 10 and are lost, so the new total is 0; with a total
    // under 10 the frequencies stay as they were.
    EXPECT_EQ(population.getSize(), 0.0);
    EXPECT_EQ(testing::listOf(population.getGenomeRef().getGene(kGeneN, 0).getFrequencies()),
              (std::vector<float>{0.5f, 0.5f}));
}

TEST(GrowthComputation, PenaltyStrategiesGrowByTheRunsSettings) {
    // Twelve P genes and no uptake: LIEBIG_P doubles the population less the gene penalty.
    std::vector<std::uint32_t> products(12);
    for (std::uint32_t k = 0; k < products.size(); ++k) {
        products[k] = k;
    }
    Settings defaults;
    Settings lowerK;
    lowerK.PENALTY_K = 0.2f;
    Settings fewerGenes;
    fewerGenes.PENALTY_MAX_GENES = 12;
    Settings noPenalty;
    noPenalty.PENALTY_K = 0.0f;
    // Four settings; the last has PENALTY_K 0, which must leave the full doubling to 2000.
    const Settings* cases[] = {&defaults, &lowerK, &fewerGenes, &noPenalty};
    std::vector<double> sizes;
    for (const Settings* settings : cases) {
        SilentDiagnostics ignored;
        PolymorphPopulation population(0, 12, 1000.0, testing::genomeOf({}, {}, products), 0.0f,
                                       0.0f, "LIEBIG_P", 0.5f, 2.0f, 3.0f, ignored);
        // growByStrategy applies the strategy directly. The expected size is 1000 times (2 minus
        // genePenalty for 12 genes under the same settings), rounded to float.
        population.growByStrategy(1000.0, *settings);
        const double penalty = genePenalty(12, *settings);
        EXPECT_EQ(population.getSize(), static_cast<float>(1000.0 * (2.0 - penalty)));
        sizes.push_back(population.getSize());
    }
    EXPECT_EQ(sizes.back(), 2000.0);
    // One population grown under each setting in turn, as a run whose settings change between
    // iterations grows it: the same sizes (the strategy remembers its last penalty).
    for (const char* strategy : {"LIEBIG_P", "RUBEL_P"}) {
        SilentDiagnostics ignored;
        PolymorphPopulation reused(0, 12, 1000.0, testing::genomeOf({}, {}, products), 0.0f, 0.0f,
                                   strategy, 0.5f, 2.0f, 3.0f, ignored);
        // Two rounds make each setting follow a different predecessor, including defaults after
        // noPenalty, so a penalty kept from the previous call would show up as a mismatch.
        for (int round = 0; round < 2; ++round) {
            for (const Settings* settings : cases) {
                PolymorphPopulation fresh(0, 12, 1000.0, testing::genomeOf({}, {}, products), 0.0f,
                                          0.0f, strategy, 0.5f, 2.0f, 3.0f, ignored);
                fresh.growByStrategy(1000.0, *settings);
                // The size is reset so that every call starts from 1000, like the fresh
                // population.
                reused.setSize(1000.0);
                reused.growByStrategy(1000.0, *settings);
                EXPECT_EQ(reused.getSize(), fresh.getSize()) << strategy;
            }
        }
    }
    // Sorting and then finding no equal neighbours checks that the four settings give four
    // different sizes.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(std::adjacent_find(sizes.begin(), sizes.end()), sizes.end())
        << "every setting grows differently";
}

// Strategies registered the way a plug-in is, under names that sort after every built-in one
// so that the built-in indices stay as they are.
class Flat final : public Increaser {
  public:
    // Returns every class's size unchanged, so a class of 5 survives where the built-in strategies
    // drop it.
    double increase(double size, std::int32_t, std::int32_t, std::int32_t, std::span<const float>,
                    std::span<const std::int32_t>, std::span<const double>, std::span<const double>,
                    float, float, double) const override {
        return size;  // even below 10
    }
};

// Fault picks how increase fails: 0 throws a std::runtime_error, 1 throws an int, 2 returns NaN, 3
// returns the negated size, and any other value returns infinity.
template <int Fault>
class Failing final : public Increaser {
  public:
    double increase(double size, std::int32_t, std::int32_t, std::int32_t, std::span<const float>,
                    std::span<const std::int32_t>, std::span<const double>, std::span<const double>,
                    float, float, double) const override {
        if constexpr (Fault == 0) {
            throw std::runtime_error("broken");
        } else if constexpr (Fault == 1) {
            throw 7;
        } else if constexpr (Fault == 2) {
            return std::nan("");
        } else if constexpr (Fault == 3) {
            return -size;
        } else {
            return std::numeric_limits<double>::infinity();
        }
    }
};

// Factory in the form that the registry's add takes; it creates a new strategy of the given type
// on each call.
template <class Strategy>
Increaser* make() {
    return new Strategy();
}

// Both tests that use these strategies call this before building populations with them. The second
// trait field is false for every strategy except ZZ_FLAT_DECLARED, and the test below shows that
// only that one lets run skip classes below 10.
void registerTestStrategies() {
    StrategyRegistry<Increaser>& registry = increaserRegistry();
    const StrategyTraits undeclared{true, false};
    registry.add("ZZ_FLAT", &make<Flat>, undeclared);
    registry.add("ZZ_FLAT_DECLARED", &make<Flat>, StrategyTraits{true, true});
    registry.add("ZZ_THROWS_STD", &make<Failing<0>>, undeclared);
    registry.add("ZZ_THROWS_OTHER", &make<Failing<1>>, undeclared);
    registry.add("ZZ_NAN", &make<Failing<2>>, undeclared);
    registry.add("ZZ_NEGATIVE", &make<Failing<3>>, undeclared);
    registry.add("ZZ_INFINITE", &make<Failing<4>>, undeclared);
}

PolymorphPopulation idleWith(const std::string& strategy, double size, float rareFrequency) {
    GeneList n{GeneticSpectrumVector(0, {1.0f, 2.0f}, {rareFrequency, 1.0f - rareFrequency}, kGeneN,
                                     "g1")};
    // One N substrate list and no S lists, with allele 1 at the given frequency.
    return plainPopulation(PopulationGenome(0u, 0u, n, {}, {}, {}), size, 1, 0, strategy);
}

TEST(GrowthComputation, APluginWithoutTheDeclarationSeesEveryGenotype) {
    registerTestStrategies();
    // The class of weight 5 stays at 5 under this strategy: skipping it would lose it.
    PolymorphPopulation full = idleWith("ZZ_FLAT", 100.0, 0.05f);
    const Expected expected = fullEnumeration(full, 100.0);
    // run returns nullopt when the strategy succeeds.
    EXPECT_EQ(GrowthComputation::run(full, 100.0, Settings{}), std::nullopt);
    // Under Flat the total stays 100, because the class of 5 is counted as well.
    EXPECT_EQ(full.getSize(), expected.size);
    EXPECT_FLOAT_EQ(static_cast<float>(full.getSize()), 100.0f);

    // Declaring zero below ten lets the computation skip the class, as for the built-ins.
    PolymorphPopulation pruned = idleWith("ZZ_FLAT_DECLARED", 100.0, 0.05f);
    GrowthComputation::run(pruned, 100.0, Settings{});
    // Only the class of 95 is counted.
    EXPECT_FLOAT_EQ(static_cast<float>(pruned.getSize()), 95.0f);
}

TEST(GrowthComputation, AFailingStrategyLeavesThePopulationAndIsReturned) {
    registerTestStrategies();
    // Each expected problem text names the class of 50 that comes from half of size 100.
    const struct {
        const char* strategy;
        std::string problem;
    } cases[] = {
        {"ZZ_THROWS_STD", "broken"},
        {"ZZ_THROWS_OTHER", "an exception that is not a std::exception"},
        {"ZZ_NAN", "it gave the size nan for a genotype class of 50"},
        {"ZZ_NEGATIVE", "it gave the size -50 for a genotype class of 50"},
        {"ZZ_INFINITE", "it gave the size inf for a genotype class of 50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strategy);
        PolymorphPopulation population = idleWith(c.strategy, 100.0, 0.5f);
        const std::optional<StrategyFault> fault =
            GrowthComputation::run(population, 100.0, Settings{});
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->kind, StrategyKind::kTrophic);
        EXPECT_EQ(fault->strategy, c.strategy);
        EXPECT_EQ(fault->problem, c.problem);
        // A fault leaves the size and frequencies exactly as they were.
        EXPECT_EQ(population.getSize(), 100.0);
        EXPECT_EQ(testing::listOf(population.getGenomeRef().getGene(kGeneN, 0).getFrequencies()),
                  (std::vector<float>{0.5f, 0.5f}));
    }
}

}  // namespace
}  // namespace microcosm
