#include "history/ec_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dynamics/cell_community.h"
#include "space_fixture.h"

namespace microcosm {
namespace {

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class History : public testing::SpaceWorld {
  protected:
    // Two cells on the x axis, with two declared genotypes.
    void buildTwoCells() {
        declareSpace(2, 1, 1, 1, {1.0f}, {});
        declarePopulation({0}, 2000.0);
        declarePopulation({0, 1}, 600.0);
        processor().flowX = 0.25f;
        processor().diffusionRate = 0.1;
        processor().buildLattice();
        processor().iteration = 1;
    }
};

TEST_F(History, EventsFileHoldsOnlyTheLastWriteOut) {
    ECHistory3D history(1, 1, 1);
    for (std::uint32_t t : {1u, 2u, 3u}) {
        history.recordEvent("first " + std::to_string(t), t);
    }
    processor().iteration = 4;
    history.swapToDisk();
    for (std::uint32_t t : {4u, 5u, 6u}) {
        history.recordEvent("second " + std::to_string(t), t);
    }
    processor().iteration = 7;
    history.swapToDisk();
    EXPECT_EQ(read("events.txt"), "Iter 4:\tsecond 4\nIter 5:\tsecond 5\nIter 6:\tsecond 6\n");
    EXPECT_EQ(errors(),
              "Iter 1:\tfirst 1\nIter 2:\tfirst 2\nIter 3:\tfirst 3\n"
              "Iter 4:\tsecond 4\nIter 5:\tsecond 5\nIter 6:\tsecond 6\n");
    EXPECT_EQ(output(), "Iter #4 swapping history to disk\nIter #7 swapping history to disk\n");
    EXPECT_TRUE(history.pendingEvents().empty());
}

TEST_F(History, PopulationSizeFilesPerCellAndTheirSums) {
    buildTwoCells();
    step();
    step();
    processor().history->swapToDisk();
    const auto first = rows("statistics/1.1.1_popSize.txt");
    const auto second = rows("statistics/2.1.1_popSize.txt");
    const auto totals = rows("popSize.txt");
    ASSERT_EQ(first.size(), 3u);  // the initial state and two steps
    ASSERT_EQ(second.size(), 3u);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(first[0], std::vector<double>({1000.0, 300.0}));
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(first[k].size(), 2u);
        ASSERT_EQ(totals[k].size(), 2u);
        for (std::size_t j = 0; j < 2; ++j) {
            // Six significant digits are written.
            EXPECT_NEAR(totals[k][j], first[k][j] + second[k][j], 1e-5 * totals[k][j]);
        }
    }
    EXPECT_LT(first[2][0], 1000.0);  // the populations did move
    // The history is empty again; the next write-out appends only what came after.
    step();
    processor().history->swapToDisk();
    EXPECT_EQ(rows("statistics/1.1.1_popSize.txt").size(), 4u);
    EXPECT_EQ(rows("popSize.txt").size(), 4u);
}

TEST_F(History, PopulationWithoutDeclaredCounterpartKeepsTheRowsInShapeAndIsReportedOnce) {
    buildTwoCells();
    LatticeCell& here = cell(0, 0, 0);
    PolymorphPopulation stranger = testing::plainPopulation(testing::genomeOf({1}), 500.0, 1, 0);
    here.community->addNewPopulation(500.0, stranger, &here);
    step();
    processor().history->swapToDisk();
    step();
    processor().history->swapToDisk();
    for (const std::string name :
         {"statistics/1.1.1_popSize.txt", "statistics/2.1.1_popSize.txt", "popSize.txt"}) {
        for (const std::vector<double>& row : rows(name)) {
            EXPECT_EQ(row.size(), 2u) << name;
        }
    }
    const auto first = rows("statistics/1.1.1_popSize.txt");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GT(first[1][0], 10.0);  // the declared genotype stays in its own column
    EXPECT_EQ(occurrences(errors(), "has no declared counterpart"), 1u) << errors();
    // Its biography (in its cell and in the neighbour it spread to) has no declared population
    // to follow; that is said once per cell, not at every step.
    EXPECT_EQ(occurrences(errors(), "no population for the biography"), 2u) << errors();
}

TEST_F(History, UnwritableFileIsReportedOncePerWriteOut) {
    buildTwoCells();
    std::filesystem::remove("statistics/2.1.1_popSize.txt");
    std::filesystem::create_directory("statistics/2.1.1_popSize.txt");
    step();
    processor().history->swapToDisk();
    EXPECT_EQ(occurrences(errors(), "\"statistics/2.1.1_popSize.txt\""), 1u) << errors();
    step();
    processor().history->swapToDisk();
    EXPECT_EQ(occurrences(errors(), "\"statistics/2.1.1_popSize.txt\""), 2u);
    EXPECT_EQ(rows("statistics/1.1.1_popSize.txt").size(), 3u);  // the other files are written
    EXPECT_EQ(rows("popSize.txt").size(), 3u);
}

TEST_F(History, MissingStatisticsFolderIsCreatedAtTheWriteOut) {
    buildTwoCells();
    std::filesystem::remove_all("statistics");
    step();
    processor().history->swapToDisk();
    EXPECT_EQ(rows("statistics/2.1.1_popSize.txt").size(), 2u);
    EXPECT_EQ(errors().find("can't"), std::string::npos) << errors();
}

TEST_F(History, ExchangeKeepsPopulationsInBalanceOverAWholeRun) {
    buildTwoCells();
    processor().flowX = 0.0f;  // no flow to the outside: only diffusion through the open faces
    double before = 0.0;
    for (std::size_t x = 0; x < 2; ++x) {
        before += cell(x, 0, 0).community->total();
    }
    const auto faceLoss = [this] {
        double lost = 0.0;
        for (std::size_t x = 0; x < 2; ++x) {
            lost += 0.1 * cell(x, 0, 0).community->total();  // one open face per cell
        }
        return lost;
    };
    for (int iteration = 0; iteration < 5; ++iteration) {
        const double expected = before - faceLoss();
        step();
        double after = 0.0;
        for (std::size_t x = 0; x < 2; ++x) {
            after += cell(x, 0, 0).community->total();
        }
        EXPECT_NEAR(after, expected, 1e-9 * before);
        before = after;
    }
}

TEST_F(History, ScriptNamesNeverPlaceABiographyFileOutsideItsFolder) {
    declareSpace(1, 1, 1, 1, {1.0f}, {});
    declarePopulation({0}, 100.0, "../../escaped");
    declarePopulation({0, 1}, 100.0, "E.coli/K12");
    processor().buildLattice();
    EXPECT_FALSE(exists("escaped.txt"));
    EXPECT_EQ(read("statistics/biography/.._.._escaped.txt"), "../../escaped\t(1, 1, 1)\t\n");
    EXPECT_EQ(read("statistics/biography/E.coli_K12.txt"), "E.coli/K12\t(1, 1, 1)\t\n");
}

TEST_F(History, WholeScriptRunWritesOneRowPerStepAndTotalsOfTheCells) {
    std::ofstream("scenario.txt") << "declare\n"
                                     "DIMENSION = 2D: 3x2\n"
                                     "VOLUME = 100\n"
                                     "NONSPECIFIC = 1\n"
                                     "SPECIFIC = 1\n"
                                     "SUBSTRATES_NS = 5\n"
                                     "SUBSTRATES_SS = 0.5\n"
                                     "INFLOW_NS = 5\n"
                                     "FLOW = (0.1, 0.05)\n"
                                     "DIFR = 0.01\n"
                                     "POPULATION = 1\n"
                                     "SIZE = 100000\n"
                                     "INCREASER = LIEBIG\n"
                                     "K_DEATH = 0.0000001\n"
                                     "GENE_N = 1; allele_values: 0.5; allele_concentrations: 1\n"
                                     "end pop\n"
                                     "end declare\n"
                                     "ITERATE = 12\n";
    ASSERT_TRUE(processor().run("scenario.txt"));
    const auto totals = rows("popSize.txt");
    ASSERT_EQ(totals.size(), 13u);  // the built lattice and twelve iterations
    std::vector<double> sums(totals.size(), 0.0);
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            const auto cellRows = rows("statistics/" + std::to_string(x) + "." + std::to_string(y) +
                                       ".1_popSize.txt");
            ASSERT_EQ(cellRows.size(), totals.size());
            for (std::size_t k = 0; k < cellRows.size(); ++k) {
                ASSERT_EQ(cellRows[k].size(), 1u);
                sums[k] += cellRows[k][0];
            }
        }
    }
    EXPECT_DOUBLE_EQ(totals[0][0], 100000.0);
    for (std::size_t k = 0; k < totals.size(); ++k) {
        EXPECT_NEAR(totals[k][0], sums[k], 1e-5 * sums[k]);
    }
    EXPECT_EQ(read("statistics/biography/N1.txt"),
              "N1\t(1, 1, 1)\t(1, 2, 1)\t(2, 1, 1)\t(2, 2, 1)\t(3, 1, 1)\t(3, 2, 1)\t\n");
}

}  // namespace
}  // namespace microcosm
