/*
 * Unit tests of one exchange step of Lattice3D. The LatticeExchange fixture builds a small box
 * from a StateOf callback that gives each cell its concentrations and at most one population of a
 * single genotype. step() then runs latticeStep followed by applyExchange with the fixture's
 * ExchangeParameters, and the tests read the cells afterwards. They check advection towards the
 * inflow, diffusion to neighbours and losses through open faces, drift by suitability, scaling of
 * rates that add up to more than one, the zeroing of tiny remainders, the exact order of
 * multiplication for immigrants, and range errors. Three parameterised suites reuse the fixture
 * for scaling, flow direction and suitability.
 */
#include "dynamics/lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "../support/population_fixtures.h"
#include "dynamics/cell_community.h"

namespace microcosm {
namespace {

using testing::genomeOf;

// What one cell starts with: one nonspecific and one specific concentration, and the size of
// the one genotype of the test (none when negative).
struct CellState {
    // ns is the cell's one nonspecific concentration, and ss the first of its two specific ones.
    float ns = 0.0f;
    float ss = 0.0f;
    // Any size of 0 or more adopts a population, so a size of 0 still creates an empty population;
    // only a negative size leaves the cell without one.
    double size = -1.0;
};

using StateOf = std::function<CellState(std::size_t, std::size_t, std::size_t)>;

struct PopulationKind {
    // flowRate is passed as the second entry of the population's parameter list; the immigrant
    // test calls it k.
    float flowRate = 1.0f;
    std::string increaser = "SYMBIOTIC";
    std::vector<std::uint32_t> sGenes = {0};
};

class LatticeExchange : public ::testing::Test {
  protected:
    // This replaces any earlier lattice. Each cell gets one nonspecific substrate, two specific
    // ones with the second fixed at 0, zero cell flow, an inflow of {0} and the same volume. The
    // exchange range is reset to the whole box, so a test that narrows the range must do so after
    // calling build.
    void build(std::size_t sx, std::size_t sy, std::size_t sz, int dimension, const StateOf& state,
               const PopulationKind& kind = {}, float volume = 1.0f) {
        lattice = std::make_unique<Lattice3D>(sx, sy, sz, dimension);
        for (std::size_t x = 0; x < sx; ++x) {
            for (std::size_t y = 0; y < sy; ++y) {
                for (std::size_t z = 0; z < sz; ++z) {
                    const CellState s = state(x, y, z);
                    auto community = std::make_unique<CellCommunity>();
                    if (s.size >= 0.0) {
                        community->adopt(testing::newPopulation(
                            genomeOf({0}, kind.sGenes), s.size, 1, 2, kind.increaser,
                            {0.0f, kind.flowRate, 0.0f, 1.0f, 1.0f}));
                    }
                    lattice->setCell(
                        x, y, z,
                        std::make_unique<LatticeCell>(
                            std::move(community), SubstratesSet(1, {s.ns}, 2, {s.ss, 0.0f}, volume),
                            std::array<float, 3>{0.0f, 0.0f, 0.0f}, std::vector<float>{0.0f},
                            volume));
                }
            }
        }
        // rangeEnd is set to the extents, one past the last index on each axis.
        parameters.rangeBegin = {0, 0, 0};
        parameters.rangeEnd = {sx, sy, sz};
    }

    void step() {
        // latticeStep runs before applyExchange. Every expectation in these tests is a value read
        // after both calls.
        lattice->latticeStep(parameters, log);
        lattice->applyExchange(parameters, log);
    }

    LatticeCell& at(std::size_t x, std::size_t y = 0, std::size_t z = 0) {
        return *lattice->cell(x, y, z);
    }
    float ns(std::size_t x, std::size_t y = 0, std::size_t z = 0) {
        return at(x, y, z).substrates.getNsConcentrations()[0];
    }
    float ss(std::size_t x, std::size_t y = 0, std::size_t z = 0) {
        return at(x, y, z).substrates.getSsConcentrations()[0];
    }
    // An empty community reads as 0. This lets cells without a population enter the totals, and
    // lets a cell that gained a population be read through its first entry.
    double size(std::size_t x, std::size_t y = 0, std::size_t z = 0) {
        CellCommunity& community = *at(x, y, z).community;
        return community.count() == 0 ? 0.0 : community.at(0).getSize();
    }

