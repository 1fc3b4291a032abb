// A whole local sweep through GNU parallel: plan, run with a failing run, repeat, collect.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"
#include "support/small_scenario.h"
#include "sweep/sweep_collect.h"

namespace microcosm {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchFolder;

// 20 iterations on a 3x2 lattice with a population named "grazer". That name, N1 and S1 are the
// three quantities checked below.
const std::string kScript =
    testing::smallScenario("One population on one substrate", 20, "2D: 3x2", "grazer");

// 2 x 2 values x 3 replicate seeds.
const char* const kSweep =
    "{\n"
    "  \"script\": \"small.txt\",\n"
    "  \"parameters\": {\n"
    "    \"DIFR\": [0.01, 0.02],\n"
    "    \"FLOW\": [\"(0.1, 0.05)\", \"(0.2, 0.05)\"]\n"
    "  },\n"
    "  \"replicates\": 3,\n"
    "  \"options\": [\"--no-cell-files\"]\n"
    "}\n";

// Splits at commas outside double quotes. The quote characters toggle the state and are dropped.
// For example, 5,0.01,"(0.2, 0.05)",2 gives four fields, the third being (0.2, 0.05). An empty
// line gives one empty field.
std::vector<std::string> csvRow(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST(Sweep, LocalSweepThroughGnuParallelEndToEnd) {
    // The test is skipped rather than failed when parallel is not on the PATH.
    if (std::system("command -v parallel > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup-deps.sh test installs it)";
    }
    ScratchFolder folder;
    folder.write("small.txt", kScript);
    folder.write("sweep.json", kSweep);
    const std::string where = folder.path().string();
    ProgramResult plan = runProgram(where, "sweep plan sweep.json");
    ASSERT_EQ(plan.exitStatus, 0) << folder.read("stderr.txt");
    EXPECT_NE(plan.output.find("planned 12 run(s): 2 DIFR x 2 FLOW x 3 seed(s)"),
              std::string::npos);
    // Run 5 cannot write its log: a folder stands where the file goes.
    std::filesystem::create_directory(folder.path() / "sweep/runs/0005/log.txt");

    // The folder planted at run 5's log.txt makes that run end with exit status 3, and the whole
    // sweep then exits 1. The numbering varies seed fastest, then FLOW, then DIFR: runs 1–3 are
    // DIFR 0.01 with FLOW (0.1, 0.05), runs 4–6 are DIFR 0.01 with FLOW (0.2, 0.05), so run 5 is
    // seed 2 of that group and run 4 is seed 1.
    ProgramResult run = runProgram(where, "sweep run sweep.json --local");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("running 12 run(s), "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("12 run(s): 11 done, 1 failed\n"
                              "failed: run 0005 (DIFR=0.01 FLOW=(0.2, 0.05) seed 2): exit status "
                              "3, run.json: write failures"),
              std::string::npos)
        << run.output;
    // The output names the command that reruns just the failed run.
    EXPECT_NE(run.output.find("--local --run 5"), std::string::npos);
    EXPECT_TRUE(folder.exists("sweep/parallel.log"));
    ProgramResult status = runProgram(where, "sweep status sweep.json");
    EXPECT_NE(status.output.find("0005\t0.01\t(0.2, 0.05)\t2\tfailed (exit status 3"),
              std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("0004\t0.01\t(0.2, 0.05)\t1\tdone\n"), std::string::npos);

    // The repeat runs only the failed run; the complete ones keep their results.
    std::filesystem::remove(folder.path() / "sweep/runs/0005/log.txt");
    // Kept so the second sweep can be shown not to rewrite a complete run's manifest.
    const std::string firstManifest = folder.read("sweep/runs/0001/run.json");
    run = runProgram(where, "sweep run sweep.json --local");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("running 1 run(s) (11 complete, skipped)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("12 run(s): 12 done\n"), std::string::npos);
    EXPECT_EQ(folder.read("sweep/runs/0001/run.json"), firstManifest);
    // A third sweep finds every run complete.
    run = runProgram(where, "sweep run sweep.json --local");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("nothing to run"), std::string::npos);

    ASSERT_EQ(runProgram(where, "sweep collect sweep.json").exitStatus, 0)
        << folder.read("stderr.txt");
    // Every row of the tidy table is the last row of that run's own totals.csv.
    std::istringstream table(folder.read("sweep/collected.csv"));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "run,DIFR,FLOW,seed,iteration,quantity,value");
    std::map<std::string, double> collected;
    std::size_t rows = 0;
    while (std::getline(table, line)) {
        const std::vector<std::string> row = csvRow(line);
        ASSERT_EQ(row.size(), 7U) << line;
        EXPECT_EQ(row[4], "20");
        // Keyed as run/quantity. Run numbers here are unpadded ("5", not "0005"), matching the
        // keys built with to_string below.
        collected[row[0] + "/" + row[5]] = std::stod(row[6]);
        ++rows;
    }
    // 12 runs with 3 quantities each.
    EXPECT_EQ(rows, 12U * 3U);
    for (int r = 1; r <= 12; ++r) {
        char id[8];
        // %04d gives the folder names 0001 to 0012. Eight bytes is enough for them.
        std::snprintf(id, sizeof id, "%04d", r);
        std::string error;
        const std::optional<RunTotals> own =
            readRunTotals(folder.path() / "sweep/runs" / id, error);
        ASSERT_TRUE(own.has_value()) << error;
        ASSERT_EQ(own->names, (std::vector<std::string>{"grazer", "N1", "S1"}));
        for (std::size_t c = 0; c < own->names.size(); ++c) {
            EXPECT_EQ(collected[std::to_string(r) + "/" + own->names[c]], own->values[c])
                << id << " " << own->names[c];
        }
    }
    // The NetCDF table: a run dimension, the parameters as coordinates, the same totals.
    int file = -1;
    ASSERT_EQ(nc_open((folder.path() / "sweep/collected.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
    int dim = -1;
    std::size_t runs = 0;
    nc_inq_dimid(file, "run", &dim);
    nc_inq_dimlen(file, dim, &runs);
    EXPECT_EQ(runs, 12U);
    int var = -1;
    std::vector<double> difr(12);
    ASSERT_EQ(nc_inq_varid(file, "DIFR", &var), NC_NOERR);
    nc_get_var_double(file, var, difr.data());
    // With the numbering above, index 5 is run 6 (DIFR 0.01) and index 6 is run 7, the first with
    // DIFR 0.02.
    EXPECT_EQ(difr[5], 0.01);
    EXPECT_EQ(difr[6], 0.02);
    std::vector<double> totals(12 * 3);
    ASSERT_EQ(nc_inq_varid(file, "final_total", &var), NC_NOERR);
    nc_get_var_double(file, var, totals.data());
    // final_total is read run by run with 3 quantities each, so run 12's first quantity, grazer,
    // is at 11 × 3 + 0.
    EXPECT_EQ(totals[11 * 3 + 0], collected["12/grazer"]);
    // nc_get_att_text writes no terminating zero. The zeroed buffer supplies it for an attribute
    // shorter than 64 characters.
    char coordinates[64] = {};
    nc_get_att_text(file, var, "coordinates", coordinates);
    EXPECT_STREQ(coordinates, "DIFR FLOW seed iteration");
    nc_close(file);

    // Without its totals.csv a run's totals are read from its results.nc.
    std::string error;
    // Read with totals.csv present, then again after removing it, so the second read must fall
    // back to results.nc. The two need agree only to a relative 1e-5.
    const std::optional<RunTotals> fromTable =
        readRunTotals(folder.path() / "sweep/runs/0001", error);
    std::filesystem::remove(folder.path() / "sweep/runs/0001/totals.csv");
    const std::optional<RunTotals> fromResults =
        readRunTotals(folder.path() / "sweep/runs/0001", error);
    ASSERT_TRUE(fromTable.has_value() && fromResults.has_value()) << error;
    EXPECT_EQ(fromResults->iteration, 20);
    ASSERT_EQ(fromResults->names, fromTable->names);
    for (std::size_t c = 0; c < fromTable->values.size(); ++c) {
        EXPECT_NEAR(fromResults->values[c], fromTable->values[c], 1e-5 * fromTable->values[c]);
    }
}

}  // namespace
}  // namespace microcosm
