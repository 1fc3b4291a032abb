/*
 * Turns a JSON sweep file into a SweepDefinition, checking every key and value and stopping at the
 * first problem. readSweepFile reads the whole file, parses it with comments allowed, and passes
 * the document to readSpec. readSpec resolves paths against the file's folder, expands each
 * parameter into a list of value texts through readParameter, and builds the seed list. The
 * checking helpers throw SweepError through fail. readSweepFile catches that error, parse errors
 * and other standard exceptions, and returns each as the result's error text.
 */
#include "sweep/sweep_file.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace microcosm {

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// A type of its own, so that readSweepFile can tell the sweep file's own problems apart from JSON
// and library errors and give each its prefix.
struct SweepError {
    std::string message;
};

// Every check stops at the first problem by throwing, so no code after a failed check runs with a
// bad value.
[[noreturn]] void fail(const std::string& message) {
    throw SweepError{message};
}

// Accepts identifier-like names: "alpha_2" passes, while "2alpha", "a-b" and the empty name fail.
bool isName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// The message lists the known keys in std::set order, which is alphabetical. For example, a typo
// "form" in a range reports: known: count, from, in, scale, step, to, values.
void onlyKeys(const json& object, const std::string& where, const std::set<std::string>& known) {
    for (const auto& [key, value] : object.items()) {
        if (known.count(key) == 0) {
            std::string list;
            for (const std::string& k : known) {
                list += (list.empty() ? "" : ", ") + k;
            }
            fail(where + ": unknown key \"" + key + "\" (known: " + list + ")");
        }
    }
}

// Accepts both integer and floating JSON numbers, but not numeric strings such as "1". The
// finiteness check rejects any non-finite double the library produced.
double number(const json& value, const std::string& where) {
    if (!value.is_number()) {
        fail(where + " must be a number, got " + value.dump());
    }
    const double x = value.get<double>();
    if (!std::isfinite(x)) {
        fail(where + " must be a finite number, got " + value.dump());
    }
    return x;
}

// A JSON float such as 2.0 fails because it is not an integer. The comparison is done in long
// long, so a negative number fails before get<std::size_t> is reached. For example, "replicates":
// 0 with least 1 is rejected.
std::size_t count(const json& value, const std::string& where, std::size_t least) {
    if (!value.is_number_integer() || value.get<long long>() < static_cast<long long>(least)) {
        fail(where + " must be a whole number from " + std::to_string(least) + ", got " +
             value.dump());
    }
    return value.get<std::size_t>();
}

// Rejects non-strings and the empty string alike.
std::string text(const json& value, const std::string& where) {
    if (!value.is_string() || value.get<std::string>().empty()) {
        fail(where + " must be a non-empty text, got " + value.dump());
    }
    return value.get<std::string>();
}

// Values of a range are rounded to 12 significant digits, so that 0.1 + 2 * 0.1 is 0.3.
double tidy(double value) {
    // Forty bytes is more than %.12g can produce for any double.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return std::strtod(buffer, nullptr);
}

// Numbers are stored in numberText form and strings exactly as written. numeric starts true and is
// only ever cleared, so one string that does not parse fully as a double ("fast", "3 ") marks the
// whole parameter non-numeric, while "1e-3" keeps it numeric. Booleans, null and "" fail.
void addValue(SweepParameter& parameter, const json& value, const std::string& where) {
    if (value.is_number()) {
        parameter.values.push_back(numberText(number(value, where)));
    } else if (value.is_string() && !value.get<std::string>().empty()) {
        const std::string v = value.get<std::string>();
        if (v.find_first_of("\n\r") != std::string::npos) {
            fail(where + ": a value must be one line, got " + value.dump());
        }
        parameter.values.push_back(v);
        double parsed = 0.0;
        const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), parsed);
        if (error != std::errc() || end != v.data() + v.size()) {
            parameter.numeric = false;
        }
    } else {
        fail(where + ": a value must be a number or a non-empty text, got " + value.dump());
    }
}

