#include "history/ec_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/thread_share.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "genetics/polymorph_population.h"
#include "history/netcdf_recorder.h"
#include "history/number_text.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace microcosm {

namespace {

// The buffers of one cell stay below this many bytes, whatever the write-out period: when a
// cell's buffer could not take one more record (its community grown by one, every size kept),
// the buffers are written to the files early (the files only grow by appending, so they do not
// change), and the history of a large lattice keeps a bounded size.
constexpr std::size_t kBufferBytesPerCell = 2816;

// The per-cell values of "results.nc" are gathered for about this many bytes of records at a
// time (a few records of a large lattice) and compressed together.
constexpr std::size_t kFieldBatchBytes = 1024 * 1024;

// The name of a cell's file inside the statistics folder ("X.Y.Z" + `suffix`, 1-based), written
// into `out` (at least 64 bytes more than the suffix) with its terminating zero.
void cellFileName(char* out, std::size_t x, std::size_t y, std::size_t z, std::string_view suffix) {
    char* at = out;
    at = std::to_chars(at, out + 20, x + 1).ptr;
    *at++ = '.';
    at = std::to_chars(at, at + 20, y + 1).ptr;
    *at++ = '.';
    at = std::to_chars(at, at + 20, z + 1).ptr;
    at = std::copy(suffix.begin(), suffix.end(), at);
    *at = '\0';
}

// A folder that cannot be made is reported once: every write-out tries again.
void createFolder(const std::string& path, Diagnostics& log, std::set<std::string>& reported) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error && reported.insert(path).second) {
        report(log) << "ECHistory3D: can't create the folder \"" << path
                    << "\": " << error.message() << std::endl;
    }
}

void reportUnwritable(const std::string& path, Diagnostics& log) {
    report(log) << "ECHistory3D: can't write \"" << path << "\"; its data of this write-out is lost"
                << std::endl;
}

// Labels come from script names; a path separator in one must not place the file outside the
// biography folder (a name like "../../x" would otherwise write anywhere).
std::string biographyFileName(const std::string& label) {
    std::string name = label;
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') {
            c = '_';
        }
    }
    return name;
}

struct AppendOutcome {
    bool opened = false;        // the file was opened: its size before is known
    std::uintmax_t before = 0;  // its size before the append
    int error = 0;              // errno of the step that failed, 0 when the text is written
};

// Appends `text` to the file at `path` (created when missing). Safe to call from several
// threads for different files.
AppendOutcome appendToFile(const std::string& path, std::string_view text) {
    AppendOutcome outcome;
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
        outcome.error = errno != 0 ? errno : EIO;
        return outcome;
    }
    outcome.opened = true;
    const off_t end = ::lseek(file, 0, SEEK_END);
    outcome.before = end > 0 ? static_cast<std::uintmax_t>(end) : 0;
    outcome.error = writeAndClose(file, text);
    return outcome;
}

// The declared column that position `j` of a cell writes to among the first `columns`, or -1
// for a genotype without one (undeclared, or declared after the rows of this period began).
int declaredColumn(const std::vector<int>& cellColumns, std::size_t j, std::size_t columns) {
    const int column = j < cellColumns.size() ? cellColumns[j] : -1;
    return column >= 0 && static_cast<std::size_t>(column) < columns ? column : -1;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string ECHistory3D::populationLabel(const Simulation& simulation, std::size_t index,
                                         Diagnostics& log) {
    if (index < simulation.populationNames().size()) {
        return simulation.populationNames()[index];
    }
    const std::string number = std::to_string(index + 1);
    switch (simulation.declaredCommunity().at(index).getKind()) {
        case kPolymorph:
            return "Pop" + number;
        case kInfected:
            return "Inf" + number;
        case kPhage:
            return "Phage" + number;
        default:
            break;
    }
    report(log) << "Bad population type in printForEachSubstrateAndPopulationStatistics()\n";
    return number;
}

ECHistory3D::ECHistory3D(const Simulation& simulation, Diagnostics& log, OutputFolder& folder,
                         HistoryOptions options)
    : folder_(&folder),
      options_(std::move(options)),
      sizeX_(simulation.hasLattice() ? simulation.lattice().getSizeX() : 0),
      sizeY_(simulation.hasLattice() ? simulation.lattice().getSizeY() : 0),
      sizeZ_(simulation.hasLattice() ? simulation.lattice().getSizeZ() : 0),
      log_(&log) {
    if (options_.recordEvery == 0) {
        options_.recordEvery = 1;
    }
    for (const char* name : {"dump.substr.txt", "popSize.txt", "events.txt"}) {
        startFile(name);
    }
    if (!simulation.hasLattice()) {
        return;
    }
    substrateWidth_ = simulation.declaredSubstrates().getNsNames().size() +
                      simulation.declaredSubstrates().getSsNames().size();
    cells_.resize(sizeX_ * sizeY_ * sizeZ_);
    cellsKeptOpen_ = cellsKeptOpen();
    emptyResultFiles(simulation);
    startFile("totals.csv");
    netcdf_ = std::make_unique<NetcdfRecorder>(
        folder_->path("results.nc"), std::array<std::size_t, 3>{sizeX_, sizeY_, sizeZ_},
        simulation.declaredSubstrates().getNsNames(), simulation.declaredSubstrates().getSsNames(),
        options_.attributes, simulation.declaredCommunity().count());
    if (!netcdf_->ok()) {
        report(*log_) << "ECHistory3D: \"results.nc\" is not written: " << netcdf_->error()
                      << std::endl;
    }
    reserveBuffers();
    recordAt(simulation, 0);
    // The headers name every cell, so they are written once the lattice is complete.
    writeBiographyHeaders(simulation);
    if (unavailable_.size() > 1) {
        report(*log_) << "ECHistory3D: " << unavailable_.size()
                      << " result files could not be created; they are left out of the run"
                      << std::endl;
    }
}

void ECHistory3D::startFile(const std::string& relative, const std::string& text, int* kept) {
    noteStarted(relative, writeWholeFile(folder_->path(relative), "wb", text, kept));
}

void ECHistory3D::noteStarted(const std::string& relative, int error) {
    const bool ok = error == 0;
    const std::string reason = ok ? "" : std::strerror(error);
    folder_->noteWritten(relative, ok, reason);
    if (ok) {
        return;
    }
    if (unavailable_.empty()) {
        report(*log_) << "ECHistory3D: can't create \"" << relative << "\": " << reason
                      << std::endl;
    }
    unavailable_.insert(relative);
}

ECHistory3D::~ECHistory3D() {
    closeCellFiles();
}

// Opening and closing a cell's two files at every write-out cost more than formatting their
// rows: with 2,000 cells, about a fifth of the run. So their descriptors are kept, as many as
// the process may hold besides a reserve for everything else it opens.
std::size_t ECHistory3D::cellsKeptOpen() const {
    constexpr rlim_t kReserve = 512;
    if (!options_.cellFiles || cells_.empty()) {
        return 0;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    const rlim_t wanted = 2 * static_cast<rlim_t>(cells_.size()) + kReserve;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur)) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return cells_.size();
    }
    // Besides the reserve, what the process holds open already (where the system tells).
    rlim_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        ++open;
    }
    if (limit.rlim_cur <= kReserve + open) {
        return 0;
    }
    return std::min<std::size_t>(cells_.size(), (limit.rlim_cur - kReserve - open) / 2);
}

