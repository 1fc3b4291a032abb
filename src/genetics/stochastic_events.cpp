// Stochastic horizontal gene transfer (SHGT), stochastic gene loss (SGL) and the beta draws.
#include "genetics/genetic_events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "driver/ec_processor.h"
#include "driver/settings.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "dynamics/lattice_cell.h"
#include "genetics/event_support.h"
#include "history/ec_history.h"
#include "script/text.h"

namespace microcosm {

using namespace events;

namespace {

bool takesPart(std::uint32_t draw, float probability) {
    // A probability of 1 or more has no period to wait for: the type takes part every time.
    if (probability >= 1.0f) {
        return true;
    }
    // The type takes part when the draw is a multiple of trunc(1/probability): for 0.3 the period
    // is 3, so about one draw in three passes.
    double period = std::trunc(1.0 / probability);
    // No draw exceeds kMax, so with a longer period only the draw 0 is a multiple.
    if (period > static_cast<double>(RandomSource::kMax)) {
        return draw == 0;
    }
    return draw % static_cast<std::uint64_t>(period) == 0;
}

struct TypeParameters {
    float probability;
    float mean;
    float dispersion;
};

// Pairs the caller's probability for a type with that type's beta mean and dispersion from the
// settings; any type other than N and S takes the P parameters.
TypeParameters typeParameters(std::uint32_t type, float probabilityN, float probabilityS,
                              float probabilityP) {
    const Settings& s = settings();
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
GeneNumbers chooseBlock(ECProcessor3D& processor, const PopulationGenome& genome,
                        std::uint32_t type, const TypeParameters& parameters) {
    // Zero, negative and NaN probabilities all mean that no gene of the type takes part.
    if (!(parameters.probability > 0.0f)) {
        return {};
    }
    if (!takesPart(processor.random().next(), parameters.probability)) {
        return {};
    }
    std::size_t m = genome.genesCount(type);
    if (m == 0) {
        return {};
    }
    float genes = static_cast<float>(m);
    // The block length is a beta draw over 1..m whose mean lies the settings' share of the way
    // from 1 to m. For example, 5 genes and a mean of 0.5 give a mean length of 3. The dispersion
    // grows with the number of genes.
    float drawn = scaledBetaDraw(processor, (genes - 1.0f) * parameters.mean + 1.0f,
                                 parameters.dispersion * genes, 1.0f, genes);
    // Truncates the draw to a whole length, clamped to m; a draw below 1 gives no block.
    std::size_t k = drawn >= genes ? m : (drawn >= 1.0f ? static_cast<std::size_t>(drawn) : 0);
    if (k == 0) {
        return {};
    }
    // The start lies in 0..m-k-1, so the block never runs past the list; m=5, k=2 starts at 0, 1
    // or 2. A block of the whole list starts at 0.
    std::size_t start = m - k == 0 ? 0 : processor.random().next() % (m - k);
    return genome.getGenesNumbers(type, start, k);
}

// The moving genes of the donor, each with an allele drawn uniformly from its spectrum.
void drawAlleles(ECProcessor3D& processor, const PopulationGenome& donor, std::uint32_t type,
                 GeneNumbers& numbers, std::vector<float>& values) {
    // Genes without alleles are dropped, so numbers and values stay paired entry by entry.
    GeneNumbers kept;
    for (std::uint32_t number : numbers) {
        std::int32_t count = donor.getAllelesNumber(type, number);
        if (count <= 0) {
            continue;
        }
        // A rank from 1 to count; with 4 alleles a draw of 9 gives rank 2.
        long long rank = processor.random().next() % static_cast<std::uint32_t>(count) + 1;
        values.push_back(donor.getAllele(type, number, 1, rank));
        kept.push_back(number);
    }
    numbers = std::move(kept);
}

// Null when there is no lattice, when the coordinates fall outside it, or when the cell has no
// populations; both events then do nothing.
LatticeCell* stochasticCell(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z) {
    if (!processor.lattice || x >= processor.lattice->getSizeX() ||
        y >= processor.lattice->getSizeY() || z >= processor.lattice->getSizeZ()) {
        return nullptr;
    }
    LatticeCell* cell = processor.lattice->cell(x, y, z);
    // An empty cell has no population to draw.
    return cell->community && cell->community->count() > 0 ? cell : nullptr;
}

}  // namespace

void stochasticTransfer(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z) {
    LatticeCell* cell = stochasticCell(processor, x, y, z);
    if (cell == nullptr) {
        return;
    }
    CellCommunity& community = *cell->community;
    std::size_t n = community.count();
    std::size_t a = processor.random().next() % n;
    std::size_t d = processor.random().next() % n;
    // When the two draws coincide, the acceptor moves to the next position, wrapping at the end.
    if (d == a) {
        a = (a + 1) % n;
    }
    PolymorphPopulation& acceptor = community.at(a);
    PolymorphPopulation& donor = community.at(d);
    // Phages neither give nor receive genes.
    if (acceptor.getKind() == kPhage || donor.getKind() == kPhage) {
        return;
    }
    CellIndex location{x, y, z};
    double size = std::min(acceptor.getSize() * kStochasticShare, kStochasticCap);
    // Written as a negated comparison so that a NaN size also stops here.
    if (!(size >= kMinEventSize)) {
        recordEvent(processor, location, "SHGT: Low size (nothing appended)");
        return;
    }
    std::vector<GeneNumbers> numbers(3);
    std::vector<std::vector<float>> values(3);
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        numbers[type] =
            chooseBlock(processor, donor.getGenomeRef(), type,
                        typeParameters(type, processor.hgtProbabilityNS, processor.hgtProbabilitySS,
                                       processor.hgtProbabilitySP));
        drawAlleles(processor, donor.getGenomeRef(), type, numbers[type], values[type]);
    }
    // With no block chosen for any type, nothing is recorded.
    if (numbers[0].empty() && numbers[1].empty() && numbers[2].empty()) {
        return;
    }
    PopulationGenome genome = acceptor.getGenomeRef().getDominantGenome();
    // addGenes trims numbers to the genes it actually added, and the record counts those.
    genome.addGenes(numbers, values);
    bool created = addDerived(processor, *cell, genome, size, acceptor);
    recordEvent(processor, location,
                created ? geneCountsText("SHGT: ", "transfered", numbers[0].size(),
                                         numbers[1].size(), numbers[2].size())
                        : "SHGT: Population was not added (appended as a subpopulation)");
}

void stochasticGeneLoss(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z) {
    LatticeCell* cell = stochasticCell(processor, x, y, z);
    if (cell == nullptr) {
        return;
    }
    CellCommunity& community = *cell->community;
    // One population is chosen uniformly; unlike the transfer, a phage is not excluded here.
    PolymorphPopulation& population = community.at(processor.random().next() % community.count());
    CellIndex location{x, y, z};
    double size = std::min(population.getSize() * kStochasticShare, kStochasticCap);
    bool created = false;
    GeneNumbers lists[3];
    // Below the minimum size no block is drawn, so the event is recorded as not added.
    if (size >= kMinEventSize) {
        for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
            lists[type] = chooseBlock(
                processor, population.getGenomeRef(), type,
                typeParameters(type, processor.geneLossProbabilityNS,
                               processor.geneLossProbabilitySS, processor.geneLossProbabilitySP));
        }
    }
    if (!lists[0].empty() || !lists[1].empty() || !lists[2].empty()) {
        PopulationGenome genome = population.getGenomeRef().getDominantGenome();
        GeneNumbers none;
        genome.deleteGenes(lists[0], lists[1], lists[2], none);
        created = addDerived(processor, *cell, genome, size, population);
    }
    recordEvent(processor, location,
                created ? geneCountsText("SGL: ", "deleted", lists[0].size(), lists[1].size(),
                                         lists[2].size())
                        : "SGL: Population was not added");
}

