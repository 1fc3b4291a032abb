// The report: the data of its page checked against "results.nc" of the same run, read here
// through the NetCDF library; the page is self-contained; a folder it cannot report is named.
#include "report/report.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ec_processor.h"
#include "support/program_runner.h"
#include "support/scratch_folder.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Two populations in a 3 x 2 lattice; a gene loss at iteration 5 adds a third genotype, which
// has no size in the records before it.
const std::string kScript =
    "declare\n"
    "DIMENSION = 2D: 3x2\n"
    "VOLUME = 100\n"
    "NONSPECIFIC = 2\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 5, 2\n"
    "SUBSTRATES_SS = 0.5\n"
    "INFLOW_NS = 5, 2\n"
    "FLOW = (0.1, 0.05)\n"
    "POPULATION = 1\n"
    "POP_NAME = Grazer\n"
    "SIZE = 100000\n"
    "INCREASER = LIEBIG\n"
    "K_DEATH = 0.0000001\n"
    "GENE_N = 1; allele_values: 0.5, 0.7; allele_concentrations: 0.5, 0.5\n"
    "GENE_N = 2; allele_values: 0.6; allele_concentrations: 1\n"
    "end pop\n"
    "POPULATION = 2\n"
    "POP_NAME = Browser\n"
    "SIZE = 5000\n"
    "INCREASER = LIEBIG\n"
    "GENE_N = 2; allele_values: 0.4; allele_concentrations: 1\n"
    "end pop\n"
    "end declare\n"
    "ITERATE = 5\n"
    "GENE_LOSS = LOCATION: (2,1); POP: 1; GENE_TYPE: N; SUB_NUM: 2; COUNT: 0.2\n"
    "ITERATE = 20\n";

// Runs a script once at construction with quiet options and the given record interval. The tests
// then read its output files through path() and file().
class FolderRun {
  public:
    explicit FolderRun(const std::string& script, std::size_t recordEvery = 1) {
        RunOptions options;
        options.quiet = true;
        options.recordEvery = recordEvery;
        std::ostringstream output;
        // std::cout is pointed at a local buffer for the run and pointed back afterwards, so the
        // run's printing stays out of the test log.
        std::streambuf* previous = std::cout.rdbuf(output.rdbuf());
        ran_ = processor_.runScript(script, options, "report-test.txt");
        std::cout.rdbuf(previous);
    }
    bool ran() const { return ran_; }
    const fs::path& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.read(name); }

  private:
    // Declared before processor_, so the scratch folder is constructed first and destroyed last.
    testing::ScratchFolder folder_;
    ECProcessor3D processor_;
    bool ran_ = false;
};

// "results.nc" read whole variables at a time, independently of the report's own reader.
class Netcdf {
  public:
    // A failed open is reported as a non-fatal expectation, so the test still goes on and the
    // later reads report their own failures.
    explicit Netcdf(const fs::path& path) {
        EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id_), NC_NOERR);
    }
    ~Netcdf() { nc_close(id_); }
    std::size_t length(const char* dimension) const {
        int dim = -1;
        std::size_t size = 0;
        nc_inq_dimid(id_, dimension, &dim);
        nc_inq_dimlen(id_, dim, &size);
        return size;
    }
    // nc_get_var_double writes the whole variable, so count must be the full product of its
    // dimension lengths, as the callers compute.
    std::vector<double> doubles(const char* name, std::size_t count) const {
        std::vector<double> values(count);
        int var = -1;
        EXPECT_EQ(nc_inq_varid(id_, name, &var), NC_NOERR) << name;
        EXPECT_EQ(nc_get_var_double(id_, var, values.data()), NC_NOERR) << name;
        return values;
    }
    // The library allocates each string. They are copied into std::string first and then released
    // with nc_free_string.
    std::vector<std::string> texts(const char* name, std::size_t count) const {
        std::vector<char*> values(count, nullptr);
        int var = -1;
        EXPECT_EQ(nc_inq_varid(id_, name, &var), NC_NOERR) << name;
        EXPECT_EQ(nc_get_var_string(id_, var, values.data()), NC_NOERR) << name;
        std::vector<std::string> result(values.begin(), values.end());
        nc_free_string(count, values.data());
        return result;
    }

  private:
    int id_ = -1;
};

// The page shows six significant digits; a value the file holds as missing is null.
void expectNear(const json& shown, double stored, const std::string& what) {
    // Magnitudes above 1e36 are taken as missing; the NetCDF default fill for doubles is about
    // 9.97e36. The page must then show null.
    if (std::abs(stored) > 1e36) {
        EXPECT_TRUE(shown.is_null()) << what << ": " << shown;
        return;
    }
    ASSERT_TRUE(shown.is_number()) << what << ": " << shown;
    // A relative tolerance of 1e-5 matches six shown digits. The 1e-30 term keeps the bound above
    // zero for a stored 0.
    EXPECT_NEAR(shown.get<double>(), stored, std::abs(stored) * 1e-5 + 1e-30) << what;
}

