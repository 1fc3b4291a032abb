/*
 * Implements the built-in growth rules that turn a genotype class's size, gene lists and the
 * substrate amounts into its size after one step. Each rule first refuses classes below the
 * minimum size. It then wraps the raw lists in a GeneLists view, which bounds-checks every index
 * and turns substrate amounts into per-individual concentrations. Next it combines uptakes into a
 * growth factor and subtracts death, and for some rules a genome-size penalty. Penalty rules get
 * that penalty from a per-object GenePenaltyMemo, so it is only recomputed when the gene count or
 * penalty settings change. Strategies that read settings receive them through increaseWith; the
 * plug-in entry point increase falls back to default settings.
 */
#include "metabolism/increaser.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/settings.h"

namespace microcosm {

namespace {

// A class this small does not grow, and one that falls below it dies out.
constexpr double kMinimumSize = 10.0;

// Throws std::out_of_range for a negative or past-the-end position instead of reading outside the
// span.
template <class T>
T checkedAt(std::span<const T> list, std::int64_t position) {
    if (position < 0 || static_cast<std::uint64_t>(position) >= list.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return list[static_cast<std::size_t>(position)];
}

// Reads the gene lists of one growth call: allele and per-individual concentration of gene k.
class GeneLists {
  public:
    // Negative gene counts are clamped to 0, so an N gene count of -3 yields an empty N range. S
    // genes follow the N genes in the same lists, and P genes are never read.
    GeneLists(std::int32_t nGenesN, std::int32_t nGenesS, std::span<const float> alleleList,
              std::span<const std::int32_t> indexList, std::span<const double> nsList,
              std::span<const double> ssList, double total)
        : endN(std::max<std::int64_t>(nGenesN, 0)),
          endS(endN + std::max<std::int64_t>(nGenesS, 0)),
          alleles(alleleList),
          substrateIndices(indexList),
          nsAmounts(nsList),
          ssAmounts(ssList),
          populationSize(total) {}

    std::int64_t firstS() const { return endN; }
    std::int64_t endOfS() const { return endS; }
    double allele(std::int64_t k) const { return checkedAt(alleles, k); }
    std::int32_t substrate(std::int64_t k) const { return checkedAt(substrateIndices, k); }
    // Gene k reads the nonspecific amounts when it lies in the N range and the specific amounts
    // otherwise, at the gene's substrate index. The amount is divided by the population size; for
    // example, 500 units among 100 individuals give 5.
    double concentration(std::int64_t k) const {
        const std::span<const double> amounts = k < endN ? nsAmounts : ssAmounts;
        return checkedAt(amounts, substrate(k)) / populationSize;
    }
    double uptake(std::int64_t k) const { return allele(k) * concentration(k); }
    // Sum of allele times concentration over genes [from, to).
    double uptakeSum(std::int64_t from, std::int64_t to) const {
        double sum = 0.0;
        for (std::int64_t k = from; k < to; ++k) {
            sum += uptake(k);
        }
        return sum;
    }
    double sumN() const { return uptakeSum(0, endN); }
    double sumS() const { return uptakeSum(endN, endS); }

  private:
    std::int64_t endN;
    std::int64_t endS;
    std::span<const float> alleles;
    std::span<const std::int32_t> substrateIndices;
    std::span<const double> nsAmounts;
    std::span<const double> ssAmounts;
    double populationSize;
};

// A NaN result fails the comparison and also becomes 0.
double survivingSize(double result) {
    return result >= kMinimumSize ? result : 0.0;
}

bool tooSmallToGrow(double size) {
    // Written as a negation so that a NaN size counts as too small.
    return !(size >= kMinimumSize);
}

// Example with one N gene, concentration 5 and allele 1: the factor is (5 / 5) / (1 + 5 / 5) =
// 0.5. With size 100, population 1000 and death rate 0.0001, the result is 0.5*100 + 100 - 10 =
// 140.
double liebigProduct(double size, const GeneLists& genes, float deathRate, double populationSize) {
    double factor = 1.0;
    for (std::int64_t k = 0; k < genes.firstS(); ++k) {
        const double c = genes.concentration(k);
        const double a = genes.allele(k);
        factor = factor * (c / 5.0) / (1.0 + c / (a + 4.0));
    }
    for (std::int64_t k = genes.firstS(); k < genes.endOfS(); ++k) {
        const double c = genes.concentration(k);
        const double a = genes.allele(k);
        const double inner = c / 4.0;
        const double outer = c / (a + 5.0);
        factor = factor * (1.0 + inner * inner) / (1.0 + outer * outer);
    }
    return factor * size + size - size * populationSize * static_cast<double>(deathRate);
}

std::int32_t countedGenes(std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP) {
    // Summed in 64 bits before narrowing back to 32.
    const std::int64_t total = static_cast<std::int64_t>(nGenesN) + nGenesS + nGenesP;
    return static_cast<std::int32_t>(total);
}

}  // namespace

double SettingsAwareIncreaser::increase(double size, std::int32_t nGenesN, std::int32_t nGenesS,
                                        std::int32_t nGenesP, std::span<const float> alleles,
                                        std::span<const std::int32_t> substrateIndices,
                                        std::span<const double> nsAmounts,
                                        std::span<const double> ssAmounts, float deathRate,
                                        float flowRate, double populationSize) const {
    // The defaults are constructed once, on the first call, and shared by every settings-aware
    // strategy that grows through the plug-in interface.
    static const Settings defaults;
    return increaseWith(defaults, size, nGenesN, nGenesS, nGenesP, alleles, substrateIndices,
                        nsAmounts, ssAmounts, deathRate, flowRate, populationSize);
}

double GenePenaltyMemo::of(std::int32_t genes, const Settings& settings) const {
    // Any change in the gene count or in one of the four penalty settings forces a recomputation.
    // The first call always recomputes, because known starts false.
    if (!known || genes != genes_ || settings.PENALTY_K != k_ || settings.PENALTY_N != n_ ||
        settings.PENALTY_MAX_LEVEL != level_ || settings.PENALTY_MAX_GENES != maxGenes_) {
        value_ = static_cast<double>(genePenalty(genes, settings));
        genes_ = genes;
        k_ = settings.PENALTY_K;
        n_ = settings.PENALTY_N;
        level_ = settings.PENALTY_MAX_LEVEL;
        maxGenes_ = settings.PENALTY_MAX_GENES;
        known = true;
    }
    return value_;
}

float genePenalty(std::int32_t genes, const Settings& settings) {
    const float k = settings.PENALTY_K;
    const float n = settings.PENALTY_N;
    const float level = settings.PENALTY_MAX_LEVEL;
    // The script refuses zeros for these; a zero that slips through gives no penalty rather than
    // a NaN that would wipe the population out.
    if (k == 0.0f || n == 0.0f || settings.PENALTY_MAX_GENES == 0) {
        return 0.0f;
    }
    // g is the gene count as a fraction of PENALTY_MAX_GENES. The result is g^n b / (g^n (b - 1) +
    // 1) times the level, with b = (1/k)^n, so it equals PENALTY_MAX_LEVEL (up to rounding) when g
    // is 1. For k 0.5, n 2, level 1 and half the maximum genes: u = 1, b = 4, q ≈ 1.732, v ≈ 0.75,
    // so the penalty is about 0.571.
    const float g = static_cast<float>(genes) / static_cast<float>(settings.PENALTY_MAX_GENES);
    const float u = std::pow(g / k, n);
    const float b = std::pow(static_cast<float>(1.0 / static_cast<double>(k)), n);
    const float q = std::pow(b - 1.0f, static_cast<float>(1.0 / static_cast<double>(n)));
    const float e = static_cast<float>(1.0 / static_cast<double>(q));
    const float v = std::pow(g / e, n);
    return u / (v + 1.0f) * level;
}

double LiebigIncreaser::increase(double size, std::int32_t nGenesN, std::int32_t nGenesS,
                                 std::int32_t /*nGenesP*/, std::span<const float> alleles,
                                 std::span<const std::int32_t> substrateIndices,
                                 std::span<const double> nsAmounts,
                                 std::span<const double> ssAmounts, float deathRate,
                                 float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    return survivingSize(liebigProduct(size, genes, deathRate, populationSize));
}

double LiebigIncreaserPenalty::increaseWith(const Settings& settings, double size,
                                            std::int32_t nGenesN, std::int32_t nGenesS,
                                            std::int32_t nGenesP, std::span<const float> alleles,
                                            std::span<const std::int32_t> substrateIndices,
                                            std::span<const double> nsAmounts,
                                            std::span<const double> ssAmounts, float deathRate,
                                            float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    const double r = liebigProduct(size, genes, deathRate, populationSize);
    // The penalty is a fraction of the size, taken from the Liebig result before the survival
    // cut-off.
    return survivingSize(r -
                         penaltyMemo.of(countedGenes(nGenesN, nGenesS, nGenesP), settings) * size);
}

double SymbioticIncreaser::increase(double size, std::int32_t nGenesN, std::int32_t nGenesS,
                                    std::int32_t /*nGenesP*/, std::span<const float> alleles,
                                    std::span<const std::int32_t> substrateIndices,
                                    std::span<const double> nsAmounts,
                                    std::span<const double> ssAmounts, float deathRate,
                                    float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    // If the product of the two uptake sums is negative, sqrt gives NaN, and survivingSize turns
    // it into 0.
    const double g = std::sqrt(genes.sumS() * genes.sumN());
    return survivingSize(g * size + size - size * populationSize * static_cast<double>(deathRate));
}

double RubelIncreaserPenalty::increaseWith(const Settings& settings, double size,
                                           std::int32_t nGenesN, std::int32_t nGenesS,
                                           std::int32_t nGenesP, std::span<const float> alleles,
                                           std::span<const std::int32_t> substrateIndices,
                                           std::span<const double> nsAmounts,
                                           std::span<const double> ssAmounts, float deathRate,
                                           float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    const double g = std::sqrt(genes.sumN() * genes.sumS());
    const double m = g * size + size;
    const double penalty = penaltyMemo.of(countedGenes(nGenesN, nGenesS, nGenesP), settings);
    // Self-limitation uses the square of the grown size m, rather than the population size, as the
    // death term.
    return survivingSize(m - m * m * static_cast<double>(deathRate) - penalty * size);
}

double InhibitoryIncreaser::increase(double size, std::int32_t nGenesN, std::int32_t nGenesS,
                                     std::int32_t /*nGenesP*/, std::span<const float> alleles,
                                     std::span<const std::int32_t> substrateIndices,
                                     std::span<const double> nsAmounts,
                                     std::span<const double> ssAmounts, float deathRate,
                                     float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    const double a = genes.sumN();
    const double b = genes.sumS();
    // Specific uptake subtracts from growth in proportion to size, while nonspecific uptake adds
    // to it.
    return survivingSize(a * size + size - b * size -
                         size * populationSize * static_cast<double>(deathRate));
}

double SemiInhibitoryIncreaser::increaseWith(const Settings& settings, double size,
                                             std::int32_t nGenesN, std::int32_t nGenesS,
                                             std::int32_t /*nGenesP*/,
                                             std::span<const float> alleles,
                                             std::span<const std::int32_t> substrateIndices,
                                             std::span<const double> nsAmounts,
                                             std::span<const double> ssAmounts, float deathRate,
                                             float /*flowRate*/, double populationSize) const {
    if (tooSmallToGrow(size)) {
        return 0.0;
    }
    const GeneLists genes(nGenesN, nGenesS, alleles, substrateIndices, nsAmounts, ssAmounts,
                          populationSize);
    // Activators are the leading S genes on low substrate indices; from the first gene on a
    // higher index every later S gene inhibits.
    const std::int32_t activators = settings.SIS_ACT;
    // With S genes on substrates 0, 1, 3, 0 and SIS_ACT 2, the scan stops at the gene on substrate
    // 3. Genes on 0 and 1 activate; the genes on 3 and the final 0 inhibit.
    std::int64_t k = genes.firstS();
    while (k < genes.endOfS() && genes.substrate(k) < activators) {
        ++k;
    }
    const double activation = genes.uptakeSum(genes.firstS(), k);
    const double inhibition = genes.uptakeSum(k, genes.endOfS());
    const double g = std::sqrt(activation * genes.sumN());
    const double m = g * size + size;
    // Inhibition scales the whole grown size, then death is taken from the square of what remains.
    const double r = m - inhibition * m;
    return survivingSize(r - r * r * static_cast<double>(deathRate));
}

}  // namespace microcosm
