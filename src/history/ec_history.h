// The run's history between write-outs, and the result files it writes.
#ifndef MICROCOSM_HISTORY_EC_HISTORY_H
#define MICROCOSM_HISTORY_EC_HISTORY_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "dynamics/simulation.h"
#include "genetics/population_genome.h"

namespace microcosm {

// Records the population sizes of every cell after every iteration and writes them, with the
// events of the period, at every write-out. It reads the simulation and never changes the
// model's state (the events it has written aside).
class ECHistory3D : public StepObserver {
  public:
    // Empties the result files a run writes and records the lattice as built. Messages go to
    // `log`.
    ECHistory3D(const Simulation& simulation, Diagnostics& log);

    void writeOut(Simulation& simulation) override;
    void record(const Simulation& simulation) override;
    // The sink of later messages (the terminal, once "log.txt" is closed).
    void setLog(Diagnostics& log) { log_ = &log; }

    // "statistics/X.Y.Z" with 1-based indices: the start of every per-cell result file name.
    static std::string cellFilePrefix(std::size_t x, std::size_t y, std::size_t z);

  private:
    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;
    void emptyResultFiles(const Simulation& simulation);
    void writeEvents(const Simulation& simulation);
    void writePopulationSizes(const Simulation& simulation);
    // Appends the cell's rows to its own file and adds them to `totals`.
    void writeCellSizes(const Simulation& simulation, const CellIndex& at, std::size_t columns,
                        std::vector<std::vector<double>>& totals);
    // Declared index of every position of the cell's community, -1 where there is none.
    std::vector<int> declaredColumns(const Simulation& simulation, const CellIndex& at) const;
    void reportUndeclared(const Simulation& simulation, const CellIndex& at, std::size_t position);
    void writeBiographyHeaders(const Simulation& simulation);
    void writeBiographyHeader(const std::string& label);

    // Per cell, the population sizes of every iteration since the last write-out.
    std::vector<std::vector<std::vector<double>>> rows_;
    // Genotypes already reported as missing from the declared community.
    std::set<GenomeId> reportedUndeclared_;
    std::size_t sizeX_;
    std::size_t sizeY_;
    std::size_t sizeZ_;
    Diagnostics* log_;
};

}  // namespace microcosm

#endif