TEST(Report, PageDataMatchesTheResultsFile) {
    const FolderRun run(kScript);
    ASSERT_TRUE(run.ran());
    const json data = json::parse(reportData(run.path()));
    const Netcdf nc(run.path() / "results.nc");
    const std::size_t records = nc.length("time");
    const std::size_t populations = nc.length("population");
    // Three populations: Grazer, Browser, and the genotype created by the gene loss.
    ASSERT_EQ(populations, 3u);
    ASSERT_GT(records, 20u);

    const std::vector<double> time = nc.doubles("time", records);
    EXPECT_EQ(data["series"]["iterations"].get<std::vector<double>>(), time);
    EXPECT_EQ(data["series"]["step"], 1);

    const std::vector<std::string> names = nc.texts("population_name", populations);
    const std::vector<std::string> codes = nc.texts("population_code", populations);
    // Laid out record-major: the value of population p at record r sits at r × populations + p.
    const std::vector<double> totals = nc.doubles("total_population_size", records * populations);
    ASSERT_EQ(data["populations"].size(), populations);
    for (std::size_t p = 0; p < populations; ++p) {
        const json& shown = data["populations"][p];
        EXPECT_EQ(shown["name"], names[p]);
        EXPECT_EQ(shown["code"], codes[p]);
        ASSERT_EQ(shown["sizes"].size(), records);
        for (std::size_t r = 0; r < records; ++r) {
            expectNear(shown["sizes"][r], totals[r * populations + p],
                       names[p] + " at record " + std::to_string(r));
        }
        expectNear(shown["final_size"], totals[(records - 1) * populations + p], names[p]);
    }
    EXPECT_EQ(data["populations"][0]["name"], "Grazer");
    EXPECT_EQ(data["populations"][1]["name"], "Browser");
    // The genotype of the gene loss has no size before it arose.
    EXPECT_TRUE(data["populations"][2]["sizes"][0].is_null());
    // The new genotype's first iteration is after the start, since it first appears with the gene
    // loss.
    EXPECT_GT(data["populations"][2]["first_iteration"].get<int>(), 0);

    // Two nonspecific substrates per record; index r × 2 + 1 is the second one, shown as N2.
    const std::vector<double> means = nc.doubles("mean_nonspecific_concentration", records * 2);
    // Two nonspecific substrates and one specific, with the specific one last.
    ASSERT_EQ(data["substrates"].size(), 3u);
    EXPECT_EQ(data["substrates"][2]["kind"], "specific");
    for (std::size_t r = 0; r < records; ++r) {
        expectNear(data["substrates"][1]["means"][r], means[r * 2 + 1], "N2");
    }

    // The last map of space is the last record, cell by cell.
    const std::size_t cells = 3 * 2;
    // Indexed by record, then cell, then population. For example, with 26 records, cell 2 of
    // population 0 in the last record is at ((25 × 6) + 2) × 3 = 456.
    const std::vector<double> sizes = nc.doubles("population_size", records * cells * populations);
    const json& last = data["space"]["frames"].back();
    EXPECT_EQ(last["iteration"], time.back());
    for (std::size_t c = 0; c < cells; ++c) {
        const double stored = sizes[((records - 1) * cells + c) * populations];
        // The map uses a looser relative tolerance, 1e-3, than expectNear.
        EXPECT_NEAR(last["populations"][0][c].get<double>(), stored, stored * 1e-3) << c;
    }

    // Allele spectra: the rows of the last write-out.
    const std::size_t alleles = nc.length("allele_record");
    const std::vector<double> at = nc.doubles("allele_iteration", alleles);
    std::size_t lastRows = 0;
    // Counts the rows written at the last allele iteration; those are the rows the page must show.
    for (double iteration : at) {
        lastRows += iteration == at.back() ? 1 : 0;
    }
    EXPECT_EQ(data["alleles"]["iteration"], at.back());
    EXPECT_EQ(data["alleles"]["rows"].size(), lastRows);
    EXPECT_EQ(data["script"], kScript);
    // The 3 × 2 lattice of the script, reported with a third size of 1.
    EXPECT_EQ(data["summary"]["lattice"], json({3, 2, 1}));
    EXPECT_TRUE(data["missing"].empty()) << data["missing"];
}

TEST(Report, ThinsLongSeriesKeepingTheLastRecordAndSpaceWithinItsBudget) {
    const FolderRun run(kScript);
    ReportLimits limits;
    limits.seriesPoints = 5;
    limits.spaceValues = 3 * 6 * 6;  // three records of six fields over six cells
    const json data = json::parse(reportData(run.path(), limits));
    const std::size_t records = data["series"]["records"];
    const std::size_t step = data["series"]["step"];
    const json& iterations = data["series"]["iterations"];
    EXPECT_GT(step, 1u);
    // Up to five points at the step, plus the last record kept at the end, give at most six.
    EXPECT_LE(iterations.size(), 6u);
    // The first two points are exactly one step apart.
    EXPECT_EQ(iterations[1].get<int>() - iterations[0].get<int>(), static_cast<int>(step));
    EXPECT_EQ(data["populations"][0]["sizes"].size(), iterations.size());
    EXPECT_EQ(data["space"]["frames"].size(), 3u);
    EXPECT_EQ(data["space"]["frames"][0]["record"], 0);
    // The frames start at record 0 and end at the last record, which matches the last series
    // point.
    EXPECT_EQ(data["space"]["frames"].back()["record"], records - 1);
    EXPECT_EQ(iterations.back(), data["space"]["frames"].back()["iteration"]);
}

