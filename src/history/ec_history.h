// The run's history between write-outs, and the result files it writes.
#ifndef MICROCOSM_HISTORY_EC_HISTORY_H
#define MICROCOSM_HISTORY_EC_HISTORY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <time.h>

#include "core/diagnostics.h"
#include "dynamics/simulation.h"
#include "genetics/population_genome.h"
#include "history/cell_records.h"
#include "history/output_folder.h"

namespace microcosm {

class NetcdfRecorder;
struct PopulationInfo;

struct HistoryOptions {
    // The per-cell text files ("statistics/X.Y.Z_...").
    bool cellFiles = true;
    // Every this many records reach "results.nc" (the text files keep every record).
    std::size_t recordEvery = 1;
    // Global attributes of "results.nc" (seed, version, command line, script text, ...).
    std::map<std::string, std::string> attributes;
};

// Where a population first appeared.
struct FirstAppearance {
    int iteration = 0;
    std::array<std::size_t, 3> cell{0, 0, 0};
};

// Where the recorder stands at a checkpoint: its buffers and counters, and the size of every
// result file it appends to, so that a run going on from the checkpoint can cut the files back to
// it and write on as if it had never stopped.
struct RecorderState {
    struct Cell {
        std::vector<double> sizes;
        std::vector<std::uint32_t> counts;
        std::vector<float> substrates;
        std::vector<int> columns;
        std::uint64_t written = 0;
        std::uint64_t periodStart = 0;
        std::uint64_t dumpSize = 0;  // bytes of its concentration file
    };
    std::vector<Cell> cells;
    std::vector<int> iterations;
    std::uint64_t recordsDone = 0;
    std::uint64_t tableColumns = 0;
    std::uint64_t lastPopulationCells = 0;
    std::vector<FirstAppearance> firstSeen;
    bool netcdfReported = false;
    std::uint64_t latticeWritten = 0;
    std::uint64_t latticePeriodStart = 0;
    bool flushedThisPeriod = false;
    std::uint64_t periodColumns = 0;
    std::uint64_t periodRows = 0;  // rows of the population-size files since the period began
    std::vector<GenomeId> reportedUndeclared;
    std::vector<std::string> unavailable;
    std::vector<std::string> unmadeFolders;
    bool writeFailed = false;
    std::string writeFailure;
    // Sizes of the lattice-wide files ("events.txt", "dump.substr.txt", "totals.csv") and the
    // header line of "totals.csv".
    std::map<std::string, std::uint64_t> fileSizes;
    std::string totalsHeader;
    bool netcdfOpen = false;
    std::uint64_t netcdfRecords = 0;
    std::uint64_t netcdfAlleles = 0;
};

// Records the population sizes and substrate concentrations of every cell after every
// iteration and writes them, with the events of the period, at every write-out. It reads the
// simulation and never changes the model's state (the events it has written aside).
class ECHistory3D : public StepObserver, public SettledCellSink {
  public:
    // Empties the result files a run writes and records the lattice as built. Messages go to
    // `log`.
    ECHistory3D(const Simulation& simulation, Diagnostics& log, OutputFolder& folder,
                HistoryOptions options = {});
    ~ECHistory3D() override;

    // Checkpoints (history_resume.cpp). The state to save; "results.nc" is closed and complete on
    // disk, for the checkpoint to keep a copy of it.
    RecorderState checkpointState();
    // Goes on from a checkpoint, in two steps, so that a refused resume leaves the folder as it
    // was: resume() takes the state and checks every result file against it, changing nothing
    // (null, with `error`, when they do not match); then, once "results.nc" is put back from the
    // checkpoint's copy, cutBackToCheckpoint() opens it (it must hold the records up to the
    // checkpoint) and cuts every text file back to the state (rows widened after it narrowed
    // again); false, with `error`, when that fails. Nothing is recorded.
    static std::unique_ptr<ECHistory3D> resume(const Simulation& simulation, Diagnostics& log,
                                               OutputFolder& folder, HistoryOptions options,
                                               const RecorderState& state, std::string& error);
    bool cutBackToCheckpoint(const Simulation& simulation, const RecorderState& state,
                             std::string& error);