void ECHistory3D::closeCellFiles() {
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        CellBuffer& cell = cells_[index];
        for (int* file : {&cell.sizesFile, &cell.substratesFile}) {
            if (*file < 0) {
                continue;
            }
            if (::close(*file) != 0 && errno != EINTR && folder_ != nullptr) {
                const auto [x, y, z] = coordinates(index);
                folder_->noteWritten(
                    cellFilePrefix(x, y, z) +
                        (file == &cell.sizesFile ? "_popSize.txt" : "_dump.substr.txt"),
                    false, std::strerror(errno));
            }
            *file = -1;
        }
    }
}

void ECHistory3D::closeResultsFile() {
    closeCellFiles();
    if (netcdf_ && !netcdf_->close()) {
        folder_->noteWritten("results.nc", false, netcdf_->error());
    }
    netcdf_.reset();
}

void ECHistory3D::reserveBuffers() {
    for (CellBuffer& cell : cells_) {
        cell.records.reserve(kBufferBytesPerCell);
    }
    // A record takes at least its count of positions.
    iterations_.reserve(kBufferBytesPerCell / sizeof(std::uint32_t));
}

ECHistory3D::Scratch& ECHistory3D::threadScratch() {
#ifdef _OPENMP
    return scratch_[static_cast<std::size_t>(omp_get_thread_num())];
#else
    return scratch_[0];
#endif
}

void ECHistory3D::emptyResultFiles(const Simulation& simulation) {
    createFolder(folder_->path("statistics/snapshots"), *log_, unmadeFolders_);
    createFolder(folder_->path("statistics/biography"), *log_, unmadeFolders_);
    if (!options_.cellFiles) {
        return;
    }
    // Named relative to the open folder: a lattice of 64,000 cells has 384,000 of these files
    // with four populations, and their creation is most of the time it takes to start a run.
    const int statistics =
        ::open(folder_->path("statistics").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderError = statistics < 0 ? (errno != 0 ? errno : EIO) : 0;
    char name[128];
    std::string suffix;
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        // Not a structured binding: Clang before 16, which builds the ThreadSanitizer tests,
        // does not let a lambda capture one.
        const std::array<std::size_t, 3> at = coordinates(index);
        CellBuffer& cell = cells_[index];
        const bool keep = index < cellsKeptOpen_;
        const auto start = [&](std::string_view fileSuffix, int* kept) {
            cellFileName(name, at[0], at[1], at[2], fileSuffix);
            noteStarted("statistics/" + std::string(name),
                        statistics >= 0 ? createEmptyFileIn(statistics, name, kept) : folderError);
        };
        start("_dump.substr.txt", keep ? &cell.substratesFile : nullptr);
        start("_popSize.txt", keep ? &cell.sizesFile : nullptr);
        const std::size_t populations =
            simulation.lattice().cell(at[0], at[1], at[2])->community->count();
        for (std::size_t n = 1; n <= populations; ++n) {
            suffix = "_spectra.pop" + std::to_string(n) + ".txt";
            start(suffix, nullptr);
        }
    }
    if (statistics >= 0) {
        ::close(statistics);
    }
}

std::size_t ECHistory3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    return (x * sizeY_ + y) * sizeZ_ + z;
}

std::array<std::size_t, 3> ECHistory3D::coordinates(std::size_t index) const {
    return {index / (sizeY_ * sizeZ_), index / sizeZ_ % sizeY_, index % sizeZ_};
}

std::string ECHistory3D::cellFilePrefix(std::size_t x, std::size_t y, std::size_t z) {
    return "statistics/" + std::to_string(x + 1) + "." + std::to_string(y + 1) + "." +
           std::to_string(z + 1);
}

void ECHistory3D::record(const Simulation& simulation) {
    recordAt(simulation, simulation.iteration());
}

SettledCellSink* ECHistory3D::settledCells(const Simulation& simulation) {
    if (!simulation.hasLattice() || cells_.empty() || writeFailed_) {
        return nullptr;
    }
    // The exchange tells of the cells on the simulation's threads.
    scratch_.resize(std::max({scratch_.size(), static_cast<std::size_t>(threads_),
                              static_cast<std::size_t>(simulation.threadCount())}));
    for (Scratch& mine : scratch_) {
        mine.startRecord();
    }
    cellsSettled_ = true;
    return this;
}

void ECHistory3D::cellSettled(std::size_t index, const LatticeCell& cell) {
    recordCell(index, cell, threadScratch());
}