// Maps the mean to x in 0..1, draws a beta variate with mean x and variance x times the
// dispersion, and scales it back to lower..upper.
float scaledBetaDraw(ECProcessor3D& processor, float mean, float dispersion, float lower,
                     float upper) {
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
    // A beta of mean x has variance below x(1-x); a larger spread is cut to 90% of that bound, so
    // x=0.5 allows at most 0.225.
    if (spread >= v) {
        spread = v * 0.9f;
    }
    // With alpha+beta=nu the variance is v/(nu+1), which equals the spread; alpha=nu·x keeps the
    // mean at x.
    float nu = v / spread - 1.0f;
    return betaVariate(processor, nu * x, nu - nu * x) * (upper - lower) + lower;
}

float betaVariate(ECProcessor3D& processor, float alpha, float beta) {
    if (!(alpha > 0.0f) || !(beta > 0.0f)) {
        // Degenerate shapes put all the mass on one end (or split it when both are degenerate).
        return !(alpha > 0.0f) && !(beta > 0.0f) ? 0.5f : (alpha > 0.0f ? 1.0f : 0.0f);
    }
    // Johnk's method; both values may underflow to 0 together, which gives no ratio, so such
    // an attempt is drawn again. The cap only guards against shapes that almost never accept.
    constexpr int kMaxAttempts = 100000;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Uniforms in steps of 1/10000, from 0 to 0.9999.
        float u1 = static_cast<float>(processor.random().next() % 10000) / 10000.0f;
        float u2 = static_cast<float>(processor.random().next() % 10000) / 10000.0f;
        const float x = std::pow(u1, 1.0f / alpha);
        const float y = std::pow(u2, 1.0f / beta);
        if (x + y <= 1.0f && x + y > 0.0f) {
            return x / (x + y);
        }
    }
    // After the cap, the mean of the distribution stands in for a draw.
    return alpha / (alpha + beta);
}

}  // namespace microcosm
