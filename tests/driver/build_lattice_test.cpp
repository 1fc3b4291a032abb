/*
 * Tests ECProcessor3D's reading of one-based cell text and its buildLattice step. The tests cover
 * how declared substance and population distributions ("user_defined", "GRAD" or homogeneous) are
 * laid over the cells, and which boundary cells get flows and inflow concentrations. They also
 * check which result and biography files appear, and how declared and in-cell populations are
 * looked up. Most tests run in SpaceWorld: they declare a space and populations on its processor,
 * call buildLattice, then read cells, files and the captured error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../history/space_fixture.h"
#include "driver/ec_processor.h"
#include "dynamics/cell_community.h"

namespace microcosm {
namespace {

using testing::CerrCapture;

// `message` is a part of what parseCell writes to the error stream; the empty text matches any
// output, so accepted cases check for silence separately.
struct CellTextCase {
    int dimension;
    std::string text;
    bool accepted;
    CellIndex expected;  // the target keeps (9, 9, 9) when refused
    std::string message;
};

class ParseCell : public ::testing::TestWithParam<CellTextCase> {};

TEST_P(ParseCell, ReadsOneBasedCoordinatesOrRefusesTheText) {
    const CellTextCase& c = GetParam();
    ECProcessor3D processor;
    processor.dimension = c.dimension;
    CellIndex cell{9, 9, 9};
    CerrCapture capture;
    // The text is one-based and the cell zero-based, e.g. "(2, 3, 1)" gives {1, 2, 0}; in two
    // dimensions "(4,2)" leaves z at 9, so parseCell writes only as many coordinates as the
    // dimension, and a refused text writes none.
    EXPECT_EQ(processor.parseCell(c.text, cell), c.accepted);
    EXPECT_EQ(cell.x, c.expected.x);
    EXPECT_EQ(cell.y, c.expected.y);
    EXPECT_EQ(cell.z, c.expected.z);
    EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
    if (c.accepted) {
        EXPECT_EQ(capture.text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCell,
    ::testing::Values(CellTextCase{3, "(2, 3, 1)", true, {1, 2, 0}, ""},
                      CellTextCase{3, " 2 ,3,1 ", true, {1, 2, 0}, ""},
                      CellTextCase{3, "2", false, {9, 9, 9}, "Wrong dimension of cell!\n"},
                      CellTextCase{2, "(1,2,3)", false, {9, 9, 9}, "Wrong dimension of cell!\n"},
                      CellTextCase{2, "(4,2)", true, {3, 1, 9}, ""},
                      CellTextCase{1, " 3 ", true, {2, 9, 9}, ""},
                      CellTextCase{1, "(3)", true, {2, 9, 9}, ""},
                      CellTextCase{3, "(a,1,1)", false, {9, 9, 9}, "\"a\""},
                      CellTextCase{3, "(1,0,1)", false, {9, 9, 9}, "\"0\""},
                      CellTextCase{3, "(1,-2,1)", false, {9, 9, 9}, "\"-2\""}));

class BuildLattice : public testing::SpaceWorld {};

TEST_F(BuildLattice, LaterUserDefinedRecordWins) {
    declareSpace(2, 2, 1, 3, {1.0f}, {0.5f});
    // Records apply in order: (2,1,1)=5 sets cell (1,0,0), then (*,1,1)=7 covers every x of row
    // y=0 and overwrites it, so both cells read 7; cells no record names keep the declared 1.0.
    processor().nsDistributions[0] = "user_defined:(2,1,1)=5;(*,1,1)=7";
    processor().ssDistributions[0] = "user_defined:(*,2,1)=3";
    processor().buildLattice();
    EXPECT_FLOAT_EQ(cell(0, 0, 0).substrates.getNsConcentrations()[0], 7.0f);
    EXPECT_FLOAT_EQ(cell(1, 0, 0).substrates.getNsConcentrations()[0], 7.0f);
    EXPECT_FLOAT_EQ(cell(0, 1, 0).substrates.getNsConcentrations()[0], 1.0f);
    EXPECT_FLOAT_EQ(cell(0, 0, 0).substrates.getSsConcentrations()[0], 0.5f);
    EXPECT_FLOAT_EQ(cell(1, 1, 0).substrates.getSsConcentrations()[0], 3.0f);
}

TEST_F(BuildLattice, DistributionsOfPopulations) {
    declareSpace(3, 2, 1, 2, {1.0f}, {});
    declarePopulation({0}, 600.0);
    // The coefficients scale the declared size per axis: cell (x, y) gets 100 * (1 + 0.5x -
    // 0.25y), e.g. (2, 1) gives 175.
    declarePopulation({0, 1}, 100.0, "", "GRAD: 0.5, -0.25");
    // "(3,*)" is one-based, so only the cells with x index 2 get 1000; the rest keep the declared
    // 50.
    declarePopulation({1}, 50.0, "", "user_defined:(3,*)=1000");
    processor().buildLattice();
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 2; ++y) {
            const CellCommunity& community = *cell(x, y, 0).community;
            ASSERT_EQ(community.count(), 3u);
            EXPECT_DOUBLE_EQ(community.at(0).getSize(), 100.0);  // 600 over 6 cells
            EXPECT_DOUBLE_EQ(community.at(1).getSize(), 100.0 * (1.0 + 0.5 * x - 0.25 * y));
            EXPECT_DOUBLE_EQ(community.at(2).getSize(), x == 2 ? 1000.0 : 50.0);
        }
    }
}

TEST_F(BuildLattice, GradientScalesTheDeclaredValueAndNeverGoesNegative) {
    declareSpace(3, 1, 1, 1, {2.0f, 3.0f, 4.0f}, {});
    // "GRAD" with no coefficients keeps the declared value, and the lower-case keyword is read
    // too; with -0.75, x = 2 gives 4 * (1 - 1.5) = -2, which is cut to 0 and warned about.
    processor().nsDistributions = {"GRAD: 0.5", "GRAD", "grad: -0.75"};
    processor().buildLattice();
    for (std::size_t x = 0; x < 3; ++x) {
        const std::vector<float>& ns = cell(x, 0, 0).substrates.getNsConcentrations();
        EXPECT_FLOAT_EQ(ns[0], 2.0f * (1.0f + 0.5f * x));
        EXPECT_FLOAT_EQ(ns[1], 3.0f);  // no coefficients: as declared
        EXPECT_FLOAT_EQ(ns[2], std::max(0.0f, 4.0f * (1.0f - 0.75f * x)));
    }
    const std::string warning = "gives a negative value";
    const std::size_t first = errors().find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(errors().find(warning, first + 1), std::string::npos);  // once per substance
}

// The flow asked for on each axis, and what every boundary cell should end up with.
struct FlowCase {
    float flow[3];
    float expected[3];
};

class BoundaryFlows : public testing::SpaceWorld, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(BoundaryFlows, BoundaryCellsGetFlowsSummingToAtMostOne) {
    const FlowCase& c = GetParam();
    declareSpace(3, 3, 3, 3, {1.0f, 2.0f}, {});
    processor().inflowConcentrations = {5.0f, 6.0f};
    processor().flowX = c.flow[0];
    processor().flowY = c.flow[1];
    processor().flowZ = c.flow[2];
    // The first case asks for 0.5 on each axis, 1.5 in all, and each boundary cell gets 1/3 per
    // axis, summing to 1; the second sums to 0.5 and is kept as asked.
    processor().buildLattice();
    int interior = 0;
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 3; ++y) {
            for (std::size_t z = 0; z < 3; ++z) {
                const LatticeCell& here = cell(x, y, z);
                const bool centre = x == 1 && y == 1 && z == 1;
                interior += centre ? 1 : 0;
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_FLOAT_EQ(here.flow[axis], centre ? 0.0f : c.expected[axis]);
                }
                EXPECT_EQ(here.inflow, centre ? std::vector<float>({0.0f, 0.0f})
                                              : std::vector<float>({5.0f, 6.0f}));
                // Every cell, interior or boundary, gets the same volume.
                EXPECT_FLOAT_EQ(here.volume, 8.0f / 27.0f);
            }
        }
    }
    // In a 3x3x3 lattice only the centre cell has neighbours on every side, so it alone gets no
    // flow and no inflow.
    EXPECT_EQ(interior, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundaryFlows,
                         ::testing::Values(FlowCase{{0.5f, 0.5f, 0.5f},
                                                    {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
                                           FlowCase{{0.2f, 0.3f, 0.0f}, {0.2f, 0.3f, 0.0f}}));

TEST_F(BuildLattice, SingleCellIsABoundaryCellWithTheWholeInflow) {
    declareSpace(1, 1, 1, 3, {1.0f}, {});
    processor().inflowConcentrations = {2.5f};
    // A flow of 2 on one axis is cut to 1 in the only cell, which counts as a boundary cell.
    processor().flowX = 2.0f;
    processor().buildLattice();
    EXPECT_FLOAT_EQ(cell(0, 0, 0).flow[0], 1.0f);
    EXPECT_EQ(cell(0, 0, 0).inflow, std::vector<float>({2.5f}));
    EXPECT_EQ(processor().cellRangeEnd, (std::array<std::size_t, 3>{1, 1, 1}));
}

TEST_F(BuildLattice, ResultFilesAndInitialRecordsAppear) {
    // File names carry one-based cell coordinates: "1.1.2" is cell (0, 0, 1).
    declareSpace(1, 1, 2, 3, {1.0f}, {0.25f});
    declarePopulation({0}, 100.0, "Alpha");
    declarePopulation({0, 1}, 100.0);
    processor().buildLattice();
    for (const std::string name :
         {"dump.substr.txt", "popSize.txt", "statistics/1.1.1_popSize.txt",
          "statistics/1.1.2_dump.substr.txt", "statistics/1.1.2_spectra.pop2.txt"}) {
        EXPECT_TRUE(exists(name)) << name;
    }
    EXPECT_TRUE(exists("statistics/snapshots"));
    // A biography line names the substance or population, then each one-based cell it was placed
    // in.
    EXPECT_EQ(read("statistics/biography/N1.txt"), "N1\t(1, 1, 1)\t(1, 1, 2)\t\n");
    EXPECT_EQ(read("statistics/biography/S1.txt"), "S1\t(1, 1, 1)\t(1, 1, 2)\t\n");
    EXPECT_EQ(read("statistics/biography/Alpha.txt"), "Alpha\t(1, 1, 1)\t(1, 1, 2)\t\n");
    EXPECT_TRUE(exists("statistics/biography/Pop2.txt"));
    const CellHistory& record = processor().history->cellRecord(0, 0, 1);
    ASSERT_EQ(record.populationSnapshots.size(), 1u);
    // Two populations of 100, spread homogeneously over two cells, give 50 each in every cell.
    EXPECT_EQ(record.populationSnapshots[0], std::vector<double>({50.0, 50.0}));
    EXPECT_EQ(record.nsSnapshots[0], std::vector<float>({1.0f}));
    EXPECT_EQ(record.ssSnapshots[0], std::vector<float>({0.25f}));
}

TEST_F(BuildLattice, InfectedPopulationWithoutNameIsLabelledByItsKind) {
    declareSpace(1, 1, 1, 3, {1.0f}, {});
    declarePopulation({0}, 100.0, "Alpha");
    InfectedPolymorphPopulation carrier(testing::genesOf(kGeneV, {0}), nullptr, 1, 0, 300.0,
                                        testing::genomeOf({0}), 0.1f, 0.01f, "SYMBIOTIC", 0.5f,
                                        2.0f, 3.0f, 0.5f, 100.0, 0.2f);
    processor().declaredCommunity.addNewPopulation(300.0, carrier, nullptr);
    processor().populationDistributions.push_back("HOMOGENEOUS");
    processor().buildLattice();
    // The carrier was given no name and is the second population, so its biography is labelled
    // "Inf2".
    EXPECT_EQ(read("statistics/biography/Inf2.txt"), "Inf2\t(1, 1, 1)\t\n");
}

TEST_F(BuildLattice, LookupsBetweenDeclaredAndCellPopulations) {
    declareSpace(2, 1, 1, 1, {1.0f}, {});
    declarePopulation({0}, 100.0);
    declarePopulation({1}, 100.0);
    processor().buildLattice();
    CellCommunity& community = *cell(1, 0, 0).community;
    PolymorphPopulation stranger = testing::plainPopulation(testing::genomeOf({0, 1}), 50.0, 1, 0);
    // The added population becomes index 2 of cell (1, 0, 0); no declared population matches it,
    // so the declared lookup gives -1, as it does for the absent index 7.
    community.addNewPopulation(50.0, stranger, &cell(1, 0, 0));
    EXPECT_EQ(processor().findDeclaredPopulation(1, 0, 0, 1), 1);
    EXPECT_EQ(processor().findDeclaredPopulation(1, 0, 0, 2), -1);
    EXPECT_EQ(processor().findDeclaredPopulation(1, 0, 0, 7), -1);
    EXPECT_EQ(processor().findCellPopulation(1, 0, 0, 1), 1);
    EXPECT_EQ(processor().findCellPopulation(0, 0, 0, 5), -1);
    // x = 2 lies outside a space two cells wide, so the lookup throws rather than returning -1.
    EXPECT_THROW(processor().findCellPopulation(2, 0, 0, 0), LatticeRangeError);
}

TEST_F(BuildLattice, MissingStatisticsFolderIsCreated) {
    declareSpace(1, 1, 1, 3, {1.0f}, {});
    declarePopulation({0}, 100.0);
    // The test passes only if buildLattice writes into statistics/ with nothing on the error
    // stream.
    processor().buildLattice();
    EXPECT_TRUE(exists("statistics/1.1.1_spectra.pop1.txt"));
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace microcosm