void ECHistory3D::recordCell(std::size_t index, const LatticeCell& cell, Scratch& mine) {
    CellBuffer& buffer = cells_[index];
    cell.community->copySizes(mine.sizes);
    const std::size_t count = mine.sizes.size();
    ++mine.cells;
    mine.populationCells += count;
    // A pool whose lists differ from the declared widths keeps the rows aligned.
    buffer.records.append(mine.sizes.data(), count, cell.substrates.getNsConcentrations(),
                          cell.substrates.getSsConcentrations(), substrateWidth_);
    mine.fullest = std::max(
        mine.fullest, buffer.records.bytes() + CellRecords::bound(count + 1, substrateWidth_));
}

void ECHistory3D::recordAt(const Simulation& simulation, int iteration) {
    if (!simulation.hasLattice() || cells_.empty() || writeFailed_) {
        cellsSettled_ = false;
        return;
    }
    // An exchange that applied nothing told of no cell.
    const bool settled =
        cellsSettled_ && std::any_of(scratch_.begin(), scratch_.end(),
                                     [](const Scratch& mine) { return mine.cells > 0; });
    if (!settled) {
        const Lattice3D& lattice = simulation.lattice();
        const int threads = threads_;
        scratch_.resize(static_cast<std::size_t>(std::max(threads, 1)));
        for (Scratch& mine : scratch_) {
            mine.startRecord();
        }
#pragma omp parallel num_threads(threads) if (threads > 1)
        {
            const IndexRange share = lattice.threadShares().share(cells_.size());
            Scratch& mine = threadScratch();
            for (std::size_t index = share.begin; index < share.end; ++index) {
                lattice.prefetchAhead(index, share, ReadAhead::kSizes);
                recordCell(index,
                           *lattice.cell(index / (sizeY_ * sizeZ_), index / sizeZ_ % sizeY_,
                                         index % sizeZ_),
                           mine);
            }
        }
    }
    cellsSettled_ = false;
    std::size_t populationCells = 0;
    std::size_t fullest = 0;
    for (const Scratch& mine : scratch_) {
        populationCells += mine.populationCells;
        fullest = std::max(fullest, mine.fullest);
    }
    lastPopulationCells_ = populationCells;
    iterations_.push_back(iteration);
    if (fullest > kBufferBytesPerCell) {
        beginWriteOut();
        flush(simulation);
        // "results.nc" is closed between write-outs, whatever wrote to it.
        if (netcdf_) {
            netcdf_->endWriteOut();
        }
    }
}

void ECHistory3D::writeOut(Simulation& simulation) {
    std::cout << "Iter #" << simulation.iteration() << " swapping history to disk" << std::endl;
    if (writeFailed_) {
        simulation.clearEvents();
        return;
    }
    beginWriteOut();
    writeEvents(simulation);
    flush(simulation);
    // The next period starts: its rows may differ in width from this one's.
    for (CellBuffer& cell : cells_) {
        cell.periodStart = cell.written;
    }
    latticePeriodStart_ = latticeWritten_;
    flushedThisPeriod_ = false;
    simulation.clearEvents();
    if (netcdf_ && netcdf_->ok() && !writeFailed_) {
        writeSpectra(simulation);
        netcdf_->endWriteOut();
    }
    if (netcdf_) {
        folder_->noteWritten("results.nc", netcdf_->ok(), netcdf_->error());
        if (!netcdf_->ok() && !netcdfReported_) {
            netcdfReported_ = true;
            report(*log_) << "ECHistory3D: \"results.nc\" is incomplete: " << netcdf_->error()
                          << std::endl;
        }
    }
}

// The allele spectrum of every gene of every declared population over the whole lattice: the
// frequencies of its cells weighted by the population's size there.
void ECHistory3D::writeSpectra(const Simulation& simulation) {
    if (!simulation.hasLattice()) {
        return;
    }
    using GeneKey = std::array<std::uint32_t, 3>;  // population, type, number
    std::map<GeneKey, std::map<float, double>> weighted;
    std::map<GeneKey, double> weights;
    const Lattice3D& lattice = simulation.lattice();
    std::size_t index = 0;
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                const CellCommunity& community = *lattice.cell(x, y, z)->community;
                const std::vector<int>& columns = cells_[index].columns;
                for (std::size_t j = 0; j < community.count() && j < columns.size(); ++j) {
                    const PolymorphPopulation& population = community.at(j);
                    const double size = population.getSize();
                    if (columns[j] < 0 || !(size > 0.0)) {
                        continue;
                    }
                    for (std::uint32_t type = 0; type < 4; ++type) {
                        for (const auto& gene : population.getGenomeRef().genes(type)) {
                            const GeneKey key{static_cast<std::uint32_t>(columns[j]), type,
                                              gene.getGeneNumber()};
                            weights[key] += size;
                            std::map<float, double>& alleles = weighted[key];
                            for (std::size_t a = 0;
                                 a < gene.getAlleles().size() && a < gene.getFrequencies().size();
                                 ++a) {
                                alleles[gene.getAlleles()[a]] += size * gene.getFrequencies()[a];
                            }
                        }
                    }
                }
            }
        }
    }
    std::vector<AlleleRow> rows;
    for (const auto& [key, alleles] : weighted) {
        for (const auto& [value, amount] : alleles) {
            rows.push_back({static_cast<int>(key[0]), static_cast<int>(key[1]),
                            static_cast<int>(key[2]) + 1, value,
                            static_cast<float>(amount / weights[key])});
        }
    }
    netcdf_->appendSpectra(simulation.iteration(), rows);
}

void ECHistory3D::writeEvents(const Simulation& simulation) {
    // Appended: the file keeps the events of the whole run.
    std::string text;
    for (const std::string& line : simulation.pendingEvents()) {
        text += line;
        text += '\n';
    }
    appendText("events.txt", text);
}

// The text of a write-out reaches a file whole or not at all: a failed append is cut back,
// with every other file of the write-out, to the size before it, so the files keep agreeing on
// their rows.
bool ECHistory3D::appendText(const std::string& relative, std::string_view text) {
    if (writeFailed_ || unavailable_.count(relative) != 0) {
        return false;
    }
    const AppendOutcome outcome = appendToFile(folder_->path(relative), text);
    if (outcome.opened) {
        journal_.emplace_back(relative, outcome.before);
    }
    if (outcome.error != 0) {
        failWriteOut(relative, std::strerror(outcome.error));
        return false;
    }
    folder_->noteWritten(relative, true);
    return true;
}