    void writeOut(Simulation& simulation) override;
    void record(const Simulation& simulation) override;
    // Each cell is recorded as the exchange settles it, and record() only ends the record.
    SettledCellSink* settledCells(const Simulation& simulation) override;
    void cellSettled(std::size_t index, const LatticeCell& cell) override;
    // Closes "results.nc" after the last write-out; later write-outs reach only the text files.
    void closeResultsFile();
    // True once a write-out could not be written whole: it was undone in every text file, and
    // no later write-out is attempted, so the files keep the rows of the write-outs before it.
    bool writeFailed() const { return writeFailed_; }
    // What failed: the file and the reason.
    const std::string& writeFailure() const { return writeFailure_; }
    bool stopRequested() const override { return writeFailed_; }
    // The cells are recorded and their files written by this many threads (1 by default); every
    // result file is the same for any number.
    void setThreadCount(int threads) { threads_ = threads < 1 ? 1 : threads; }
    // The sink of later messages (the terminal, once "log.txt" is closed).
    void setLog(Diagnostics& log) { log_ = &log; }

    // "statistics/X.Y.Z" with 1-based indices: the start of every per-cell result file name.
    static std::string cellFilePrefix(std::size_t x, std::size_t y, std::size_t z);
    // The name of declared population `index` in the result files.
    static std::string populationLabel(const Simulation& simulation, std::size_t index,
                                       Diagnostics& log);

    // Populations summed over the cells at the last record.
    std::size_t lastPopulationCells() const { return lastPopulationCells_; }
    const std::vector<FirstAppearance>& firstAppearances() const { return firstSeen_; }
    const OutputFolder& folder() const { return *folder_; }

  private:
    struct ResumeTag {};
    ECHistory3D(ResumeTag, const Simulation& simulation, Diagnostics& log, OutputFolder& folder,
                HistoryOptions options);
    bool cutBackFiles(const RecorderState& state, std::string& error, bool apply);

    struct CellBuffer {
        CellRecords records;            // the buffered records
        std::vector<int> columns;       // declared index of every community position
        std::uint64_t written = 0;      // bytes of its population-size file
        std::uint64_t periodStart = 0;  // the size of that file when the period began
        std::uint64_t dumpWritten = 0;  // bytes of its concentration file
        // Its two files, kept open between write-outs when the process may hold that many, or
        // -1: opened for each append.
        int sizesFile = -1;
        int substratesFile = -1;
    };
    // A cell file appended to in this write-out, with its size before.
    struct CellAppend {
        std::size_t cell;
        bool sizes;  // the population-size file, else the concentration file
        std::uint64_t before;
    };
    // What one thread formats a cell's rows in, kept between write-outs.
    struct Scratch {
        std::vector<char> text;
        std::vector<double> row;
        std::vector<char> substratesText;
        std::vector<double> sizes;  // of one record, by community position
        std::vector<float> concentrations;
        // Of the cells this thread recorded for the present record: how many, their
        // populations, and the most bytes one of their buffers would hold after the next
        // record, were its community to gain a position and keep every size.
        std::size_t cells = 0;
        std::size_t populationCells = 0;
        std::size_t fullest = 0;
        void startRecord() { cells = populationCells = fullest = 0; }
    };

    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;
    // The x, y and z of the cell at `index`, the inverse of flat().
    std::array<std::size_t, 3> coordinates(std::size_t index) const;
    void emptyResultFiles(const Simulation& simulation);
    void recordAt(const Simulation& simulation, int iteration);
    void recordCell(std::size_t index, const LatticeCell& cell, Scratch& mine);
    // Writes what the buffers hold to the files and empties them.
    void flush(const Simulation& simulation);
    void updateColumns(const Simulation& simulation, std::size_t cellIndex, const CellIndex& at);
    void noteFirstAppearances(const Simulation& simulation);
    void writeCellFiles(std::size_t columns);
    // How many cells, from the first, keep their files open; raises the process's limit of open
    // files as far as it may go when that is too low for all of them.
    std::size_t cellsKeptOpen() const;
    // Closes the cell files kept open; a file that could not be closed is a failed result file.
    void closeCellFiles();
    static std::pair<std::size_t, std::size_t> formatCell(const CellBuffer& cell,
                                                          std::size_t columns, std::size_t width,
                                                          Scratch& mine);
    void writeLatticeFiles(const Simulation& simulation, std::size_t columns);
    void writeTotalsTable(const Simulation& simulation, std::size_t columns);
    void writeNetcdf(const Simulation& simulation, std::size_t columns);
    void writeEvents(const Simulation& simulation);
    void writeSpectra(const Simulation& simulation);
    bool appendText(const std::string& relative, std::string_view text);
    // Creates `relative` empty (or holding `text`); a file that cannot be created is left out
    // of every write-out. With `kept`, the file stays open there for appending (-1 when it
    // could not be created).
    void startFile(const std::string& relative, const std::string& text = "", int* kept = nullptr);
    // Notes the creation of `relative` that ended in `error` (0 when it succeeded).
    void noteStarted(const std::string& relative, int error);
    // A new write-out: the files it appends to are undone together when one of them fails.
    void beginWriteOut() {
        journal_.clear();
        cellJournal_.clear();
    }
    void failWriteOut(const std::string& relative, const std::string& reason);
    void reportUndeclared(const Simulation& simulation, const CellIndex& at, std::size_t position);
    void writeBiographyHeaders(const Simulation& simulation);
    void writeBiographyHeader(const std::string& label);
    void reserveBuffers();
    Scratch& threadScratch();
    void widenPeriodRows(std::size_t extra);

