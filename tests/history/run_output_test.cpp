// The result files of whole runs: "results.nc" read back through the NetCDF library and
// checked against the text files of the same run, the manifest, and the output folder.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ec_processor.h"
#include "history/output_folder.h"
#include "space_fixture.h"
#include "support/cerr_capture.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;

// A 3x2 lattice, that is six cells, with one population; ITERATE = 12 gives records at iterations
// 0 to 12, thirteen in all, which the tests below rely on.
const std::string kScript =
    "declare\n"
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
    "POP_NAME = Grazer\n"
    "SIZE = 100000\n"
    "INCREASER = LIEBIG\n"
    "K_DEATH = 0.0000001\n"
    "GENE_N = 1; allele_values: 0.5, 0.7; allele_concentrations: 0.5, 0.5\n"
    "end pop\n"
    "end declare\n"
    "SET_NSSC = 1:9\n"
    "ITERATE = 12\n";

// One run of a script in a scratch folder, its terminal output kept aside.
class FolderRun {
  public:
    // The terminal output goes into a local stream for the length of the run and is then dropped.
    // The folder is declared before the processor, so it is built first and outlives it.
    explicit FolderRun(const std::string& script, RunOptions options = {}) {
        options.quiet = true;
        std::ostringstream output;
        std::streambuf* previous = std::cout.rdbuf(output.rdbuf());
        // The name given here is what the manifest reports as the script's path.
        ran_ = processor_.runScript(script, options, "test-script.txt");
        std::cout.rdbuf(previous);
    }
    bool ran() const { return ran_; }
    std::string file(const std::string& name) const { return folder_.read(name); }
    const fs::path& path() const { return folder_.path(); }

  private:
    testing::ScratchFolder folder_;
    ECProcessor3D processor_;
    bool ran_ = false;
};

