// The recorder's side of checkpoints: what it saves, and how a run that goes on from a
// checkpoint finds its result files as they were then.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "history/ec_history.h"
#include "history/netcdf_recorder.h"

namespace microcosm {

namespace fs = std::filesystem;

namespace {

// Returns false with size 0 when the size cannot be read, for example when the file is missing, so
// callers can tell a missing file from an empty one.
bool fileSize(const std::string& path, std::uint64_t& size) {
    std::error_code error;
    const std::uintmax_t found = fs::file_size(path, error);
    size = error ? 0 : static_cast<std::uint64_t>(found);
    return !error;
}

// Returns everything from `offset` to the end of the file as one string. The string is empty when
// the file cannot be opened or the offset is past its end.
std::string readFrom(const std::string& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the first line without its newline, or an empty string when the file is missing or
// empty.
std::string firstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string sizeMismatch(const std::string& relative, std::uint64_t found, std::uint64_t saved) {
    return "\"" + relative + "\" holds " + std::to_string(found) + " bytes, fewer than the " +
           std::to_string(saved) + " it held at the checkpoint: it is not the file of this run";
}

}  // namespace

// Sets up the lattice size, the substrate width and one empty buffer per cell, and nothing else.
// `resume` then fills the buffers and counters from the checkpoint. A simulation without a lattice
// gives zero cells.
ECHistory3D::ECHistory3D(ResumeTag, const Simulation& simulation, Diagnostics& log,
                         OutputFolder& folder, HistoryOptions options)
    : folder_(&folder),
      options_(std::move(options)),
      sizeX_(simulation.hasLattice() ? simulation.lattice().getSizeX() : 0),
      sizeY_(simulation.hasLattice() ? simulation.lattice().getSizeY() : 0),
      sizeZ_(simulation.hasLattice() ? simulation.lattice().getSizeZ() : 0),
      log_(&log) {
    // A `recordEvery` of 0 is treated as 1.
    if (options_.recordEvery == 0) {
        options_.recordEvery = 1;
    }
    // This is the number of concentrations in each record of a cell. `resume` uses it to cut the
    // saved substrates back into records.
    substrateWidth_ = simulation.declaredSubstrates().getNsNames().size() +
                      simulation.declaredSubstrates().getSsNames().size();
    cells_.resize(sizeX_ * sizeY_ * sizeZ_);
    cellsKeptOpen_ = cellsKeptOpen();
}

RecorderState ECHistory3D::checkpointState() {
    // Closed already between write-outs; the checkpoint's copy of the file is taken from disk.
    if (netcdf_) {
        netcdf_->endWriteOut();
    }
    RecorderState state;
    state.cells.reserve(cells_.size());
    // The buffered records in full, every size and concentration of every record.
    std::vector<double> sizes;
    std::vector<float> concentrations;
    std::size_t index = 0;
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                const CellBuffer& buffer = cells_[index];
                RecorderState::Cell cell{
                    {}, {}, {}, buffer.columns, buffer.written, buffer.periodStart, 0};
                CellRecords::Reader reader(buffer.records);
                // Each record is flattened: its sizes are appended and their number is pushed to
                // `counts`, so `resume` can split them again. For example, records of 2 and 3
                // sizes give counts {2,3} and five sizes.
                for (std::size_t k = 0; k < buffer.records.records(); ++k) {
                    reader.next(sizes, concentrations, substrateWidth_);
                    cell.sizes.insert(cell.sizes.end(), sizes.begin(), sizes.end());
                    cell.counts.push_back(static_cast<std::uint32_t>(sizes.size()));
                    cell.substrates.insert(cell.substrates.end(), concentrations.begin(),
                                           concentrations.end());
                }
                if (options_.cellFiles) {
                    // `fileSize` leaves `dumpSize` at 0 when the cell's dump file is missing.
                    fileSize(folder_->path(cellFilePrefix(x, y, z) + "_dump.substr.txt"),
                             cell.dumpSize);
                }
                state.cells.push_back(std::move(cell));
            }
        }
    }
    state.iterations = iterations_;
    state.recordsDone = recordsDone_;
    state.tableColumns = tableColumns_;
    state.lastPopulationCells = lastPopulationCells_;
    state.firstSeen = firstSeen_;
    state.netcdfReported = netcdfReported_;
    state.latticeWritten = latticeWritten_;
    state.latticePeriodStart = latticePeriodStart_;
    state.flushedThisPeriod = flushedThisPeriod_;
    state.periodColumns = periodColumns_;
    // `periodRows` counts the newlines written to popSize.txt since the open period began. For
    // example, with a period start of 100 and 160 bytes written, it counts the newlines in those
    // 60 bytes. `narrow` later keeps that many rows.
    if (latticeWritten_ > latticePeriodStart_) {
        const std::string period = readFrom(folder_->path("popSize.txt"), latticePeriodStart_)
                                       .substr(0, latticeWritten_ - latticePeriodStart_);
        state.periodRows =
            static_cast<std::uint64_t>(std::count(period.begin(), period.end(), '\n'));
    }
    state.reportedUndeclared.assign(reportedUndeclared_.begin(), reportedUndeclared_.end());
    state.unavailable.assign(unavailable_.begin(), unavailable_.end());
    state.unmadeFolders.assign(unmadeFolders_.begin(), unmadeFolders_.end());
    state.writeFailed = writeFailed_;
    state.writeFailure = writeFailure_;
    // Only files that exist get a size; `cutBackFiles` leaves alone any file that has none.
    for (const char* name : {"events.txt", "dump.substr.txt", "totals.csv"}) {
        std::uint64_t size = 0;
        if (fileSize(folder_->path(name), size)) {
            state.fileSizes[name] = size;
        }
    }
    // The header as it was at the checkpoint. `cutBackFiles` compares it with the file's current
    // header to tell whether genotypes added afterwards widened totals.csv.
    state.totalsHeader = firstLine(folder_->path("totals.csv"));
    // The NetCDF extent is saved only while the file is open, because `cutBackToCheckpoint`
    // reopens it only in that case.
    state.netcdfOpen = netcdf_ && netcdf_->ok();
    if (state.netcdfOpen) {
        state.netcdfRecords = netcdf_->extent().records;
        state.netcdfAlleles = netcdf_->extent().alleles;
    }
    return state;
}

