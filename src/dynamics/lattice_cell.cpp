/*
 * Defines how a LatticeCell is put together: it takes over the community it is given, keeps its
 * own substrate set, and sizes the two per-substrate work vectors from that set's specific and
 * nonspecific counts.
 */
#include "dynamics/lattice_cell.h"

#include <utility>

#include "dynamics/cell_community.h"

namespace microcosm {

namespace {

// A count of zero or below gives empty work vectors instead of a negative size turned into a huge
// one; e.g. -1 gives 0.
std::size_t countOf(std::int32_t count) {
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace

LatticeCell::LatticeCell(std::unique_ptr<CellCommunity> cellCommunity,
                         const SubstratesSet& cellSubstrates, std::array<float, 3> cellFlow,
                         std::vector<float> cellInflow, float cellVolume)
    : community(std::move(cellCommunity)),
      substrates(cellSubstrates),
      ssWork(countOf(cellSubstrates.getSsCount()), 0.0f),
      nsWork(countOf(cellSubstrates.getNsCount()), 0.0f),
      flow(cellFlow),
      inflow(std::move(cellInflow)),
      volume(cellVolume) {
    // A null community is replaced by an empty one, so code that reads `community` never meets
    // null.
    if (!community) {
        community = std::make_unique<CellCommunity>();
    }
}

LatticeCell::~LatticeCell() = default;

}  // namespace microcosm
