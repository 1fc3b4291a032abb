/*
 * Tests how a declaration script becomes a lattice: the substrate concentrations of each cell
 * under user_defined and gradient distributions, the size of each population in each cell, the
 * flows and inflows of boundary cells, the cell volume, and lookups between declared and per-cell
 * populations. Small helpers put the script text together. declaration wraps a body with VOLUME =
 * 8, substances writes a SUBSTRATES block and population writes one SYMBIOTIC population. The
 * World helper builds the simulation, and each test reads single cells back through world.cell
 * with 0-based indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "genetics/population_builders.h"
#include "support/world.h"

namespace microcosm {
namespace {

using testing::World;

std::string declaration(const std::string& body) {
    // Every declaration uses VOLUME = 8, which the flow test expects to be split evenly over the
    // cells (8/27 for a 3x3x3 box).
    return "declare\nVOLUME = 8\n" + body + "end declare\n";
}

// A SUBSTRATES block of nonspecific substances with their concentrations and distributions,
// and specific ones after them.
struct Substance {
    // 'N' gives an NSUB block, and any other character gives SSUB.
    char kind;
    float concentration;
    std::string distribution;  // none when empty
};

std::string substances(const std::vector<Substance>& list) {
    // The count is the whole list, both kinds together. std::to_string writes floats with six
    // decimals, for example "CONCENTRATION = 1.000000".
    std::string text = "SUBSTRATES = " + std::to_string(list.size()) + "\n";
    for (const Substance& s : list) {
        const std::string block = s.kind == 'N' ? "NSUB" : "SSUB";
        text += block + "\nCONCENTRATION = " + std::to_string(s.concentration) + "\n";
        if (!s.distribution.empty()) {
            text += "DISTRIBUTION = " + s.distribution + "\n";
        }
        text += "END " + block + "\n";
    }
    return text + "end substrates\n";
}

// A population whose `genes` are the numbers of its GENE_N lines.
std::string population(int number, double size, const std::vector<int>& genes,
                       const std::string& distribution = "") {
    // Each entry of `genes` becomes a GENE_N line with allele value 1. The distribution line, when
    // given, follows the genes. SIZE is written through std::to_string, for example "600.000000".
    std::string text = "POPULATION = " + std::to_string(number) +
                       "\nSIZE = " + std::to_string(size) + "\nINCREASER = SYMBIOTIC\n";
    for (int gene : genes) {
        text +=
            "GENE_N = " + std::to_string(gene) + "; allele_values: 1; allele_concentrations: 1\n";
    }
    if (!distribution.empty()) {
        text += "DISTRIBUTION = " + distribution + "\n";
    }
    return text + "end pop\n";
}

TEST(LatticeBuild, LaterUserDefinedRecordWins) {
    // The records use 1-based coordinates with * as a wildcard, as the expectations show.
    // (2,1,1)=5 is overwritten by the later (*,1,1)=7, so cell (1,0,0) reads 7. Cell (0,1,0)
    // matches neither record and keeps the declared 1. For the specific substrate, (*,2,1)=3 sets
    // both cells with y index 1.
    World world(declaration("DIMENSION = 3D: 2x2x1\n" +
                            substances({{'N', 1.0f, "user_defined:(2,1,1)=5;(*,1,1)=7"},
                                        {'S', 0.5f, "user_defined:(*,2,1)=3"}})));
    ASSERT_TRUE(world.simulation().hasLattice()) << world.log();
    EXPECT_FLOAT_EQ(world.cell(0, 0, 0).substrates.getNsConcentrations()[0], 7.0f);
    EXPECT_FLOAT_EQ(world.cell(1, 0, 0).substrates.getNsConcentrations()[0], 7.0f);
    EXPECT_FLOAT_EQ(world.cell(0, 1, 0).substrates.getNsConcentrations()[0], 1.0f);
    EXPECT_FLOAT_EQ(world.cell(0, 0, 0).substrates.getSsConcentrations()[0], 0.5f);
    EXPECT_FLOAT_EQ(world.cell(1, 1, 0).substrates.getSsConcentrations()[0], 3.0f);
}

TEST(LatticeBuild, DistributionsOfPopulations) {
    World world(declaration(
        "DIMENSION = 2D: 3x2\n" + substances({{'N', 1.0f, ""}, {'N', 0.0f, ""}, {'S', 0.0f, ""}}) +
        population(1, 600, {1}) + population(2, 100, {1, 2}, "GRAD: 0.5, -0.25") +
        population(3, 50, {2}, "user_defined:(3,*)=1000")));
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 2; ++y) {
            const CellCommunity& community = *world.cell(x, y, 0).community;
            ASSERT_EQ(community.count(), 3u) << world.log();
            EXPECT_DOUBLE_EQ(community.at(0).getSize(), 100.0);  // 600 over 6 cells
            // With a gradient the declared 100 is the base of every cell, scaled by 1 + 0.5x -
            // 0.25y. For example, cell (2,1) expects 100 * 1.75 = 175.
            EXPECT_DOUBLE_EQ(community.at(1).getSize(), 100.0 * (1.0 + 0.5 * x - 0.25 * y));
            // user_defined (3,*) sets the cells with x index 2 to 1000, and the others keep the
            // declared 50 unshared.
            EXPECT_DOUBLE_EQ(community.at(2).getSize(), x == 2 ? 1000.0 : 50.0);
        }
    }
}

TEST(LatticeBuild, GradientScalesTheDeclaredValueAndNeverGoesNegative) {
    World world(declaration(
        "DIMENSION = 1D: 3\n" +
        substances({{'N', 2.0f, "GRAD: 0.5"}, {'N', 3.0f, "GRAD"}, {'N', 4.0f, "grad: -0.75"}})));
    for (std::size_t x = 0; x < 3; ++x) {
        const std::vector<float>& ns = world.cell(x, 0, 0).substrates.getNsConcentrations();
        ASSERT_EQ(ns.size(), 3u) << world.log();
        // A gradient multiplies the declared value by 1 + coefficient * index. For example, x = 2
        // gives 2 * 2 = 4.
        EXPECT_FLOAT_EQ(ns[0], 2.0f * (1.0f + 0.5f * x));
        EXPECT_FLOAT_EQ(ns[1], 3.0f);  // no coefficients: as declared
        // Only x = 2 goes negative, since 4 * (1 - 1.5) = -2, and it is clamped to 0.
        EXPECT_FLOAT_EQ(ns[2], std::max(0.0f, 4.0f * (1.0f - 0.75f * x)));
    }
    const std::string warning = "gives a negative value";
    const std::size_t first = world.log().find(warning);
    ASSERT_NE(first, std::string::npos) << world.log();
    EXPECT_EQ(world.log().find(warning, first + 1), std::string::npos);  // once per substance
}

TEST(LatticeBuild, BoundaryCellsGetFlowsSummingToAtMostOne) {
    struct FlowCase {
        std::string flow;
        float expected[3];
    };
    // (0.5, 0.5, 0.5) sums to 1.5 and is scaled down to 1/3 per axis. (0.2, 0.3, 0) sums to 0.5
    // and stays as declared.
    for (const FlowCase& c : {FlowCase{"(0.5, 0.5, 0.5)", {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
                              FlowCase{"(0.2, 0.3, 0)", {0.2f, 0.3f, 0.0f}}}) {
        SCOPED_TRACE(c.flow);
        World world(
            declaration("DIMENSION = 3D: 3x3x3\nNONSPECIFIC = 2\nSPECIFIC = 0\n"
                        "SUBSTRATES_NS = 1, 2\nINFLOW_NS = 5, 6\nFLOW = " +
                        c.flow + "\n"));
        ASSERT_TRUE(world.simulation().hasLattice()) << world.log();
        int interior = 0;
        for (std::size_t x = 0; x < 3; ++x) {
            for (std::size_t y = 0; y < 3; ++y) {
                for (std::size_t z = 0; z < 3; ++z) {
                    const LatticeCell& here = world.cell(x, y, z);
                    const bool centre = x == 1 && y == 1 && z == 1;
                    interior += centre ? 1 : 0;
                    for (int axis = 0; axis < 3; ++axis) {
                        // Only the centre of a 3x3x3 box is interior. It gets neither flow nor
                        // inflow, while every boundary cell gets the scaled flow and the full
                        // inflow vector.
                        EXPECT_FLOAT_EQ(here.flow[axis], centre ? 0.0f : c.expected[axis]);
                    }
                    EXPECT_EQ(here.inflow, centre ? std::vector<float>({0.0f, 0.0f})
                                                  : std::vector<float>({5.0f, 6.0f}));
                    EXPECT_FLOAT_EQ(here.volume, 8.0f / 27.0f);
                }
            }
        }
        EXPECT_EQ(interior, 1);
    }
}

TEST(LatticeBuild, SingleCellIsABoundaryCellWithTheWholeInflow) {
    // With a single cell every face is open. The flow of 2 on x is scaled down to 1, and the cell
    // takes the whole inflow.
    World world(
        declaration("DIMENSION = 3D: 1x1x1\nNONSPECIFIC = 1\nSPECIFIC = 0\n"
                    "SUBSTRATES_NS = 1\nINFLOW_NS = 2.5\nFLOW = (2, 0, 0)\n"));
    ASSERT_TRUE(world.simulation().hasLattice()) << world.log();
    EXPECT_FLOAT_EQ(world.cell(0, 0, 0).flow[0], 1.0f);
    EXPECT_EQ(world.cell(0, 0, 0).inflow, std::vector<float>({2.5f}));
    // contains checks that the index lies inside the box: only (0,0,0) is inside a 1x1x1 lattice.
    EXPECT_TRUE(world.simulation().contains(CellIndex{0, 0, 0}));
    EXPECT_FALSE(world.simulation().contains(CellIndex{1, 0, 0}));
    EXPECT_FALSE(world.simulation().contains(CellIndex{0, 0, 1}));
}

TEST(LatticeBuild, LookupsBetweenDeclaredAndCellPopulations) {
    World world(declaration("DIMENSION = 1D: 2\n" +
                            substances({{'N', 1.0f, ""}, {'N', 0.0f, ""}, {'S', 0.0f, ""}}) +
                            population(1, 100, {1}) + population(2, 100, {2})));
    Simulation& simulation = world.simulation();
    // A genotype outside the declaration is added to cell (1,0,0) after the two declared
    // populations.
    const PolymorphPopulation stranger =
        testing::plainPopulation(testing::genomeOf({0, 1}), 50.0, 2, 1);
    SilentDiagnostics ignored;
    ASSERT_NE(world.cell(1, 0, 0).community->addNewPopulation(50.0, stranger, ignored), nullptr);
    // As these expectations read, a cell population that matches a declared one maps to it both
    // ways, here index 1 to index 1. The added stranger, and indices past the end, give -1 instead
    // of an error.
    EXPECT_EQ(simulation.findDeclaredPopulation(CellIndex{1, 0, 0}, 1), 1);
    EXPECT_EQ(simulation.findDeclaredPopulation(CellIndex{1, 0, 0}, 2), -1);
    EXPECT_EQ(simulation.findDeclaredPopulation(CellIndex{1, 0, 0}, 7), -1);
    EXPECT_EQ(simulation.findCellPopulation(CellIndex{1, 0, 0}, 1), 1);
    EXPECT_EQ(simulation.findCellPopulation(CellIndex{0, 0, 0}, 5), -1);
    // An index outside the box throws LatticeRangeError rather than returning -1.
    EXPECT_THROW(simulation.findCellPopulation(CellIndex{2, 0, 0}, 0), LatticeRangeError);
}

}  // namespace
}  // namespace microcosm