TEST(Report, SeriesComeFromTotalsCsvWhenResultsFileKeepsEveryKthRecord) {
    // Recording every 4th record thins results.nc, so the series has to come from totals.csv,
    // which keeps every record.
    const FolderRun run(kScript, 4);
    const json data = json::parse(reportData(run.path()));
    EXPECT_EQ(data["series"]["source"], "totals.csv");
    // 25 iterations and the lattice as built; results.nc keeps every 4th.
    EXPECT_EQ(data["series"]["records"], 26);
    EXPECT_LT(data["space"]["records"].get<int>(), 26);
    const json& iterations = data["series"]["iterations"];
    ASSERT_EQ(iterations.size(), 26u);
    EXPECT_EQ(iterations[5], 5);
    std::istringstream totals(run.file("totals.csv"));
    std::string line;
    std::getline(totals, line);
    // The header starts with iteration, then the population names in declaration order.
    EXPECT_EQ(line.rfind("iteration,Grazer,Browser,", 0), 0u) << line;
    for (int row = 0; std::getline(totals, line); ++row) {
        // The first column is the iteration; std::stod on the rest of the line reads Grazer's size
        // and stops at the next comma.
        const std::size_t comma = line.find(',');
        EXPECT_NEAR(data["populations"][0]["sizes"][row].get<double>(),
                    std::stod(line.substr(comma + 1)), std::stod(line.substr(comma + 1)) * 1e-5)
            << line;
    }
}

TEST(Report, PageCarriesItsLibrariesAndItsDataWithoutEndingAScript) {
    // The data holds "</script>" and the title holds angle brackets, to check how each is escaped.
    const std::string page = reportPage(R"({"text":"</script><b>"})", "a <run>");
    EXPECT_EQ(page.find("</script><b>"), std::string::npos);
    EXPECT_NE(page.find(R"({"text":"\u003c/script>\u003cb>"})"), std::string::npos);
    EXPECT_NE(page.find("<title>a &lt;run&gt;</title>"), std::string::npos);
    // No external script tags: the three libraries must be written into the page itself.
    EXPECT_EQ(page.find("<script src"), std::string::npos);
    for (const char* library : {"vegaEmbed", "vegaLite", "vega"}) {
        EXPECT_NE(page.find(library), std::string::npos) << library;
    }
    // Leaves no "{{" placeholder of the page template unfilled.
    EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST(Report, FolderItCannotReportIsNamedWithWhatIsMissing) {
    // The folder has run files but no results.nc, and a "broken" subfolder whose results.nc is
    // plain text.
    const testing::ScratchFolder folder;
    folder.write("popSize.txt", "1\t2\t\n");
    folder.write("log.txt", "Random seed: 1\n");
    fs::create_directory(folder.path() / "broken");
    std::ofstream(folder.path() / "broken" / "results.nc") << "not NetCDF";
    const struct {
        const char* arguments;
        const char* named;
    } cases[] = {
        {"report .", "has no \"results.nc\""},
        {"report missing-folder", "\"missing-folder\" is not a folder of a run"},
        {"report broken", "results.nc\": can't open it as NetCDF"},
    };
    for (const auto& c : cases) {
        // Each case runs the program in the folder; its error output is read back from stderr.txt.
        const testing::ProgramResult result = testing::runProgram(folder.path(), c.arguments);
        EXPECT_EQ(result.exitStatus, 1) << c.arguments;
        EXPECT_NE(folder.read("stderr.txt").find(c.named), std::string::npos)
            << c.arguments << ": " << folder.read("stderr.txt");
        // No failing case may leave a page behind.
        EXPECT_FALSE(folder.exists("report.html"));
    }
}

TEST(Report, RunWithReportOptionWritesThePage) {
    const testing::ScratchFolder folder;
    folder.write("run.txt", kScript);
    // Runs the script quietly and asks for the page in the same run.
    const testing::ProgramResult result = testing::runProgram(folder.path(), "-q --report run.txt");
    EXPECT_EQ(result.exitStatus, 0) << folder.read("stderr.txt");
    const std::string page = folder.read("report.html");
    // The page title names the script file.
    EXPECT_NE(page.find("<title>microcosm report: run.txt</title>"), std::string::npos);
    EXPECT_NE(page.find("\"name\":\"Grazer\""), std::string::npos);
}

}  // namespace
}  // namespace microcosm