void ECHistory3D::failWriteOut(const std::string& relative, const std::string& reason) {
    writeFailed_ = true;
    writeFailure_ = "can't write \"" + folder_->path(relative) + "\": " + reason;
    folder_->noteWritten(relative, false, reason);
    // In reverse, so a file appended to twice ends at its size before the first append. A cell
    // file's rows are appended after any widening of the same write-out, so the cell appends go
    // back first.
    std::string undone;
    const auto cutBack = [&](const std::string& file, std::uintmax_t size) {
        std::error_code error;
        std::filesystem::resize_file(folder_->path(file), size, error);
        if (error && undone.empty()) {
            undone = "; \"" + file + "\" could not be cut back: " + error.message();
            folder_->noteWritten(file, false, "cut back failed: " + error.message());
        }
    };
    for (auto entry = cellJournal_.rbegin(); entry != cellJournal_.rend(); ++entry) {
        const auto [x, y, z] = coordinates(entry->cell);
        CellBuffer& cell = cells_[entry->cell];
        if (entry->sizes) {
            cutBack(cellFilePrefix(x, y, z) + "_popSize.txt", entry->before);
            cell.written = entry->before;
        } else {
            cutBack(cellFilePrefix(x, y, z) + "_dump.substr.txt", entry->before);
            cell.dumpWritten = entry->before;
        }
    }
    for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
        cutBack(entry->first, entry->second);
    }
    journal_.clear();
    cellJournal_.clear();
    writeFailure_ += undone;
    // Closed at once, while the space the undone write-out held is free: it has the records of
    // the text files.
    closeResultsFile();
    report(*log_) << "ECHistory3D: " << writeFailure_
                  << "; the write-out is undone in every result file, which keep the rows of the "
                     "write-outs before it, and the run stops"
                  << std::endl;
}

void ECHistory3D::updateColumns(const Simulation& simulation, std::size_t cellIndex,
                                const CellIndex& at) {
    CellBuffer& cell = cells_[cellIndex];
    const std::size_t count = simulation.lattice().cell(at.x, at.y, at.z)->community->count();
    // Communities only grow, and a genotype keeps its declared index, so only new positions and
    // those without a counterpart so far are looked up.
    for (std::size_t j = 0; j < cell.columns.size(); ++j) {
        if (cell.columns[j] < 0) {
            cell.columns[j] = simulation.findDeclaredPopulation(at, static_cast<int>(j));
        }
    }
    for (std::size_t j = cell.columns.size(); j < count; ++j) {
        cell.columns.push_back(simulation.findDeclaredPopulation(at, static_cast<int>(j)));
    }
}

// The rows of one period share the width of the declared community at its write-out. A full
// buffer written before a genotype arose in the same period left narrower rows: they get the
// zeros of the new columns, as if the whole period had been written at once.
void ECHistory3D::widenPeriodRows(std::size_t extra) {
    std::string zeros;
    for (std::size_t c = 0; c < extra; ++c) {
        zeros += "0\t";
    }
    auto widen = [&](const std::string& relative, std::uint64_t from, std::uint64_t& size) {
        const std::string path = folder_->path(relative);
        std::string tail;
        {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(from));
            std::ostringstream text;
            text << in.rdbuf();
            tail = text.str();
        }
        std::string wide;
        wide.reserve(tail.size() + zeros.size() * 64);
        for (char c : tail) {
            if (c == '\n') {
                wide += zeros;
            }
            wide += c;
        }
        std::error_code error;
        std::filesystem::resize_file(path, from, error);
        if (error || !appendText(relative, wide)) {
            reportUnwritable(relative, *log_);
            return;
        }
        size = from + wide.size();
    };
    if (options_.cellFiles) {
        std::size_t index = 0;
        for (std::size_t x = 0; x < sizeX_; ++x) {
            for (std::size_t y = 0; y < sizeY_; ++y) {
                for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                    CellBuffer& cell = cells_[index];
                    widen(cellFilePrefix(x, y, z) + "_popSize.txt", cell.periodStart, cell.written);
                }
            }
        }
    }
    widen("popSize.txt", latticePeriodStart_, latticeWritten_);
}

void ECHistory3D::flush(const Simulation& simulation) {
    const std::size_t records = iterations_.size();
    if (records == 0 || cells_.empty()) {
        return;
    }
    if (writeFailed_) {
        for (CellBuffer& cell : cells_) {
            cell.records.clear();
        }
        iterations_.clear();
        return;
    }
    const std::size_t columns = simulation.declaredCommunity().count();
    if (flushedThisPeriod_ && columns > periodColumns_) {
        widenPeriodRows(columns - periodColumns_);
    }
    flushedThisPeriod_ = true;
    periodColumns_ = columns;
    totals_.assign(records * columns, 0.0);
    means_.assign(records * substrateWidth_, 0.0);
    double volumeSum = 0.0;
    const int threads = std::max(1, threads_);
    scratch_.resize(std::max(scratch_.size(), static_cast<std::size_t>(threads)));
    Scratch& mine = scratch_[0];
    if (options_.cellFiles) {
        createFolder(folder_->path("statistics"), *log_, unmadeFolders_);
    }
    volumes_.resize(cells_.size());
    std::size_t index = 0;
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                updateColumns(simulation, index, {x, y, z});
                volumes_[index] = simulation.lattice().cell(x, y, z)->substrates.getVolume();
                volumeSum += volumes_[index];
            }
        }
    }
    // The lattice's totals of each record add the cells up in cell order, whatever the number
    // of threads: so the threads take records, not cells, each passing over the records of
    // every cell that come before its own.
    const auto signedCells = static_cast<std::ptrdiff_t>(cells_.size());
    bool undeclared = false;