// A parameter is given in one of three forms: a list of values, an object (values or a range,
// optionally with "in"), or a single scalar. The reserved names are refused because the collected
// table uses them as its own columns.
SweepParameter readParameter(const std::string& name, const json& value) {
    const std::string where = "parameter " + name;
    if (!isName(name)) {
        fail("parameter name \"" + name +
             "\" must be letters, digits and '_', not starting "
             "with a digit");
    }
    for (const char* reserved :
         {"run", "seed", "iteration", "folder", "quantity", "final_total", "value"}) {
        if (name == reserved) {
            fail("\"" + name + "\" cannot name a parameter: the collected table uses it");
        }
    }
    SweepParameter parameter;
    parameter.name = name;
    if (value.is_array()) {
        for (const json& v : value) {
            addValue(parameter, v, where);
        }
    } else if (value.is_object()) {
        onlyKeys(value, where, {"values", "from", "to", "step", "count", "scale", "in"});
        // Without "in", the target stays define; "define" is accepted but changes nothing.
        if (value.contains("in")) {
            const std::string in = text(value["in"], where + " \"in\"");
            if (in == "script") {
                parameter.target = ParameterTarget::script;
            } else if (in != "define") {
                fail(where + ": \"in\" must be \"define\" or \"script\", got \"" + in + "\"");
            }
        }
        if (value.contains("values")) {
            if (value.contains("from") || value.contains("to")) {
                fail(where + ": give either \"values\" or a range (\"from\", \"to\"), not both");
            }
            if (!value["values"].is_array()) {
                fail(where + ": \"values\" must be a list");
            }
            for (const json& v : value["values"]) {
                addValue(parameter, v, where);
            }
        } else {
            if (!value.contains("from") || !value.contains("to")) {
                fail(where + ": a range needs \"from\" and \"to\" (or give \"values\")");
            }
            const double from = number(value["from"], where + " \"from\"");
            const double to = number(value["to"], where + " \"to\"");
            // text() makes a non-string "scale" fail here, before the linear/log comparison below.
            const bool log =
                value.contains("scale") && text(value["scale"], where + " \"scale\"") == "log";
            if (value.contains("scale") && !log && value["scale"] != "linear") {
                fail(where + ": \"scale\" must be \"linear\" or \"log\", got " +
                     value["scale"].dump());
            }
            // Equal presence means both keys or neither, and each of these is refused.
            if (value.contains("step") == value.contains("count")) {
                fail(where + ": a range needs either \"step\" or \"count\"");
            }
            if (value.contains("step")) {
                const double step = number(value["step"], where + " \"step\"");
                // The sign test makes the step point from "from" toward "to". For example, from 1
                // to 0 with step -0.1 passes, while from 0 to 1 with step -0.1 fails. Equal ends
                // give 0, which passes and yields one value.
                if (log || step == 0.0 || (to - from) / step < 0.0) {
                    fail(where + ": \"step\" must lead from \"from\" to \"to\" on a linear scale");
                }
                // The 1e-9 absorbs division error. From 0 to 0.3 with step 0.1 gives 0.3 / 0.1 =
                // 2.9999999999999996; floor(3.0000000009) is 3, so the values are 0, 0.1, 0.2,
                // 0.3. An end off the grid is not reached: from 0 to 1 with step 0.3 gives 0, 0.3,
                // 0.6, 0.9.
                const double steps = std::floor((to - from) / step + 1e-9);
                // The size is checked before the loop, so an absurd step never fills memory.
                if (steps > 100000) {
                    fail(where + ": the range has more than 100000 values");
                }
                // Each value is from + i * step rather than a running sum, so rounding error does
                // not build up along the range.
                for (double i = 0; i <= steps; ++i) {
                    parameter.values.push_back(numberText(tidy(from + i * step)));
                }
            } else {
                // n evenly spaced points that include both ends. Linear from 1 to 2 with count 3
                // gives 1, 1.5, 2. Log from 1 to 100 with count 3 gives 1, 10, 100, the powers of
                // to / from.
                const std::size_t n = count(value["count"], where + " \"count\"", 1);
                if (log && (from <= 0.0 || to <= 0.0)) {
                    fail(where + ": a log range needs positive \"from\" and \"to\"");
                }
                for (std::size_t i = 0; i < n; ++i) {
                    // With n == 1 the division by n - 1 would be by zero; that case takes t = 0
                    // and yields just "from".
                    const double t = n == 1 ? 0.0 : static_cast<double>(i) / (n - 1);
                    const double x = log ? from * std::pow(to / from, t) : from + t * (to - from);
                    parameter.values.push_back(numberText(tidy(x)));
                }
            }
        }
    } else {
        // A single number or text is a one-value parameter.
        addValue(parameter, value, where);
    }
    // Reached through an empty list, such as [] or "values": [].
    if (parameter.values.empty()) {
        fail(where + " has no value");
    }
    return parameter;
}

// An absolute path in the file replaces base under std::filesystem's operator/. weakly_canonical
// removes "." and ".." without requiring the path to exist yet.
fs::path resolve(const fs::path& base, const std::string& path) {
    return fs::weakly_canonical(fs::absolute(base / path));
}

