// "run.json": what a run was given, what it did and which files it wrote.
#ifndef MICROCOSM_DRIVER_RUN_MANIFEST_H
#define MICROCOSM_DRIVER_RUN_MANIFEST_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "history/output_folder.h"

namespace microcosm {

struct ManifestPopulation {
    std::size_t column = 0;  // 1-based column of the population-size files
    std::string name;
    std::string code;
    std::string kind;  // "polymorph", "infected" or "phage"
    int firstIteration = 0;
    std::array<std::size_t, 3> firstCell{1, 1, 1};  // 1-based
};

struct ManifestSubstrate {
    std::string name;
    std::string kind;  // "nonspecific" or "specific"
};

struct RunManifest {
    std::string version;
    std::string commandLine;
    std::uint64_t seed = 0;
    int threads = 1;
    double runParameter = 0.0;
    std::map<std::string, std::string> defines;
    std::string scriptPath;
    std::string scriptChecksum;  // CRC-32 of the script text, hexadecimal
    std::array<std::size_t, 3> lattice{0, 0, 0};
    std::vector<ManifestPopulation> populations;
    std::vector<ManifestSubstrate> substrates;
    std::string startTime;  // UTC, ISO 8601
    std::string endTime;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    // Of those, before the first command: reading the script, building the lattice, starting
    // the result files.
    double setupWallSeconds = 0.0;
    double setupCpuSeconds = 0.0;
    std::size_t iterations = 0;
    std::size_t warnings = 0;
    std::string exitStatus;  // "completed", "interrupted", ...
};

std::string crc32Text(const std::string& text);
std::string utcTimeText();

// Writes "run.json" into the folder, listing every file the folder noted (itself included).
// False when it cannot be written.
bool writeRunManifest(const RunManifest& manifest, OutputFolder& folder);

}  // namespace microcosm

#endif