std::unique_ptr<ECHistory3D> ECHistory3D::resume(const Simulation& simulation, Diagnostics& log,
                                                 OutputFolder& folder, HistoryOptions options,
                                                 const RecorderState& state, std::string& error) {
    std::unique_ptr<ECHistory3D> history(
        new ECHistory3D(ResumeTag{}, simulation, log, folder, std::move(options)));
    // A checkpoint taken on a lattice of another size is refused before anything is restored.
    if (state.cells.size() != history->cells_.size()) {
        error = "the checkpoint records " + std::to_string(state.cells.size()) +
                " cells where the lattice has " + std::to_string(history->cells_.size());
        return nullptr;
    }
    history->reserveBuffers();
    const std::size_t width = history->substrateWidth_;
    const std::vector<float> none;
    for (std::size_t i = 0; i < state.cells.size(); ++i) {
        const RecorderState::Cell& saved = state.cells[i];
        CellBuffer& cell = history->cells_[i];
        // Every write-out reads as many records of each cell as iterations were buffered.
        if (saved.counts.size() != state.iterations.size()) {
            error = "the checkpoint holds " + std::to_string(saved.counts.size()) +
                    " records of a cell where it buffered " +
                    std::to_string(state.iterations.size());
            return nullptr;
        }
        std::size_t offset = 0;
        for (std::size_t k = 0; k < saved.counts.size(); ++k) {
            const std::size_t count = saved.counts[k];
            // Record k needs its `count` sizes from `offset` and its `width` concentrations from
            // `k * width`. For example, width 2 and k 1 need four substrates in all.
            if (offset + count > saved.sizes.size() || (k + 1) * width > saved.substrates.size()) {
                error = "the checkpoint's records of a cell are cut short";
                return nullptr;
            }
            const std::vector<float> concentrations(
                saved.substrates.begin() + static_cast<std::ptrdiff_t>(k * width),
                saved.substrates.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
            cell.records.append(saved.sizes.data() + offset, count, concentrations, none, width);
            offset += count;
        }
        cell.columns = saved.columns;
        cell.written = saved.written;
        cell.periodStart = saved.periodStart;
        cell.dumpWritten = saved.dumpSize;
    }
    // The counters and sets are copied back as they were saved, so the next write-out carries on
    // from the checkpoint's position in each file.
    history->iterations_ = state.iterations;
    history->recordsDone_ = static_cast<std::size_t>(state.recordsDone);
    history->tableColumns_ = static_cast<std::size_t>(state.tableColumns);
    history->lastPopulationCells_ = static_cast<std::size_t>(state.lastPopulationCells);
    history->firstSeen_ = state.firstSeen;
    history->netcdfReported_ = state.netcdfReported;
    history->latticeWritten_ = state.latticeWritten;
    history->latticePeriodStart_ = state.latticePeriodStart;
    history->flushedThisPeriod_ = state.flushedThisPeriod;
    history->periodColumns_ = static_cast<std::size_t>(state.periodColumns);
    history->reportedUndeclared_.insert(state.reportedUndeclared.begin(),
                                        state.reportedUndeclared.end());
    history->unavailable_.insert(state.unavailable.begin(), state.unavailable.end());
    history->unmadeFolders_.insert(state.unmadeFolders.begin(), state.unmadeFolders.end());
    history->writeFailed_ = state.writeFailed;
    history->writeFailure_ = state.writeFailure;
    // With `apply` false, this only checks that every result file can be cut back and changes
    // nothing. A mismatch drops the recorder and returns null.
    if (!history->cutBackFiles(state, error, false)) {
        return nullptr;
    }
    return history;
}

bool ECHistory3D::cutBackToCheckpoint(const Simulation& simulation, const RecorderState& state,
                                      std::string& error) {
    // Reopens results.nc with the saved record and allele counts, taking the number of populations
    // from `firstSeen`, then cuts the text files back for real.
    if (state.netcdfOpen) {
        // The file was put back as it was at the checkpoint, from the copy kept beside it.
        const SubstratesSet& substrates = simulation.declaredSubstrates();
        NetcdfRecorder::Extent extent;
        extent.records = static_cast<std::size_t>(state.netcdfRecords);
        extent.alleles = static_cast<std::size_t>(state.netcdfAlleles);
        extent.populations = state.firstSeen.size();
        netcdf_ = NetcdfRecorder::reopen(folder_->path("results.nc"), {sizeX_, sizeY_, sizeZ_},
                                         substrates.getNsNames().size(),
                                         substrates.getSsNames().size(), extent, error);
        if (!netcdf_) {
            return false;
        }
    }
    return cutBackFiles(state, error, true);
}

// A write-out after the checkpoint may have appended rows and widened the rows of the period
// that was open at the checkpoint: the rows since the period began are taken back to the number
// and width they had, and the file must then be exactly as long as it was. Without `apply`,
// only whether every file can be so is checked.
bool ECHistory3D::cutBackFiles(const RecorderState& state, std::string& error, bool apply) {
    // Files listed as unavailable are skipped altogether.
    auto usable = [&](const std::string& relative) { return unavailable_.count(relative) == 0; };
    // A file shorter than its saved size cannot belong to this run and is refused. A longer one is
    // cut back to the saved size.
    auto truncate = [&](const std::string& relative, std::uint64_t size) {
        const std::string path = folder_->path(relative);
        std::uint64_t found = 0;
        if (!fileSize(path, found)) {
            error = "\"" + relative + "\" is missing: the result files are not those of the run";
            return false;
        }
        if (found < size) {
            error = sizeMismatch(relative, found, size);
            return false;
        }
        if (!apply) {
            return true;
        }
        std::error_code cut;
        fs::resize_file(path, size, cut);
        if (cut) {
            error = "can't cut \"" + relative + "\" back to the checkpoint: " + cut.message();
            return false;
        }
        return true;
    };
    // A file exactly as long as saved is left alone. Otherwise the rows since `periodStart` are
    // rebuilt at the width they had at the checkpoint.
    auto narrow = [&](const std::string& relative, std::uint64_t periodStart, std::uint64_t size) {
        const std::string path = folder_->path(relative);
        std::uint64_t found = 0;
        if (!fileSize(path, found)) {
            error = "\"" + relative + "\" is missing: the result files are not those of the run";
            return false;
        }
        if (found == size) {
            return true;
        }
        if (found < size || periodStart > size) {
            error = sizeMismatch(relative, found, size);
            return false;
        }
        const std::string tail = readFrom(path, periodStart);
        std::string rows;
        std::size_t at = 0;
        // Keeps `periodRows` rows, and in each row only the first `periodColumns` tab-ended
        // fields. For example, with `periodColumns` 2, the row "a\tb\tc\td" becomes "a\tb\t". A
        // row with fewer fields is kept whole.
        for (std::uint64_t row = 0; row < state.periodRows && at < tail.size(); ++row) {
            const std::size_t end = std::min(tail.find('\n', at), tail.size());
            std::size_t keep = at;
            std::uint64_t fields = 0;
            while (keep < end && fields < state.periodColumns) {
                keep = std::min(tail.find('\t', keep), end) + 1;
                ++fields;
            }
            rows.append(tail, at, std::min(keep, end) - at);
            rows += '\n';
            at = end + 1;
        }
        // The rebuilt rows must bring the file back to exactly its saved size, otherwise the files
        // are taken as not matching the checkpoint.
        if (periodStart + rows.size() != size) {
            error = "the rows of \"" + relative + "\" do not match the checkpoint";
            return false;
        }
        if (!apply) {
            return true;
        }
        std::error_code cut;
        // Cuts the file at the start of the period, then appends the rebuilt rows in their place.
        fs::resize_file(path, periodStart, cut);
        if (cut || writeWholeFile(path, "ab", rows) != 0) {
            error = "can't cut \"" + relative + "\" back to the checkpoint";
            return false;
        }
        return true;
    };
    // Each cell's popSize.txt is narrowed and its dump file cut back, in the same x, y, z order
    // the checkpoint saved the cells in.
    if (options_.cellFiles) {
        std::size_t index = 0;
        for (std::size_t x = 0; x < sizeX_; ++x) {
            for (std::size_t y = 0; y < sizeY_; ++y) {
                for (std::size_t z = 0; z < sizeZ_; ++z, ++index) {
                    const std::string prefix = cellFilePrefix(x, y, z);
                    const RecorderState::Cell& cell = state.cells[index];
                    if ((usable(prefix + "_popSize.txt") &&
                         !narrow(prefix + "_popSize.txt", cell.periodStart, cell.written)) ||
                        (usable(prefix + "_dump.substr.txt") &&
                         !truncate(prefix + "_dump.substr.txt", cell.dumpSize))) {
                        return false;
                    }
                }
            }
        }
    }
    if (usable("popSize.txt") &&
        !narrow("popSize.txt", state.latticePeriodStart, state.latticeWritten)) {
        return false;
    }
    for (const char* name : {"events.txt", "dump.substr.txt"}) {
        const auto saved = state.fileSizes.find(name);
        if (saved != state.fileSizes.end() && usable(name) && !truncate(name, saved->second)) {
            return false;
        }
    }
    // Nothing more is needed when totals.csv had no size at the checkpoint or is unavailable.
    const auto totals = state.fileSizes.find("totals.csv");
    if (totals == state.fileSizes.end() || !usable("totals.csv")) {
        return true;
    }
    const std::string path = folder_->path("totals.csv");
    // With the same header, or an empty file at the checkpoint, only rows were added, so cutting
    // the length is enough.
    if (totals->second == 0 || firstLine(path) == state.totalsHeader) {
        return truncate("totals.csv", totals->second);
    }
    // Genotypes that arose after the checkpoint widened the table: their columns come out of the
    // rows written before it.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::string table = state.totalsHeader + "\n";
    // Each row should have one leading field, then `tableColumns` genotype columns, then
    // `substrateWidth_` concentrations.
    const std::size_t expected = 1 + state.tableColumns + substrateWidth_;
    // Only the `recordsDone` rows that the checkpoint had are rebuilt, under the header saved with
    // it.
    for (std::uint64_t row = 0; row < state.recordsDone && std::getline(in, line); ++row) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma - at));
            if (comma == std::string::npos) {
                break;
            }
            at = comma + 1;
        }
        // The surplus fields are the genotype columns added after the checkpoint, which come right
        // after the first `1 + tableColumns` fields. For example, with tableColumns 2 and width 1
        // (so 4 expected), a 6-field row loses fields 3 and 4.
        if (fields.size() > expected) {
            const auto first = fields.begin() + static_cast<std::ptrdiff_t>(1 + state.tableColumns);
            fields.erase(first, first + static_cast<std::ptrdiff_t>(fields.size() - expected));
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            table += (f == 0 ? "" : ",") + fields[f];
        }
        table += '\n';
    }
    // The rebuilt table must be exactly as long as the file was at the checkpoint.
    if (table.size() != totals->second) {
        error = "the rows of \"totals.csv\" do not match the checkpoint";
        return false;
    }
    if (!apply) {
        return true;
    }
    std::string reason;
    // The rows themselves changed, not just their number, so the whole file is replaced through
    // the folder instead of being truncated.
    if (!folder_->replace("totals.csv", table, reason)) {
        error = "can't cut \"totals.csv\" back to the checkpoint: " + reason;
        return false;
    }
    return true;
}

}  // namespace microcosm
