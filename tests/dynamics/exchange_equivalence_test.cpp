// The exchange and the genome merge against their plain versions on random inputs: the same
// sizes, concentrations, genomes and messages to the bit, at any number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../support/float_lists.h"
#include "../support/plain_exchange.h"
#include "../support/population_fixtures.h"
#include "../support/world.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"

namespace microcosm {
namespace {

// Allele values close enough to pair under the default tolerance, and one that does not.
const std::vector<float> kAlleleValues = {1.0f, 1.005f, 2.0f, 3.5f, 7.0f};

// Builds a spectrum of 1 to 3 alleles, in which allele k sits at 10 * (k + 1). With varyAlleles it
// gets an offset from kAlleleValues, so alleles within one gene stay at least about 4 apart, while
// the same slot in two genes may pair (1.0 against 1.005) or not. Frequencies run from 0.05 to
// about 1.05 and are not normalised.
GeneticSpectrumVector randomGene(std::mt19937& random, std::uint32_t number, std::uint32_t type,
                                 bool varyAlleles) {
    std::vector<float> alleles;
    std::vector<float> frequencies;
    const std::size_t count = 1 + random() % 3;
    for (std::size_t k = 0; k < count; ++k) {
        alleles.push_back(10.0f * static_cast<float>(k + 1) +
                          (varyAlleles ? kAlleleValues[random() % kAlleleValues.size()] : 0.0f));
        frequencies.push_back(0.05f + static_cast<float>(random() % 1000) / 997.0f);
    }
    return GeneticSpectrumVector(number, alleles, frequencies, type, "g");
}

// Genotype g: its identity comes from its gene numbers; genotypes 4 and 5 hold the genes of 0
// and 1 in the other order (same identity, other layout).
PopulationGenome randomGenome(std::mt19937& random, int genotype, bool varyAlleles) {
    // Indexed by genotype, which must be 0 to 5.
    static const std::vector<std::vector<std::uint32_t>> numbers = {{0}, {1, 2}, {0, 3},
                                                                    {4}, {0},    {2, 1}};
    GeneList n;
    for (std::uint32_t number : numbers[static_cast<std::size_t>(genotype)]) {
        n.push_back(randomGene(random, number, kGeneN, varyAlleles));
    }
    // The single S gene is numbered by the genotype's parity, and a P gene is added only for
    // genotypes 0 and 3. For example, genotype 3 gets N gene 4, S gene 1 and P gene 1.
    GeneList s{randomGene(random, static_cast<std::uint32_t>(genotype % 2), kGeneS, varyAlleles)};
    GeneList p;
    if (genotype % 3 == 0) {
        p.push_back(randomGene(random, 1, kGeneP, varyAlleles));
    }
    return PopulationGenome(0u, 0u, std::move(n), std::move(s), std::move(p), {});
}

// The fields are the lattice extent per axis, the dimension passed to Lattice3D, the flow per
// axis, the diffusion rate, the drift, whether alleles vary, and how many genotypes (at most 6)
// each cell draws from.
struct Case {
    std::size_t size[3];
    int dimension;
    float flow[3];
    double diffusion;
    double drift;
    bool varyAlleles;
    int genotypes;
};

// The same seed rebuilds an identical lattice, which is how the fast and plain twins are made.
// Each cell shuffles the genotype order and skips each genotype with probability 1/3, so
// population order and count differ from cell to cell.
std::unique_ptr<Lattice3D> randomLattice(const Case& c, unsigned seed) {
    std::mt19937 random(seed);
    auto lattice = std::make_unique<Lattice3D>(c.size[0], c.size[1], c.size[2], c.dimension);
    const char* increasers[] = {"SYMBIOTIC", "INHIBITORY", "SEMI_INHIBITORY"};
    for (std::size_t x = 0; x < c.size[0]; ++x) {
        for (std::size_t y = 0; y < c.size[1]; ++y) {
            for (std::size_t z = 0; z < c.size[2]; ++z) {
                auto community = std::make_unique<CellCommunity>();
                std::vector<int> order(static_cast<std::size_t>(c.genotypes));
                for (int g = 0; g < c.genotypes; ++g) {
                    order[static_cast<std::size_t>(g)] = g;
                }
                std::shuffle(order.begin(), order.end(), random);
                for (int g : order) {
                    if (random() % 3 == 0) {
                        continue;
                    }
                    // Empty populations too, which their neighbours' flows refill.
                    const auto kind = random() % 6;
                    // One kind in six is empty, one is small (0 to 14), and the rest are 1e3 to
                    // 1e6.
                    const double size = kind == 0   ? 0.0
                                        : kind == 1 ? static_cast<double>(random() % 15)
                                                    : 1.0e3 * (1 + random() % 1000);
                    testing::PopulationRates rates;
                    rates.flow = 0.2f + static_cast<float>(random() % 80) / 100.0f;
                    community->adopt(
                        testing::newPopulation(randomGenome(random, g, c.varyAlleles), size, 2, 2,
                                               increasers[static_cast<std::size_t>(g) % 3], rates));
                }
                // shade, from 0 to 9.9, sets the first concentrations so that neighbouring pools
                // differ.
                const auto shade = static_cast<float>(random() % 100) / 10.0f;
                // Some pools hold fewer substances than their neighbours: what a neighbour lacks
                // counts as nothing.
                std::vector<float> nonspecific{shade, 1.0f};
                std::vector<float> specific{0.5f * shade, 2.0f};
                // Only truncation happens here: the nonspecific list keeps 1 or 2 entries and the
                // specific list 0 to 2, although the set declares 2 of each.
                nonspecific.resize(1 + random() % 2);
                specific.resize(random() % 3, 3.0f);
                lattice->setCell(x, y, z,
                                 std::make_unique<LatticeCell>(
                                     std::move(community),
                                     SubstratesSet(2, nonspecific, 2, specific,
                                                   1.0f + static_cast<float>(random() % 3)),
                                     std::array<float, 3>{0.0f, 0.0f, 0.0f},
                                     std::vector<float>{1.0f, 0.0f}, 1.0f));
            }
        }
    }
    return lattice;
}

// Flow, diffusion and drift come from the case, the inflow is fixed, and the range covers the
// whole lattice.
ExchangeParameters parametersOf(const Case& c) {
    ExchangeParameters parameters;
    parameters.flowX = c.flow[0];
    parameters.flowY = c.flow[1];
    parameters.flowZ = c.flow[2];
    parameters.diffusionRate = c.diffusion;
    parameters.drift = c.drift;
    parameters.inflowConcentrations = {2.0f, 0.5f};
    parameters.rangeBegin = {0, 0, 0};
    parameters.rangeEnd = {c.size[0], c.size[1], c.size[2]};
    parameters.sisAct = 1;
    parameters.sisInh = 2;
    return parameters;
}

// Compares bytes rather than values, so 0.0 against -0.0 counts as a difference and identical NaNs
// count as equal. Empty spans are equal without calling memcmp.
bool sameBits(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The ASSERTs on population count and identity stop the cell at the first mismatch, since the
// later indices would compare unrelated populations.
void expectSameLattice(const Lattice3D& fast, const Lattice3D& plain) {
    for (std::size_t x = 0; x < fast.getSizeX(); ++x) {
        for (std::size_t y = 0; y < fast.getSizeY(); ++y) {
            for (std::size_t z = 0; z < fast.getSizeZ(); ++z) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z));
                const LatticeCell& a = *fast.cell(x, y, z);
                const LatticeCell& b = *plain.cell(x, y, z);
                EXPECT_TRUE(sameBits(a.substrates.getNsConcentrations(),
                                     b.substrates.getNsConcentrations()));
                EXPECT_TRUE(sameBits(a.substrates.getSsConcentrations(),
                                     b.substrates.getSsConcentrations()));
                ASSERT_EQ(a.community->count(), b.community->count());
                for (std::size_t j = 0; j < a.community->count(); ++j) {
                    const PolymorphPopulation& pa = a.community->at(j);
                    const PolymorphPopulation& pb = b.community->at(j);
                    EXPECT_EQ(pa.getSize(), pb.getSize());
                    ASSERT_TRUE(pa.getGenomeRef().idRef() == pb.getGenomeRef().idRef());
                    // All four gene lists of each genome are compared.
                    for (std::uint32_t type = 0; type < 4; ++type) {
                        const GeneList& ga = pa.getGenomeRef().genes(type);
                        const GeneList& gb = pb.getGenomeRef().genes(type);
                        ASSERT_EQ(ga.size(), gb.size());
                        for (std::size_t g = 0; g < ga.size(); ++g) {
                            EXPECT_EQ(ga[g].getGeneNumber(), gb[g].getGeneNumber());
                            EXPECT_TRUE(sameBits(ga[g].getAlleles(), gb[g].getAlleles()));
                            EXPECT_TRUE(sameBits(ga[g].getFrequencies(), gb[g].getFrequencies()));
                        }
                    }
                }
            }
        }
    }
}