    template <typename F>
    double sumOverCells(F value) {
        double sum = 0.0;
        for (std::size_t x = 0; x < lattice->getSizeX(); ++x) {
            for (std::size_t y = 0; y < lattice->getSizeY(); ++y) {
                for (std::size_t z = 0; z < lattice->getSizeZ(); ++z) {
                    sum += value(x, y, z);
                }
            }
        }
        return sum;
    }
    double nsTotal() {
        return sumOverCells([this](auto x, auto y, auto z) {
            // Concentration times volume gives an amount, so cells of different volume add up
            // correctly. Population sizes are already counts and are summed as they are.
            return static_cast<double>(ns(x, y, z)) * at(x, y, z).volume;
        });
    }
    double populationTotal() {
        return sumOverCells([this](auto x, auto y, auto z) { return size(x, y, z); });
    }
    // Neighbours that a cell lacks on the used axes: diffusion loses through each of them.
    double openFaces(std::size_t x, std::size_t y, std::size_t z) {
        const std::size_t extent[3] = {lattice->getSizeX(), lattice->getSizeY(),
                                       lattice->getSizeZ()};
        const std::size_t index[3] = {x, y, z};
        double faces = 0.0;
        for (int axis = 0; axis < lattice->getDimension(); ++axis) {
            // On each used axis, a first index and a last index each add an open face. In a 4x3x2
            // box in 3D, corner (0,0,0) has 3 open faces and (1,1,0) has 1. An axis of extent 1
            // counts both of its faces.
            faces += (index[axis] == 0 ? 1.0 : 0.0) + (index[axis] + 1 == extent[axis] ? 1.0 : 0.0);
        }
        return faces;
    }