    OutputFolder* folder_;
    HistoryOptions options_;
    std::vector<CellBuffer> cells_;
    std::vector<int> iterations_;  // of the buffered records
    std::size_t recordsDone_ = 0;  // over the whole run, before the buffered ones
    std::size_t substrateWidth_ = 0;
    // Lattice totals of the buffered records: population sizes, then volume-weighted mean
    // concentrations.
    std::vector<double> totals_;
    std::vector<double> means_;
    std::vector<double> volumes_;  // of each cell, at a flush
    std::string text_;
    std::size_t tableColumns_ = 0;
    std::size_t lastPopulationCells_ = 0;
    std::vector<FirstAppearance> firstSeen_;
    std::unique_ptr<NetcdfRecorder> netcdf_;
    bool netcdfReported_ = false;
    std::uint64_t latticeWritten_ = 0;
    std::uint64_t latticePeriodStart_ = 0;
    bool flushedThisPeriod_ = false;
    std::size_t periodColumns_ = 0;
    // Scratch space of the write-outs, kept between them.
    std::vector<float> slice_;
    std::vector<float> concentrations_;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> batchRecords_;  // the records of a batch of results.nc's fields
    std::size_t cellsKeptOpen_ = 0;
    // The statistics folder as the last write-out found it. While it is the same folder,
    // unchanged, and was already then unchanged for longer than a file time can blur, no name in
    // it was removed or replaced since, and the kept cell files need not be asked one by one.
    struct FolderStamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool settled = false;
    };
    FolderStamp statisticsStamp_;
    // Whether the open statistics folder `folder` is unchanged in that sense; takes its stamp
    // for the next write-out.
    bool statisticsUnchanged(int folder);
    std::vector<int> keptIterations_;
    std::vector<double> keptTotals_;
    std::vector<double> keptMeans_;
    std::vector<PopulationInfo> newPopulations_;  // those a write-out adds to "results.nc"
    // Genotypes already reported as missing from the declared community.
    std::set<GenomeId> reportedUndeclared_;
    // The files appended to in this write-out, with their sizes before it.
    std::vector<std::pair<std::string, std::uintmax_t>> journal_;
    std::vector<CellAppend> cellJournal_;
    std::vector<Scratch> scratch_;
    // Whether the cells of the coming record were recorded as the exchange settled them.
    bool cellsSettled_ = false;
    // Files that could not be created: left out, reported once.
    std::set<std::string> unavailable_;
    std::set<std::string> unmadeFolders_;
    bool writeFailed_ = false;
    std::string writeFailure_;
    int threads_ = 1;
    std::size_t sizeX_;
    std::size_t sizeY_;
    std::size_t sizeZ_;
    Diagnostics* log_;
};

}  // namespace microcosm

#endif