// Shifts the first allele of the first N gene of every population that has one.
void moveAnAllele(CellCommunity& community, float shift) {
    for (std::size_t j = 0; j < community.count(); ++j) {
        GeneList& genes = community.at(j).getGenomeRef().genesRef(kGeneN);
        if (genes.empty()) {
            continue;
        }
        // restoreSpectrum takes whole lists, so both lists are copied out, one allele is changed,
        // and both are put back.
        std::vector<float> alleles = testing::listOf(genes.front().getAlleles());
        alleles.front() += shift;
        genes.front().restoreSpectrum(alleles, testing::listOf(genes.front().getFrequencies()));
    }
}

class ExchangeEquivalence : public ::testing::TestWithParam<Case> {};

// For each seed and thread count, twin lattices run six steps. The fast lattice runs latticeStep
// then applyExchange with the thread count, and the plain one runs plainExchangeStep. After every
// step the states and logs must match.
TEST_P(ExchangeEquivalence, FastExchangeGivesThePlainResultsAtAnyThreadCount) {
    const Case& c = GetParam();
    const ExchangeParameters parameters = parametersOf(c);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (int threads : {1, 2, 3, 4}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", threads " + std::to_string(threads));
            std::unique_ptr<Lattice3D> fast = randomLattice(c, seed);
            std::unique_ptr<Lattice3D> plain = randomLattice(c, seed);
            CapturedDiagnostics fastLog;
            CapturedDiagnostics plainLog;
            // Both lattices get the same edits from this separate generator, so their random draws
            // stay in step.
            std::mt19937 changes(seed);
            for (int step = 0; step < 6; ++step) {
                // An allele moved between steps, as a mutation may move one: by less than the
                // tolerance, so that the spectra still pair, or by more, so that they do not.
                if (step % 2 == 1) {
                    // Only cells in the z = 0 layer are edited.
                    const std::size_t x = changes() % c.size[0];
                    const std::size_t y = changes() % c.size[1];
                    const float shift = changes() % 2 == 0 ? 0.004f : 0.5f;
                    for (Lattice3D* lattice : {fast.get(), plain.get()}) {
                        moveAnAllele(*lattice->cell(x, y, 0)->community, shift);
                    }
                }
                // A newcomer between steps, as a cell step may bring one.
                if (step == 2) {
                    // A generator of its own keeps the newcomer's genome from consuming draws of
                    // changes. Genotype 3 carries N gene 4, S gene 1 and P gene 1.
                    std::mt19937 genomes(seed + 100);
                    const PopulationGenome genome = randomGenome(genomes, 3, c.varyAlleles);
                    const std::size_t x = changes() % c.size[0];
                    fast->cell(x, 0, 0)->community->adopt(testing::newPopulation(genome, 5.0e5));
                    plain->cell(x, 0, 0)->community->adopt(testing::newPopulation(genome, 5.0e5));
                }
                // A pool that gains a substance after the first step holds more than any did
                // before.
                if (step == 3) {
                    for (Lattice3D* lattice : {fast.get(), plain.get()}) {
                        std::vector<float>& specific =
                            lattice->cell(0, 0, 0)->substrates.ssConcentrationsRef();
                        // Cell (0, 0, 0) is padded to three zeros and then gets a fourth specific
                        // substance of 4.0, more than the two any cell held before.
                        specific.resize(3, 0.0f);
                        specific.push_back(4.0f);
                    }
                }
                // Drift stopped for a step and started again, as commands between iterations
                // may set it: what it moved before must neither linger nor come back.
                ExchangeParameters stepParameters = parameters;
                if (step == 4) {
                    stepParameters.drift = 0.0;
                }
                // The fast path splits a step into two calls, whereas the plain one does both in a
                // single call.
                fast->latticeStep(stepParameters, fastLog, threads);
                fast->applyExchange(stepParameters, fastLog, threads);
                testing::plainExchangeStep(*plain, stepParameters, plainLog);
                expectSameLattice(*fast, *plain);
                EXPECT_EQ(fastLog.text(), plainLog.text());
                // Stops at the first step that diverges, so that one cause does not pile up
                // failures over the remaining steps and seeds.
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// The cases cover a 3D box, a 2D slab with negative flow and no drift, a 1D line with no
// diffusion, and large flows on every axis.
INSTANTIATE_TEST_SUITE_P(
    RandomLattices, ExchangeEquivalence,
    ::testing::Values(Case{{4, 3, 3}, 3, {0.05f, -0.03f, 0.02f}, 0.02, 0.1, false, 4},
                      Case{{5, 4, 1}, 2, {-0.1f, 0.2f, 0.0f}, 0.05, 0.0, true, 6},
                      Case{{7, 1, 1}, 1, {0.3f, 0.0f, 0.0f}, 0.0, 0.3, true, 6},
                      Case{{3, 3, 3}, 3, {0.4f, 0.4f, 0.4f}, 0.1, 0.5, true, 6}));

// A small box with the populations of the 20 x 20 x 5 benchmark, flow, diffusion and drift.
const char* const kBox =
    "declare\n"
    "DIMENSION = 3D: 4x3x2\n"
    "VOLUME = 2000\n"
    "NONSPECIFIC = 2\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 2, 1\n"
    "SUBSTRATES_SS = 0.1\n"
    "INFLOW_NS = 2, 1\n"
    "FLOW = (0.02, 0.01, 0)\n"
    "DIFR = 0.01\n"
    "POPULATION = 1\n"
    "SIZE = 2e10\n"
    "INCREASER = SYMBIOTIC\n"
    "GENE_N = 1; allele_values: 20, 40; allele_concentrations: 0.5, 0.5\n"
    "GENE_S = 1; allele_values: 30; allele_concentrations: 1\n"
    "K_DEATH = 1e-14\n"
    "end pop\n"
    "POPULATION = 2\n"
    "SIZE = 2e10\n"
    "INCREASER = LIEBIG\n"
    "GENE_N = 2; allele_values: 1, 5; allele_concentrations: 0.7, 0.3\n"
    "GENE_P = 1; allele_values: 0.5; allele_concentrations: 1\n"
    "K_DEATH = 1e-14\n"
    "end pop\n"
    "POPULATION = 3\n"
    "SIZE = 1e10\n"
    "INCREASER = INHIBITORY\n"
    "GENE_N = 1; allele_values: 10; allele_concentrations: 1\n"
    "GENE_S = 1; allele_values: 1; allele_concentrations: 1\n"
    "K_DEATH = 1e-14\n"
    "end pop\n"
    "POPULATION = 4\n"
    "SIZE = 1e10\n"
    "INCREASER = RUBEL_P\n"
    "GENE_N = 1; allele_values: 10; allele_concentrations: 1\n"
    "GENE_N = 2; allele_values: 15; allele_concentrations: 1\n"
    "GENE_S = 1; allele_values: 20; allele_concentrations: 1\n"
    "K_DEATH = 1e-14\n"
    "end pop\n"
    "end declare\n";

// Genes 1 and 2 of alleles 10 and 20, in the order given; the frequencies of gene 1 as given.
PopulationGenome twoGenes(std::vector<std::uint32_t> order, std::vector<float> firstFrequencies) {
    // Gene 1 takes the given frequencies, and the other gene always has 0.5 and 0.5.
    GeneList n;
    for (std::uint32_t number : order) {
        n.emplace_back(number, std::vector<float>{10.0f, 20.0f},
                       number == 1 ? firstFrequencies : std::vector<float>{0.5f, 0.5f}, kGeneN,
                       "g");
    }
    return PopulationGenome(0u, 0u, std::move(n), {}, {}, {});
}

// Cell (1, 1) takes in, by flow, first a genotype of its own identity but another gene order
// from (0, 1), which is left out, then its own from (1, 0): once while it holds a gene at
// frequency 1 and 0 where the inflow's is not, once emptied between steps. Every cell holds
// the same identities, so no newcomer makes the second step match the cells anew.
TEST(ExchangeEquivalenceCases, AnEmptyOrOneSidedPopulationMergesAsThePlainExchange) {
    // Each call builds a fresh 2 x 2 x 1 box, so the fast and plain lattices start identical.
    const auto lattice = [] {
        auto box = std::make_unique<Lattice3D>(2, 2, 1, 2);
        // Beside it, in every cell, a genotype of one gene of one allele, at frequency 1 but in
        // (1, 0), whose frequency a state put back as it was saved holds at 0.6.
        const auto community = [](std::vector<std::uint32_t> order, std::vector<float> first,
                                  double size) {
            auto made = std::make_unique<CellCommunity>();
            const testing::PopulationRates rates{0.1f, 0.5f};
            made->adopt(testing::newPopulation(twoGenes(std::move(order), std::move(first)), size,
                                               1, 0, "SYMBIOTIC", rates));
            GeneList one{GeneticSpectrumVector(3, std::vector<float>{5.0f}, {1.0f}, kGeneN, "g")};
            made->adopt(testing::newPopulation(PopulationGenome(0u, 0u, std::move(one), {}, {}, {}),
                                               size, 1, 0, "SYMBIOTIC", rates));
            return made;
        };
        const auto place = [&](std::size_t x, std::size_t y, std::unique_ptr<CellCommunity> in) {
            box->setCell(
                x, y, 0,
                std::make_unique<LatticeCell>(std::move(in), SubstratesSet(1, {1.0f}, 0, {}, 1.0f),
                                              std::array<float, 3>{0.0f, 0.0f, 0.0f},
                                              std::vector<float>{1.0f}, 1.0f));
        };
        // Cell (0, 1) holds genes in the order 2, 1; cell (1, 0) holds gene 1 at 0.3 / 0.7; and
        // cell (1, 1) holds it at 1.0 / 0.0.
        place(0, 0, community({1, 2}, {0.5f, 0.5f}, 1.0e5));
        place(0, 1, community({2, 1}, {0.5f, 0.5f}, 4.0e5));
        place(1, 0, community({1, 2}, {0.3f, 0.7f}, 6.0e5));
        // The one-gene population in (1, 0) gets frequency 0.6 in place of 1.
        box->cell(1, 0, 0)
            ->community->at(1)
            .getGenomeRef()
            .genesRef(kGeneN)
            .front()
            .restoreSpectrum({5.0f}, {0.6f});
        place(1, 1, community({1, 2}, {1.0f, 0.0f}, 2.0e5));
        return box;
    };
    ExchangeParameters parameters;
    parameters.flowX = 0.2f;
    parameters.flowY = 0.1f;
    parameters.inflowConcentrations = {1.0f};
    // rangeEnd spans the whole box, and the other fields keep their defaults.
    parameters.rangeEnd = {2, 2, 1};
    const std::unique_ptr<Lattice3D> fast = lattice();
    const std::unique_ptr<Lattice3D> plain = lattice();
    CapturedDiagnostics fastLog;
    CapturedDiagnostics plainLog;
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        if (step == 1) {
            // On the second step the receiving population is empty in both lattices, so the inflow
            // merges into a size of zero.
            fast->cell(1, 1, 0)->community->at(0).setSize(0.0);
            plain->cell(1, 1, 0)->community->at(0).setSize(0.0);
        }
        // With no thread count given, the call uses the default.
        fast->latticeStep(parameters, fastLog);
        fast->applyExchange(parameters, fastLog);
        testing::plainExchangeStep(*plain, parameters, plainLog);
        expectSameLattice(*fast, *plain);
        EXPECT_EQ(fastLog.text(), plainLog.text());
    }
    // The inflow of the other gene order was left out, and said so, at both steps.
    EXPECT_NE(fastLog.text().find("different IDs"), std::string::npos);
}

// Runs the full simulation from kBox for 15 iterations in each mode, once with one thread and
// again with 2 and 4. The lattices and logs must match the single-thread run.
TEST(SimulationThreads, RunsGiveTheSameStateAtAnyThreadCount) {
    for (IterationMode mode : {IterationMode::kDeterministic, IterationMode::kStochastic}) {
        testing::World single(kBox, 5, 0.2);
        single.iterate(15, mode);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            testing::World several(kBox, 5, 0.2);
            // The thread count is read back to show that the setting took.
            several.simulation().setThreadCount(threads);
            EXPECT_EQ(several.simulation().threadCount(), threads);
            several.iterate(15, mode);
            expectSameLattice(several.simulation().lattice(), single.simulation().lattice());
            EXPECT_EQ(several.log(), single.log());
        }
    }
}

