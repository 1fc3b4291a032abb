#include "history/ec_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "dynamics/cell_community.h"
#include "genetics/population_builders.h"
#include "space_fixture.h"
#include "support/scratch_folder.h"
#include "support/script_run.h"
#include "support/small_scenario.h"
#include "support/world.h"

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

// A declaration block around `body`, with nonspecific substrates N1 and N2 (for the genes of
// the genotypes) and a specific one S1.
std::string declaration(const std::string& body, const std::string& ss = "0") {
    return "declare\nVOLUME = 8\nNONSPECIFIC = 2\nSPECIFIC = 1\nSUBSTRATES_NS = 1, 0\n"
           "SUBSTRATES_SS = " +
           ss + "\n" + body + "end declare\n";
}

// A population with K_FLOW 1 and no deaths; `genes` are its GENE_N lines.
std::string population(int number, double size, const std::string& genes,
                       const std::string& extra = "") {
    return "POPULATION = " + std::to_string(number) + "\nSIZE = " + std::to_string(size) +
           "\nK_DEATH = 0\nK_FLOW = 1\nINCREASER = SYMBIOTIC\n" + extra + genes + "end pop\n";
}

const std::string kGene1 = "GENE_N = 1; allele_values: 1; allele_concentrations: 1\n";
const std::string kGene2 = "GENE_N = 2; allele_values: 1; allele_concentrations: 1\n";

// Two cells on the x axis, with two declared genotypes.
const std::string kTwoCells =
    declaration("DIMENSION = 1D: 2\nFLOW = 0.25\nDIFR = 0.1\n" + population(1, 2000, kGene1) +
                population(2, 600, kGene1 + kGene2));

class History : public testing::SpaceWorld {};

TEST_F(History, EventsFileKeepsTheEventsOfEveryWriteOut) {
    build(declaration("DIMENSION = 1D: 1\n"));
    for (const char* batch : {"first", "second"}) {
        for (int k = 0; k < 3; ++k) {
            simulation().recordEvent(std::string(batch) + " " +
                                     std::to_string(simulation().iteration()));
            step();
        }
        writeOut();
    }
    EXPECT_EQ(read("events.txt"),
              "Iter 1:\tfirst 1\nIter 2:\tfirst 2\nIter 3:\tfirst 3\n"
              "Iter 4:\tsecond 4\nIter 5:\tsecond 5\nIter 6:\tsecond 6\n");
    EXPECT_EQ(world().log(),
              "Iter 1:\tfirst 1\nIter 2:\tfirst 2\nIter 3:\tfirst 3\n"
              "Iter 4:\tsecond 4\nIter 5:\tsecond 5\nIter 6:\tsecond 6\n");
    EXPECT_EQ(output(), "Iter #4 swapping history to disk\nIter #7 swapping history to disk\n");
    EXPECT_TRUE(simulation().pendingEvents().empty());
}

TEST_F(History, ResultFilesAreEmptiedAndTheBuiltLatticeIsRecorded) {
    build(declaration("DIMENSION = 3D: 1x1x2\n" + population(1, 100, kGene1, "POP_NAME = Alpha\n") +
                          population(2, 100, kGene1 + kGene2),
                      "0.25"));
    for (const std::string name : {"dump.substr.txt", "popSize.txt", "statistics/1.1.1_popSize.txt",
                                   "statistics/1.1.2_dump.substr.txt",
                                   "statistics/1.1.2_spectra.pop2.txt", "statistics/snapshots"}) {
        EXPECT_TRUE(exists(name)) << name;
    }
    EXPECT_EQ(read("statistics/biography/N1.txt"), "N1\t(1, 1, 1)\t(1, 1, 2)\t\n");
    EXPECT_EQ(read("statistics/biography/S1.txt"), "S1\t(1, 1, 1)\t(1, 1, 2)\t\n");
    EXPECT_EQ(read("statistics/biography/Alpha.txt"), "Alpha\t(1, 1, 1)\t(1, 1, 2)\t\n");
    writeOut();
    EXPECT_EQ(rows("statistics/1.1.2_popSize.txt"),
              (std::vector<std::vector<double>>{{50.0, 50.0}}));
    EXPECT_EQ(errors(), "");
}

