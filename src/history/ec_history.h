// The run's history between write-outs, and the result files it writes.
#ifndef MICROCOSM_HISTORY_EC_HISTORY_H
#define MICROCOSM_HISTORY_EC_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "genetics/population_genome.h"

namespace microcosm {

class CellCommunity;
class PolymorphPopulation;

struct CellHistory {
    std::vector<std::vector<double>> populationSnapshots;
    std::vector<std::vector<float>> nsSnapshots;
    std::vector<std::vector<float>> ssSnapshots;
};

class ECHistory3D {
public:
    ECHistory3D(std::size_t sizeX, std::size_t sizeY, std::size_t sizeZ);
    virtual ~ECHistory3D();

    void recordEvent(const std::string& message, std::uint32_t iteration);
    void swapToDisk();
    void recordCell(std::size_t x, std::size_t y, std::size_t z, const CellCommunity& community);
    void recordInitialBiography(std::size_t x, std::size_t y, std::size_t z,
                                const std::vector<PolymorphPopulation*>& populations);
    void recordInitialGenomes(std::size_t x, std::size_t y, std::size_t z,
                              const std::vector<PolymorphPopulation*>& populations);
    void printForEachSubstrateAndPopulationStatistics();

    CellHistory& cellRecord(std::size_t x, std::size_t y, std::size_t z);
    const std::vector<std::string>& pendingEvents() const { return events; }

private:
    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;

    std::vector<std::unique_ptr<CellHistory>> cellRecords;
    std::vector<std::vector<std::vector<std::string>>> biographies;
    std::vector<std::vector<GeneList>> initialGenomes;
    std::vector<std::string> events;
    std::size_t sizeX;
    std::size_t sizeY;
    std::size_t sizeZ;
};

}  // namespace microcosm

#endif
