// The random events of stochastic iterations: mutation, horizontal gene transfer (SHGT), gene
// loss (SGL), and the beta draws that size them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dynamics/cell_community.h"
#include "dynamics/event_period.h"
#include "dynamics/event_support.h"
#include "dynamics/genetic_events.h"
#include "dynamics/simulation.h"

namespace microcosm {

using namespace events;

namespace {

bool takesPart(std::uint32_t draw, float probability) {
    return firesOnDraw(draw, probability, PeriodRounding::kTruncate);
}

struct TypeParameters {
    float probability;
    float mean;
    float dispersion;
};

TypeParameters typeParameters(const Settings& s, std::uint32_t type, float probabilityN,
                              float probabilityS, float probabilityP) {
    switch (type) {
        case kGeneN:
            return {probabilityN, s.BETA_MEAN_NS, s.BETA_DISP_NS};
        case kGeneS:
            return {probabilityS, s.BETA_MEAN_SS, s.BETA_DISP_SS};
        default:
            return {probabilityP, s.BETA_MEAN_SP, s.BETA_DISP_SP};
    }
}

// The block of consecutive genes of one type that a stochastic event moves or deletes.
GeneNumbers chooseBlock(Simulation& simulation, const PopulationGenome& genome, std::uint32_t type,
                        const TypeParameters& parameters) {
    RandomSource& random = simulation.random();
    // Zero, negative and NaN probabilities all mean that no gene of the type takes part.
    if (!(parameters.probability > 0.0f)) {
        return {};
    }
    if (!takesPart(random.next(), parameters.probability)) {
        return {};
    }
    std::size_t m = genome.genesCount(type);
    if (m == 0) {
        return {};
    }
    float genes = static_cast<float>(m);
    float drawn = scaledBetaDraw(random, (genes - 1.0f) * parameters.mean + 1.0f,
                                 parameters.dispersion * genes, 1.0f, genes);
    std::size_t k = drawn >= genes ? m : (drawn >= 1.0f ? static_cast<std::size_t>(drawn) : 0);
    if (k == 0) {
        return {};
    }
    std::size_t start = m - k == 0 ? 0 : random.next() % (m - k);
    return genome.getGenesNumbers(type, start, k, simulation.log());
}

// The moving genes of the donor, each with an allele drawn uniformly from its spectrum.
void drawAlleles(Simulation& simulation, const PopulationGenome& donor, std::uint32_t type,
                 GeneNumbers& numbers, std::vector<float>& values) {
    RandomSource& random = simulation.random();
    GeneNumbers kept;
    for (std::uint32_t number : numbers) {
        std::int32_t count = donor.getAllelesNumber(type, number, simulation.log());
        if (count <= 0) {
            continue;
        }
        long long rank = random.next() % static_cast<std::uint32_t>(count) + 1;
        values.push_back(donor.getAllele(type, number, 1, rank, simulation.log()));
        kept.push_back(number);
    }
    numbers = std::move(kept);
}

// The cell, or null when it has no population to draw.
LatticeCell* stochasticCell(Simulation& simulation, const CellIndex& at) {
    if (!simulation.contains(at)) {
        return nullptr;
    }
    LatticeCell* cell = &simulation.cell(at);
    return cell->community && cell->community->count() > 0 ? cell : nullptr;
}

}  // namespace

// The random mutation of one cell; skipped when the drawn population or gene type is empty.
void randomMutation(Simulation& simulation, LatticeCell& cell) {
    CellCommunity& community = *cell.community;
    if (community.count() == 0) {
        return;
    }
    RandomSource& random = simulation.random();
    PolymorphPopulation& population = community.at(random.next() % community.count());
    const std::uint32_t type = random.next() % 3;
    PopulationGenome& genome = population.getGenomeRef();
    const std::size_t genes = genome.genesCount(type);
    if (genes == 0) {
        return;
    }
    const GeneticSpectrumVector& gene = genome.getGene(type, random.next() % genes);
    const float u = static_cast<float>(random.next() % 32767) / 32767.0f;
    const float to = gene.getParamA() + (gene.getParamB() - gene.getParamA()) * u;
    const float v = static_cast<float>(random.next() % 32767) / 32767.0f;
    const float from = gene.pickByCumulative(v);
    float share =
        static_cast<float>(simulation.runSettings().MUT_DENSITY * 10.0 / population.getSize());
    share = std::clamp(share, 1e-6f, 1.0f);
    if (std::isnan(share)) {
        share = 1.0f;
    }
    const std::uint32_t geneNumber = gene.getGeneNumber();
    simulation.recordEvent(population.mutate(type, geneNumber, from, to, share, simulation.log()));
}

void stochasticTransfer(Simulation& simulation, const CellIndex& location) {
    LatticeCell* cell = stochasticCell(simulation, location);
    if (cell == nullptr) {
        return;
    }
    CellCommunity& community = *cell->community;
    RandomSource& random = simulation.random();
    const Settings& settings = simulation.runSettings();
    std::size_t n = community.count();
    std::size_t a = random.next() % n;
    std::size_t d = random.next() % n;
    if (d == a) {
        a = (a + 1) % n;
    }
    PolymorphPopulation& acceptor = community.at(a);
    PolymorphPopulation& donor = community.at(d);
    if (acceptor.getKind() == kPhage || donor.getKind() == kPhage) {
        return;
    }
    double size = std::min(acceptor.getSize() * kStochasticShare, kStochasticCap);
    if (!(size >= kMinEventSize)) {
        recordEvent(simulation, location, "SHGT: Low size (nothing appended)");
        return;
    }
    std::vector<GeneNumbers> numbers(3);
    std::vector<std::vector<float>> values(3);
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        numbers[type] =
            chooseBlock(simulation, donor.getGenomeRef(), type,
                        typeParameters(settings, type, settings.hgtProbabilityNS,
                                       settings.hgtProbabilitySS, settings.hgtProbabilitySP));
        drawAlleles(simulation, donor.getGenomeRef(), type, numbers[type], values[type]);
    }
    if (numbers[0].empty() && numbers[1].empty() && numbers[2].empty()) {
        return;
    }
    PopulationGenome genome = acceptor.getGenomeRef().getDominantGenome();
    genome.addGenes(numbers, values, simulation.log());
    bool created = addDerived(simulation, *cell, genome, size, acceptor);
    recordEvent(simulation, location,
                created ? geneCountsText("SHGT: ", "transfered", numbers[0].size(),
                                         numbers[1].size(), numbers[2].size())
                        : "SHGT: Population was not added (appended as a subpopulation)");
}

