/*
 * Writes and reads checkpoint files. checkpointBytes serializes a Checkpoint with cereal's
 * portable binary archive and puts a 24-byte header in front of it: magic, format number, body
 * length and a CRC-32 of the body. writeCheckpoint first keeps a copy of "results.nc" beside the
 * file, then writes the bytes to a ".partial" file, syncs it and renames it into place. It then
 * keeps only the newest two checkpoints and removes any results copy that has no checkpoint.
 * readCheckpoint checks the header fields, then parses the body, then compares the program
 * version. Each file is named by its iteration, so checkpointsIn can list the files in iteration
 * order.
 */
#include "checkpoint/checkpoint_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <system_error>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/vector.hpp>

#include "checkpoint/results_copy.h"

namespace microcosm {

// What cereal needs to know of the records and of the few model values they hold as they are.
template <class Archive>
void serialize(Archive& a, GenomeId& id) {
    // The order of the fields in each serialize function is the byte layout of the file, so
    // reordering, adding or removing one changes the format.
    a(id.trophicIndex, id.synthesisIndex, id.geneMaskN, id.geneMaskS, id.geneMaskP, id.geneMaskI,
      id.idExtra, id.idLabel);
}

// Every field of the settings: a setting added later must be added here and the format raised.
template <class Archive>
void serialize(Archive& a, Settings& s) {
    // Several calls on one archive write their fields one after another, exactly as one longer
    // call would, so the order across calls counts too.
    a(s.PENALTY_K, s.PENALTY_N, s.PENALTY_MAX_LEVEL, s.PENALTY_MAX_GENES, s.BETA_MEAN_NS,
      s.BETA_DISP_NS, s.BETA_MEAN_SS, s.BETA_DISP_SS, s.BETA_MEAN_SP, s.BETA_DISP_SP);
    a(s.SIS_ACT, s.SIS_INH, s.QUORVEN_C1, s.QUORVEN_C2, s.QUORVEN_C3, s.QUORVEN_C4, s.QUORVEN_C5,
      s.QUORVEN_X0, s.QUORVEN_SIGMA_X, s.MUT_DENSITY, s.MIN_POP_SIZE);
    a(s.flow, s.diffusionRate, s.drift, s.antiviscosity, s.inflowConcentrations);
    a(s.mutationProbability, s.hgtProbability, s.hgtProbabilityNS, s.hgtProbabilitySS,
      s.hgtProbabilitySP, s.geneLossProbability, s.geneLossProbabilityNS, s.geneLossProbabilitySS,
      s.geneLossProbabilitySP);
}

template <class Archive>
void serialize(Archive& a, PolymorphPopulation::StepState& s) {
    // StepState is stored as it is, so the population can resume mid-step with the same uptake,
    // synthesis and work values.
    a(s.size, s.sizeChange, s.number, s.geneCount, s.sGeneNumbers, s.nGeneNumbers, s.nsUptake,
      s.ssUptake, s.ssSynthesis, s.nsWork, s.ssWork, s.synthesisDone, s.synthesisAgain,
      s.synthesisName);
}

template <class Archive>
void serialize(Archive& a, GeneRecord& g) {
    a(g.number, g.type, g.name, g.paramA, g.paramB, g.alleleTolerance, g.alleles, g.frequencies);
}

template <class Archive>
void serialize(Archive& a, GenomeRecord& g) {
    // genes is an array of four vectors (N, S, P, I), handled by cereal's array and vector
    // support.
    a(g.genes, g.id);
}

template <class Archive>
void serialize(Archive& a, PopulationRecord& p) {
    a(p.kind, p.nsCount, p.ssCount, p.genome, p.deathRate, p.flowRate, p.increaserName,
      p.productionConstant, p.nsConsumptionConstant, p.ssConsumptionConstant, p.step, p.phageGenes,
      p.phageAmount, p.phageMean);
}

template <class Archive>
void serialize(Archive& a, CommunityRecord& c) {
    a(c.populations, c.idIndex, c.infectedPositions, c.infectedIndex, c.phagePositions,
      c.phageIndex);
}

template <class Archive>
void serialize(Archive& a, SubstratesRecord& s) {
    a(s.nsCount, s.ssCount, s.nsConcentrations, s.ssConcentrations, s.volume, s.nsNames, s.ssNames);
}

template <class Archive>
void serialize(Archive& a, CellRecord& c) {
    a(c.community, c.substrates, c.ssWork, c.nsWork, c.flow, c.inflow, c.volume);
}

template <class Archive>
void serialize(Archive& a, PopulationOrigin& o) {
    // The cell is written as its three coordinates.
    a(o.iteration, o.cell.x, o.cell.y, o.cell.z);
}

template <class Archive>
void serialize(Archive& a, SimulationRecord& s) {
    a(s.size, s.dimension, s.cells, s.declared, s.settings, s.iteration, s.pendingEvents,
      s.faultCount, s.faultStrategies, s.random, s.origins);
}

template <class Archive>
void serialize(Archive& a, FirstAppearance& f) {
    a(f.iteration, f.cell);
}

template <class Archive>
void serialize(Archive& a, RecorderState::Cell& c) {
    a(c.sizes, c.counts, c.substrates, c.columns, c.written, c.periodStart, c.dumpSize);
}

template <class Archive>
void serialize(Archive& a, RecorderState& r) {
    // The recorder's state is split over two calls, which cereal writes as one sequence.
    a(r.cells, r.iterations, r.recordsDone, r.tableColumns, r.lastPopulationCells, r.firstSeen,
      r.netcdfReported, r.latticeWritten, r.latticePeriodStart, r.flushedThisPeriod,
      r.periodColumns, r.periodRows);
    a(r.reportedUndeclared, r.unavailable, r.unmadeFolders, r.writeFailed, r.writeFailure,
      r.fileSizes, r.totalsHeader, r.netcdfOpen, r.netcdfRecords, r.netcdfAlleles);
}

template <class Archive>
void serialize(Archive& a, RunRecord& r) {
    a(r.programVersion, r.scriptText, r.scriptPath, r.scriptName, r.seed, r.runParameter, r.defines,
      r.strict, r.noCellFiles, r.recordEvery, r.commandLine, r.attributes);
    a(r.checkpointEvery, r.checkpointAtExit, r.commandIndex, r.doneInCommand, r.iterationsDone,
      r.logSize, r.repeatedWarnings, r.warningCount, r.written, r.failures);
}

template <class Archive>
void serialize(Archive& a, ResultsCopy& r) {
    a(r.kept, r.length, r.crc);
}

template <class Archive>
void serialize(Archive& a, Checkpoint& c) {
    // The run comes first, then the model, the recorder and the results copy; readCheckpoint
    // parses them back in the same order.
    a(c.run, c.simulation, c.recorder, c.results);
}

namespace {

namespace fs = std::filesystem;

// The file must begin with these eight bytes exactly, or readCheckpoint rejects it.
constexpr char kMagic[8] = {'M', 'C', 'C', 'K', 'P', 'T', '\r', '\n'};
// Header layout: magic at offset 0, format at 8 (4 bytes), body length at 12 (8 bytes), CRC at 20
// (4 bytes), 24 bytes in all.
constexpr std::size_t kHeaderSize = 8 + 4 + 8 + 4;

// Appends the low byte first; 0x0102 written in 4 bytes gives 02 01 00 00.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

// Reads from the highest byte down, shifting left each time, which inverts putLittleEndian: 02 01
// 00 00 gives 0x0102.
std::uint64_t getLittleEndian(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// zlib's crc32 takes a uInt length, so the data is fed in pieces of at most 2^30 bytes, each
// continuing the previous CRC; a 3 GiB body takes three calls and gives the same value as a single
// pass.
std::uint32_t checksum(const std::string& data, std::size_t from) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data() + from);
    std::size_t left = data.size() - from;
    while (left > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// Loops because write may write only part of the data, and retries when a signal interrupts it; on
// any other error it returns false with errno left for the caller.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Built once and matched against the whole file name; the digits are captured as the iteration.
const std::regex& checkpointName() {
    static const std::regex kName("checkpoint-([0-9]+)\\.mcp");
    return kName;
}

const std::regex& copyName() {
    static const std::regex kName("checkpoint-([0-9]+)\\.results\\.nc");
    return kName;
}

// The copies of "results.nc" whose checkpoint is not among `kept` (removed, or never written
// because the run stopped between the two).
void removeUnkeptCopies(const fs::path& folder, const std::vector<fs::path>& kept) {
    std::vector<std::string> keptCopies;
    for (const fs::path& checkpoint : kept) {
        keptCopies.push_back(resultsCopyPath(checkpoint).filename().string());
    }
    std::vector<fs::path> copies;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, copyName()) &&
            std::find(keptCopies.begin(), keptCopies.end(), name) == keptCopies.end()) {
            copies.push_back(entry.path());
        }
    }
    for (const fs::path& copy : copies) {
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
}

}  // namespace

