// The run's history between write-outs, and the result files it writes.
#ifndef MICROCOSM_HISTORY_EC_HISTORY_H
#define MICROCOSM_HISTORY_EC_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "genetics/population_genome.h"

namespace microcosm {

class CellCommunity;
class ECProcessor3D;
class PolymorphPopulation;

struct CellHistory {
    std::vector<std::vector<double>> populationSnapshots;
    std::vector<std::vector<float>> nsSnapshots;
    std::vector<std::vector<float>> ssSnapshots;
};

class ECHistory3D {
  public:
    // The history reads the run from `processor`, or from the process's processor when none is
    // given.
    ECHistory3D(std::size_t sizeX, std::size_t sizeY, std::size_t sizeZ,
                ECProcessor3D* processor = nullptr);
    virtual ~ECHistory3D();

    void recordEvent(const std::string& message, std::uint32_t iteration);
    void swapToDisk();
    void recordCell(std::size_t x, std::size_t y, std::size_t z, const CellCommunity& community);
    void recordInitialBiography(std::size_t x, std::size_t y, std::size_t z,
                                const std::vector<PolymorphPopulation*>& populations);
    void recordInitialGenomes(std::size_t x, std::size_t y, std::size_t z,
                              const std::vector<PolymorphPopulation*>& populations);
    void printForEachSubstrateAndPopulationStatistics();

    // "statistics/X.Y.Z" with 1-based indices: the start of every per-cell result file name.
    static std::string cellFilePrefix(std::size_t x, std::size_t y, std::size_t z);

    // Throws LatticeRangeError outside the lattice.
    CellHistory& cellRecord(std::size_t x, std::size_t y, std::size_t z);
    const std::vector<std::string>& pendingEvents() const { return events; }

  private:
    // Throws LatticeRangeError outside the lattice.
    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;
    ECProcessor3D& owner() const;
    void writeEvents();
    void writePopulationSizes();
    // Appends the cell's rows to its own file and adds them to `totals`.
    void writeCellSizes(std::size_t x, std::size_t y, std::size_t z, std::size_t columns,
                        std::vector<std::vector<double>>& totals);
    // Declared index of every position of the cell's community, -1 where there is none.
    std::vector<int> declaredColumns(std::size_t x, std::size_t y, std::size_t z);
    void reportUndeclared(std::size_t x, std::size_t y, std::size_t z, std::size_t position);
    void recordBiographies(std::size_t x, std::size_t y, std::size_t z,
                           const CellCommunity& community);
    void writeBiographyHeader(const std::string& label);
    void clearMemory();

    std::vector<std::unique_ptr<CellHistory>> cellRecords;
    // What a cell's populations went through between write-outs. Kept as numbers rather than
    // text lines: nothing writes them to a file, and formatting every population of every cell
    // at every step dominated the run time.
    struct BiographyLine {
        int iteration = 0;
        double size = 0.0;
    };
    struct Biography {
        int declaredIndex = -1;  // the declared population it started as
        int startIteration = 0;
        bool lookupReported = false;  // a failing lookup is reported once, not at every step
        std::vector<BiographyLine> lines;
    };
    std::vector<std::vector<Biography>> biographies;
    std::vector<std::vector<GeneList>> initialGenomes;
    std::vector<std::string> events;
    // Genotypes already reported as missing from the declared community.
    std::set<GenomeId> reportedUndeclared;
    std::size_t sizeX;
    std::size_t sizeY;
    std::size_t sizeZ;
    ECProcessor3D* runProcessor;  // not owned; null means the process's processor
};

}  // namespace microcosm

#endif
