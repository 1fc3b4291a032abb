/*
 * Gathers the final totals of a sweep's finished runs into two tables. collectSweep keeps only the
 * runs whose state is done and reads each run's totals through readRunTotals, which takes the
 * run's CSV table or else its netCDF results file. It also builds the union of quantity names in
 * order of first appearance. writeNetcdf then writes a run by quantity matrix, with the
 * parameters, seed and iteration as per-run variables. writeCsv, called only when the netCDF write
 * succeeded, writes one line per run and quantity. Both writers write to a ".part" path and rename
 * it over the final name only on success, so a failed write leaves an earlier table untouched.
 */
#include "sweep/sweep_collect.h"

#include <netcdf.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

namespace microcosm {

namespace fs = std::filesystem;

namespace {

// The fields of one CSV line; fields may be quoted, with "" for a quote.
std::vector<std::string> csvFields(const std::string& line) {
    // The vector starts with one empty field, so an empty line gives one empty field and a line
    // with n unquoted commas gives n+1 fields; for example, a,"b,c" gives a and b,c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character: both characters are
            // consumed and one is appended.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                // A lone quote only ends the quoted part; later characters still join the same
                // field up to the next comma, so "ab"c gives abc.
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

bool parseNumber(const std::string& text, double& value) {
    // from_chars ignores the locale and skips no white space; the read counts only when it
    // consumes the whole text, so " 1", "1x" and "" are all refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<RunTotals> readTotalsTable(const fs::path& path, std::string& error) {
    std::ifstream in(path);
    std::string header;
    std::string line;
    std::string last;
    // Only the header and the last non-empty line are kept. If the file cannot be opened, both
    // stay empty and the check below reports the error.
    std::getline(in, header);
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    const std::vector<std::string> names = csvFields(header);
    const std::vector<std::string> fields = csvFields(last);
    // The table needs a first column named iteration, at least one value column, a data row, and
    // exactly one field per header name; a file with only a header fails here.
    if (names.size() < 2 || names[0] != "iteration" || last.empty() ||
        fields.size() != names.size()) {
        error = path.string() + ": no table of totals with a row";
        return std::nullopt;
    }
    RunTotals totals;
    double iteration = 0.0;
    if (!parseNumber(fields[0], iteration)) {
        error = path.string() + ": the iteration \"" + fields[0] + "\" is not a number";
        return std::nullopt;
    }
    // The iteration is read as a double and truncated toward zero, so both "12" and "12.7" give
    // 12.
    totals.iteration = static_cast<long long>(iteration);
    // Every column after the first becomes one name and value pair, in header order.
    for (std::size_t c = 1; c < names.size(); ++c) {
        double value = 0.0;
        if (!parseNumber(fields[c], value)) {
            error = path.string() + ": the value \"" + fields[c] + "\" of " + names[c] +
                    " is not a number";
            return std::nullopt;
        }
        totals.names.push_back(names[c]);
        totals.values.push_back(value);
    }
    return totals;
}

// Owns a netCDF id and closes it on destruction when it is non-negative. Copying is deleted so
// that no two objects close the same id. A caller that closes the file itself must set id to -1
// afterwards.
class NetcdfFile {
  public:
    NetcdfFile() = default;
    ~NetcdfFile() {
        if (id >= 0) {
            nc_close(id);
        }
    }
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;
    int id = -1;
};

// The last record of a (time, item) variable with the names of its items.
bool readLastRecord(int file, const char* values, const char* names, std::size_t records,
                    RunTotals& totals) {
    // Reads the dimension ids of `values` into a two-element array, takes the length of its second
    // dimension as the item count, then reads one row and the whole name variable, and appends the
    // names and values to `totals` pairwise.
    int var = -1;
    int nameVar = -1;
    int dims[2];
    std::size_t items = 0;
    if (nc_inq_varid(file, values, &var) != NC_NOERR ||
        nc_inq_varid(file, names, &nameVar) != NC_NOERR ||
        nc_inq_vardimid(file, var, dims) != NC_NOERR ||
        nc_inq_dimlen(file, dims[1], &items) != NC_NOERR) {
        return false;
    }
    // With no items there is nothing to append; this still counts as success, so an empty group
    // does not fail the whole read.
    if (items == 0) {
        return true;
    }
    std::vector<double> row(items);
    std::vector<char*> text(items, nullptr);
    // These arrays select the single record at index records-1 and all its items; for example,
    // records 5 and items 3 read row 4, columns 0 to 2.
    const std::size_t start[2] = {records - 1, 0};
    const std::size_t count[2] = {1, items};
    if (nc_get_vara_double(file, var, start, count, row.data()) != NC_NOERR ||
        nc_get_var_string(file, nameVar, text.data()) != NC_NOERR) {
        return false;
    }
    for (std::size_t i = 0; i < items; ++i) {
        // A null string pointer becomes an empty name, which keeps names and values the same
        // length.
        totals.names.emplace_back(text[i] != nullptr ? text[i] : "");
        totals.values.push_back(row[i]);
    }
    // This frees the strings that the library allocated for the names; it is reached only after
    // both reads succeeded.
    nc_free_string(items, text.data());
    return true;
}

std::optional<RunTotals> readResultsFile(const fs::path& path, std::string& error) {
    NetcdfFile file;
    int timeDim = -1;
    int timeVar = -1;
    std::size_t records = 0;
    RunTotals totals;
    // Failing to open the file, finding no "time" dimension or variable, or finding zero records
    // all give the same message.
    if (nc_open(path.c_str(), NC_NOWRITE, &file.id) != NC_NOERR ||
        nc_inq_dimid(file.id, "time", &timeDim) != NC_NOERR ||
        nc_inq_dimlen(file.id, timeDim, &records) != NC_NOERR || records == 0 ||
        nc_inq_varid(file.id, "time", &timeVar) != NC_NOERR) {
        error = path.string() + ": no recorded step to read";
        return std::nullopt;
    }
    const std::size_t last[1] = {records - 1};
    int iteration = 0;
    // The time value of the last record becomes the iteration. The three groups are appended in a
    // fixed order: population sizes, then nonspecific means, then specific means.
    if (nc_get_var1_int(file.id, timeVar, last, &iteration) != NC_NOERR ||
        !readLastRecord(file.id, "total_population_size", "population_name", records, totals) ||
        !readLastRecord(file.id, "mean_nonspecific_concentration", "nonspecific_name", records,
                        totals) ||
        !readLastRecord(file.id, "mean_specific_concentration", "specific_name", records, totals)) {
        error = path.string() + ": the totals cannot be read";
        return std::nullopt;
    }
    totals.iteration = iteration;
    return totals;
}

// Only the first failure's message is stored, because later failures do not overwrite a non-empty
// `error`. The return value tells only whether this one call succeeded, so writeNetcdf can go on
// and still report the first failure.
bool check(int status, const std::string& what, std::string& error) {
    if (status != NC_NOERR && error.empty()) {
        error = what + ": " + nc_strerror(status);
    }
    return status == NC_NOERR;
}

// The status of the attribute write is not checked or recorded.
void textAttribute(int file, int var, const char* name, const std::string& value) {
    nc_put_att_text(file, var, name, value.size(), value.c_str());
}

// The pointers borrow the strings in `values`, so `values` must outlive the write. Nothing is
// written for an empty list.
void putStrings(int file, int var, const std::vector<std::string>& values, std::string& error) {
    std::vector<const char*> pointers;
    for (const std::string& value : values) {
        pointers.push_back(value.c_str());
    }
    if (!values.empty()) {
        check(nc_put_var_string(file, var, pointers.data()), "strings", error);
    }
}

// runs and totals are parallel: totals[r] belongs to runs[r]. The run pointers point into the
// vector passed to collectSweep.
struct Collected {
    std::vector<const PlannedRun*> runs;
    std::vector<RunTotals> totals;
    std::vector<std::string> quantities;  // the union of the columns, in order of appearance
};

std::string writeNetcdf(const SweepDefinition& sweep, const Collected& data, const fs::path& path) {
    std::string error;
    NetcdfFile file;
    const fs::path temporary = path.string() + ".part";
    // NC_CLOBBER overwrites a ".part" file left by an earlier attempt.
    if (!check(nc_create(temporary.c_str(), NC_NETCDF4 | NC_CLOBBER, &file.id), temporary.string(),
               error)) {
        return error;
    }
    const int f = file.id;
    int runDim = -1;
    int quantityDim = -1;
    // The two dimension lengths are the number of collected runs and the number of distinct
    // quantities; either can be zero.
    check(nc_def_dim(f, "run", data.runs.size(), &runDim), "run", error);
    check(nc_def_dim(f, "quantity", data.quantities.size(), &quantityDim), "quantity", error);
    int runVar = -1, seedVar = -1, iterationVar = -1, folderVar = -1, quantityVar = -1;
    int totalVar = -1;
    check(nc_def_var(f, "run", NC_INT, 1, &runDim, &runVar), "run", error);
    textAttribute(f, runVar, "long_name", "number of the run in the sweep");
    check(nc_def_var(f, "seed", NC_UINT64, 1, &runDim, &seedVar), "seed", error);
    textAttribute(f, seedVar, "long_name", "random seed of the run");
    check(nc_def_var(f, "iteration", NC_INT64, 1, &runDim, &iterationVar), "iteration", error);
    textAttribute(f, iterationVar, "long_name", "iteration of the totals (the run's last record)");
    check(nc_def_var(f, "folder", NC_STRING, 1, &runDim, &folderVar), "folder", error);
    textAttribute(f, folderVar, "long_name", "output folder of the run, from the sweep folder");
    check(nc_def_var(f, "quantity", NC_STRING, 1, &quantityDim, &quantityVar), "quantity", error);
    textAttribute(f, quantityVar, "long_name",
                  "population (size over the lattice) or substance (mean concentration)");
    // Each sweep parameter gets a variable named after it along the run dimension: double when the
    // parameter is numeric, string otherwise.
    std::vector<int> parameterVars(sweep.parameters.size(), -1);
    std::string coordinates;
    for (std::size_t p = 0; p < sweep.parameters.size(); ++p) {
        const SweepParameter& parameter = sweep.parameters[p];
        check(nc_def_var(f, parameter.name.c_str(), parameter.numeric ? NC_DOUBLE : NC_STRING, 1,
                         &runDim, &parameterVars[p]),
              parameter.name, error);
        textAttribute(f, parameterVars[p], "long_name",
                      parameter.name + (parameter.target == ParameterTarget::define
                                            ? " (given with --define)"
                                            : " (set in the script)"));
        coordinates += parameter.name + " ";
    }
    // Lists the parameter names, then seed and iteration, separated by spaces; for example,
    // parameters rate and size give "rate size seed iteration".
    coordinates += "seed iteration";
    const int totalDims[2] = {runDim, quantityDim};
    check(nc_def_var(f, "final_total", NC_DOUBLE, 2, totalDims, &totalVar), "final_total", error);
    textAttribute(f, totalVar, "long_name",
                  "lattice total of a population or volume-weighted mean concentration of a "
                  "substance at the run's last record");
    textAttribute(f, totalVar, "coordinates", coordinates);
    textAttribute(f, NC_GLOBAL, "title", "totals of the runs of a microcosm sweep");
    textAttribute(f, NC_GLOBAL, "microcosm_version", MICROCOSM_VERSION);
    textAttribute(f, NC_GLOBAL, "sweep_file", sweep.file.string());
    textAttribute(f, NC_GLOBAL, "script_path", sweep.script.string());
    check(nc_enddef(f), "definitions", error);
    // A failure during definition stops before any data is written; NetcdfFile closes the file,
    // and the ".part" file is left behind.
    if (!error.empty()) {
        return error;
    }
    std::vector<int> numbers;
    std::vector<unsigned long long> seeds;
    std::vector<long long> iterations;
    std::vector<std::string> folders;
    std::vector<double> totals;
    // The totals are flattened row by row to match final_total's (run, quantity) shape; for
    // example, with 2 runs and 3 quantities there are 6 values, and run index 1's second quantity
    // sits at index 4.
    for (std::size_t r = 0; r < data.runs.size(); ++r) {
        numbers.push_back(static_cast<int>(data.runs[r]->number));
        seeds.push_back(data.runs[r]->seed);
        iterations.push_back(data.totals[r].iteration);
        // Folders are stored relative to the sweep folder.
        folders.push_back(fs::relative(data.runs[r]->folder, sweep.folder).string());
        for (const std::string& quantity : data.quantities) {
            double value = 0.0;  // a genotype that did not arise in this run
            // The loop does not stop at the first match, so when a name repeats within a run, its
            // last value is kept.
            for (std::size_t c = 0; c < data.totals[r].names.size(); ++c) {
                if (data.totals[r].names[c] == quantity) {
                    value = data.totals[r].values[c];
                }
            }
            totals.push_back(value);
        }
    }
    // With no runs, the run dimension is empty and none of the per-run variables is written.
    if (!data.runs.empty()) {
        check(nc_put_var_int(f, runVar, numbers.data()), "run", error);
        check(nc_put_var_ulonglong(f, seedVar, seeds.data()), "seed", error);
        check(nc_put_var_longlong(f, iterationVar, iterations.data()), "iteration", error);
        putStrings(f, folderVar, folders, error);
        if (!totals.empty()) {
            check(nc_put_var_double(f, totalVar, totals.data()), "final_total", error);
        }
    }
    putStrings(f, quantityVar, data.quantities, error);
    // run->values is indexed by parameter position, so values[p] belongs to sweep.parameters[p].
    for (std::size_t p = 0; p < sweep.parameters.size() && !data.runs.empty(); ++p) {
        std::vector<std::string> texts;
        std::vector<double> numbersOf;
        for (const PlannedRun* run : data.runs) {
            texts.push_back(run->values[p]);
            double value = 0.0;
            // The parse result is ignored: a value that is not a number is stored as 0 in a
            // numeric parameter variable.
            parseNumber(run->values[p], value);
            numbersOf.push_back(value);
        }
        if (sweep.parameters[p].numeric) {
            check(nc_put_var_double(f, parameterVars[p], numbersOf.data()), "parameter", error);
        } else {
            putStrings(f, parameterVars[p], texts, error);
        }
    }
    // The file is closed explicitly so that a close failure is reported. The id is reset so that
    // the destructor does not close it a second time.
    const int closed = nc_close(f);
    file.id = -1;
    check(closed, temporary.string(), error);
    // The rename over the final name happens only when every step succeeded.
    if (error.empty()) {
        std::error_code renamed;
        fs::rename(temporary, path, renamed);
        if (renamed) {
            error = path.string() + ": " + renamed.message();
        }
    }
    return error;
}

// Writes a long table: for each run, one line per quantity, each starting with the same prefix of
// run number, parameter values, seed and iteration. For example, 2 runs and 3 quantities give a
// header plus 6 lines. A quantity that a run lacks gets 0.
std::string writeCsv(const SweepDefinition& sweep, const Collected& data, const fs::path& path) {
    std::string text = "run";
    for (const SweepParameter& p : sweep.parameters) {
        text += "," + csvText(p.name);
    }
    text += ",seed,iteration,quantity,value\n";
    for (std::size_t r = 0; r < data.runs.size(); ++r) {
        std::string prefix = std::to_string(data.runs[r]->number);
        for (const std::string& value : data.runs[r]->values) {
            prefix += "," + csvText(value);
        }
        prefix += "," + std::to_string(data.runs[r]->seed) + "," +
                  std::to_string(data.totals[r].iteration) + ",";
        for (const std::string& quantity : data.quantities) {
            double value = 0.0;
            for (std::size_t c = 0; c < data.totals[r].names.size(); ++c) {
                if (data.totals[r].names[c] == quantity) {
                    value = data.totals[r].values[c];
                }
            }
            text += prefix + csvText(quantity) + "," + numberText(value) + "\n";
        }
    }
    const fs::path temporary = path.string() + ".part";
    // Binary mode keeps "\n" from being translated, so line ends are the same on every platform.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    std::error_code error;
    // The stream state is checked after close, so it covers a failed open, a failed write and a
    // failed flush.
    if (!out) {
        return temporary.string() + ": cannot be written";
    }
    fs::rename(temporary, path, error);
    return error ? path.string() + ": " + error.message() : std::string();
}

}  // namespace

// totals.csv takes precedence over results.nc. An error from the existence check counts as the
// file being absent.
std::optional<RunTotals> readRunTotals(const fs::path& folder, std::string& error) {
    std::error_code exists;
    if (fs::exists(folder / "totals.csv", exists)) {
        return readTotalsTable(folder / "totals.csv", error);
    }
    if (fs::exists(folder / "results.nc", exists)) {
        return readResultsFile(folder / "results.nc", error);
    }
    error = folder.string() + ": neither totals.csv nor results.nc";
    return std::nullopt;
}

// Runs are judged with an empty task map, so only their on-disk state counts. Any run that is not
// done, or whose totals cannot be read, is listed in `problems` and left out. The tables are
// written even when no run is collected.
CollectResult collectSweep(const SweepDefinition& sweep, const std::vector<PlannedRun>& runs) {
    CollectResult result;
    Collected data;
    for (const PlannedRun& run : runs) {
        const RunStatus status = runStatus(run, {});
        if (status.state != RunState::done) {
            result.problems.push_back("run " + run.id + " (" + describeRun(sweep, run) + ") is " +
                                      stateName(status.state));
            continue;
        }
        std::string error;
        std::optional<RunTotals> totals = readRunTotals(run.folder, error);
        if (!totals) {
            result.problems.push_back("run " + run.id + ": " + error);
            continue;
        }
        for (const std::string& name : totals->names) {
            if (std::find(data.quantities.begin(), data.quantities.end(), name) ==
                data.quantities.end()) {
                data.quantities.push_back(name);
            }
        }
        // Stores a pointer into `runs`, which stays valid for the rest of this call.
        data.runs.push_back(&run);
        data.totals.push_back(std::move(*totals));
    }
    result.collected = data.runs.size();
    // The CSV is written only when the netCDF write succeeded, so `error` holds the first failure.
    result.error = writeNetcdf(sweep, data, sweep.folder / "collected.nc");
    if (result.error.empty()) {
        result.error = writeCsv(sweep, data, sweep.folder / "collected.csv");
    }
    return result;
}

}  // namespace microcosm
