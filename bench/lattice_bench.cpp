// The lattice exchange of a 20 x 20 x 5 box holding three genotypes in every cell, on one and
// two threads, and the genome merge that the exchange performs for every inflow.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/diagnostics.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"

namespace {

using namespace microcosm;

// One single-allele gene per number, with allele value 1 + 0.1 × number: number 2 gives 1.2.
GeneList singleGenes(std::uint32_t type, std::initializer_list<std::uint32_t> numbers) {
    GeneList genes;
    for (std::uint32_t number : numbers) {
        genes.emplace_back(number, 1.0f + 0.1f * number, type, "g");
    }
    return genes;
}

// Each cell gets its own copy of the same three declared populations; only its substrate
// concentrations depend on its position.
std::unique_ptr<Lattice3D> buildBox(std::size_t sx, std::size_t sy, std::size_t sz,
                                    Diagnostics& log) {
    auto lattice = std::make_unique<Lattice3D>(sx, sy, sz, 3);
    CellCommunity declared;
    const char* increasers[] = {"SYMBIOTIC", "INHIBITORY", "SEMI_INHIBITORY"};
    for (std::uint32_t p = 0; p < 3; ++p) {
        // Population p has N genes 0 and p + 1, S gene p and P gene (p + 1) % 3: p = 2 gives N 0
        // and 3, S 2, P 0.
        PopulationGenome genome(0u, 0u, singleGenes(kGeneN, {0, p + 1}), singleGenes(kGeneS, {p}),
                                singleGenes(kGeneP, {(p + 1) % 3}), {});
        declared.adopt(std::make_unique<PolymorphPopulation>(3, 3, 1.0e6, genome, 0.0f, 0.5f,
                                                             increasers[p], 0.0f, 1.0f, 1.0f, log));
    }
    for (std::size_t x = 0; x < sx; ++x) {
        for (std::size_t y = 0; y < sy; ++y) {
            for (std::size_t z = 0; z < sz; ++z) {
                // Neighbouring cells hold different concentrations: cell (1, 1, 1) gets 1 + 0.1 ×
                // 6 = 1.6.
                const float shade = 1.0f + 0.1f * static_cast<float>(x + 2 * y + 3 * z);
                lattice->setCell(
                    x, y, z,
                    std::make_unique<LatticeCell>(
                        std::make_unique<CellCommunity>(declared),
                        SubstratesSet(3, {shade, 2.0f, 0.5f}, 3, {0.1f, shade, 0.2f}, 1.0f),
                        std::array<float, 3>{0.0f, 0.0f, 0.0f},
                        std::vector<float>{1.0f, 1.0f, 1.0f}, 1.0f));
            }
        }
    }
    return lattice;
}

void BM_LatticeExchange(benchmark::State& state) {
    SilentDiagnostics log;
    const auto iterations = static_cast<int>(state.range(0));
    const auto threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        // The box is rebuilt, untimed, for each timed iteration, because the steps change it.
        state.PauseTiming();
        std::unique_ptr<Lattice3D> lattice = buildBox(20, 20, 5, log);
        ExchangeParameters parameters;
        parameters.flowX = 0.1f;
        parameters.flowY = 0.05f;
        parameters.diffusionRate = 0.05;
        parameters.drift = 0.1;
        parameters.inflowConcentrations = {1.0f, 1.0f, 1.0f};
        parameters.rangeEnd = {20, 20, 5};
        state.ResumeTiming();
        // Each step runs latticeStep and then applyExchange, both with the same parameters and
        // thread count.
        for (int i = 0; i < iterations; ++i) {
            lattice->latticeStep(parameters, log, threads);
            lattice->applyExchange(parameters, log, threads);
        }
        benchmark::DoNotOptimize(lattice->cell(0, 0, 0)->community->total());
    }
    // Items are population-cell-steps: 200 steps over 20 × 20 × 5 = 2,000 cells and 3 populations
    // give 1,200,000 per iteration.
    state.SetItemsProcessed(state.iterations() * iterations * 20 * 20 * 5 * 3);
}

// Wall-clock time compares the one-thread and two-thread runs, each timed once over its 200 steps.
BENCHMARK(BM_LatticeExchange)
    ->Args({200, 1})
    ->Args({200, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Genomes of three genes with `alleles` alleles each, merged inflow after inflow.
void BM_GenomeMerge(benchmark::State& state) {
    const auto alleles = static_cast<std::size_t>(state.range(0));
    // Each of the three genes has values 1..alleles and frequencies shift, shift + 1, …: with 4
    // alleles and shift 1 they are 1, 2, 3, 4.
    const auto genes = [alleles](float shift) {
        GeneList list;
        for (std::uint32_t number = 0; number < 3; ++number) {
            std::vector<float> values;
            std::vector<float> frequencies;
            for (std::size_t k = 0; k < alleles; ++k) {
                values.push_back(static_cast<float>(k + 1));
                frequencies.push_back(shift + static_cast<float>(k));
            }
            list.emplace_back(number, values, frequencies, kGeneN, "g");
        }
        return list;
    };
    PopulationGenome genome(0u, 0u, genes(1.0f), {}, {}, {});
    const PopulationGenome inflow(0u, 0u, genes(2.0f), {}, {}, {});
    SilentDiagnostics log;
    // existing is raised by the inflow amount after each append, so the next append is passed the
    // running total.
    double existing = 1.0e6;
    for (auto _ : state) {
        genome.append(inflow, 1.0e3, existing, log);
        existing += 1.0e3;
        benchmark::DoNotOptimize(genome.getGene(kGeneN, 0).getFrequencies().data());
    }
    state.SetItemsProcessed(state.iterations());
}

// One and four alleles per gene.
BENCHMARK(BM_GenomeMerge)->Arg(1)->Arg(4);

}  // namespace
