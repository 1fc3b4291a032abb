// The random events of stochastic iterations: mutation, horizontal gene transfer (SHGT), gene
// loss (SGL), and the beta draws that size them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dynamics/cell_community.h"
#include "dynamics/event_period.h"
#include "dynamics/event_support.h"
#include "dynamics/genetic_events.h"
#include "dynamics/simulation.h"

namespace microcosm {

using namespace events;

namespace {

// Every participation draw of the stochastic events uses truncating period rounding, so the same
// probability fires the same way for each event type.
bool takesPart(std::uint32_t draw, float probability) {
    return firesOnDraw(draw, probability, PeriodRounding::kTruncate);
}

// Whether a gene type takes part in an event, and the mean and dispersion of the beta draw that
// sizes its block.
struct TypeParameters {
    float probability;
    float mean;
    float dispersion;
};

TypeParameters typeParameters(const Settings& s, std::uint32_t type, float probabilityN,
                              float probabilityS, float probabilityP) {
    // Any type other than N and S takes the P parameters.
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
GeneNumbers chooseBlock(CellEvents& events, CellStream& random, const PopulationGenome& genome,
                        std::uint32_t type, const TypeParameters& parameters) {
    // Zero, negative and NaN probabilities all mean that no gene of the type takes part.
    if (!(parameters.probability > 0.0f)) {
        return {};
    }
    // This draw is taken before the gene count is read, so a type with no genes still uses one
    // draw when its probability is positive.
    if (!takesPart(random.next(), parameters.probability)) {
        return {};
    }
    std::size_t m = genome.genesCount(type);
    if (m == 0) {
        return {};
    }
    float genes = static_cast<float>(m);
    // The mean is mapped from [0, 1] onto [1, m] genes, and the dispersion scales with m. For m =
    // 5 and mean 0.5, the draw is centred on 3 within [1, 5].
    float drawn = scaledBetaDraw(random, (genes - 1.0f) * parameters.mean + 1.0f,
                                 parameters.dispersion * genes, 1.0f, genes);
    // The draw is truncated to a whole count: 3.7 gives 3, a draw at or above m takes all m genes,
    // and anything below 1, NaN included, gives none.
    std::size_t k = drawn >= genes ? m : (drawn >= 1.0f ? static_cast<std::size_t>(drawn) : 0);
    if (k == 0) {
        return {};
    }
    // A block covering every gene starts at 0 without a draw; otherwise the start comes from one
    // draw modulo m - k.
    std::size_t start = m - k == 0 ? 0 : random.next() % (m - k);
    return genome.getGenesNumbers(type, start, k, events.journal);
}

// The moving genes of the donor, each with an allele drawn uniformly from its spectrum.
void drawAlleles(CellEvents& events, CellStream& random, const PopulationGenome& donor,
                 std::uint32_t type, GeneNumbers& numbers, std::vector<float>& values) {
    // Genes whose donor reports no alleles are dropped, so numbers and values stay the same length
    // and in step.
    GeneNumbers kept;
    for (std::uint32_t number : numbers) {
        std::int32_t count = donor.getAllelesNumber(type, number, events.journal);
        if (count <= 0) {
            continue;
        }
        // The rank runs from 1 to count.
        long long rank = random.next() % static_cast<std::uint32_t>(count) + 1;
        values.push_back(donor.getAllele(type, number, 1, rank, events.journal));
        kept.push_back(number);
    }
    numbers = std::move(kept);
}

std::string cellEventText(const CellEvents& events, const std::string& text) {
    return "Cell: " + cellText(events.at) + "; " + text;
}

// The genotype derived from `source` joins the cell now and the declared community when the
// run takes the journal; the event's text depends on whether it was new there.
void addDerived(CellEvents& events, const PopulationGenome& genome, double size,
                PolymorphPopulation& source, const std::string& ifNew,
                const std::string& otherwise) {
    // The journal carries the genotype to the declared community when the run takes it, while the
    // cell gets it at once. Its size moves out of the source, so the cell's total is kept.
    events.journal.addDerived(genome, size, source);
    events.cell.community->addNewPopulation(genome, size, source, events.nonspecificCount,
                                            events.specificCount, events.journal);
    source.setSize(source.getSize() - size);
    // Both texts go into the journal; which one is used is settled when the journal is taken.
    events.journal.recordDerivedEvent(cellEventText(events, ifNew),
                                      cellEventText(events, otherwise));
}

bool hasPopulations(const LatticeCell& cell) {
    return cell.community && cell.community->count() > 0;
}

// Runs one event on the cell at `at` outside the parallel cell phase and takes its journal.
template <typename Event>
void runAt(Simulation& simulation, const CellIndex& at, DrawPurpose purpose, Event event) {
    // A cell outside the lattice or the stepped range takes no draw and changes nothing.
    if (!simulation.contains(at)) {
        return;
    }
    // A fresh journal, taken at once at the end, so a later event on the same cell sees this one's
    // effect.
    CellJournal journal;
    CellEvents events{simulation.runSettings(),   simulation.nonspecificCount(),
                      simulation.specificCount(), at,
                      simulation.cell(at),        journal};
    // The stream is chosen by the iteration, the cell's place in the stepping order and the
    // purpose, so transfer and gene loss on one cell draw from different streams.
    CellStream random = simulation.random().stream(
        static_cast<std::uint64_t>(simulation.iteration()), simulation.cellKey(at), purpose);
    event(events, random);
    simulation.takeJournal(journal, at);
}

}  // namespace

// The random mutation of one cell; skipped when the drawn population or gene type is empty.
void randomMutation(CellEvents& events, CellStream& random) {
    if (!hasPopulations(events.cell)) {
        return;
    }
    CellCommunity& community = *events.cell.community;
    // The population is chosen uniformly by modulo, and the gene type by a draw modulo 3.
    PolymorphPopulation& population = community.at(random.next() % community.count());
    const std::uint32_t type = random.next() % 3;
    PopulationGenome& genome = population.getGenomeRef();
    const std::size_t genes = genome.genesCount(type);
    if (genes == 0) {
        return;
    }
    const GeneticSpectrumVector& gene = genome.getGene(type, random.next() % genes);
    // u lies in [0, 32766/32767], so the new value `to` falls between the gene's ParamA and
    // ParamB, reaching ParamA at u = 0 but never quite ParamB.
    const float u = static_cast<float>(random.next() % 32767) / 32767.0f;
    const float to = gene.getParamA() + (gene.getParamB() - gene.getParamA()) * u;
    const float v = static_cast<float>(random.next() % 32767) / 32767.0f;
    const float from = gene.pickByCumulative(v);
    // The share is 10 * MUT_DENSITY divided by the size: a density of 0.5 and a size of 100 give
    // 0.05. A zero size gives infinity, which the clamp cuts to 1.
    float share = static_cast<float>(events.settings.MUT_DENSITY * 10.0 / population.getSize());
    share = std::clamp(share, 1e-6f, 1.0f);
    // std::clamp passes NaN through, such as 0/0 from a zero density and a zero size, so NaN is
    // caught here.
    if (std::isnan(share)) {
        share = 1.0f;
    }
    const std::uint32_t geneNumber = gene.getGeneNumber();
    events.journal.recordEvent(
        population.mutate(type, geneNumber, from, to, share, events.journal));
}

void stochasticTransfer(CellEvents& events, CellStream& random) {
    if (!hasPopulations(events.cell)) {
        return;
    }
    CellCommunity& community = *events.cell.community;
    const Settings& settings = events.settings;
    std::size_t n = community.count();
    // If both draws pick the same population, the acceptor moves to the next one. With a single
    // population, (0 + 1) % 1 is 0, so it stays its own donor.
    std::size_t a = random.next() % n;
    std::size_t d = random.next() % n;
    if (d == a) {
        a = (a + 1) % n;
    }
    PolymorphPopulation& acceptor = community.at(a);
    PolymorphPopulation& donor = community.at(d);
    // Phages never take part in a transfer.
    if (acceptor.getKind() == kPhage || donor.getKind() == kPhage) {
        return;
    }
    double size = std::min(acceptor.getSize() * kStochasticShare, kStochasticCap);
    // Written as a negated comparison so that a NaN size also counts as too low.
    if (!(size >= kMinEventSize)) {
        events.journal.recordEvent(cellEventText(events, "SHGT: Low size (nothing appended)"));
        return;
    }
    std::vector<GeneNumbers> numbers(3);
    std::vector<std::vector<float>> values(3);
    // The types are drawn in a fixed order, N then S then P, each with its own block and alleles,
    // so a replay with the same stream takes the same draws.
    for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
        numbers[type] =
            chooseBlock(events, random, donor.getGenomeRef(), type,
                        typeParameters(settings, type, settings.hgtProbabilityNS,
                                       settings.hgtProbabilitySS, settings.hgtProbabilitySP));
        drawAlleles(events, random, donor.getGenomeRef(), type, numbers[type], values[type]);
    }
    // When no block was chosen, nothing happens and, unlike gene loss, no event text is recorded.
    if (numbers[0].empty() && numbers[1].empty() && numbers[2].empty()) {
        return;
    }
    PopulationGenome genome = acceptor.getGenomeRef().getDominantGenome();
    genome.addGenes(numbers, values, events.journal);
    addDerived(events, genome, size, acceptor,
               geneCountsText("SHGT: ", "transfered", numbers[0].size(), numbers[1].size(),
                              numbers[2].size()),
               "SHGT: Population was not added (appended as a subpopulation)");
}

void stochasticGeneLoss(CellEvents& events, CellStream& random) {
    if (!hasPopulations(events.cell)) {
        return;
    }
    const Settings& settings = events.settings;
    CellCommunity& community = *events.cell.community;
    PolymorphPopulation& population = community.at(random.next() % community.count());
    double size = std::min(population.getSize() * kStochasticShare, kStochasticCap);
    GeneNumbers lists[3];
    // Below the minimum size no block is drawn, and the event ends with the "not added" text.
    if (size >= kMinEventSize) {
        for (std::uint32_t type = kGeneN; type <= kGeneP; ++type) {
            lists[type] = chooseBlock(
                events, random, population.getGenomeRef(), type,
                typeParameters(settings, type, settings.geneLossProbabilityNS,
                               settings.geneLossProbabilitySS, settings.geneLossProbabilitySP));
        }
    }
    const std::string notAdded = "SGL: Population was not added";
    if (lists[0].empty() && lists[1].empty() && lists[2].empty()) {
        events.journal.recordEvent(cellEventText(events, notAdded));
        return;
    }
    PopulationGenome genome = population.getGenomeRef().getDominantGenome();
    GeneNumbers none;
    // The fourth list is empty, so only N, S and P genes are deleted.
    genome.deleteGenes(lists[0], lists[1], lists[2], none, events.journal);
    addDerived(
        events, genome, size, population,
        geneCountsText("SGL: ", "deleted", lists[0].size(), lists[1].size(), lists[2].size()),
        notAdded);
}

// Runs a transfer on one cell from outside the parallel cell phase, taking its journal at once.
void stochasticTransfer(Simulation& simulation, const CellIndex& at) {
    runAt(simulation, at, DrawPurpose::kTransfer,
          [](CellEvents& events, CellStream& random) { stochasticTransfer(events, random); });
}

void stochasticGeneLoss(Simulation& simulation, const CellIndex& at) {
    runAt(simulation, at, DrawPurpose::kGeneLoss,
          [](CellEvents& events, CellStream& random) { stochasticGeneLoss(events, random); });
}

float scaledBetaDraw(CellStream& random, float mean, float dispersion, float lower, float upper) {
    // A range of zero width allows a single value.
    if (lower == upper) {
        return lower;
    }
    // A zero, negative or NaN dispersion returns the mean as it stands, without a draw.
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
    // x(1 - x) is the largest variance a beta of mean x can have. The requested variance, x *
    // dispersion, is cut to 0.9 of it so that nu stays positive.
    float v = (1.0f - x) * x;
    float spread = x * dispersion;
    if (spread >= v) {
        spread = v * 0.9f;
    }
    // nu is alpha + beta, split as nu x and nu(1 - x) to keep the mean at x. For example, x = 0.5
    // with dispersion 0.1 gives v = 0.25, a variance of 0.05, nu = 4, and alpha = beta = 2.
    float nu = v / spread - 1.0f;
    return betaVariate(random, nu * x, nu - nu * x) * (upper - lower) + lower;
}

float betaVariate(CellStream& random, float alpha, float beta) {
    if (!(alpha > 0.0f) || !(beta > 0.0f)) {
        // Degenerate shapes put all the mass on one end (or split it when both are degenerate).
        return !(alpha > 0.0f) && !(beta > 0.0f) ? 0.5f : (alpha > 0.0f ? 1.0f : 0.0f);
    }
    // Johnk's method; both values may underflow to 0 together, which gives no ratio, so such
    // an attempt is drawn again. The cap only guards against shapes that almost never accept.
    constexpr int kMaxAttempts = 100000;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Both uniforms lie on a grid of 10000 steps in [0, 0.9999].
        float u1 = static_cast<float>(random.next() % 10000) / 10000.0f;
        float u2 = static_cast<float>(random.next() % 10000) / 10000.0f;
        const float x = std::pow(u1, 1.0f / alpha);
        const float y = std::pow(u2, 1.0f / beta);
        if (x + y <= 1.0f && x + y > 0.0f) {
            return x / (x + y);
        }
    }
    // After too many rejections, the distribution's mean is returned instead of a draw.
    return alpha / (alpha + beta);
}

}  // namespace microcosm