#pragma omp parallel num_threads(threads) if (threads > 1) reduction(|| : undeclared)
    {
        const IndexRange ours = threadShare(records);
        Scratch& scratch = threadScratch();
        for (std::ptrdiff_t c = 0; ours.begin < ours.end && c < signedCells; ++c) {
            const auto cellIndex = static_cast<std::size_t>(c);
            const CellBuffer& cell = cells_[cellIndex];
            const double volume = volumes_[cellIndex];
            CellRecords::Reader reader(cell.records);
            for (std::size_t k = 0; k < ours.begin; ++k) {
                reader.skip(substrateWidth_);
            }
            for (std::size_t k = ours.begin; k < ours.end; ++k) {
                reader.next(scratch.sizes, scratch.concentrations, substrateWidth_);
                for (std::size_t j = 0; j < scratch.sizes.size(); ++j) {
                    const int column = declaredColumn(cell.columns, j, columns);
                    if (column >= 0) {
                        totals_[k * columns + static_cast<std::size_t>(column)] += scratch.sizes[j];
                    } else if (scratch.sizes[j] != 0.0) {
                        undeclared = true;
                    }
                }
                for (std::size_t s = 0; s < substrateWidth_; ++s) {
                    means_[k * substrateWidth_ + s] +=
                        volume * static_cast<double>(scratch.concentrations[s]);
                }
            }
        }
    }
    // Undeclared genotypes have no column; their sizes are left out, and each is named once,
    // in the order of the cells, then of the records.
    for (std::size_t c = 0; undeclared && c < cells_.size(); ++c) {
        const CellBuffer& cell = cells_[c];
        const auto [x, y, z] = coordinates(c);
        CellRecords::Reader reader(cell.records);
        for (std::size_t k = 0; k < records; ++k) {
            reader.next(mine.sizes, mine.concentrations, substrateWidth_);
            for (std::size_t j = 0; j < mine.sizes.size(); ++j) {
                if (declaredColumn(cell.columns, j, columns) < 0 && mine.sizes[j] != 0.0) {
                    reportUndeclared(simulation, {x, y, z}, j);
                }
            }
        }
    }
    if (options_.cellFiles) {
        writeCellFiles(columns);
    }
    if (volumeSum > 0.0) {
        for (double& mean : means_) {
            mean /= volumeSum;
        }
    }
    writeLatticeFiles(simulation, columns);
    writeTotalsTable(simulation, columns);
    if (!writeFailed_) {
        writeNetcdf(simulation, columns);
    }
    recordsDone_ += records;
    for (CellBuffer& cell : cells_) {
        cell.records.clear();
    }
    iterations_.clear();
}

namespace {

// Appends `text` to the file `name` of the open folder `folder` (created when missing): one
// open, one write, one close. Safe to call from several threads for different files.
// With `kept`, the file's descriptor stays open in it for the next append (and one already
// there is used); a descriptor that failed is closed.
// Unless `keptIsCurrent` (nothing in the folder was removed or replaced since the last
// write-out), a kept descriptor is checked first.
AppendOutcome appendInFolder(int folder, const char* name, std::string_view text,
                             int* kept = nullptr, bool keptIsCurrent = false) {
    AppendOutcome outcome;
    int file = kept != nullptr ? *kept : -1;
    // A kept file that was removed or replaced since (no name leads to it any more) would take
    // the rows out of sight: the name is opened again, and what stands there now decides.
    struct stat status {};
    if (file >= 0 && !keptIsCurrent && (::fstat(file, &status) != 0 || status.st_nlink == 0)) {
        ::close(file);
        file = -1;
    }
    if (file < 0) {
        if (folder < 0) {
            outcome.error = ENOENT;
            return outcome;
        }
        file = ::openat(folder, name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (file < 0) {
            outcome.error = errno != 0 ? errno : EIO;
            return outcome;
        }
    }
    outcome.opened = true;
    if (kept == nullptr) {
        outcome.error = writeAndClose(file, text);
        return outcome;
    }
    outcome.error = writeFully(file, text);
    if (outcome.error != 0) {
        ::close(file);
        file = -1;
    }
    *kept = file;
    return outcome;
}

}  // namespace

// The texts of one cell's population-size and concentration files for the buffered records,
// into `mine.text` and `mine.substratesText` (grown as needed and kept); returns their lengths.
std::pair<std::size_t, std::size_t> ECHistory3D::formatCell(const CellBuffer& cell,
                                                            std::size_t columns, std::size_t width,
                                                            Scratch& mine) {
    const std::size_t records = cell.records.records();
    // A number takes at most 31 characters and its tab one more.
    const std::size_t sizesBound = records * (columns * 32 + 1);
    const std::size_t substratesBound = records * (width * 32 + 1);
    if (mine.text.size() < sizesBound) {
        mine.text.resize(sizesBound);
    }
    if (mine.substratesText.size() < substratesBound) {
        mine.substratesText.resize(substratesBound);
    }
    mine.row.resize(columns);
    char* out = mine.text.data();
    char* substrates = mine.substratesText.data();
    CellRecords::Reader reader(cell.records);
    for (std::size_t k = 0; k < records; ++k) {
        reader.next(mine.sizes, mine.concentrations, width);
        // The row of declared columns: a position's size lands in its declared column.
        std::fill(mine.row.begin(), mine.row.end(), 0.0);
        for (std::size_t j = 0; j < mine.sizes.size(); ++j) {
            const int column = declaredColumn(cell.columns, j, columns);
            if (column >= 0) {
                mine.row[static_cast<std::size_t>(column)] = mine.sizes[j];
            }
        }
        for (double value : mine.row) {
            out = writeNumber(out, value);
            *out++ = '\t';
        }
        *out++ = '\n';
        for (std::size_t s = 0; s < width; ++s) {
            substrates = writeNumber(substrates, static_cast<double>(mine.concentrations[s]));
            *substrates++ = '\t';
        }
        *substrates++ = '\n';
    }
    return {static_cast<std::size_t>(out - mine.text.data()),
            static_cast<std::size_t>(substrates - mine.substratesText.data())};
}

bool ECHistory3D::statisticsUnchanged(int folder) {
    struct stat status {};
    timespec now{};
    if (::fstat(folder, &status) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        statisticsStamp_ = FolderStamp{};
        return false;
    }
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const FolderStamp& last = statisticsStamp_;
    const bool unchanged = last.settled && last.device == status.st_dev &&
                           last.inode == status.st_ino && same(last.modified, status.st_mtim) &&
                           same(last.changed, status.st_ctim);
    // Removing or replacing a name sets the folder's modification time, from a clock that steps
    // in ticks of a few milliseconds, or of whole seconds on file systems that keep no fraction
    // of a second: a change made within a tick of the last one could leave the time as it was,
    // so only a time older than a tick is trusted.
    const std::int64_t blurNanoseconds = status.st_mtim.tv_nsec != 0 ? 100'000'000 : 2'000'000'000;
    const std::int64_t age =
        (static_cast<std::int64_t>(now.tv_sec) - status.st_mtim.tv_sec) * 1'000'000'000 +
        (now.tv_nsec - status.st_mtim.tv_nsec);
    statisticsStamp_ = FolderStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim,
                                   age > blurNanoseconds};
    return unchanged;
}