// An earlier run's cell files are emptied, whether the recorder keeps them open or not; a name
// taken by a folder is reported and left out, and the other files are made all the same.
TEST_F(History, EarlierCellFilesAreEmptiedAndANameTakenByAFolderIsLeftOut) {
    std::filesystem::create_directories("statistics/1.1.1_spectra.pop1.txt");
    for (const char* name : {"statistics/1.1.1_popSize.txt", "statistics/1.1.2_dump.substr.txt",
                             "statistics/1.1.2_spectra.pop2.txt"}) {
        std::ofstream(name) << "1\t2\t3\t\n";
    }
    build(declaration("DIMENSION = 3D: 1x1x2\n" + population(1, 100, kGene1) +
                      population(2, 100, kGene1 + kGene2)));
    EXPECT_EQ(occurrences(errors(), "can't create \"statistics/1.1.1_spectra.pop1.txt\""), 1u)
        << errors();
    EXPECT_EQ(read("statistics/1.1.2_spectra.pop2.txt"), "");
    EXPECT_EQ(read("statistics/1.1.2_spectra.pop1.txt"), "");
    writeOut();
    EXPECT_EQ(rows("statistics/1.1.1_popSize.txt"),
              (std::vector<std::vector<double>>{{50.0, 50.0}}));
    EXPECT_EQ(rows("statistics/1.1.2_dump.substr.txt"),
              (std::vector<std::vector<double>>{{1.0, 0.0, 0.0}}));
}

TEST_F(History, SubstrateRowsPerCellAndTheVolumeWeightedMeanOfTheLattice) {
    build(declaration("DIMENSION = 1D: 2\n" + population(1, 100, kGene1), "0.25"));
    writeOut();
    // Nonspecific first, then specific; one row per recorded step, as the size files.
    EXPECT_EQ(read("statistics/1.1.1_dump.substr.txt"), "1\t0\t0.25\t\n");
    EXPECT_EQ(read("statistics/2.1.1_dump.substr.txt"), "1\t0\t0.25\t\n");
    EXPECT_EQ(read("dump.substr.txt"), "1\t0\t0.25\t\n");
    // The second cell has three times the volume of the first.
    cell(0, 0, 0).substrates = SubstratesSet(2, {4.0f, 0.0f}, 1, {1.0f}, 8.0f);
    cell(1, 0, 0).substrates = SubstratesSet(2, {0.0f, 8.0f}, 1, {1.0f}, 24.0f);
    history().record(simulation());
    writeOut();
    EXPECT_EQ(read("dump.substr.txt"), "1\t0\t0.25\t\n1\t6\t1\t\n");
    EXPECT_EQ(read("statistics/2.1.1_dump.substr.txt"), "1\t0\t0.25\t\n0\t8\t1\t\n");
}

