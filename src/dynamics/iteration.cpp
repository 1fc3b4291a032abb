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

// The steps shared by both modes: periodic write-out, the cell steps with the registration
// of new populations (and whatever `afterCell` adds for a cell), the exchange.
template <typename AfterCell>
void runSteps(ECProcessor3D& processor, std::size_t count, AfterCell afterCell) {
    const std::size_t period = processor.statisticsPeriod();
    const ExchangeParameters parameters = processor.exchangeParameters();
    Lattice3D& lattice = *processor.lattice;
    const auto& begin = processor.cellRangeBegin;
    const auto& end = processor.cellRangeEnd;
    for (std::size_t t = 0; t < count && pendingInterrupt() == 0; ++t) {
        if (t % period == 0) {
            processor.history->swapToDisk();
        }
        for (std::size_t x = begin[0]; x < end[0]; ++x) {
            for (std::size_t y = begin[1]; y < end[1]; ++y) {
                for (std::size_t z = begin[2]; z < end[2]; ++z) {
                    LatticeCell& cell = *lattice.cell(x, y, z);
                    std::vector<PolymorphPopulation*> created =
                        cellStep(cell, processor.iteration, processor.antiviscosity);
                    processor.registerNewPopulations(created);
                    afterCell(x, y, z, cell);
                }
            }
        }
        lattice.latticeStep(parameters);
        lattice.applyExchange(parameters, processor.history.get());
        ++processor.iteration;
    }
}

}  // namespace

std::size_t ECProcessor3D::iterate(std::size_t count) {
    if (count > 0 && lattice) {
        runSteps(*this, count, [](std::size_t, std::size_t, std::size_t, LatticeCell&) {});
    }
    return statisticsPeriod();
}

std::size_t ECProcessor3D::iterateStochastic(std::size_t count) {
    if (count == 0 || !lattice) {
        return statisticsPeriod();
    }
    const long long hgtPeriod =
        hgtProbability != 0.0f
            ? static_cast<long long>(std::ceil(1.0 / static_cast<double>(hgtProbability)))
            : -1;
    // The draws of a cell come in a fixed order: [mutation], transfer, [gene loss], then the
    // mutation's own draws; the bracketed ones only with a non-zero probability.
    runSteps(*this, count, [&](std::size_t x, std::size_t y, std::size_t z, LatticeCell& cell) {
        bool mutating = false;
        if (mutationProbability != 0.0f) {
            mutating = firesOn(randomSource.next(), mutationProbability);
        }
        const std::uint32_t transferDraw = randomSource.next();
        const bool transferring =
            hgtProbability > 0.0f &&
            (hgtPeriod <= 1 || transferDraw % static_cast<unsigned long long>(hgtPeriod) == 0);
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
    });
    return statisticsPeriod();
}

}  // namespace microcosm
