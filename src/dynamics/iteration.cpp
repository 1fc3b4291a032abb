// The two iteration modes of the processor: deterministic and stochastic steps of the lattice.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "driver/ec_processor.h"
#include "driver/interrupt.h"
#include "driver/settings.h"
#include "dynamics/cell_step.h"
#include "genetics/genetic_events.h"

namespace microcosm {

namespace {

// Whether an event of probability p fires on draw r: every m-th draw, m = trunc(1/p). A
// probability above 1 gives m = 0, and the event then fires on every draw.
bool firesOn(std::uint32_t r, float probability) {
    if (!(probability > 0.0f)) {
        return false;
    }
    const auto m = static_cast<long long>(1.0 / static_cast<double>(probability));
    return m <= 0 || r % static_cast<unsigned long long>(m) == 0;
}

// The random mutation of one cell; skipped when the drawn population or gene type is empty.
void randomMutation(ECProcessor3D& processor, LatticeCell& cell) {
    CellCommunity& community = *cell.community;
    if (community.count() == 0) {
        return;
    }
    RandomSource& random = processor.random();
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
    float share = static_cast<float>(settings().MUT_DENSITY * 10.0 / population.getSize());
    share = std::clamp(share, 1e-6f, 1.0f);
    if (std::isnan(share)) {
        share = 1.0f;
    }
    const std::uint32_t geneNumber = gene.getGeneNumber();
    const std::string report = population.mutate(type, geneNumber, from, to, share);
    processor.history->recordEvent(report, static_cast<std::uint32_t>(processor.iteration));
}

}  // namespace

std::size_t ECProcessor3D::iterate(std::size_t count) {
    const std::size_t period = statisticsPeriod();
    if (count == 0 || !lattice) {
        return period;
    }
    const ExchangeParameters parameters = exchangeParameters();
    for (std::size_t t = 0; t < count && pendingInterrupt() == 0; ++t) {
        if (t % period == 0) {
            history->swapToDisk();
        }
        for (std::size_t x = cellRangeBegin[0]; x < cellRangeEnd[0]; ++x) {
            for (std::size_t y = cellRangeBegin[1]; y < cellRangeEnd[1]; ++y) {
                for (std::size_t z = cellRangeBegin[2]; z < cellRangeEnd[2]; ++z) {
                    std::vector<PolymorphPopulation*> created =
                        cellStep(*lattice->cell(x, y, z), iteration, antiviscosity);
                    registerNewPopulations(created);
                }
            }
        }
        lattice->latticeStep(parameters);
        lattice->applyExchange(parameters, history.get());
        ++iteration;
    }
    return period;
}

std::size_t ECProcessor3D::iterateStochastic(std::size_t count) {
    const std::size_t period = statisticsPeriod();
    if (count == 0 || !lattice) {
        return period;
    }
    const long long hgtPeriod =
        hgtProbability != 0.0f
            ? static_cast<long long>(std::ceil(1.0 / static_cast<double>(hgtProbability)))
            : -1;
    const ExchangeParameters parameters = exchangeParameters();
    for (std::size_t t = 0; t < count && pendingInterrupt() == 0; ++t) {
        if (t % period == 0) {
            history->swapToDisk();
        }
        for (std::size_t x = cellRangeBegin[0]; x < cellRangeEnd[0]; ++x) {
            for (std::size_t y = cellRangeBegin[1]; y < cellRangeEnd[1]; ++y) {
                for (std::size_t z = cellRangeBegin[2]; z < cellRangeEnd[2]; ++z) {
                    LatticeCell& cell = *lattice->cell(x, y, z);
                    std::vector<PolymorphPopulation*> created =
                        cellStep(cell, iteration, antiviscosity);
                    registerNewPopulations(created);

                    bool mutating = false;
                    if (mutationProbability != 0.0f) {
                        mutating = firesOn(randomSource.next(), mutationProbability);
                    }
                    const std::uint32_t transferDraw = randomSource.next();
                    const bool transferring =
                        hgtProbability > 0.0f &&
                        (hgtPeriod <= 1 ||
                         transferDraw % static_cast<unsigned long long>(hgtPeriod) == 0);
                    bool losing = false;
                    if (geneLossProbability != 0.0f) {
                        losing = firesOn(randomSource.next(), geneLossProbability);
                    }
                    if (mutating) {
                        randomMutation(*this, cell);
                    }
                    if (transferring) {
                        stochasticTransfer(*this, x, y, z);
                    }
                    if (losing) {
                        stochasticGeneLoss(*this, x, y, z);
                    }
                }
            }
        }
        lattice->latticeStep(parameters);
        lattice->applyExchange(parameters, history.get());
        ++iteration;
    }
    return period;
}

}  // namespace microcosm
