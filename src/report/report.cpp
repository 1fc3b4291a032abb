/*
 * Turns the output folder of one run into the data of a self-contained HTML report. buildData
 * reads results.nc through ResultsFile, and also run.json, totals.csv, events.txt and log.txt. It
 * thins the time series and spatial frames to the given limits and gathers everything into one
 * JSON object, listing absent inputs under "missing". reportData returns that object as text.
 * reportPage fills the embedded template's markers with the data, the style, the chart libraries
 * and the script, and writeReport chains both, writing report.html through a temporary file.
 * Errors reading results.nc leave as ReportError.
 */
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "report/assets.h"
#include "report/results_file.h"

namespace microcosm {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Shortens a number to `digits` significant digits, so the page carries no more than it shows.
json rounded(double value, int digits) {
    // JSON has no NaN or infinity, so those become null; other values go through %g text, so
    // 3.14159265 with 6 digits becomes 3.14159.
    if (!std::isfinite(value)) {
        return nullptr;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return std::strtod(text, nullptr);
}

std::string readText(const fs::path& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    // found tells an absent or unopenable file apart from an empty one; in both cases the returned
    // text is empty.
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record numbers a series of `records` shows: every k-th and the last one.
std::vector<std::size_t> thinnedRecords(std::size_t records, std::size_t most, std::size_t& step) {
    // step is the ceiling of (records - 1) / (most - 1), which keeps the picks, the added last one
    // included, to at most most; callers pass most of 2 or more. With 1000 records and most 200,
    // step is 6, giving 0, 6, ..., 996, then 999.
    step = records > most ? (records + most - 2) / (most - 1) : 1;
    std::vector<std::size_t> picked;
    for (std::size_t r = 0; r < records; r += step) {
        picked.push_back(r);
    }
    // Unless there are no records, the last record ends the list, even when it falls off the step.
    if (!picked.empty() && picked.back() != records - 1) {
        picked.push_back(records - 1);
    }
    return picked;
}

// `count` records spread evenly from the first to the last.
std::vector<std::size_t> spreadRecords(std::size_t records, std::size_t count) {
    std::vector<std::size_t> picked;
    if (records == 0) {
        return picked;
    }
    // Asking for zero frames still gives one, and never more than there are records.
    count = std::clamp<std::size_t>(count, 1, records);
    if (count == 1) {
        // A single frame is the last record.
        return {records - 1};
    }
    for (std::size_t j = 0; j < count; ++j) {
        // Each pick rounds j/(count-1) of the way through the records to the nearest record: 10
        // records with count 4 give 0, 3, 6, 9. The check below drops a repeated record.
        const std::size_t r = (j * (records - 1) + (count - 1) / 2) / (count - 1);
        if (picked.empty() || picked.back() != r) {
            picked.push_back(r);
        }
    }
    return picked;
}

// A variable read whole must have the size its dimensions promise, or the page would show
// values of the wrong population or record.
void expectSize(const std::vector<double>& values, std::size_t size, const char* name) {
    if (values.size() != size) {
        throw ReportError("\"results.nc\": variable \"" + std::string(name) + "\" holds " +
                          std::to_string(values.size()) + " values where " + std::to_string(size) +
                          " were expected");
    }
}

// The rows of "totals.csv" (iteration, then one column per population and per substance), when
// its header has `columns` columns; empty otherwise.
std::vector<std::vector<double>> readTotalsTable(const fs::path& path, std::size_t columns) {
    std::ifstream in(path);
    std::string line;
    std::vector<std::vector<double>> rows;
    // The header's comma count decides the width; a header of any other width means the table does
    // not fit this run's populations and substances, and none of it is used.
    if (!std::getline(in, line) ||
        static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1 != columns) {
        return rows;
    }
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            char* end = nullptr;
            const double value = std::strtod(cell.c_str(), &end);
            // A cell that is not a number becomes NaN, which rounded later turns into null.
            row.push_back(end != cell.c_str() ? value : std::nan(""));
        }
        // A single row of the wrong width discards the whole table, not just that row.
        if (row.size() != columns) {
            return {};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const char* eventKind(const std::string& message) {
    // The tests run in this order, so a message naming both a mutation and HGT counts as a
    // mutation.
    if (message.find("Mutation") != std::string::npos) {
        return "mutation";
    }
    if (message.find("HGT") != std::string::npos) {
        return "transfer";
    }
    if (message.find("SGL") != std::string::npos || message.find("deleted") != std::string::npos) {
        return "gene loss";
    }
    if (message.find("Virus") != std::string::npos) {
        return "phage added";
    }
    return "other";
}

json readEvents(const fs::path& folder, std::size_t most, json& missing) {
    bool found = false;
    const std::string text = readText(folder / "events.txt", found);
    if (!found) {
        missing.push_back("events.txt");
    }
    json events = json::array();
    std::size_t total = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        // Only lines that start with "Iter " and contain a tab count as events; the text after the
        // first tab is the message.
        if (line.rfind("Iter ", 0) != 0 || tab == std::string::npos) {
            continue;
        }
        // total counts every event line while only the first most are kept, so the page can tell
        // how many were left out.
        ++total;
        if (events.size() < most) {
            const std::string message = line.substr(tab + 1);
            // atol reads the number right after the five-character "Iter " prefix and stops at the
            // first non-digit.
            events.push_back({{"iteration", std::atol(line.c_str() + 5)},
                              {"kind", eventKind(message)},
                              {"text", message}});
        }
    }
    return {{"shown", std::move(events)}, {"total", total}};
}

// The first messages of "log.txt" that are neither events nor the seed and definitions.
json firstMessages(const fs::path& folder, std::size_t most) {
    // An absent log just gives an empty list.
    bool found = false;
    const std::string text = readText(folder / "log.txt", found);
    json messages = json::array();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && messages.size() < most;) {
        // Empty lines, event lines, the seed line and definitions are skipped, so the list holds
        // the warnings and other messages.
        if (line.empty() || line.rfind("Iter ", 0) == 0 || line.rfind("Random seed:", 0) == 0 ||
            line.rfind("Define:", 0) == 0) {
            continue;
        }
        messages.push_back(line);
    }
    return messages;
}

json readManifest(const fs::path& folder, json& missing) {
    bool found = false;
    const std::string text = readText(folder / "run.json", found);
    if (!found) {
        missing.push_back("run.json");
        return json::object();
    }
    // Parsing with exceptions off yields a discarded value on bad text instead of throwing. Valid
    // JSON that is not an object is refused too, so the later value() and contains() calls always
    // work on an object.
    json manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        missing.push_back("run.json (not readable as JSON)");
        return json::object();
    }
    return manifest;
}

json buildData(const fs::path& folder, const ReportLimits& limits) {
    // Both checks run before the file is opened, so the user gets a message to act on rather than
    // a library error.
    if (!fs::is_directory(folder)) {
        throw ReportError("\"" + folder.string() + "\" is not a folder of a run");
    }
    const fs::path resultsPath = folder / "results.nc";
    if (!fs::exists(resultsPath)) {
        throw ReportError("\"" + folder.string() +
                          "\" has no \"results.nc\": the report is drawn from it, and runs of "
                          "earlier versions of microcosm did not write it. Run the script again "
                          "with this version to get one.");
    }
    // Everything read from results.nc happens inside this try, so ResultsFile's errors are turned
    // into ReportError at the end.
    try {
        const ResultsFile results(resultsPath.string());
        json missing = json::array();
        const json manifest = readManifest(folder, missing);

        const std::vector<double> iterations = results.read("time");
        const std::size_t records = iterations.size();
        const std::vector<std::string> names = results.readStrings("population_name");
        const std::size_t populations = names.size();
        const std::vector<std::string> codes = results.readStrings("population_code");
        const std::vector<double> kinds = results.read("population_kind");
        const std::vector<double> firstIterations = results.read("population_first_iteration");
        const std::vector<double> firstCells = results.read("population_first_cell");
        const std::size_t shape[3] = {results.dimension("x"), results.dimension("y"),
                                      results.dimension("z")};
        // A zero-length axis gives zero cells, which later leaves every spatial map empty.
        const std::size_t cells = shape[0] * shape[1] * shape[2];

        std::size_t step = 1;
        // At least 2 points are asked for, since thinnedRecords divides by most - 1; step also
        // goes into the series data.
        const std::vector<std::size_t> shown =
            thinnedRecords(records, std::max<std::size_t>(limits.seriesPoints, 2), step);
        json seriesIterations = json::array();
        for (std::size_t r : shown) {
            seriesIterations.push_back(iterations[r]);
        }

        // The totals are read whole: a record's row is as wide as the population dimension.
        const std::vector<double> totals = populations > 0 && records > 0
                                               ? results.read("total_population_size")
                                               : std::vector<double>{};
        // The values are laid out record by record, with one value per population in each record:
        // in a run of 3 populations, population 1 of record 2 sits at 2 * 3 + 1 = 7.
        expectSize(totals, populations > 0 ? records * populations : 0, "total_population_size");
        static const char* const kKinds[] = {"polymorph", "infected", "phage"};
        json populationList = json::array();
        for (std::size_t p = 0; p < populations; ++p) {
            json sizes = json::array();
            for (std::size_t r : shown) {
                sizes.push_back(rounded(totals[r * populations + p], 6));
            }
            // A missing or non-finite kind reads as 0, and a kind outside 0 to 2 is shown as
            // polymorph.
            const int kind = p < kinds.size() && std::isfinite(kinds[p]) ? int(kinds[p]) : 0;
            json firstCell = json::array();
            // Each population has three coordinates; the loop stops early if the variable is too
            // short.
            for (std::size_t a = 0; a < 3 && p * 3 + a < firstCells.size(); ++a) {
                firstCell.push_back(rounded(firstCells[p * 3 + a], 6));
            }
            populationList.push_back(
                {{"name", names[p]},
                 {"kind", kind >= 0 && kind <= 2 ? kKinds[kind] : "polymorph"},
                 {"code", p < codes.size() ? codes[p] : ""},
                 {"first_iteration",
                  p < firstIterations.size() ? rounded(firstIterations[p], 10) : json(nullptr)},
                 {"first_cell", firstCell},
                 {"final_size", records > 0 ? rounded(totals[(records - 1) * populations + p], 6)
                                            : json(nullptr)},
                 {"sizes", std::move(sizes)}});
        }

        // Substances: nonspecific first, as in every other result file.
        struct Group {
            const char* kind;
            const char* names;
            const char* means;
            const char* cells;
        };
        // Each group names its name list, its mean series and its per-cell variable in results.nc;
        // this order also fixes the order of the substance columns expected in totals.csv.
        const Group groups[2] = {
            {"nonspecific", "nonspecific_name", "mean_nonspecific_concentration",
             "nonspecific_concentration"},
            {"specific", "specific_name", "mean_specific_concentration", "specific_concentration"}};
        json substrateList = json::array();
        std::size_t substances = 0;
        for (const Group& group : groups) {
            const std::vector<std::string> substanceNames = results.readStrings(group.names);
            const std::size_t n = substanceNames.size();
            const std::vector<double> means =
                n > 0 && records > 0 ? results.read(group.means) : std::vector<double>{};
            // The means use the same record-major layout as the totals, with n values per record.
            expectSize(means, n > 0 ? records * n : 0, group.means);
            for (std::size_t s = 0; s < n; ++s) {
                json values = json::array();
                for (std::size_t r : shown) {
                    values.push_back(rounded(means[r * n + s], 6));
                }
                substrateList.push_back(
                    {{"name", substanceNames[s]}, {"kind", group.kind}, {"means", values}});
            }
            substances += n;
        }

        // With --record-every K "results.nc" keeps every K-th record, "totals.csv" all of them:
        // the time series then come from the latter.
        std::string seriesSource = "results.nc";
        std::size_t seriesRecords = records;
        const std::vector<std::vector<double>> table =
            readTotalsTable(folder / "totals.csv", 1 + populations + substances);
        // The CSV is used only when it has more rows than results.nc has records; otherwise the
        // results.nc series stay.
        if (table.size() > records) {
            seriesSource = "totals.csv";
            seriesRecords = table.size();
            const std::vector<std::size_t> rows =
                thinnedRecords(table.size(), std::max<std::size_t>(limits.seriesPoints, 2), step);
            seriesIterations = json::array();
            for (std::size_t r : rows) {
                seriesIterations.push_back(table[r][0]);
            }
            for (std::size_t column = 1; column <= populations + substances; ++column) {
                json values = json::array();
                for (std::size_t r : rows) {
                    values.push_back(rounded(table[r][column], 6));
                }
                if (column <= populations) {
                    // Columns 1 to populations belong to the populations in order, and the rest to
                    // the substances, nonspecific first; final_size is also taken from the CSV's
                    // last row.
                    populationList[column - 1]["final_size"] = rounded(table.back()[column], 6);
                    populationList[column - 1]["sizes"] = std::move(values);
                } else {
                    substrateList[column - 1 - populations]["means"] = std::move(values);
                }
            }
        }

        // Space: whole records, as many as the budget of values allows, spread over the run; a
        // slider has no use for more positions than it has pixels.
        const std::size_t perRecord = std::max<std::size_t>(cells * (populations + substances), 1);
        // The frame count is the budget divided by the values in one record, capped at 250. For
        // example, 100 cells with 3 populations and 2 substances make 500 values per record, so a
        // budget of 1,000,000 still gives 250 frames. A budget below one record still yields the
        // last record.
        const std::vector<std::size_t> frames =
            spreadRecords(records, std::min<std::size_t>(limits.spaceValues / perRecord, 250));
        json frameList = json::array();
        for (std::size_t r : frames) {
            json populationMaps = json::array();
            if (populations > 0 && cells > 0) {
                // One read per frame covers record r, the whole lattice and every population; the
                // values come cell by cell with the population innermost, hence c * populations +
                // p.
                const std::vector<double> sizes =
                    results.read("population_size", {r, 0, 0, 0, 0},
                                 {1, shape[0], shape[1], shape[2], populations});
                for (std::size_t p = 0; p < populations; ++p) {
                    json map = json::array();
                    for (std::size_t c = 0; c < cells; ++c) {
                        map.push_back(rounded(sizes[c * populations + p], 4));
                    }
                    populationMaps.push_back(std::move(map));
                }
            }
            json substrateMaps = json::array();
            for (const Group& group : groups) {
                // Here the substance count is the file's dimension, not the length of the name
                // list read above.
                const std::size_t n = results.dimension(group.kind);
                if (n == 0 || cells == 0) {
                    continue;
                }
                const std::vector<double> values = results.read(
                    group.cells, {r, 0, 0, 0, 0}, {1, shape[0], shape[1], shape[2], n});
                for (std::size_t s = 0; s < n; ++s) {
                    json map = json::array();
                    for (std::size_t c = 0; c < cells; ++c) {
                        map.push_back(rounded(values[c * n + s], 4));
                    }
                    substrateMaps.push_back(std::move(map));
                }
            }
            frameList.push_back({{"record", r},
                                 {"iteration", iterations[r]},
                                 {"populations", std::move(populationMaps)},
                                 {"substrates", std::move(substrateMaps)}});
        }

        // The allele spectra of the last write-out.
        json alleleRows = json::array();
        json alleleIteration = nullptr;
        // Without allele rows this part is skipped, and the allele iteration stays null.
        if (results.dimension("allele_record") > 0) {
            const std::vector<double> at = results.read("allele_iteration");
            // The latest write-out is taken to be the trailing rows whose iteration equals the
            // largest one; the count back from the end stops at the first row with another
            // iteration.
            const double last = *std::max_element(at.begin(), at.end());
            std::size_t from = at.size();
            while (from > 0 && at[from - 1] == last) {
                --from;
            }
            const std::size_t n = at.size() - from;
            // Each read takes the rows from from through the end of a one-dimensional variable.
            const auto column = [&](const char* name) { return results.read(name, {from}, {n}); };
            const std::vector<double> owner = column("allele_population");
            const std::vector<double> type = column("allele_gene_type");
            const std::vector<double> number = column("allele_gene_number");
            const std::vector<double> value = column("allele_value");
            const std::vector<double> frequency = column("allele_frequency");
            for (std::size_t i = 0; i < n; ++i) {
                // Each row is a compact array of population, gene type, gene number, value and
                // frequency.
                alleleRows.push_back(
                    {owner[i], type[i], number[i], rounded(value[i], 6), rounded(frequency[i], 6)});
            }
            alleleIteration = last;
        }

        // The seed and the run parameter come from run.json when it has them, and otherwise from
        // the attributes of results.nc.
        json summary = {
            {"script", results.attribute("script_path")},
            {"seed", manifest.value("seed", json(results.attribute("seed")))},
            {"run_parameter",
             manifest.value("run_parameter", json(results.attribute("run_parameter")))},
            {"command_line", results.attribute("command_line")},
            {"version", results.attribute("microcosm_version")},
            {"record_every", results.attribute("record_every")},
            {"lattice", {shape[0], shape[1], shape[2]}},
            {"records", records},
            {"last_iteration", records > 0 ? json(iterations.back()) : json(nullptr)},
            {"warning_messages", firstMessages(folder, 5)},
        };
        // These keys are copied only when present, so an absent or partial run.json leaves them
        // out rather than setting them to null.
        for (const char* key :
             {"iterations", "start_time", "end_time", "wall_seconds", "cpu_seconds",
              "setup_wall_seconds", "warnings", "exit_status", "defines"}) {
            if (manifest.contains(key)) {
                summary[key] = manifest[key];
            }
        }

        const std::string script = results.attribute("script");
        json data = {
            {"format", 1},
            {"summary", std::move(summary)},
            {"series",
             {{"iterations", std::move(seriesIterations)},
              {"step", step},
              {"records", seriesRecords},
              {"source", seriesSource}}},
            {"populations", std::move(populationList)},
            {"substrates", std::move(substrateList)},
            {"events", readEvents(folder, limits.events, missing)},
            {"space",
             {{"shape", {shape[0], shape[1], shape[2]}},
              {"records", records},
              {"frames", std::move(frameList)}}},
            {"alleles", {{"iteration", alleleIteration}, {"rows", std::move(alleleRows)}}},
            {"script", script},
        };
        if (script.empty()) {
            missing.push_back("the script text (attribute \"script\" of results.nc)");
        }
        // This is set last because readEvents, called in the initializer above, and the script
        // check may both have added entries.
        data["missing"] = std::move(missing);
        return data;
    } catch (const ResultsFileError& error) {
        throw ReportError(error.what());
    }
}

std::string dumped(const json& data) {
    // The output is compact, and invalid UTF-8 in names or texts is replaced with U+FFFD rather
    // than making dump throw.
    return data.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string reportData(const fs::path& folder, const ReportLimits& limits) {
    return dumped(buildData(folder, limits));
}

std::string reportPage(std::string_view dataJson, std::string_view title) {
    // "<" only occurs inside the texts of the JSON; as \u003c it cannot end the script element.
    std::string data;
    data.reserve(dataJson.size());
    for (char c : dataJson) {
        if (c == '<') {
            data += "\\u003c";
        } else {
            data += c;
        }
    }
    std::string escapedTitle;
    // Only <, > and & are escaped, which is enough for the title as element text; quotes pass
    // through unchanged.
    for (char c : title) {
        switch (c) {
            case '<':
                escapedTitle += "&lt;";
                break;
            case '>':
                escapedTitle += "&gt;";
                break;
            case '&':
                escapedTitle += "&amp;";
                break;
            default:
                escapedTitle += c;
        }
    }
    // The three chart libraries, each in its own script element, fill the one {{LIBRARIES}}
    // marker.
    const std::string libraries = "<script>" + std::string(assets::vegaScript()) +
                                  "</script>\n<script>" + std::string(assets::vegaLiteScript()) +
                                  "</script>\n<script>" + std::string(assets::vegaEmbedScript()) +
                                  "</script>";
    const std::pair<std::string_view, std::string> parts[] = {
        {"{{TITLE}}", escapedTitle},
        {"{{STYLE}}", std::string(assets::reportStyle())},
        {"{{LIBRARIES}}", libraries},
        {"{{DATA}}", data},
        {"{{SCRIPT}}", std::string(assets::reportScript())},
    };
    const std::string_view page = assets::reportTemplate();
    std::string out;
    // The extra room covers the style, the script and the title beyond the template, the data and
    // the libraries.
    out.reserve(page.size() + data.size() + libraries.size() + 100000);
    // A single pass over the template copies the text up to each "{{" and replaces a known marker
    // there with its text. Inserted text is never scanned again, so a "{{" inside the data or the
    // scripts stays as it is.
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t open = page.find("{{", at);
        if (open == std::string_view::npos) {
            out.append(page.substr(at));
            break;
        }
        out.append(page.substr(at, open - at));
        bool replaced = false;
        for (const auto& [marker, text] : parts) {
            if (page.substr(open, marker.size()) == marker) {
                out += text;
                at = open + marker.size();
                replaced = true;
                break;
            }
        }
        // An unknown "{{" is copied as is, and the scan resumes just past it.
        if (!replaced) {
            out += "{{";
            at = open + 2;
        }
    }
    return out;
}

fs::path writeReport(const fs::path& folder, const ReportLimits& limits) {
    // The data is built once and serves both the title and the page.
    const json data = buildData(folder, limits);
    std::string title = "microcosm report";
    // The title gets the script's file name only when results.nc records a script path.
    if (const std::string script = data["summary"].value("script", ""); !script.empty()) {
        title += ": " + fs::path(script).filename().string();
    }
    const std::string page = reportPage(dumped(data), title);
    const fs::path target = folder / "report.html";
    const fs::path temporary = folder / "report.html.partial";
    // errno is cleared so that a value found after a failed write comes from that write, not from
    // something earlier.
    errno = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        // The check comes after close, so a failure while flushing the last bytes is caught too;
        // the partial file is removed before throwing.
        if (!out) {
            const std::string reason = errno != 0 ? std::strerror(errno) : "an I/O error";
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw ReportError("can't write \"" + target.string() + "\": " + reason);
        }
    }
    std::error_code error;
    // The page goes to report.html.partial and is only then renamed, so a failed write never
    // leaves a truncated report.html behind.
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        throw ReportError("can't write \"" + target.string() + "\": " + error.message());
    }
    return target;
}

}  // namespace microcosm