TEST_F(History, TotalsTableHasAHeaderAndOneRowPerRecordedStep) {
    build(declaration("DIMENSION = 1D: 2\n" + population(1, 2000, kGene1, "POP_NAME = Alpha\n") +
                      population(2, 600, kGene1 + kGene2)));
    step(2);
    writeOut();
    const std::string table = read("totals.csv");
    std::istringstream lines(table);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "iteration,Alpha,P2,N1,N2,S1");
    const auto totals = rows("popSize.txt");
    std::string line;
    std::vector<std::string> iterations;
    for (std::size_t k = 0; std::getline(lines, line); ++k) {
        ASSERT_LT(k, totals.size());
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, ',');
        iterations.push_back(field);
        for (double total : totals[k]) {
            std::getline(fields, field, ',');
            EXPECT_NEAR(std::stod(field), total, 1e-5 * total);
        }
    }
    EXPECT_EQ(iterations, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(History, UnnamedPopulationsAreLabelledByTheirNumber) {
    build(declaration("DIMENSION = 1D: 1\n" + population(1, 100, kGene1, "POP_NAME = Alpha\n") +
                      population(2, 100, kGene1 + kGene2) +
                      "PHAGE_POPULATION = 3\nSIZE = 100\n"
                      "GENE_V = 1; allele_values: 0.5; allele_concentrations: 1\nend phage\n"));
    EXPECT_EQ(read("statistics/biography/P2.txt"), "P2\t(1, 1, 1)\t\n");
    EXPECT_EQ(read("statistics/biography/P3(PHAGE).txt"), "P3(PHAGE)\t(1, 1, 1)\t\n");
}

TEST_F(History, PopulationSizeFilesPerCellAndTheirSums) {
    build(kTwoCells);
    step(2);
    writeOut();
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
    EXPECT_NE(first[2][0], 1000.0);  // the populations did change
    // The history is empty again; the next write-out appends only what came after.
    step();
    writeOut();
    EXPECT_EQ(rows("statistics/1.1.1_popSize.txt").size(), 4u);
    EXPECT_EQ(rows("popSize.txt").size(), 4u);
}

TEST_F(History, PopulationWithoutDeclaredCounterpartKeepsTheRowsInShapeAndIsReportedOnce) {
    build(kTwoCells);
    // The declared population's rates with a genotype of its own: it lives through the steps.
    CellCommunity& community = *cell(0, 0, 0).community;
    const PolymorphPopulation declared = community.at(0);
    SilentDiagnostics ignored;
    ASSERT_EQ(community.addNewPopulation(testing::genomeOf({1}), 500.0, declared, 2, 1, ignored),
              1);
    step();
    writeOut();
    step();
    writeOut();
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
}

// A cell's buffer fills several times between two write-outs on a long period and is written
// early: every row reaches the cell files and the lattice file once and in order, whether the
// write-out comes right after the buffers were emptied or long after.
TEST_F(History, CellFilesGetEveryRowWhenTheBuffersFillBetweenWriteOuts) {
    // Forty genotypes, each of its own set of six genes: a buffer holds a few records only.
    std::string populations;
    for (int number = 1; number <= 40; ++number) {
        std::string genes;
        for (int gene = 1; gene <= 6; ++gene) {
            if ((number >> (gene - 1) & 1) != 0) {
                genes += "GENE_N = " + std::to_string(gene) +
                         "; allele_values: 1; allele_concentrations: 1\n";
            }
        }
        populations += population(number, 1000.0 * number, genes);
    }
    build(
        "declare\nVOLUME = 8\nNONSPECIFIC = 6\nSPECIFIC = 1\nSUBSTRATES_NS = 1, 1, 1, 1, 1, 1\n"
        "SUBSTRATES_SS = 0\nDIMENSION = 1D: 2\nDIFR = 0.1\n" +
        populations + "end declare\n");
    // Write-outs after each number of steps up to several buffers, so that one of them comes
    // right after the buffers were emptied, then a long period.
    std::vector<std::size_t> periods;
    for (std::size_t steps = 1; steps <= 24; ++steps) {
        periods.push_back(steps);
    }
    periods.push_back(60);
    std::size_t recorded = 1;  // the built lattice
    for (const std::size_t steps : periods) {
        step(steps);
        writeOut();
        recorded += steps;
        const auto totals = rows("popSize.txt");
        const auto first = rows("statistics/1.1.1_popSize.txt");
        const auto second = rows("statistics/2.1.1_popSize.txt");
        ASSERT_EQ(totals.size(), recorded);
        ASSERT_EQ(first.size(), recorded);
        ASSERT_EQ(second.size(), recorded);
        ASSERT_EQ(rows("statistics/2.1.1_dump.substr.txt").size(), recorded);
        for (std::size_t k = 0; k < recorded; ++k) {
            ASSERT_EQ(first[k].size(), 40u);
            ASSERT_EQ(second[k].size(), 40u);
            for (std::size_t j = 0; j < 40; ++j) {
                ASSERT_NEAR(totals[k][j], first[k][j] + second[k][j], 1e-5 * totals[k][j])
                    << "row " << k << ", column " << j;
            }
        }
    }
}

// A file that cannot take its rows undoes the write-out in every file, is reported once, and
// stops the run: the files keep agreeing on their rows.
TEST_F(History, UnwritableFileUndoesTheWriteOutAndStopsTheRun) {
    build(kTwoCells);
    step();
    writeOut();
    std::filesystem::remove("statistics/2.1.1_popSize.txt");
    std::filesystem::create_directory("statistics/2.1.1_popSize.txt");
    step();
    writeOut();
    EXPECT_EQ(occurrences(errors(), "\"statistics/2.1.1_popSize.txt\""), 1u) << errors();
    EXPECT_TRUE(history().stopRequested());
    step();
    writeOut();
    EXPECT_EQ(occurrences(errors(), "\"statistics/2.1.1_popSize.txt\""), 1u) << errors();
    for (const char* file :
         {"popSize.txt", "dump.substr.txt", "statistics/1.1.1_popSize.txt",
          "statistics/1.1.1_dump.substr.txt", "statistics/2.1.1_dump.substr.txt"}) {
        EXPECT_EQ(rows(file).size(), 2u) << file;  // the first write-out's rows
    }
}

// Kept cell files are not asked one by one while their folder stays as it was; a folder whose
// last change is long past must still show a file removed since.
TEST_F(History, FileReplacedInALongUnchangedFolderIsNoticed) {
    build(kTwoCells);
    step();
    writeOut();
    std::filesystem::last_write_time(
        "statistics", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    step();
    writeOut();
    std::filesystem::remove("statistics/2.1.1_popSize.txt");
    std::filesystem::create_directory("statistics/2.1.1_popSize.txt");
    step();
    writeOut();
    EXPECT_EQ(occurrences(errors(), "\"statistics/2.1.1_popSize.txt\""), 1u) << errors();
    EXPECT_EQ(rows("statistics/1.1.1_popSize.txt").size(), 3u);  // two write-outs
}

TEST_F(History, MissingStatisticsFolderIsCreatedAtTheWriteOut) {
    build(kTwoCells);
    std::filesystem::remove_all("statistics");
    step();
    writeOut();
    EXPECT_EQ(rows("statistics/2.1.1_popSize.txt").size(), 2u);
    EXPECT_EQ(errors().find("can't"), std::string::npos) << errors();
}

TEST_F(History, ExchangeKeepsPopulationsInBalanceOverAWholeRun) {
    build(kTwoCells);
    // No flow to the outside: only diffusion through the open faces.
    ExchangeParameters parameters;
    parameters.diffusionRate = 0.1;
    parameters.inflowConcentrations = {0.0f, 0.0f};
    parameters.rangeEnd = {2, 1, 1};
    const auto total = [this] {
        return cell(0, 0, 0).community->total() + cell(1, 0, 0).community->total();
    };
    SilentDiagnostics ignored;
    double before = total();
    for (int iteration = 0; iteration < 5; ++iteration) {
        const double expected = before - 0.1 * before;  // one open face per cell
        simulation().lattice().latticeStep(parameters, ignored);
        simulation().lattice().applyExchange(parameters, ignored);
        const double after = total();
        EXPECT_NEAR(after, expected, 1e-9 * before);
        before = after;
    }
}

TEST_F(History, ScriptNamesNeverPlaceABiographyFileOutsideItsFolder) {
    build(declaration("DIMENSION = 1D: 1\n" +
                      population(1, 100, kGene1, "POP_NAME = ../../escaped\n") +
                      population(2, 100, kGene1 + kGene2, "POP_NAME = E.coli/K12\n")));
    EXPECT_FALSE(exists("escaped.txt"));
    EXPECT_FALSE(exists("../../escaped.txt"));
    EXPECT_EQ(read("statistics/biography/.._.._escaped.txt"), "../../escaped\t(1, 1, 1)\t\n");
    EXPECT_EQ(read("statistics/biography/E.coli_K12.txt"), "E.coli/K12\t(1, 1, 1)\t\n");
}

// Every file the recorder writes in a short run of a lattice of two blocks of cells, recorded
// by `threads` threads, each cell as the exchange settles it when `settled`; with `breakCell`,
// the population-size file of the lattice's last cell cannot be written at the second write-out.
std::map<std::string, std::string> filesRecordedWith(int threads, bool breakCell,
                                                     bool settled = false) {
    const testing::ScratchFolder scratch;
    CapturedDiagnostics log;
    OutputFolder folder;
    testing::World world(
        declaration("DIMENSION = 3D: 11x10x10\nFLOW = (0.25, 0.1, 0.05)\n"
                    "DIFR = 0.1\n" +
                    population(1, 2000, kGene1) + population(2, 600, kGene1 + kGene2)));
    std::ostringstream terminal;
    std::streambuf* previous = std::cout.rdbuf(terminal.rdbuf());
    {
        ECHistory3D history(world.simulation(), log, folder);
        history.setThreadCount(threads);
        world.simulation().setThreadCount(threads);
        testing::RecordingObserver recorder(history, settled);
        world.simulation().iterate(2, IterationMode::kDeterministic, recorder);
        history.writeOut(world.simulation());
        if (breakCell) {
            std::filesystem::remove("statistics/11.10.10_popSize.txt");
            std::filesystem::create_directory("statistics/11.10.10_popSize.txt");
        }
        world.simulation().iterate(2, IterationMode::kDeterministic, recorder);
        history.writeOut(world.simulation());
        history.closeResultsFile();
    }
    std::cout.rdbuf(previous);
    std::map<std::string, std::string> files{{"(log)", log.text()}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = scratch.read(entry.path().string());
        }
    }
    return files;
}

TEST(HistoryThreads, EveryResultFileIsTheSameForAnyNumberOfThreads) {
    for (const bool breakCell : {false, true}) {
        const auto one = filesRecordedWith(1, breakCell);
        ASSERT_GT(one.size(), 3000u);
        EXPECT_EQ(one.count("./results.nc"), 1u);
        // Recorded in a walk of the recorder's own, or as the exchange settles each cell.
        for (const bool settled : {false, true}) {
            for (const int threads : {1, 2, 3}) {
                if (threads == 1 && !settled) {
                    continue;
                }
                const auto many = filesRecordedWith(threads, breakCell, settled);
                ASSERT_EQ(many.size(), one.size()) << threads << " threads";
                for (const auto& [name, content] : one) {
                    EXPECT_EQ(many.at(name), content)
                        << name << ", " << threads << " threads, settled " << settled;
                }
            }
        }
        if (breakCell) {
            // The failed write-out is undone in the files of both blocks of cells.
            EXPECT_EQ(testing::numberRows(one.at("./statistics/1.1.1_popSize.txt")).size(), 3u);
            EXPECT_EQ(testing::numberRows(one.at("./statistics/11.10.9_popSize.txt")).size(), 3u);
            EXPECT_NE(one.at("(log)").find("11.10.10_popSize.txt"), std::string::npos);
        }
    }
}

TEST(HistoryOfARun, WholeScriptRunWritesOneRowPerStepAndTotalsOfTheCells) {
    const testing::ScriptRun run(testing::smallScenario("", 12));
    ASSERT_TRUE(run.ran());
    const auto totals = testing::numberRows(run.file("popSize.txt"));
    ASSERT_EQ(totals.size(), 13u);  // the built lattice and twelve iterations
    std::vector<double> sums(totals.size(), 0.0);
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            const auto cellRows = testing::numberRows(run.file(
                "statistics/" + std::to_string(x) + "." + std::to_string(y) + ".1_popSize.txt"));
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
    EXPECT_EQ(run.file("statistics/biography/N1.txt"),
              "N1\t(1, 1, 1)\t(1, 2, 1)\t(2, 1, 1)\t(2, 2, 1)\t(3, 1, 1)\t(3, 2, 1)\t\n");
}

}  // namespace
}  // namespace microcosm