void stochasticGeneLoss(Simulation& simulation, const CellIndex& location) {
    LatticeCell* cell = stochasticCell(simulation, location);
    if (cell == nullptr) {
        return;
    }
    const Settings& settings = simulation.runSettings();
    CellCommunity& community = *cell->community;
    PolymorphPopulation& population = community.at(simulation.random().next() % community.count());
    double size = std::min(population.getSize() * kStochasticShare, kStochasticCap);
    bool created = false;
    GeneNumbers lists[3];
    if (size >= kMinEventSize) {
        for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
            lists[type] = chooseBlock(
                simulation, population.getGenomeRef(), type,
                typeParameters(settings, type, settings.geneLossProbabilityNS,
                               settings.geneLossProbabilitySS, settings.geneLossProbabilitySP));
        }
    }
    if (!lists[0].empty() || !lists[1].empty() || !lists[2].empty()) {
        PopulationGenome genome = population.getGenomeRef().getDominantGenome();
        GeneNumbers none;
        genome.deleteGenes(lists[0], lists[1], lists[2], none, simulation.log());
        created = addDerived(simulation, *cell, genome, size, population);
    }
    recordEvent(simulation, location,
                created ? geneCountsText("SGL: ", "deleted", lists[0].size(), lists[1].size(),
                                         lists[2].size())
                        : "SGL: Population was not added");
}

float scaledBetaDraw(RandomSource& random, float mean, float dispersion, float lower, float upper) {
    if (lower == upper) {
        return lower;
    }
    if (!(dispersion > 0.0f)) {
        return mean;
    }
    float x = (mean - lower) / (upper - lower);
    // A mean on or beyond a bound leaves the distribution no room: it sits on that bound.
    if (!(x > 0.0f)) {
        return lower;
    }
    if (!(x < 1.0f)) {
        return upper;
    }
    float v = (1.0f - x) * x;
    float spread = x * dispersion;
    if (spread >= v) {
        spread = v * 0.9f;
    }
    float nu = v / spread - 1.0f;
    return betaVariate(random, nu * x, nu - nu * x) * (upper - lower) + lower;
}

float betaVariate(RandomSource& random, float alpha, float beta) {
    if (!(alpha > 0.0f) || !(beta > 0.0f)) {
        // Degenerate shapes put all the mass on one end (or split it when both are degenerate).
        return !(alpha > 0.0f) && !(beta > 0.0f) ? 0.5f : (alpha > 0.0f ? 1.0f : 0.0f);
    }
    // Johnk's method; both values may underflow to 0 together, which gives no ratio, so such
    // an attempt is drawn again. The cap only guards against shapes that almost never accept.
    constexpr int kMaxAttempts = 100000;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        float u1 = static_cast<float>(random.next() % 10000) / 10000.0f;
        float u2 = static_cast<float>(random.next() % 10000) / 10000.0f;
        const float x = std::pow(u1, 1.0f / alpha);
        const float y = std::pow(u2, 1.0f / beta);
        if (x + y <= 1.0f && x + y > 0.0f) {
            return x / (x + y);
        }
    }
    return alpha / (alpha + beta);
}

}  // namespace microcosm