// The per-cell files are formatted and appended by a pool of threads, a block of cells at a
// time; what became of every append is then taken in cell order, so the journal, the notes and
// a failure are the same for any number of threads, and so is every file. Each append is one
// open, write and close relative to the open statistics folder: the recorder knows the size of
// every cell file, so it neither builds paths nor asks the files for their sizes.
void ECHistory3D::writeCellFiles(std::size_t columns) {
    constexpr std::size_t kBlock = 1024;
    constexpr std::string_view kSizesSuffix = "_popSize.txt";
    constexpr std::string_view kSubstratesSuffix = "_dump.substr.txt";
    struct CellOutcome {
        bool sizesTried = false;
        bool substratesTried = false;
        AppendOutcome sizes;
        AppendOutcome substrates;
        std::size_t sizesBytes = 0;
        std::size_t substratesBytes = 0;
    };
    const int threads = std::max(1, threads_);
    std::vector<CellOutcome> outcomes(std::min(kBlock, cells_.size()));
    scratch_.resize(static_cast<std::size_t>(threads));
    const int folder =
        ::open(folder_->path("statistics").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderError = folder < 0 ? (errno != 0 ? errno : EIO) : 0;
    const bool keptAreCurrent = folder >= 0 && statisticsUnchanged(folder);
    const auto relative = [&](std::size_t index, std::string_view suffix) {
        const auto [x, y, z] = coordinates(index);
        return cellFilePrefix(x, y, z) + std::string(suffix);
    };
    // Files that could not be created are left out; there are usually none.
    const auto available = [&](std::size_t index, std::string_view suffix) {
        return unavailable_.empty() || unavailable_.count(relative(index, suffix)) == 0;
    };
    for (std::size_t first = 0; first < cells_.size() && !writeFailed_; first += kBlock) {
        const std::size_t count = std::min(kBlock, cells_.size() - first);
        const auto blockSize = static_cast<std::ptrdiff_t>(count);
        // Taken a few cells at a time by whichever thread is free: a thread on a core that is
        // busy with other work would otherwise hold back the others at every block.
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads) if (threads > 1)
        for (std::ptrdiff_t b = 0; b < blockSize; ++b) {
            Scratch& mine = threadScratch();
            const std::size_t index = first + static_cast<std::size_t>(b);
            CellBuffer& cell = cells_[index];
            const bool keep = index < cellsKeptOpen_;
            CellOutcome& outcome = outcomes[static_cast<std::size_t>(b)];
            outcome = CellOutcome{};
            const auto [x, y, z] = coordinates(index);
            char name[96];
            const auto [sizesLength, substratesLength] =
                formatCell(cell, columns, substrateWidth_, mine);
            if (available(index, kSizesSuffix)) {
                const std::size_t length = sizesLength;
                outcome.sizesTried = true;
                outcome.sizesBytes = length;
                cellFileName(name, x, y, z, kSizesSuffix);
                outcome.sizes = appendInFolder(folder, name, {mine.text.data(), length},
                                               keep ? &cell.sizesFile : nullptr, keptAreCurrent);
            }
            if (available(index, kSubstratesSuffix)) {
                const std::size_t length = substratesLength;
                outcome.substratesTried = true;
                outcome.substratesBytes = length;
                cellFileName(name, x, y, z, kSubstratesSuffix);
                outcome.substrates =
                    appendInFolder(folder, name, {mine.substratesText.data(), length},
                                   keep ? &cell.substratesFile : nullptr, keptAreCurrent);
            }
            if (folder < 0) {
                outcome.sizes.error = outcome.substrates.error = folderError;
            }
        }
        std::size_t failedCell = 0;
        std::string_view failedSuffix;
        int failure = 0;
        for (std::size_t b = 0; b < count; ++b) {
            const CellOutcome& outcome = outcomes[b];
            const std::size_t index = first + b;
            CellBuffer& cell = cells_[index];
            // Every file was noted as written when it was created: only a failure is news.
            const auto take = [&](bool tried, const AppendOutcome& append, std::string_view suffix,
                                  bool sizes, std::uint64_t& size, std::size_t bytes) {
                if (!tried) {
                    return;
                }
                if (append.opened) {
                    cellJournal_.push_back({index, sizes, size});
                }
                if (append.error != 0) {
                    if (failure == 0) {
                        failure = append.error;
                        failedCell = index;
                        failedSuffix = suffix;
                    }
                    return;
                }
                size += bytes;
            };
            take(outcome.sizesTried, outcome.sizes, kSizesSuffix, true, cell.written,
                 outcome.sizesBytes);
            take(outcome.substratesTried, outcome.substrates, kSubstratesSuffix, false,
                 cell.dumpWritten, outcome.substratesBytes);
        }
        if (failure != 0) {
            // Every file of the block that was appended to is in the journal, and is cut back.
            failWriteOut(relative(failedCell, failedSuffix), std::strerror(failure));
        }
    }
    if (folder >= 0) {
        ::close(folder);
    }
}

