#include "genetics/growth_computation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "genetics/polymorph_population.h"
#include "metabolism/increaser.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {

namespace {

// Strategies return 0 for a genotype class below this size, so such a class adds nothing.
constexpr double kMinGrowingSize = GrowthComputation::kMinGrowingSize;

// One gene of the walk: its alleles and frequencies as the genome holds them, and where its
// accumulators start.
struct GeneSlot {
    GeneticSpectrumVector* gene = nullptr;
    const float* alleles = nullptr;
    const float* frequencies = nullptr;
    std::size_t count = 0;
    std::size_t offset = 0;
};

// Scratch of one growth computation, kept per thread so that no step allocates once the
// buffers have reached the largest population seen. The buffers only ever grow; the lengths
// in use are kept beside them, and every entry the walk reads is written first.
struct GrowthScratch {
    std::vector<GeneSlot> slots;
    std::vector<double> accumulators;     // one per allele of every gene
    std::vector<std::size_t> chosen;      // accumulator of the chosen allele per gene
    std::vector<float> values;            // chosen allele value per gene
    std::vector<std::int32_t> indices;    // substrate index per gene
    std::vector<unsigned char> prunable;  // genes k.. all have frequencies in [0, 1]
    std::vector<double> nsRatios;
    std::vector<double> ssRatios;
    std::size_t geneCount = 0;
    // Every gene holds one allele and one frequency: the walk has one genotype, whose growth
    // each gene's accumulator would hold alone, so none is kept.
    bool oneGenotype = false;
    std::size_t nsLength = 0;
    std::size_t ssLength = 0;
};

template <typename T>
void ensureLength(std::vector<T>& buffer, std::size_t length) {
    if (buffer.size() < length) {
        buffer.resize(length);
    }
}

GrowthScratch& scratch() {
    thread_local GrowthScratch buffers;
    return buffers;
}

// Uptake divided by the consumption constant, padded with zeros so that every gene number
// indexes inside the list even when a gene names a substrate the cell lacks.
std::size_t fillRatios(std::vector<double>& ratios, std::span<const double> uptake, double constant,
                       std::size_t minimumLength) {
    const std::size_t length = std::max(uptake.size(), minimumLength);
    ensureLength(ratios, length);
    // With a zero constant nothing can be taken up, so nothing was.
    const std::size_t taken = constant == 0.0 ? 0 : uptake.size();
    for (std::size_t i = 0; i < taken; ++i) {
        ratios[i] = uptake[i] / constant;
    }
    for (std::size_t i = taken; i < length; ++i) {
        ratios[i] = 0.0;
    }
    return length;
}

bool frequenciesWithinUnit(const GeneticSpectrumVector& gene) {
    return std::all_of(gene.getFrequencies().begin(), gene.getFrequencies().end(),
                       [](float f) { return f >= 0.0f && f <= 1.0f; });
}

// Lays out the N genes, then the S genes, with one accumulator per allele; returns the
// substrate spans of the N and the S genes.
std::pair<std::size_t, std::size_t> prepareGenes(GrowthScratch& s, PopulationGenome& genome) {
    GeneList& genesN = genome.genesRef(kGeneN);
    GeneList& genesS = genome.genesRef(kGeneS);
    const std::size_t count = genesN.size() + genesS.size();
    s.geneCount = count;
    ensureLength(s.slots, count);
    ensureLength(s.indices, count);
    ensureLength(s.chosen, count);
    ensureLength(s.values, count);
    std::size_t offset = 0;
    std::size_t k = 0;
    bool oneGenotype = true;
    std::pair<std::size_t, std::size_t> spans{0, 0};
    for (GeneList* list : {&genesN, &genesS}) {
        std::size_t& span = list == &genesN ? spans.first : spans.second;
        for (GeneticSpectrumVector& gene : *list) {
            const std::span<const float> alleles = gene.getAlleles();
            const std::span<const float> frequencies = gene.getFrequencies();
            s.slots[k] =
                GeneSlot{&gene, alleles.data(), frequencies.data(), alleles.size(), offset};
            oneGenotype = oneGenotype && alleles.size() == 1 && frequencies.size() == 1;
            s.indices[k] = static_cast<std::int32_t>(gene.getGeneNumber());
            span = std::max<std::size_t>(span, std::size_t{gene.getGeneNumber()} + 1);
            offset += alleles.size();
            ++k;
        }
    }
    s.oneGenotype = oneGenotype;
    if (!oneGenotype) {
        ensureLength(s.accumulators, offset);
        std::fill(s.accumulators.begin(),
                  s.accumulators.begin() + static_cast<std::ptrdiff_t>(offset), 0.0);
    }
    return spans;
}

class GenotypeWalk {
  public:
    GenotypeWalk(GrowthScratch& buffers, const Increaser& strategy,
                 const SettingsAwareIncreaser* settingsAwareStrategy, const Settings& runSettings,
                 std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP, float deathRate,
                 float flowRate, double cellTotal, bool zeroBelowTen)
        : s(buffers),
          increaser(strategy),
          settingsAware(settingsAwareStrategy),
          settings(runSettings),
          nN(nGenesN),
          nS(nGenesS),
          nP(nGenesP),
          death(deathRate),
          flow(flowRate),
          total(cellTotal),
          prune(zeroBelowTen) {}

    // The new total, or nothing when the strategy failed; then `problem` says how.
    std::optional<double> run(double size) {
        newTotal = 0.0;
        failed = false;
        visit(0, size);
        if (failed) {
            return std::nullopt;
        }
        return newTotal;
    }

    const std::string& failure() const { return problem; }