// A NetCDF file opened for reading; every read fails the test on a library error.
class Netcdf {
  public:
    // The status of the open is kept so that the destructor closes only a file that did open.
    explicit Netcdf(const std::string& path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
    ~Netcdf() {
        if (status_ == NC_NOERR) {
            nc_close(id_);
        }
    }
    bool open() const { return status_ == NC_NOERR; }
    // A name that is not found is recorded as a test failure, and the call goes on to return what
    // it read.
    std::size_t length(const char* dimension) const {
        int dim = -1;
        std::size_t size = 0;
        EXPECT_EQ(nc_inq_dimid(id_, dimension, &dim), NC_NOERR) << dimension;
        nc_inq_dimlen(id_, dim, &size);
        return size;
    }
    int variable(const char* name) const {
        int var = -1;
        EXPECT_EQ(nc_inq_varid(id_, name, &var), NC_NOERR) << name;
        return var;
    }
    // The whole variable is read into the vector, so count must be at least its full number of
    // values.
    std::vector<double> doubles(const char* name, std::size_t count) const {
        std::vector<double> values(count);
        EXPECT_EQ(nc_get_var_double(id_, variable(name), values.data()), NC_NOERR) << name;
        return values;
    }
    // Reads the one string at index; the library allocates it and nc_free_string gives it back,
    // and a null result reads as "".
    std::string text(const char* name, std::size_t index) const {
        char* value = nullptr;
        const std::size_t start[1] = {index};
        const std::size_t count[1] = {1};
        EXPECT_EQ(nc_get_vara_string(id_, variable(name), start, count, &value), NC_NOERR);
        std::string result = value != nullptr ? value : "";
        nc_free_string(1, &value);
        return result;
    }
    // A global text attribute of exactly its stored length, with no terminator added; a missing
    // one reads as "".
    std::string attribute(const char* name) const {
        std::size_t size = 0;
        if (nc_inq_attlen(id_, NC_GLOBAL, name, &size) != NC_NOERR) {
            return "";
        }
        std::string value(size, '\0');
        nc_get_att_text(id_, NC_GLOBAL, name, value.data());
        return value;
    }
    std::string unitsOf(const char* name) const {
        std::size_t size = 0;
        const int var = variable(name);
        if (nc_inq_attlen(id_, var, "units", &size) != NC_NOERR) {
            return "";
        }
        std::string value(size, '\0');
        nc_get_att_text(id_, var, "units", value.data());
        return value;
    }

  private:
    int id_ = -1;
    int status_ = NC_NOERR;
};

// Sizes and means are compared with the text files within a relative 1e-5: a text of six digits is
// off by at most 5e-6 of its value, as 123456.4 written as "123456".
TEST(ResultsFile, HoldsWhatTheTextFilesHoldAndAddsUpOverTheCells) {
    const FolderRun run(kScript);
    ASSERT_TRUE(run.ran());
    const Netcdf nc((run.path() / "results.nc").string());
    ASSERT_TRUE(nc.open());
    const auto totals = testing::numberRows(run.file("popSize.txt"));
    const auto means = testing::numberRows(run.file("dump.substr.txt"));
    const std::size_t records = nc.length("time");
    ASSERT_EQ(records, 13u);
    ASSERT_EQ(totals.size(), records);
    ASSERT_EQ(nc.length("population"), 1u);
    EXPECT_EQ(nc.length("x"), 3u);
    EXPECT_EQ(nc.length("y"), 2u);
    EXPECT_EQ(nc.length("z"), 1u);
    EXPECT_EQ(nc.text("population_name", 0), "Grazer");
    EXPECT_EQ(nc.text("nonspecific_name", 0), "N1");
    EXPECT_EQ(nc.unitsOf("population_size"), "individuals");
    EXPECT_EQ(nc.attribute("seed"), "1");
    EXPECT_EQ(nc.attribute("script"), kScript);
    const auto iterations = nc.doubles("time", records);
    EXPECT_EQ(iterations.front(), 0.0);
    EXPECT_EQ(iterations.back(), 12.0);
    const auto total = nc.doubles("total_population_size", records);
    // Six cells times one population gives six values per record, so value t * 6 + c is cell c at
    // record t.
    const auto sizes = nc.doubles("population_size", records * 6);
    const auto concentrations = nc.doubles("nonspecific_concentration", records * 6);
    const auto mean = nc.doubles("mean_nonspecific_concentration", records);
    for (std::size_t t = 0; t < records; ++t) {
        EXPECT_NEAR(total[t], totals[t][0], 1e-5 * total[t]) << t;
        double sum = 0.0;
        for (std::size_t c = 0; c < 6; ++c) {
            sum += sizes[t * 6 + c];
        }
        EXPECT_NEAR(sum, total[t], 1e-6 * total[t]) << t;  // sizes are single precision
        EXPECT_NEAR(mean[t], means[t][0], 1e-5 * mean[t]) << t;
    }
    // Cell (2, 1, 1) is the third in x, y, z order (z innermost) and the file 2.1.1.
    const auto cellRows = testing::numberRows(run.file("statistics/2.1.1_dump.substr.txt"));
    ASSERT_EQ(cellRows.size(), records);
    for (std::size_t t = 0; t < records; ++t) {
        // The absolute term of 1e-12 keeps a concentration of zero from needing an exact match.
        EXPECT_NEAR(concentrations[t * 6 + 2], cellRows[t][0], 1e-5 * cellRows[t][0] + 1e-12);
    }
    // SET_NSSC raised the inflow from 5 to 9: the substrate of the boundary cells rises.
    EXPECT_EQ(means[0][0], 5.0);
    EXPECT_GT(means.back()[0], 5.0);
    EXPECT_GT(nc.length("allele_record"), 0u);
}

// The text files keep a row for every iteration; only the time axis of the NetCDF file is thinned.
TEST(ResultsFile, RecordEveryThinsTheTimeAxisAndNotTheTextFiles) {
    RunOptions options;
    options.recordEvery = 5;
    const FolderRun run(kScript, options);
    const Netcdf nc((run.path() / "results.nc").string());
    ASSERT_TRUE(nc.open());
    ASSERT_EQ(nc.length("time"), 3u);  // records 0, 5 and 10
    EXPECT_EQ(nc.doubles("time", 3), (std::vector<double>{0.0, 5.0, 10.0}));
    // All thirteen rows, iterations 0 to 12, remain in the text file.
    EXPECT_EQ(testing::numberRows(run.file("popSize.txt")).size(), 13u);
}

// Genotypes that arise during a run are named by the cell where they arose, the cell of their
// "was added" event, and not by the first cell holding them at a record: the exchange puts a
// newcomer, empty, into every neighbour of its cell in the step it arises.
TEST(ResultsFile, GenotypesArisenInTheRunAreNamedByTheCellOfTheirEvent) {
    // A 4x3 lattice of twelve cells, with gene loss likely enough that new genotypes appear within
    // ten steps.
    const std::string script =
        "declare\nDIMENSION = 2D: 4x3\nVOLUME = 1e-3\nNONSPECIFIC = 2\nSPECIFIC = 2\n"
        "SUBSTRATES_NS = 1, 1\nSUBSTRATES_SS = 0.05, 0.05\nINFLOW_NS = 1, 1\n"
        "FLOW = (0.01, 0.01)\nGENE_LOSS_PROBABILITY = 0.02\nGL_NS_PROB = 0.5\n"
        "GL_SS_PROB = 0.5\nGL_SP_PROB = 0.5\nPOPULATION = 1\nSIZE = 4e7\nK_DEATH = 1e-10\n"
        "CPROD = 1e8\nINCREASER = SYMBIOTIC\n"
        "GENE_N = 1; allele_values: 60; allele_concentrations: 1\n"
        "GENE_N = 2; allele_values: 60; allele_concentrations: 1\n"
        "GENE_S = 1; allele_values: 60; allele_concentrations: 1\n"
        "GENE_S = 2; allele_values: 60; allele_concentrations: 1\n"
        "GENE_P = 1; allele_values: 1; allele_concentrations: 1\n"
        "GENE_P = 2; allele_values: 1; allele_concentrations: 1\n"
        "end pop\nend declare\nS_ITERATE = 10\n";
    RunOptions options;
    // A fixed seed makes the same genotypes arise in the same cells on every run.
    options.seed = 3;
    const FolderRun run(script, options);
    ASSERT_TRUE(run.ran());
    // Iteration and cell of every "was added" event, in the order the genotypes were declared.
    std::vector<std::vector<double>> added;
    std::istringstream events(run.file("events.txt"));
    for (std::string line; std::getline(events, line);) {
        if (line.find("was added") == std::string::npos) {
            continue;
        }
        int iteration = 0, x = 0, y = 0, z = 0;
        // Each event line must yield its iteration and all three coordinates, or the test stops
        // there.
        ASSERT_EQ(std::sscanf(line.c_str(), "Iter %d:\tCell: (%d,%d,%d)", &iteration, &x, &y, &z),
                  4)
            << line;
        added.push_back({static_cast<double>(iteration), static_cast<double>(x),
                         static_cast<double>(y), static_cast<double>(z)});
    }
    // At least two new genotypes are needed for the naming to be checked on more than one.
    ASSERT_GE(added.size(), 2u);
    const Netcdf nc((run.path() / "results.nc").string());
    ASSERT_TRUE(nc.open());
    const std::size_t populations = nc.length("population");
    // The declared population plus one for each "was added" event.
    ASSERT_EQ(populations, 1 + added.size());
    const auto iterations = nc.doubles("population_first_iteration", populations);
    const auto cells = nc.doubles("population_first_cell", populations * 3);
    const auto manifest = nlohmann::json::parse(run.file("run.json"))["populations"];
    for (std::size_t k = 0; k < added.size(); ++k) {
        // Population 0 is the declared one, so the k-th event belongs to population k + 1.
        const std::size_t p = 1 + k;
        EXPECT_EQ(
            (std::vector<double>{iterations[p], cells[3 * p], cells[3 * p + 1], cells[3 * p + 2]}),
            added[k])
            << "population " << p + 1;
        // The manifest gives the same cell as a JSON array of x, y and z.
        EXPECT_EQ(manifest[p]["first_cell"],
                  nlohmann::json({added[k][1], added[k][2], added[k][3]}));
    }
    // Before it arose a genotype has no value (missing to a reader), from then on it has one,
    // though every record of this run reaches the file in one write-out, after they all arose.
    const std::size_t records = nc.length("time");
    const auto time = nc.doubles("time", records);
    // With several populations, total_population_size holds one value per population per record,
    // population innermost.
    const auto total = nc.doubles("total_population_size", records * populations);
    const std::size_t cellCount = 12;
    const auto sizes = nc.doubles("population_size", records * cellCount * populations);
    for (std::size_t p = 1; p < populations; ++p) {
        for (std::size_t t = 0; t < records; ++t) {
            const bool before = time[t] < iterations[p];
            // Values above 1e36 are taken as the NetCDF fill value for doubles, about 9.97e36,
            // which readers treat as missing.
            EXPECT_EQ(total[t * populations + p] > 1e36, before)
                << "population " << p + 1 << ", iteration " << time[t];
            for (std::size_t c = 0; c < cellCount; ++c) {
                // Population is the innermost index, then cell, then record.
                EXPECT_EQ(sizes[(t * cellCount + c) * populations + p] > 1e36, before)
                    << "population " << p + 1 << ", iteration " << time[t] << ", cell " << c;
            }
        }
    }
}

// The notes of what a command did are not warnings; a command that cannot be carried out is.
TEST(RunManifest, CountsWarningsAndNotTheNotesOfCommands) {
    std::string script = kScript;
    // Everything from "ITERATE = 12" to the end is replaced: a gene loss in population 1, a
    // setting, a gene loss in population 7 of a run that has one population, and three iterations.
    script.replace(script.find("ITERATE = 12\n"), std::string::npos,
                   "GENE_LOSS = LOCATION: (1,1); POP: 1; GENE_TYPE: N; SUB_NUM: 1; COUNT: 0.5\n"
                   "SET_QUORV_XOPT = 2\n"
                   "GENE_LOSS = LOCATION: (1,1); POP: 7; GENE_TYPE: N; SUB_NUM: 1; COUNT: 0.5\n"
                   "ITERATE = 3\n");
    const FolderRun run(script);
    ASSERT_TRUE(run.ran());
    const std::string log = run.file("log.txt");
    ASSERT_NE(log.find("Deleting gene: type = 0, num = 1\n"), std::string::npos) << log;
    ASSERT_NE(log.find("SET_QUORV_XOPT = 2\n"), std::string::npos) << log;
    ASSERT_NE(log.find("No population with such number: 7\n"), std::string::npos) << log;
    // The grazer cannot make up what the flow takes: the growth check warns of it too.
    ASSERT_NE(log.find("Warning! growth: P1 Grazer: shrinks"), std::string::npos) << log;
    // Two warnings, the missing population 7 and the growth check; the note of the deleted gene
    // and the echoed setting do not count.
    EXPECT_EQ(nlohmann::json::parse(run.file("run.json"))["warnings"], 2);
}

class InterruptedRun : public testing::SpaceWorld {};

// What a write-out has synchronised is readable from the file as it lies on disk while the
// run still holds it open, as after a crash.
TEST_F(InterruptedRun, ResultsFileIsReadableAfterEveryWriteOut) {
    build(
        "declare\nDIMENSION = 1D: 2\nVOLUME = 8\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
        "SUBSTRATES_NS = 1\nSUBSTRATES_SS = 0\nPOPULATION = 1\nSIZE = 1000\nK_DEATH = 0\n"
        "GENE_N = 1; allele_values: 1; allele_concentrations: 1\nend pop\nend declare\n");
    // The record of the built lattice plus three steps gives the four records checked below.
    step(3);
    writeOut();
    // The copy is taken while the recorder still holds the file open.
    fs::copy_file("results.nc", "copy.nc");
    const Netcdf nc("copy.nc");
    ASSERT_TRUE(nc.open());
    EXPECT_EQ(nc.length("time"), 4u);
    const auto total = nc.doubles("total_population_size", 4);
    // The first record holds the declared SIZE of 1000.
    EXPECT_EQ(total[0], 1000.0);
}

TEST(ResultsFile, PythonReadsItWithXarray) {
    // Debian's interpreter, which the packages python3-xarray and python3-netcdf4 serve.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Without python3, xarray and netCDF4 the test is skipped, not failed.
    if (std::system((python + " -c 'import xarray, netCDF4' > /dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "python3 with xarray and netCDF4 is not installed";
    }
    std::ifstream in(std::string(MICROCOSM_SOURCE_DIR) + "/examples/chemostat_cross_feeding.txt");
    std::stringstream script;
    script << in.rdbuf();
    RunOptions options;
    // The results go to out/results.nc, the path the script opens.
    options.outputFolder = "out";
    const FolderRun run(script.str(), options);
    ASSERT_TRUE(run.ran());
    // The script checks that the total summed over populations matches population_size summed over
    // every cell and population at the last time, within a relative 1e-6, and that there is more
    // than one record; its output in python.txt is shown on failure.
    const std::string command =
        "cd '" + run.path().string() + "' && " + python +
        " -c \"import xarray as xr; d = xr.open_dataset('out/results.nc'); "
        "t = d['total_population_size'].sum(['population']); "
        "s = d['population_size'].sum(['x','y','z','population']); "
        "assert abs(float(t[-1]) - float(s[-1])) <= 1e-6 * abs(float(t[-1])); "
        "assert d.sizes['time'] > 1; print(d.sizes['time'])\" > python.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << run.file("python.txt");
}

TEST(RunManifest, DescribesTheRunAndListsItsFiles) {
    RunOptions options;
    options.seed = 7;
    options.commandLine = "microcosm test-script.txt --seed 7";
    // Without the per-cell files, statistics/1.1.1_popSize.txt must be absent while the biography
    // files remain.
    options.noCellFiles = true;
    const FolderRun run(kScript, options);
    const nlohmann::json manifest = nlohmann::json::parse(run.file("run.json"));
    // The file list is written apart from the rest, in the library's own layout.
    EXPECT_EQ(manifest.dump(2) + "\n", run.file("run.json"));
    for (const char* key : {"version", "command_line", "seed", "defines", "script", "lattice",
                            "populations", "substrates", "start_time", "end_time", "wall_seconds",
                            "cpu_seconds", "setup_wall_seconds", "setup_cpu_seconds", "iterations",
                            "warnings", "exit_status", "files"}) {
        EXPECT_TRUE(manifest.contains(key)) << key;
    }
    EXPECT_EQ(manifest["seed"], 7);
    EXPECT_EQ(manifest["command_line"], options.commandLine);
    // A 2D lattice of 3x2 is listed with a depth of 1.
    EXPECT_EQ(manifest["lattice"], nlohmann::json::array({3, 2, 1}));
    EXPECT_EQ(manifest["iterations"], 12);
    EXPECT_EQ(manifest["exit_status"], "completed");
    // The setup is a part of the run.
    EXPECT_GE(manifest["setup_cpu_seconds"].get<double>(), 0.0);
    EXPECT_LE(manifest["setup_cpu_seconds"].get<double>(), manifest["cpu_seconds"].get<double>());
    EXPECT_LE(manifest["setup_wall_seconds"].get<double>(), manifest["wall_seconds"].get<double>());
    EXPECT_EQ(manifest["script"]["path"], "test-script.txt");
    EXPECT_EQ(manifest["script"]["crc32"].get<std::string>().size(), 8u);
    ASSERT_EQ(manifest["populations"].size(), 1u);
    EXPECT_EQ(manifest["populations"][0]["name"], "Grazer");
    EXPECT_EQ(manifest["populations"][0]["kind"], "polymorph");
    EXPECT_EQ(manifest["populations"][0]["column"], 1);
    EXPECT_EQ(manifest["populations"][0]["first_iteration"], 0);
    // Nonspecific substrates come first, so with one of each, index 1 is the specific one.
    EXPECT_EQ(manifest["substrates"][1]["kind"], "specific");
    std::vector<std::string> files;
    for (const auto& file : manifest["files"]) {
        // Each listed file is marked as written, and every expected name must appear among them.
        EXPECT_TRUE(file["written"].get<bool>()) << file["path"];
        files.push_back(file["path"]);
    }
    for (const char* name : {"popSize.txt", "events.txt", "dump.substr.txt", "totals.csv",
                             "results.nc", "popCodes.txt", "log.txt", "run.json"}) {
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    }
    // Without the per-cell files the statistics folder holds no cell file.
    EXPECT_FALSE(fs::exists(run.path() / "statistics/1.1.1_popSize.txt"));
    EXPECT_TRUE(fs::exists(run.path() / "statistics/biography/N1.txt"));
}

// Each processor lives in its own block and is destroyed before the folder is checked or run
// again.
TEST(OutputFolder, HoldsEveryResultFileAndRefusesAnotherRunsResults) {
    testing::ScratchFolder scratch;
    RunOptions options;
    options.outputFolder = "first/run";
    options.quiet = true;
    std::ostringstream output;
    std::streambuf* previous = std::cout.rdbuf(output.rdbuf());
    {
        ECProcessor3D processor;
        EXPECT_TRUE(processor.runScript(kScript, options));
    }
    for (const char* name :
         {"popSize.txt", "log.txt", "results.nc", "run.json", "statistics/1.1.1_popSize.txt"}) {
        EXPECT_TRUE(fs::exists(scratch.path() / "first/run" / name)) << name;
        EXPECT_FALSE(fs::exists(scratch.path() / name)) << name;
    }
    // A file that is not a result file makes the folder count as holding another run's results, so
    // a run without overwrite is refused.
    scratch.write("first/run/notes.md", "mine");
    testing::CerrCapture errors;
    {
        ECProcessor3D processor;
        EXPECT_FALSE(processor.runScript(kScript, options));
    }
    EXPECT_NE(errors.text().find("already holds the results of a run"), std::string::npos);
    // With overwrite the run replaces its result files and leaves notes.md alone.
    options.overwrite = true;
    {
        ECProcessor3D processor;
        EXPECT_TRUE(processor.runScript(kScript, options));
    }
    std::cout.rdbuf(previous);
    EXPECT_TRUE(fs::exists(scratch.path() / "first/run/popSize.txt"));
    EXPECT_EQ(scratch.read("first/run/notes.md"), "mine");  // not a result file
}

// A cell file of a 9.9.9 cell, which a 3x2 lattice never writes, is left in place, and the run
// notes it in log.txt.
TEST(OutputFolder, CurrentFolderWarnsOfAnEarlierRunsFilesItLeaves) {
    testing::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "statistics");
    scratch.write("statistics/9.9.9_popSize.txt", "1\t\n");
    RunOptions options;
    options.quiet = true;
    std::ostringstream output;
    std::streambuf* previous = std::cout.rdbuf(output.rdbuf());
    {
        ECProcessor3D processor;
        EXPECT_TRUE(processor.runScript(kScript, options));
    }
    std::cout.rdbuf(previous);
    EXPECT_NE(scratch.read("log.txt").find("\"statistics/9.9.9_popSize.txt\" is left from an "
                                           "earlier run"),
              std::string::npos);
}

// Result files are known by name: top-level outputs, per-cell statistics files and biography
// files, but no other file in statistics.
TEST(OutputFolder, KnowsTheFilesARunWrites) {
    for (const char* name :
         {"popSize.txt", "results.nc", "report.html", "statistics/12.1.3_popSize.txt",
          "statistics/1.1.1_spectra.pop4.txt", "statistics/biography/N1.txt"}) {
        EXPECT_TRUE(OutputFolder::isResultFile(name)) << name;
    }
    for (const char* name : {"script.txt", "notes.md", "statistics/readme.txt"}) {
        EXPECT_FALSE(OutputFolder::isResultFile(name)) << name;
    }
}

}  // namespace
}  // namespace microcosm