void ECHistory3D::writeLatticeFiles(const Simulation&, std::size_t columns) {
    const std::size_t records = iterations_.size();
    text_.clear();
    for (std::size_t k = 0; k < records; ++k) {
        for (std::size_t c = 0; c < columns; ++c) {
            appendNumber(text_, totals_[k * columns + c]);
            text_ += '\t';
        }
        text_ += '\n';
    }
    if (appendText("popSize.txt", text_)) {
        latticeWritten_ += text_.size();
    }
    text_.clear();
    for (std::size_t k = 0; k < records; ++k) {
        for (std::size_t s = 0; s < substrateWidth_; ++s) {
            appendNumber(text_, means_[k * substrateWidth_ + s]);
            text_ += '\t';
        }
        text_ += '\n';
    }
    appendText("dump.substr.txt", text_);
}

void ECHistory3D::writeTotalsTable(const Simulation& simulation, std::size_t columns) {
    if (writeFailed_ || unavailable_.count("totals.csv") != 0) {
        return;
    }
    const std::string path = folder_->path("totals.csv");
    std::optional<std::string> rewritten;
    if (columns != tableColumns_ || recordsDone_ == 0) {
        // New genotypes widen the table: the header is rewritten and earlier rows get zeros in
        // the new columns.
        std::string header = "iteration";
        for (std::size_t c = 0; c < columns; ++c) {
            header += ',';
            header += csvField(populationLabel(simulation, c, *log_));
        }
        for (const std::string& name : simulation.declaredSubstrates().getNsNames()) {
            header += ',';
            header += csvField(name);
        }
        for (const std::string& name : simulation.declaredSubstrates().getSsNames()) {
            header += ',';
            header += csvField(name);
        }
        std::string body;
        std::ifstream in(path);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (first) {
                first = false;
                continue;
            }
            std::size_t at = 0;
            for (std::size_t c = 0; c <= tableColumns_ && at != std::string::npos; ++c) {
                at = line.find(',', at == 0 && c == 0 ? 0 : at + 1);
            }
            std::string zeros;
            for (std::size_t c = tableColumns_; c < columns; ++c) {
                zeros += ",0";
            }
            line.insert(at == std::string::npos ? line.size() : at, zeros);
            body += line + "\n";
        }
        in.close();
        rewritten = header + "\n" + body;
        tableColumns_ = columns;
    }
    const std::size_t records = iterations_.size();
    text_.clear();
    for (std::size_t k = 0; k < records; ++k) {
        text_ += std::to_string(iterations_[k]);
        for (std::size_t c = 0; c < columns; ++c) {
            text_ += ',';
            appendNumber(text_, totals_[k * columns + c]);
        }
        for (std::size_t s = 0; s < substrateWidth_; ++s) {
            text_ += ',';
            appendNumber(text_, means_[k * substrateWidth_ + s]);
        }
        text_ += '\n';
    }
    if (!rewritten) {
        appendText("totals.csv", text_);
        return;
    }
    // Written last in a write-out, so nothing after it can fail and undo the others.
    std::string reason;
    if (!folder_->replace("totals.csv", *rewritten + text_, reason)) {
        failWriteOut("totals.csv", reason);
    }
}

void ECHistory3D::noteFirstAppearances(const Simulation& simulation) {
    const std::size_t columns = simulation.declaredCommunity().count();
    const std::vector<PopulationOrigin>& origins = simulation.populationOrigins();
    scratch_.resize(std::max<std::size_t>(scratch_.size(), 1));
    Scratch& mine = scratch_[0];
    for (std::size_t d = firstSeen_.size(); d < columns; ++d) {
        FirstAppearance first;
        first.iteration = -1;
        // A population that arose during the run: the cell where it arose. One of the script:
        // the first cell that held it at its first record.
        if (d < origins.size() && origins[d].iteration >= 0) {
            first.iteration = origins[d].iteration;
            first.cell = {origins[d].cell.x, origins[d].cell.y, origins[d].cell.z};
            firstSeen_.push_back(first);
            continue;
        }
        std::size_t index = 0;
        for (std::size_t x = 0; x < sizeX_; ++x) {
            for (std::size_t y = 0; y < sizeY_; ++y) {
                for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                    const CellBuffer& cell = cells_[index];
                    const auto found =
                        std::find(cell.columns.begin(), cell.columns.end(), static_cast<int>(d));
                    if (found == cell.columns.end()) {
                        continue;
                    }
                    const std::size_t position =
                        static_cast<std::size_t>(found - cell.columns.begin());
                    CellRecords::Reader reader(cell.records);
                    for (std::size_t k = 0; k < cell.records.records(); ++k) {
                        reader.next(mine.sizes, mine.concentrations, substrateWidth_);
                        if (mine.sizes.size() > position) {
                            if (first.iteration < 0 || iterations_[k] < first.iteration) {
                                first.iteration = iterations_[k];
                                first.cell = {x, y, z};
                            }
                            break;
                        }
                    }
                }
            }
        }
        if (first.iteration < 0) {
            first.iteration = iterations_.empty() ? simulation.iteration() : iterations_.back();
        }
        firstSeen_.push_back(first);
    }
}

