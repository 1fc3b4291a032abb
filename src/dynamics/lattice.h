// The box of cells and the exchange of substrates and populations between neighbouring cells.
#ifndef MICROCOSM_DYNAMICS_LATTICE_H
#define MICROCOSM_DYNAMICS_LATTICE_H

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dynamics/lattice_cell.h"
#include "genetics/population_genome.h"

namespace microcosm {

class ECHistory3D;

// Raised for a cell index outside the box; the exchange treats it as a missing neighbour.
class LatticeRangeError : public std::out_of_range {
public:
    LatticeRangeError() : std::out_of_range("cell index outside the lattice") {}
};

struct InflowRecord {
    PopulationGenome genome;
    double amount = 0.0;
};

struct ExchangeBuffer {
    std::vector<float> nsDelta;
    std::vector<float> ssDelta;
    std::vector<std::vector<InflowRecord>> inflows;
    std::vector<double> outflow;
};

// What one exchange step reads from the run.
struct ExchangeParameters {
    float flowX = 0.0f;
    float flowY = 0.0f;
    float flowZ = 0.0f;
    double diffusionRate = 0.0;
    double drift = 0.0;  // the run parameter
    std::vector<float> inflowConcentrations;
    CellIndex rangeBegin;
    CellIndex rangeEnd;  // one past the last cell on every axis
    int sisAct = 1;
    int sisInh = 1;
};

class Lattice3D {
public:
    Lattice3D(std::size_t sizeX, std::size_t sizeY, std::size_t sizeZ, int dimension);
    virtual ~Lattice3D();

    // Throws LatticeRangeError outside the box.
    LatticeCell* cell(std::size_t x, std::size_t y, std::size_t z) const;
    void setCell(std::size_t x, std::size_t y, std::size_t z, std::unique_ptr<LatticeCell> cell);
    bool isBoundary(std::size_t x, std::size_t y, std::size_t z) const;

    void setCursor(std::size_t x, std::size_t y, std::size_t z) { cursor = {x, y, z}; }
    // Neighbour of the cursor in direction 0..5 (x-1, x+1, y-1, y+1, z-1, z+1); throws
    // LatticeRangeError when it lies outside the box.
    LatticeCell* neighbour(int direction) const;
    ExchangeBuffer* neighbourBuffer(int direction) const;

    // Pass 1 and 2: every transfer between neighbours into per-cell buffers.
    void latticeStep(const ExchangeParameters& parameters);
    // Applies the buffers and records every cell in the history (when one is given).
    void applyExchange(const ExchangeParameters& parameters, ECHistory3D* history);

    int getDimension() const { return dimension; }
    int getNeighbourCount() const { return neighbourCount; }
    std::size_t getSizeX() const { return sizeX; }
    std::size_t getSizeY() const { return sizeY; }
    std::size_t getSizeZ() const { return sizeZ; }

private:
    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;

    std::vector<std::unique_ptr<LatticeCell>> cells;
    std::vector<std::unique_ptr<ExchangeBuffer>> exchange;
    int dimension;
    int neighbourCount;
    std::size_t sizeX;
    std::size_t sizeY;
    std::size_t sizeZ;
    std::array<std::size_t, 3> cursor{0, 0, 0};
};

}  // namespace microcosm

#endif
