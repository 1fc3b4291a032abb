// The box of cells and the exchange of substrates and populations between neighbouring cells.
#ifndef MICROCOSM_DYNAMICS_LATTICE_H
#define MICROCOSM_DYNAMICS_LATTICE_H

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/diagnostics.h"
#include "dynamics/lattice_cell.h"
#include "genetics/population_genome.h"

namespace microcosm {

class PolymorphPopulation;

// Raised for a cell index outside the box; the exchange treats it as a missing neighbour.
class LatticeRangeError : public std::out_of_range {
  public:
    LatticeRangeError() : std::out_of_range("cell index outside the lattice") {}
};

// The genome points into the lattice's per-step copies of the genomes as they were before the
// apply phase began: exact like a copy per record, without copying a genome for every record.
struct InflowRecord {
    const PopulationGenome* genome = nullptr;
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

    // Neighbour of a cell in direction 0..5 (x-1, x+1, y-1, y+1, z-1, z+1); throws
    // LatticeRangeError when it lies outside the box.
    LatticeCell* neighbour(const CellIndex& at, int direction) const;

    // Pass 1 and 2: every transfer between neighbours into per-cell buffers.
    void latticeStep(const ExchangeParameters& parameters, Diagnostics& log);
    // Applies the buffers to every cell.
    void applyExchange(const ExchangeParameters& parameters, Diagnostics& log);

    int getDimension() const { return dimension; }
    int getNeighbourCount() const { return neighbourCount; }
    std::size_t getSizeX() const { return sizeX; }
    std::size_t getSizeY() const { return sizeY; }
    std::size_t getSizeZ() const { return sizeZ; }

  private:
    struct Coefficients;
    using Neighbours = std::array<std::ptrdiff_t, 6>;  // flat index per direction, -1 if none

    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;
    bool axisUsed(int axis) const;
    Neighbours neighbourTable(std::size_t x, std::size_t y, std::size_t z) const;
    std::ptrdiff_t neighbourIndex(const CellIndex& at, int direction) const;
    void prepareBuffers();
    void exchangeSubstrates(std::size_t here, const Neighbours& neighbours,
                            const Coefficients& coefficients,
                            const std::vector<float>& inflowConcentrations);
    float substrateDelta(std::size_t here, const Neighbours& neighbours,
                         const Coefficients& coefficients, bool nonspecific, std::size_t k,
                         float inflow) const;
    void exchangePopulation(std::size_t here, const Neighbours& neighbours, std::size_t i,
                            const Coefficients& coefficients, const ExchangeParameters& parameters,
                            Diagnostics& log);
    std::ptrdiff_t counterpart(std::size_t here, std::size_t i, std::size_t there,
                               Diagnostics& log);
    // Advection carries Kc·Nc·|f|, diffusion Dp·Nc·Kc, each multiplied in that order.
    void addInflow(std::vector<InflowRecord>& into, std::size_t there, std::ptrdiff_t index,
                   double coefficient, bool advective) const;
    double drift(std::size_t here, const Neighbours& neighbours,
                 const std::array<std::ptrdiff_t, 6>& matches, std::size_t i, double amount,
                 const Coefficients& coefficients, const ExchangeParameters& parameters);
    void applyCell(std::size_t here, Diagnostics& log);

    std::vector<std::unique_ptr<LatticeCell>> cells;
    std::vector<std::unique_ptr<ExchangeBuffer>> exchange;
    int dimension;
    int neighbourCount;
    std::size_t sizeX;
    std::size_t sizeY;
    std::size_t sizeZ;
    // Per cell, reused from step to step so the exchange allocates nothing in the steady state.
    std::vector<std::vector<PopulationGenome>> genomeCopies;
    std::vector<std::vector<const PopulationGenome*>> genomeOf;
};

// Float sum of the concentrations of `cell` that population `population` lives on; positions
// beyond the population's specific index list are never read.
float suitability(const LatticeCell& cell, const PolymorphPopulation& population, int sisAct,
                  int sisInh);

}  // namespace microcosm

#endif