// Checks run in the order below, so that order decides which problem of a file with several is
// reported.
SweepDefinition readSpec(const json& document, const fs::path& file, const fs::path& program) {
    if (!document.is_object()) {
        fail("the sweep file must hold one JSON object");
    }
    onlyKeys(document, "the sweep",
             {"script", "folder", "parameters", "replicates", "first_seed", "seeds", "threads",
              "checkpoint_every", "options", "program", "slurm"});
    SweepDefinition sweep;
    sweep.file = fs::absolute(file);
    const fs::path base = fs::absolute(file).parent_path();
    if (!document.contains("script")) {
        fail("\"script\" is missing: the scenario script to run");
    }
    sweep.script = resolve(base, text(document["script"], "\"script\""));
    // A sweep file named without an extension cannot share its name with its folder.
    const std::string stem =
        file.has_extension() ? file.stem().string() : file.filename().string() + ".runs";
    // With no "folder", the runs go next to the sweep file: "grid.json" gives the folder "grid",
    // and a file named "grid" gives "grid.runs".
    sweep.folder =
        resolve(base, document.contains("folder") ? text(document["folder"], "\"folder\"") : stem);
    // A "program" named in the file is resolved like the other paths and overrides the binary
    // passed in.
    sweep.program = document.contains("program")
                        ? resolve(base, text(document["program"], "\"program\""))
                        : program;
    if (document.contains("parameters")) {
        if (!document["parameters"].is_object()) {
            fail("\"parameters\" must be an object: NAME: [values] or NAME: {range}");
        }
        // ordered_json keeps the file's key order, so parameters keep the order they are written
        // in, which decides run numbering in planRuns.
        for (const auto& [name, value] : document["parameters"].items()) {
            sweep.parameters.push_back(readParameter(name, value));
        }
    }
    if (document.contains("seeds")) {
        if (document.contains("replicates") || document.contains("first_seed")) {
            fail("give either \"seeds\" or \"replicates\" (with \"first_seed\"), not both");
        }
        if (!document["seeds"].is_array() || document["seeds"].empty()) {
            fail("\"seeds\" must be a list of whole numbers");
        }
        // Rejects duplicates, so no two runs of one combination share a seed.
        std::set<std::uint64_t> seen;
        for (const json& seed : document["seeds"]) {
            // A seed may be 0, since the least value here is 0.
            const std::uint64_t s = count(seed, "a seed", 0);
            if (!seen.insert(s).second) {
                fail("the seed " + std::to_string(s) + " is listed twice");
            }
            sweep.seeds.push_back(s);
        }
    } else {
        // The defaults are one replicate with seed 1. For example, replicates 3 with first_seed 10
        // gives seeds 10, 11, 12.
        const std::size_t replicates = document.contains("replicates")
                                           ? count(document["replicates"], "\"replicates\"", 1)
                                           : 1;
        const std::uint64_t first = document.contains("first_seed")
                                        ? count(document["first_seed"], "\"first_seed\"", 0)
                                        : 1;
        for (std::size_t r = 0; r < replicates; ++r) {
            sweep.seeds.push_back(first + r);
        }
    }
    if (document.contains("threads")) {
        sweep.threads = count(document["threads"], "\"threads\"", 1);
    }
    if (document.contains("checkpoint_every")) {
        sweep.checkpointEvery = count(document["checkpoint_every"], "\"checkpoint_every\"", 1);
    }
    if (document.contains("options")) {
        if (!document["options"].is_array()) {
            fail("\"options\" must be a list of texts");
        }
        for (const json& option : document["options"]) {
            sweep.options.push_back(text(option, "an option"));
        }
    }
    // Each Slurm key overrides the SlurmSettings default only when present; absent keys keep the
    // header's defaults.
    if (document.contains("slurm")) {
        const json& slurm = document["slurm"];
        if (!slurm.is_object()) {
            fail("\"slurm\" must be an object");
        }
        onlyKeys(
            slurm, "\"slurm\"",
            {"time", "partition", "account", "memory", "max_running", "signal_seconds", "extra"});
        SlurmSettings& s = sweep.slurm;
        if (slurm.contains("time"))
            s.time = text(slurm["time"], "\"slurm\" \"time\"");
        if (slurm.contains("partition"))
            s.partition = text(slurm["partition"], "\"partition\"");
        if (slurm.contains("account"))
            s.account = text(slurm["account"], "\"account\"");
        if (slurm.contains("memory"))
            s.memory = text(slurm["memory"], "\"memory\"");
        if (slurm.contains("max_running")) {
            s.maxRunning = count(slurm["max_running"], "\"max_running\"", 1);
        }
        if (slurm.contains("signal_seconds")) {
            s.signalSeconds = count(slurm["signal_seconds"], "\"signal_seconds\"", 1);
        }
        if (slurm.contains("extra")) {
            if (!slurm["extra"].is_array()) {
                fail("\"slurm\" \"extra\" must be a list of sbatch options");
            }
            for (const json& option : slurm["extra"]) {
                s.extra.push_back(text(option, "an sbatch option"));
            }
        }
    }
    return sweep;
}

}  // namespace

std::string numberText(double value) {
    char buffer[40];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

// Reads in binary mode, so the text reaches the parser byte for byte.
SweepFileResult readSweepFile(const fs::path& file, const fs::path& program) {
    SweepFileResult result;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.error = file.string() + ": cannot read the sweep file";
        return result;
    }
    std::ostringstream content;
    content << in.rdbuf();
    try {
        const json document = json::parse(content.str(), nullptr, true, true);
        result.sweep = readSpec(document, file, program);
    } catch (const json::parse_error& error) {
        // The library's message names the line and column.
        std::string message = error.what();
        // Drops the bracketed exception tag the library puts before its message, keeping the
        // readable part.
        const std::size_t at = message.find("] ");
        result.error = file.string() + ": not valid JSON: " +
                       (at == std::string::npos ? message : message.substr(at + 2));
    } catch (const SweepError& error) {
        result.error = file.string() + ": " + error.message;
    } catch (const std::exception& error) {
        result.error = file.string() + ": " + error.what();
    }
    return result;
}

}  // namespace microcosm