    // This log collects what the lattice reports during latticeStep and applyExchange.
    CapturedDiagnostics log;
    std::unique_ptr<Lattice3D> lattice;
    // build fills in the range, and each test sets flows, diffusion, drift and inflow before
    // calling step.
    ExchangeParameters parameters;
};

TEST_F(LatticeExchange, SingleCellMovesTowardsInflowAndLosesToDiffusion) {
    // A lone 3D cell is open on all six faces. Its flows sum to 0.35 and it loses 6 * 0.01 = 0.06
    // to diffusion. For example, ns = 1 + 0.35 * (4 - 1) - 0.06 = 1.99, and the population falls
    // to 1000 - 350 - 60 = 590.
    build(1, 1, 1, 3, [](auto, auto, auto) { return CellState{1.0f, 2.0f, 1000.0}; });
    parameters.flowX = 0.2f;
    parameters.flowY = 0.1f;
    parameters.flowZ = 0.05f;
    parameters.diffusionRate = 0.01;
    parameters.inflowConcentrations = {4.0f};
    step();
    // Per axis |f| (inflow - c) or -|f| c, and 6 D c lost to the open faces.
    EXPECT_NEAR(ns(0), 1.0 + 0.35 * 3.0 - 0.06 * 1.0, 1e-5);
    // No specific inflow concentration is given, so the specific substrate only loses: 0.35 of it
    // to flow and 0.06 to diffusion.
    EXPECT_NEAR(ss(0), 2.0 - 0.35 * 2.0 - 0.06 * 2.0, 1e-5);
    EXPECT_NEAR(size(0), 1000.0 - 0.35 * 1000.0 - 0.06 * 1000.0, 1e-4);  // float flows
    EXPECT_EQ(at(0).community->count(), 1u);
}

struct ScalingCase {
    float flow[3];
    double diffusion;
    double drift;
    // The cell starts empty with an inflow of 1, so this share is its concentration after one
    // step.
    double substrateShare;   // of the inflow gained by an empty cell in one step
    double populationShare;  // of the population that leaves in one step
};

class LatticeScaling : public LatticeExchange, public ::testing::WithParamInterface<ScalingCase> {};

// The substrate total is the sum of the |f| values plus 6 D. Populations also add drift g, and the
// population total is scaled on its own. For example, in the second case the substrate total is
// 2.1, and the population total 2.5 lets 2.1/2.5 of the population leave.
TEST_P(LatticeScaling, RatesAboveOneAreScaledToOne) {
    const ScalingCase& c = GetParam();
    build(1, 1, 1, 3, [](auto, auto, auto) { return CellState{0.0f, 0.0f, 1000.0}; });
    parameters.flowX = c.flow[0];
    parameters.flowY = c.flow[1];
    parameters.flowZ = c.flow[2];
    parameters.diffusionRate = c.diffusion;
    parameters.drift = c.drift;
    parameters.inflowConcentrations = {1.0f};
    step();
    EXPECT_NEAR(ns(0), c.substrateShare, 1e-6);
    EXPECT_NEAR(size(0), 1000.0 * (1.0 - c.populationShare), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatticeScaling,
    ::testing::Values(
        // 0.3 + 6 * 0.05 = 0.6: nothing scaled.
        ScalingCase{{0.1f, 0.1f, 0.1f}, 0.05, 0.0, 0.3, 0.6},
        // 1.5 + 0.6 = 2.1: k = 1/2.1; populations with g = 0.4: kp = 1/2.5.
        ScalingCase{{0.5f, 0.5f, 0.5f}, 0.1, 0.4, 1.5 / 2.1, (1.5 + 0.6) / 2.5},
        // Drift alone pushes the population sum over 1; drift moves nothing out of one cell.
        ScalingCase{{0.4f, 0.0f, 0.0f}, 0.0, 0.8, 0.4, 0.4 / 1.2}));

TEST_F(LatticeExchange, InteriorCellSpreadsToItsSixNeighboursAndTotalsHold) {
    build(3, 3, 3, 3, [](auto x, auto y, auto z) {
        const bool centre = x == 1 && y == 1 && z == 1;
        return CellState{centre ? 10.0f : 0.0f, 0.0f, centre ? 1.0e6 : 0.0};
    });
    parameters.diffusionRate = 0.05;
    const double substrateBefore = nsTotal();
    const double populationBefore = populationTotal();
    step();
    // The centre loses 6 * 0.05 of its 10 and each face neighbour gains 0.05 * 10 = 0.5. A corner
    // shares no face with the centre and stays at 0 for one step. Both totals hold because the
    // centre has no open face.
    EXPECT_NEAR(ns(1, 1, 1), 10.0 * (1.0 - 6 * 0.05), 1e-5);
    EXPECT_NEAR(ns(0, 1, 1), 0.5, 1e-6);
    EXPECT_NEAR(ns(1, 1, 2), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(ns(0, 0, 0), 0.0f);
    EXPECT_NEAR(size(1, 1, 1), 1.0e6 * 0.7, 1e-3);
    EXPECT_NEAR(size(1, 2, 1), 0.05e6, 1e-3);
    EXPECT_NEAR(nsTotal(), substrateBefore, 1e-4);
    EXPECT_NEAR(populationTotal(), populationBefore, 1e-3);
}

TEST_F(LatticeExchange, DiffusionOnlyLosesThroughTheOpenFaces) {
    for (int dimension = 1; dimension <= 3; ++dimension) {
        SCOPED_TRACE(dimension);
        const std::size_t sy = dimension > 1 ? 3 : 1;
        const std::size_t sz = dimension > 2 ? 2 : 1;
        // The seeds give every cell a different value, so a neighbour swap or a wrong face would
        // change the totals.
        build(4, sy, sz, dimension, [](auto x, auto y, auto z) {
            const double seed = 1.0 + static_cast<double>(x * 7 + y * 3 + z * 5);
            return CellState{static_cast<float>(seed), 0.0f, 1000.0 * seed};
        });
        parameters.diffusionRate = 0.03;
        for (int iteration = 0; iteration < 3; ++iteration) {
            // The loss is predicted from the state before the step: each open face takes D times
            // the cell's content.
            const double faceLoss = sumOverCells([this](auto x, auto y, auto z) {
                return openFaces(x, y, z) * 0.03 * ns(x, y, z) * at(x, y, z).volume;
            });
            const double populationLoss = sumOverCells([this](auto x, auto y, auto z) {
                return openFaces(x, y, z) * 0.03 * size(x, y, z);
            });
            const double substrateBefore = nsTotal();
            const double populationBefore = populationTotal();
            step();
            // Substrates are floats and sizes are doubles, hence the looser relative tolerance for
            // the substrate.
            EXPECT_NEAR(nsTotal(), substrateBefore - faceLoss, 1e-4 * substrateBefore);
            EXPECT_NEAR(populationTotal(), populationBefore - populationLoss,
                        1e-9 * populationBefore);
        }
    }
}

struct FlowCase {
    float flow;
    std::size_t entry;  // the cell fresh medium enters
    std::size_t exit;   // the cell whose content leaves the box
};

class LatticeFlow : public LatticeExchange, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(LatticeFlow, ChangeEqualsInflowMinusOutflowAtTheFaces) {
    const FlowCase& c = GetParam();
    // A line of four cells of volume 2 with rising contents. The loop predicts each step from the
    // current state, four times over.
    build(
        4, 1, 1, 1,
        [](auto x, auto, auto) {
            return CellState{1.0f + static_cast<float>(x), 2.0f, 1000.0 * (1.0 + x)};
        },
        {}, 2.0f);
    parameters.flowX = c.flow;
    parameters.inflowConcentrations = {3.0f};
    const double rate = std::abs(c.flow);
    for (int iteration = 0; iteration < 4; ++iteration) {
        // Fresh medium adds rate * 3 * volume at the entry cell, and the exit cell loses rate
        // times its content. Populations have no inflow, so they only lose at the exit. With a
        // flow of 0 both terms are 0.
        const double inflow = rate * 3.0 * at(c.entry).volume;
        const double outflow = rate * ns(c.exit) * at(c.exit).volume;
        const double populationOut = rate * size(c.exit);
        const double substrateBefore = nsTotal();
        const double populationBefore = populationTotal();
        step();
        EXPECT_NEAR(nsTotal(), substrateBefore + inflow - outflow, 1e-5);
        EXPECT_NEAR(populationTotal(), populationBefore - populationOut, 1e-6);
    }
}

// A negative component takes material from the + neighbour, so the box is entered at its end.
INSTANTIATE_TEST_SUITE_P(Cases, LatticeFlow,
                         ::testing::Values(FlowCase{0.3f, 0, 3}, FlowCase{-0.3f, 3, 0},
                                           FlowCase{0.0f, 0, 3}));

TEST_F(LatticeExchange, NegativeFlowTakesFromThePlusNeighbour) {
    build(2, 1, 1, 1, [](auto x, auto, auto) {
        return CellState{x == 0 ? 1.0f : 5.0f, 0.0f, x == 0 ? 100.0 : 1000.0};
    });
    // With -0.2 on x, cell 1 is the entry and cell 0 the exit. Cell 0 gains 0.2 * (5 - 1) and goes
    // to 1.8, and cell 1 moves towards the inflow of 2, giving 4.4. The population of cell 0 loses
    // 20 out of the box and gains 200 from cell 1, which keeps 800.
    parameters.flowX = -0.2f;
    parameters.inflowConcentrations = {2.0f};
    step();
    EXPECT_NEAR(ns(0), 1.0 + 0.2 * (5.0 - 1.0), 1e-6);
    EXPECT_NEAR(ns(1), 5.0 + 0.2 * (2.0 - 5.0), 1e-6);
    EXPECT_NEAR(size(0), 100.0 - 20.0 + 200.0, 1e-4);
    EXPECT_NEAR(size(1), 800.0, 1e-4);
}

TEST_F(LatticeExchange, MovingIntoACellWithoutTheGenotypeCreatesItThere) {
    build(2, 1, 1, 1, [](auto x, auto, auto) {
        // Cell 1 has no population. After the flow moves half of cell 0 across, cell 1 must hold a
        // new population with the same genome id.
        return CellState{0.0f, 0.0f, x == 0 ? 1000.0 : -1.0};
    });
    parameters.flowX = 0.5f;
    step();
    ASSERT_EQ(at(1).community->count(), 1u);
    EXPECT_DOUBLE_EQ(size(0), 500.0);
    EXPECT_DOUBLE_EQ(size(1), 500.0);
    EXPECT_TRUE(at(1).community->at(0).getGenomeRef().idRef() ==
                at(0).community->at(0).getGenomeRef().idRef());
}

TEST_F(LatticeExchange, SmallRemaindersBecomeZero) {
    build(1, 1, 1, 1, [](auto, auto, auto) { return CellState{1e-10f, 1e-10f, 15.0}; });
    // A lone 1D cell with a flow of 0.5 loses half of everything in one step. What is left falls
    // below the lower limits and is set to 0.
    parameters.flowX = 0.5f;
    step();
    EXPECT_EQ(size(0), 0.0);  // 7.5 individuals are too few
    EXPECT_EQ(ns(0), 0.0f);   // 0.5e-10 is below the smallest concentration
    EXPECT_EQ(ss(0), 0.0f);
}

// Immigrants arrive as Kc·Nc·|f| by advection and as Dp·Nc·Kc by diffusion, multiplied in
// that order; the figures are chosen so that any other order lands on a different double.
TEST_F(LatticeExchange, ImmigrantAmountsAreMultipliedInTheirOwnOrder) {
    PopulationKind kind;
    kind.flowRate = 0.3f;
    // k and f go through float, so they equal the float values that the code multiplies with, not
    // the double 0.3.
    const double k = 0.3f;
    const double here = 100.0;
    struct Case {
        float flow;
        double diffusion;
        double upwind;
        double expected;
    };
    const double f = 0.3f;
    const Case cases[] = {
        {0.3f, 0.0, 170.3, (here - f * (k * here)) + k * 170.3 * f},
        {0.0f, 0.4, 142.3, (here - 2 * 0.4 * (k * here)) + 0.4 * 142.3 * k},
    };
    for (const Case& c : cases) {
        build(
            2, 1, 1, 1,
            [&](auto x, auto, auto) {
                return CellState{0.0f, 0.0f, x == 0 ? c.upwind : here};
            },
            kind);
        parameters.flowX = c.flow;
        parameters.diffusionRate = c.diffusion;
        step();
        EXPECT_EQ(size(1), c.expected) << (c.diffusion == 0.0 ? "advection" : "diffusion");
    }
}

TEST_F(LatticeExchange, DriftMovesTowardsTheBetterNeighbourInProportion) {
    build(2, 1, 1, 1, [](auto x, auto, auto) {
        return CellState{x == 0 ? 1.0f : 3.0f, 0.0f, x == 0 ? 1000.0 : 0.0};
    });
    // Drift 0.5 with suitabilities equal to the nonspecific concentrations, since every specific
    // concentration is 0: q0 = 1 and q1 = 3.
    parameters.drift = 0.5;
    step();
    // q0 = 1, q1 = 3: 3 / (1 + 3) of Gp E moves.
    EXPECT_NEAR(size(0), 1000.0 - 0.75 * 0.5 * 1000.0, 1e-9);
    EXPECT_NEAR(size(1), 375.0, 1e-9);
}

TEST_F(LatticeExchange, DriftBetweenSuitabilitiesOfMixedSignNeverMovesANegativeAmount) {
    PopulationKind inhibited;
    inhibited.increaser = "INHIBITORY";
    // Own cell: 1 - 4 = -3; neighbour: 2 - 0 = 2. Shares of |q|: 2 / 5 of Gp E move.
    build(
        2, 1, 1, 1,
        [](auto x, auto, auto) {
            return x == 0 ? CellState{1.0f, 4.0f, 1000.0} : CellState{2.0f, 0.0f, 0.0};
        },
        inhibited);
    parameters.drift = 0.5;
    step();
    EXPECT_NEAR(size(0), 1000.0 - 0.4 * 0.5 * 1000.0, 1e-9);
    EXPECT_NEAR(size(1), 200.0, 1e-9);
}

struct SuitabilityCase {
    std::string increaser;
    std::vector<std::uint32_t> sGenes;
    int sisAct;
    int sisInh;
    // With ns = 1 and ss = {10, 100}, SYMBIOTIC adds every listed specific value (1 + 10 + 100 =
    // 111) and INHIBITORY subtracts them (1 - 10 - 100 = -109).
    float expected;  // ns = 1, ss = {10, 100}
};

class Suitability : public LatticeExchange,
                    public ::testing::WithParamInterface<SuitabilityCase> {};

TEST_P(Suitability, SumsTheConcentrationsTheStrategyLivesOn) {
    const SuitabilityCase& c = GetParam();
    CellCommunity community;
    community.adopt(testing::newPopulation(genomeOf({0}, c.sGenes), 100.0, 1, 2, c.increaser,
                                           {0.0f, 1.0f, 0.0f, 1.0f, 1.0f}));
    LatticeCell cell(std::make_unique<CellCommunity>(community),
                     SubstratesSet(1, {1.0f}, 2, {10.0f, 100.0f}, 1.0f), {0.0f, 0.0f, 0.0f}, {0.0f},
                     1.0f);
    EXPECT_FLOAT_EQ(suitability(cell, cell.community->at(0), c.sisAct, c.sisInh), c.expected);
}

// For SEMI_INHIBITORY, the cases show that list positions below sisAct add and positions from
// sisAct up to sisInh subtract. For example, {0,1} with 1 and 2 gives 1 + 10 - 100 = -89, and with
// 2 and 2 gives 111. A range that covers no position, such as -2 to 0, leaves only the nonspecific
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, Suitability,
                         ::testing::Values(SuitabilityCase{"SYMBIOTIC", {0, 1}, 1, 1, 111.0f},
                                           SuitabilityCase{"INHIBITORY", {0, 1}, 1, 1, -109.0f},
                                           SuitabilityCase{"INH", {1}, 1, 1, -99.0f},
                                           SuitabilityCase{"SEMI_INHIBITORY", {0, 1}, 1, 2, -89.0f},
                                           SuitabilityCase{"SEMI_INH", {0, 1}, 2, 2, 111.0f},
                                           // Positions beyond the index list are not there to sum.
                                           SuitabilityCase{"SEMI_INHIBITORY", {0}, 3, 5, 11.0f},
                                           SuitabilityCase{"SEMI_INHIBITORY", {0, 1}, 1, 9, -89.0f},
                                           SuitabilityCase{
                                               "SEMI_INHIBITORY", {0, 1}, -2, 0, 1.0f}));

TEST_F(LatticeExchange, IndexOutsideTheBoxIsSignalled) {
    build(3, 3, 3, 3, [](auto, auto, auto) { return CellState{}; });
    EXPECT_THROW(lattice->cell(3, 0, 0), LatticeRangeError);
    EXPECT_THROW(lattice->isBoundary(0, 0, 7), LatticeRangeError);
    const CellIndex edge{0, 2, 1};
    // As these expectations show, directions 0 and 1 step along x down and up, 2 and 3 along y,
    // and 4 and 5 along z. A step out of the box, or a direction outside 0 to 5, throws.
    EXPECT_THROW(lattice->neighbour(edge, 0), LatticeRangeError);
    EXPECT_THROW(lattice->neighbour(edge, 3), LatticeRangeError);
    EXPECT_EQ(lattice->neighbour(edge, 1), &at(1, 2, 1));
    EXPECT_EQ(lattice->neighbour(edge, 4), &at(0, 2, 0));
    EXPECT_EQ(lattice->neighbour(edge, 5), &at(0, 2, 2));
    EXPECT_THROW(lattice->neighbour(edge, 6), LatticeRangeError);
    EXPECT_THROW(lattice->neighbour(edge, -1), LatticeRangeError);
}

TEST_F(LatticeExchange, OnlyTheCentreOfThreeCubedIsInterior) {
    build(3, 3, 3, 3, [](auto, auto, auto) { return CellState{}; });
    int interior = 0;
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 3; ++y) {
            for (std::size_t z = 0; z < 3; ++z) {
                interior += lattice->isBoundary(x, y, z) ? 0 : 1;
            }
        }
    }
    EXPECT_EQ(interior, 1);
    EXPECT_FALSE(lattice->isBoundary(1, 1, 1));
    Lattice3D flat(4, 4, 1, 2);
    EXPECT_TRUE(flat.isBoundary(1, 1, 0));  // an axis of extent 1 makes every cell a boundary
}

// Only the cells in the range are applied. Cell 0 is outside it, so it keeps its own contents, but
// what it sends still reaches cell 1.
TEST_F(LatticeExchange, ApplyingOutsideTheCellRangeLeavesCellsAlone) {
    build(2, 1, 1, 1, [](auto, auto, auto) { return CellState{1.0f, 0.0f, 1000.0}; });
    parameters.flowX = 0.5f;
    parameters.rangeBegin = {1, 0, 0};
    step();
    EXPECT_DOUBLE_EQ(size(0), 1000.0);
    EXPECT_DOUBLE_EQ(size(1), 1000.0);  // 500 out, 500 in
    EXPECT_FLOAT_EQ(ns(0), 1.0f);
}

}  // namespace
}  // namespace microcosm