// Pads to at least ten digits: iteration 42 gives "checkpoint-0000000042.mcp"; longer numbers are
// kept whole.
std::string checkpointFileName(std::uint64_t iteration) {
    std::string number = std::to_string(iteration);
    if (number.size() < 10) {
        number.insert(0, 10 - number.size(), '0');
    }
    return "checkpoint-" + number + ".mcp";
}

// Sorts by the parsed iteration, not by name, so an eleven-digit name still comes after every
// ten-digit one; the last path is the newest checkpoint.
std::vector<fs::path> checkpointsIn(const fs::path& folder) {
    std::vector<std::pair<std::uint64_t, fs::path>> found;
    std::error_code error;
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (std::regex_match(name, match, checkpointName())) {
            found.emplace_back(std::stoull(match[1].str()), entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& [iteration, path] : found) {
        paths.push_back(std::move(path));
    }
    return paths;
}

// With an empty kept list, removeUnkeptCopies removes every results copy in the folder.
void removeCheckpoints(const fs::path& folder) {
    for (const fs::path& path : checkpointsIn(folder)) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    removeUnkeptCopies(folder, {});
}

// The archive goes out of scope before payload.str() is read, so cereal has written everything by
// then; const_cast is there because the serialize functions take non-const references.
std::string checkpointBytes(const Checkpoint& checkpoint) {
    std::ostringstream payload(std::ios::binary);
    {
        cereal::PortableBinaryOutputArchive archive(payload);
        archive(const_cast<Checkpoint&>(checkpoint));
    }
    std::string data(kMagic, sizeof kMagic);
    putLittleEndian(data, kCheckpointFormat, 4);
    const std::string body = payload.str();
    putLittleEndian(data, body.size(), 8);
    data.reserve(kHeaderSize + body.size());
    const std::size_t crcAt = data.size();
    // A zero placeholder for the CRC, overwritten below once the body is in place; the CRC covers
    // only the bytes after the header.
    putLittleEndian(data, 0, 4);
    data += body;
    const std::uint32_t crc = checksum(data, kHeaderSize);
    for (int i = 0; i < 4; ++i) {
        data[crcAt + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
    }
    return data;
}

// written is set before any step can fail, so the error message and the caller always have the
// intended path.
bool writeCheckpoint(Checkpoint& checkpoint, const fs::path& folder, std::uint64_t iteration,
                     fs::path& written, std::string& error, const fs::path& results) {
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    written = base / checkpointFileName(iteration);
    // The copy first: a checkpoint file in place always has its copy beside it.
    checkpoint.results = ResultsCopy{};
    if (!results.empty() &&
        !keepResultsCopy(results, resultsCopyPath(written), checkpoint.results, error)) {
        error = "can't write the checkpoint \"" + written.string() + "\": " + error;
        return false;
    }
    const std::string data = checkpointBytes(checkpoint);
    const fs::path temporary = written.string() + ".partial";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Short-circuits: if open failed, errno still holds open's reason; fsync makes the bytes
    // durable before the rename exposes them.
    bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int reason = ok ? 0 : errno;
    // A failing close is reported only when nothing failed before it, so the first reason is the
    // one kept.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    // rename replaces any file of that name in one step, so a reader finds either the old file or
    // the complete new one, never a partial write.
    if (ok && std::rename(temporary.c_str(), written.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = "can't write the checkpoint \"" + written.string() +
                "\": " + std::strerror(reason != 0 ? reason : EIO);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    std::vector<fs::path> all = checkpointsIn(folder);
    // Removes all but the last two in iteration order; with five checkpoints the oldest three go.
    for (std::size_t i = 0; i + 2 < all.size(); ++i) {
        std::error_code ignored;
        fs::remove(all[i], ignored);
    }
    // The folder is listed again after the removals, so only the copies of the remaining
    // checkpoints are kept.
    removeUnkeptCopies(folder, checkpointsIn(folder));
    return true;
}

// Checks in order: readable, magic, full header, format, length, CRC, parse, program version; the
// first failure sets error and returns nothing.
std::optional<Checkpoint> readCheckpoint(const fs::path& path, std::string& error) {
    const std::string name = "\"" + path.string() + "\"";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "can't read the checkpoint " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The magic is checked before the header length, so a short unrelated file is called not a
    // checkpoint, while a file that has the magic but stops early is called cut short.
    if (data.size() < sizeof kMagic || data.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
        error = name + " is not a microcosm checkpoint";
        return std::nullopt;
    }
    if (data.size() < kHeaderSize) {
        error =
            "the checkpoint " + name + " is cut short (" + std::to_string(data.size()) + " bytes)";
        return std::nullopt;
    }
    const auto format = static_cast<std::uint32_t>(getLittleEndian(data, 8, 4));
    if (format != kCheckpointFormat) {
        error = "the checkpoint " + name + " has format version " + std::to_string(format) +
                "; this microcosm (" MICROCOSM_VERSION ") reads version " +
                std::to_string(kCheckpointFormat);
        return std::nullopt;
    }
    const std::uint64_t length = getLittleEndian(data, 12, 8);
    // data.size() is at least kHeaderSize here, so the subtraction cannot wrap.
    if (data.size() - kHeaderSize != length) {
        error = "the checkpoint " + name + " is " +
                (data.size() - kHeaderSize < length ? "cut short" : "longer than written") + " (" +
                std::to_string(data.size()) + " bytes where " +
                std::to_string(length + kHeaderSize) + " were written)";
        return std::nullopt;
    }
    const auto crc = static_cast<std::uint32_t>(getLittleEndian(data, 20, 4));
    // The CRC is checked before parsing, so cereal never reads a damaged body.
    if (checksum(data, kHeaderSize) != crc) {
        error = "the checkpoint " + name + " is damaged (its CRC-32 does not match)";
        return std::nullopt;
    }
    Checkpoint checkpoint;
    try {
        std::istringstream payload(data.substr(kHeaderSize), std::ios::binary);
        cereal::PortableBinaryInputArchive archive(payload);
        archive(checkpoint);
    } catch (const std::exception& problem) {
        error = "the checkpoint " + name + " cannot be read: " + problem.what();
        return std::nullopt;
    }
    // Even with a matching format, a file written by another program version is refused.
    if (checkpoint.run.programVersion != MICROCOSM_VERSION) {
        error = "the checkpoint " + name + " was written by microcosm " +
                checkpoint.run.programVersion +
                "; this is microcosm " MICROCOSM_VERSION ", whose runs may differ";
        return std::nullopt;
    }
    return checkpoint;
}

}  // namespace microcosm