  private:
    // Depth-first over the genes; `partial` is the size times the frequencies chosen so far.
    void visit(std::size_t level, double partial) {
        if (level == s.geneCount) {
            grow(static_cast<float>(partial));
            return;
        }
        const GeneSlot& slot = s.slots[level];
        for (std::size_t j = 0; j < slot.count && !failed; ++j) {
            double next = partial * slot.frequencies[j];
            // Every genotype below weighs at most float(next), which is already too small.
            if (prune && static_cast<float>(next) < kMinGrowingSize && prunableFrom(level + 1)) {
                continue;
            }
            s.chosen[level] = slot.offset + j;
            s.values[level] = slot.alleles[j];
            visit(level + 1, next);
        }
    }

    // Whether genes `level`.. all keep their frequencies in [0, 1]: multiplying by such
    // frequencies never raises a partial weight, so only then may a subtree be cut. Worked out
    // when a walk first has a weight small enough to cut, which most never have.
    bool prunableFrom(std::size_t level) {
        if (!prunableKnown) {
            ensureLength(s.prunable, s.geneCount + 1);
            s.prunable[s.geneCount] = 1;
            for (std::size_t g = s.geneCount; g-- > 0;) {
                s.prunable[g] = s.prunable[g + 1] && frequenciesWithinUnit(*s.slots[g].gene);
            }
            prunableKnown = true;
        }
        return s.prunable[level] != 0;
    }

    void grow(float weight) {
        const std::span<const float> values(s.values.data(), s.geneCount);
        const std::span<const std::int32_t> indices(s.indices.data(), s.geneCount);
        const std::span<const double> ns(s.nsRatios.data(), s.nsLength);
        const std::span<const double> ss(s.ssRatios.data(), s.ssLength);
        double grown = 0.0;
        try {
            grown = settingsAware != nullptr
                        ? settingsAware->increaseWith(settings, weight, nN, nS, nP, values, indices,
                                                      ns, ss, death, flow, total)
                        : increaser.increase(weight, nN, nS, nP, values, indices, ns, ss, death,
                                             flow, total);
        } catch (...) {
            fail(currentExceptionText());
            return;
        }
        if (!(std::isfinite(grown) && grown >= 0.0)) {
            std::ostringstream text;
            text << "it gave the size " << grown << " for a genotype class of " << weight;
            fail(text.str());
            return;
        }
        double r = static_cast<float>(grown);
        if (!s.oneGenotype) {
            for (std::size_t k = 0; k < s.geneCount; ++k) {
                s.accumulators[s.chosen[k]] += r;
            }
        }
        newTotal += r;
    }

    void fail(std::string what) {
        failed = true;
        problem = std::move(what);
    }

    GrowthScratch& s;
    const Increaser& increaser;
    const SettingsAwareIncreaser* settingsAware;
    const Settings& settings;
    std::int32_t nN;
    std::int32_t nS;
    std::int32_t nP;
    float death;
    float flow;
    double total;
    bool prune;
    double newTotal = 0.0;
    bool failed = false;
    bool prunableKnown = false;
    std::string problem;
};

void writeFrequencies(GrowthScratch& s, double newSize) {
    if (s.oneGenotype) {
        // The one genotype's growth is both every accumulator and the new size.
        for (std::size_t k = 0; k < s.geneCount; ++k) {
            s.slots[k].gene->frequenciesRef().front() = static_cast<float>(newSize / newSize);
        }
        return;
    }
    for (std::size_t k = 0; k < s.geneCount; ++k) {
        const std::span<float> frequencies = s.slots[k].gene->frequenciesRef();
        const double* accumulated = s.accumulators.data() + s.slots[k].offset;
        for (std::size_t j = 0; j < frequencies.size(); ++j) {
            frequencies[j] = static_cast<float>(accumulated[j] / newSize);
        }
    }
}

std::string trophicName(const PolymorphPopulation& population) {
    return population.getIncreaserName().empty() ? std::string("SYMBIOTIC")
                                                 : population.getIncreaserName();
}

}  // namespace

std::optional<StrategyFault> GrowthComputation::run(PolymorphPopulation& population,
                                                    double cellTotal, const Settings& settings) {
    if (!(population.size >= kMinGrowingSize)) {
        return std::nullopt;
    }
    // The population reported its unknown strategy name when it was built.
    if (!population.increaser) {
        return std::nullopt;
    }
    PopulationGenome& genome = population.genome;
    GrowthScratch& s = scratch();
    const auto [nsSpan, ssSpan] = prepareGenes(s, genome);
    s.nsLength =
        fillRatios(s.nsRatios, population.nsUptakeRef(), population.nsConsumptionConstant, nsSpan);
    s.ssLength =
        fillRatios(s.ssRatios, population.ssUptakeRef(), population.ssConsumptionConstant, ssSpan);

    GenotypeWalk walk(s, *population.increaser, population.settingsAwareIncreaser, settings,
                      static_cast<std::int32_t>(genome.genesCount(kGeneN)),
                      static_cast<std::int32_t>(genome.genesCount(kGeneS)),
                      static_cast<std::int32_t>(genome.genesCount(kGeneP)), population.deathRate,
                      population.flowRate, cellTotal, population.increaserZeroBelowTen);
    const std::optional<double> grown = walk.run(population.size);
    if (!grown) {
        // The size and the frequencies stay as they were for this step.
        return StrategyFault{StrategyKind::kTrophic, trophicName(population), walk.failure()};
    }
    const double newSize = *grown;
    population.size = newSize;
    if (newSize >= kMinGrowingSize) {
        writeFrequencies(s, newSize);
    }
    return std::nullopt;
}

}  // namespace microcosm
