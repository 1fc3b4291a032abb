/*
 * Writes "run.json" from a RunManifest with nlohmann::json. The document is dumped with an empty
 * "files" array, and the folder's noted files are streamed in place of that array, so the names
 * are never held as JSON values. crc32Text and utcTimeText produce the checksum and timestamp
 * strings that go into the manifest.
 */
#include "driver/run_manifest.h"

#include <boost/crc.hpp>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>

namespace microcosm {

// Eight lowercase hexadecimal digits, zero-padded: a checksum of 0x1f gives "0000001f".
std::string crc32Text(const std::string& text) {
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(crc.checksum()));
    return buffer;
}

// gmtime_r is the POSIX re-entrant form, and the result has the form YYYY-MM-DDTHH:MM:SSZ.
std::string utcTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

bool writeRunManifest(const RunManifest& manifest, OutputFolder& folder) {
    using nlohmann::json;
    json populations = json::array();
    for (const ManifestPopulation& p : manifest.populations) {
        populations.push_back({{"column", p.column},
                               {"name", p.name},
                               {"code", p.code},
                               {"kind", p.kind},
                               {"first_iteration", p.firstIteration},
                               {"first_cell", p.firstCell}});
    }
    json substrates = json::array();
    for (const ManifestSubstrate& s : manifest.substrates) {
        substrates.push_back({{"name", s.name}, {"kind", s.kind}});
    }
    // run.json is noted before the list is walked, so that it appears in its own list as written;
    // a failed write turns the note false below.
    folder.noteWritten("run.json", true);
    const json document = {
        {"format", "microcosm-run"},
        {"format_version", 1},
        {"version", manifest.version},
        {"command_line", manifest.commandLine},
        {"seed", manifest.seed},
        {"threads", manifest.threads},
        {"run_parameter", manifest.runParameter},
        {"defines", manifest.defines},
        {"script", {{"path", manifest.scriptPath}, {"crc32", manifest.scriptChecksum}}},
        {"lattice", manifest.lattice},
        {"populations", populations},
        {"substrates", substrates},
        {"start_time", manifest.startTime},
        {"end_time", manifest.endTime},
        {"wall_seconds", manifest.wallSeconds},
        {"cpu_seconds", manifest.cpuSeconds},
        {"setup_wall_seconds", manifest.setupWallSeconds},
        {"setup_cpu_seconds", manifest.setupCpuSeconds},
        {"iterations", manifest.iterations},
        {"warnings", manifest.warnings},
        {"exit_status", manifest.exitStatus},
        {"files", json::array()},
    };
    // The file list of a large lattice holds hundreds of thousands of names: it is written as
    // it is read from the folder's notes, in the layout the library gives the rest, rather than
    // built as a document first.
    const std::string text = document.dump(2);
    // This is the empty array as dump(2) prints a top-level member: a line break, two spaces of
    // indent, the key and "[]", wherever the key lands among the others.
    constexpr std::string_view kFiles = "\n  \"files\": []";
    const std::size_t at = text.find(kFiles);
    std::ofstream out(folder.path("run.json"), std::ios::trunc);
    if (at == std::string::npos) {
        // A library that lays the document out otherwise: the list goes into the document.
        json whole = document;
        folder.written().forEach([&](std::string_view name, bool ok) {
            whole["files"].push_back({{"path", name}, {"written", ok}});
        });
        out << whole.dump(2) << "\n";
    } else {
        // Writes up to and including the '[', which leaves the ']' and everything after it for the
        // second write.
        out.write(text.data(), static_cast<std::streamsize>(at + kFiles.size() - 1));
        const char* separator = "\n";
        folder.written().forEach([&](std::string_view name, bool ok) {
            // Each entry is indented as dump(2) would nest it, and the name goes through json so
            // that quotes and backslashes are escaped. The first entry follows a bare line break,
            // and later ones follow a comma.
            out << separator << "    {\n      \"path\": " << json(name).dump()
                << ",\n      \"written\": " << (ok ? "true" : "false") << "\n    }";
            separator = ",\n";
        });
        // With entries, the ']' goes on its own line at the member's indent; with none, "[]" stays
        // closed.
        out << (folder.written().empty() ? "" : "\n  ");
        out.write(text.data() + at + kFiles.size() - 1,
                  static_cast<std::streamsize>(text.size() - (at + kFiles.size() - 1)));
        out << "\n";
    }
    out.close();
    if (!out) {
        folder.noteWritten("run.json", false);
        return false;
    }
    return true;
}

}  // namespace microcosm