void ECHistory3D::writeNetcdf(const Simulation& simulation, std::size_t columns) {
    const std::size_t known = firstSeen_.size();
    noteFirstAppearances(simulation);
    if (!netcdf_ || !netcdf_->ok()) {
        return;
    }
    newPopulations_.clear();
    for (std::size_t d = known; d < columns; ++d) {
        const PolymorphPopulation& population = simulation.declaredCommunity().at(d);
        PopulationInfo info;
        info.name = populationLabel(simulation, d, *log_);
        info.kind = population.getKind();
        info.code = population.codeText();
        std::ostringstream identity;
        PopulationGenome::writeId(identity, population.getGenomeRef().idRef());
        info.identity = identity.str();
        info.firstIteration = firstSeen_[d].iteration;
        for (std::size_t a = 0; a < 3; ++a) {
            info.firstCell[a] = static_cast<int>(firstSeen_[d].cell[a] + 1);
        }
        newPopulations_.push_back(std::move(info));
    }
    netcdf_->setPopulations(known, newPopulations_);
    const std::size_t records = iterations_.size();
    const auto keeps = [&](std::size_t k) {
        return (recordsDone_ + k) % options_.recordEvery == 0;
    };
    // A genotype that arose during the run has no value in the records before it arose, however
    // the records fall into flushes; a 0 is a population that existed and was empty.
    const std::vector<PopulationOrigin>& origins = simulation.populationOrigins();
    const auto missing = [&](std::size_t column, std::size_t k) {
        return column < origins.size() && origins[column].iteration > iterations_[k];
    };
    keptIterations_.clear();
    keptTotals_.clear();
    keptMeans_.clear();
    for (std::size_t k = 0; k < records; ++k) {
        if (keeps(k)) {
            keptIterations_.push_back(iterations_[k]);
            const double* total = totals_.data() + k * columns;
            for (std::size_t c = 0; c < columns; ++c) {
                keptTotals_.push_back(missing(c, k) ? NetcdfRecorder::kMissing : total[c]);
            }
            const double* mean = means_.data() + k * substrateWidth_;
            keptMeans_.insert(keptMeans_.end(), mean, mean + substrateWidth_);
        }
    }
    netcdf_->appendRecords(keptIterations_.size(), keptIterations_.data(), columns,
                           keptTotals_.data(), keptMeans_.data());
    // The per-cell values go in batches of a few records, enough to give every thread chunks to
    // compress; the batch does not depend on the thread count, nor does the file.
    const std::size_t cellCount = cells_.size();
    const std::size_t recordBytes = cellCount * (columns + substrateWidth_) * sizeof(float);
    const std::size_t batch =
        std::clamp<std::size_t>(kFieldBatchBytes / std::max<std::size_t>(recordBytes, 1), 2, 64);
    slice_.resize(batch * cellCount * columns);
    concentrations_.resize(batch * cellCount * substrateWidth_);
    offsets_.assign(cellCount, 0);
    scratch_.resize(static_cast<std::size_t>(std::max(threads_, 1)));
    std::size_t next = 0;  // the first buffered record not yet in a batch
    while (next < records) {
        // The kept records among the next ones, at most `batch` of them.
        batchRecords_.clear();
        std::size_t end = next;
        for (; end < records && batchRecords_.size() < batch; ++end) {
            if (keeps(end)) {
                batchRecords_.push_back(end);
            }
        }
        const auto signedCells = static_cast<std::ptrdiff_t>(cellCount);
#pragma omp parallel for schedule(dynamic, 64) num_threads(threads_) if (threads_ > 1)
        for (std::ptrdiff_t i = 0; i < signedCells; ++i) {
            const auto c = static_cast<std::size_t>(i);
            const CellBuffer& cell = cells_[c];
            Scratch& mine = threadScratch();
            CellRecords::Reader reader(cell.records, offsets_[c]);
            std::size_t slot = 0;
            for (std::size_t k = next; k < end; ++k) {
                reader.next(mine.sizes, mine.concentrations, substrateWidth_);
                if (slot < batchRecords_.size() && batchRecords_[slot] == k) {
                    // Single precision, as the variable holds it.
                    float* row = slice_.data() + (slot * cellCount + c) * columns;
                    std::fill(row, row + columns, 0.0f);
                    for (std::size_t j = 0; j < mine.sizes.size(); ++j) {
                        const int column = declaredColumn(cell.columns, j, columns);
                        if (column >= 0) {
                            row[static_cast<std::size_t>(column)] =
                                static_cast<float>(mine.sizes[j]);
                        }
                    }
                    for (std::size_t column = 0; column < columns; ++column) {
                        if (missing(column, k)) {
                            row[column] = static_cast<float>(NetcdfRecorder::kMissing);
                        }
                    }
                    std::copy_n(mine.concentrations.data(), substrateWidth_,
                                concentrations_.data() + (slot * cellCount + c) * substrateWidth_);
                    ++slot;
                }
            }
            offsets_[c] = reader.offset();
        }
        netcdf_->appendFields(batchRecords_.size(), slice_.data(), columns, concentrations_.data(),
                              threads_);
        next = end;
    }
}

// A population without a declared counterpart has no column; its size is left out of the rows
// and the log names its genotype once, so the loss is never silent.
void ECHistory3D::reportUndeclared(const Simulation& simulation, const CellIndex& at,
                                   std::size_t position) {
    const LatticeCell* cell = simulation.lattice().cell(at.x, at.y, at.z);
    if (cell == nullptr || position >= cell->community->count()) {
        return;
    }
    const GenomeId& id = cell->community->at(position).getGenomeRef().idRef();
    if (!reportedUndeclared_.insert(id).second) {
        return;
    }
    std::ostringstream genotype;
    PopulationGenome::writeId(genotype, id);
    report(*log_) << "ECHistory3D::swapToDisk: population " << position + 1 << " of cell ("
                  << at.x + 1 << ", " << at.y + 1 << ", " << at.z + 1
                  << ") has no declared counterpart; the sizes of its genotype " << genotype.str()
                  << " are left out of the population-size files" << std::endl;
}

void ECHistory3D::writeBiographyHeaders(const Simulation& simulation) {
    createFolder(folder_->path("statistics/biography"), *log_, unmadeFolders_);
    for (const std::string& name : simulation.declaredSubstrates().getNsNames()) {
        writeBiographyHeader(name);
    }
    for (const std::string& name : simulation.declaredSubstrates().getSsNames()) {
        writeBiographyHeader(name);
    }
    for (std::size_t i = 0; i < simulation.declaredCommunity().count(); ++i) {
        writeBiographyHeader(populationLabel(simulation, i, *log_));
    }
}

void ECHistory3D::writeBiographyHeader(const std::string& label) {
    const std::string relative = "statistics/biography/" + biographyFileName(label) + ".txt";
    std::ostringstream out;
    out << label << "\t";
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z) {
                out << "(" << x + 1 << ", " << y + 1 << ", " << z + 1 << ")\t";
            }
        }
    }
    out << "\n";
    startFile(relative, out.str());
}

}  // namespace microcosm