// Over 300 trials, b equals a about half the time, so identities often match, and each size is
// zero about one time in seven so that merges into or from empty populations occur. The logs and
// every gene list must match to the bit.
TEST(GenomeMerge, AppendGivesThePlainMergeOnRandomGenomes) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        const bool vary = trial % 2 == 1;
        const int a = static_cast<int>(random() % 6);
        const int b = random() % 2 == 0 ? a : static_cast<int>(random() % 6);
        PopulationGenome fast = randomGenome(random, a, vary);
        // A copy, so the fast and plain merges start from the same genome.
        PopulationGenome plain = fast;
        const PopulationGenome other = randomGenome(random, b, vary);
        const double added = random() % 7 == 0 ? 0.0 : static_cast<double>(random() % 1000);
        const double existing = random() % 7 == 0 ? 0.0 : static_cast<double>(random() % 1000);
        CapturedDiagnostics fastLog;
        CapturedDiagnostics plainLog;
        fast.append(other, added, existing, fastLog);
        testing::plainAppend(plain, other, added, existing, plainLog);
        EXPECT_EQ(fastLog.text(), plainLog.text());
        for (std::uint32_t type = 0; type < 4; ++type) {
            ASSERT_EQ(fast.genes(type).size(), plain.genes(type).size());
            for (std::size_t g = 0; g < fast.genes(type).size(); ++g) {
                EXPECT_TRUE(
                    sameBits(fast.genes(type)[g].getAlleles(), plain.genes(type)[g].getAlleles()));
                EXPECT_TRUE(sameBits(fast.genes(type)[g].getFrequencies(),
                                     plain.genes(type)[g].getFrequencies()));
            }
        }
    }
}

}  // namespace
}  // namespace microcosm
